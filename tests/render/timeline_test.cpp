// The order and durations of a render's output frames.
#include <gtest/gtest.h>

#include <stdexcept>

#include "render/timeline.hpp"

namespace StandardEffects::render {
namespace {

struct TimelineCase {
  const char* name;
  // The number of steps, so a forward run shows m + 1 frames, 0 to m.
  int m;
  TimelineOptions options;
  std::vector<Shown> expected;
};

TEST(Timeline, OrderAndHolds) {
  // A hold is added to the frame's own period: a start hold of 5 gives 6. A boomerang shows the
  // turning frame once, so m = 2 gives five entries, and the end hold of 2 falls on the turn as 3
  // periods.
  const TimelineCase cases[] = {
      {"forward", 3, {}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"holds on both ends", 3, {5, 7, false, false}, {{0, 6}, {1, 1}, {2, 1}, {3, 8}}},
      {"reverse: the hold-start is on the new picture", 2, {4, 0, true, false}, {{2, 5}, {1, 1}, {0, 1}}},
      {"boomerang: the turn holds, the way back ends on one period",
       2,
       {3, 2, false, true},
       {{0, 4}, {1, 1}, {2, 3}, {1, 1}, {0, 1}}},
      {"reverse boomerang", 2, {0, 0, true, true}, {{2, 1}, {1, 1}, {0, 1}, {1, 1}, {2, 1}}},
      {"one step", 1, {0, 1, false, false}, {{0, 1}, {1, 2}}},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> t = make_timeline(c.m, c.options);
    EXPECT_EQ(t, c.expected);
    EXPECT_EQ(plays_in_order(t), !c.options.reverse && !c.options.boomerang);
    // Summed from the expected list, not from the result, so the total is checked independently.
    std::int64_t sum = 0;
    for (const Shown& s : c.expected) sum += s.periods;
    EXPECT_EQ(total_periods(t), sum);
  }
}

TEST(Timeline, RefusesNoFramesAndNegativeHolds) {
  EXPECT_THROW(make_timeline(0, {}), std::invalid_argument);
  EXPECT_THROW(make_timeline(3, {-1, 0, false, false}), std::invalid_argument);
}

TEST(Timeline, SecondsBecomeWholeFramePeriods) {
  EXPECT_EQ(periods_of(2, {30, 1}), 60);
  EXPECT_EQ(periods_of(1, {30000, 1001}), 30);  // 29.97
  EXPECT_EQ(periods_of(0.05, {30, 1}), 2);      // 1.5 rounds away from zero
  EXPECT_EQ(periods_of(0, {30, 1}), 0);
}

}  // namespace
}  // namespace StandardEffects::render
