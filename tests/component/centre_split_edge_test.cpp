// Effects 18 to 20, 22 to 24, 42 to 44 and 84 to 95: the worked frames,
// precision, edge cases and failures in a later call, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const CallsCase cases[] = {
  // Worked frame W = 4800, H = 3600, m = 10, v = 3: strips 720 across and
  // 540 down, bands and boxes 1440 by 1080.
  { 18, 3, 10, 4800, 3600, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 720 _ _",
                             "new.Image; player.W x5; paint new 4080f 0f _ _ 4080 _ 720 _ _" } },
  { 19, 3, 10, 4800, 3600, { "new.Image; player.W x3; paint new 1680f 0f 1440 _ _ _ _ _ _" } },
  { 20, 3, 10, 4800, 3600, { "new.Image; player.W x5; paint new 1680f 0f _ _ 1680 _ 1440 _ _" } },
  { 22, 3, 10, 4800, 3600, { "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 540 _",
                             "new.Image; player.H x5; paint new 0f 3060f _ _ _ 3060 _ 540 _" } },
  { 23, 3, 10, 4800, 3600, { "new.Image; player.H x3; paint new 0f 1260f _ 1080 _ _ _ _ _" } },
  { 24, 3, 10, 4800, 3600, { "new.Image; player.H x5; paint new 0f 1260f _ _ _ 1260 _ 1080 _" } },
  // 42: left, right, top, bottom.
  { 42, 3, 10, 4800, 3600, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 720 _ _",
                             "new.Image; player.W x5; paint new 4080f 0f _ _ 4080 _ 720 _ _",
                             "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 540 _",
                             "new.Image; player.H x5; paint new 0f 3060f _ _ _ 3060 _ 540 _" } },
  { 43, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 1680f 1260f 1440 1080 _ _ _ _ _" } },
  { 44, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                             "paint new 1680f 1260f 1440 1080 1680 1260 1440 1080 _" } },
  { 84, 3, 10, 4800, 3600, { "new.Image; player.H x2; player.W; player.H; paint new 0f 1260f 1440 1080 _ _ _ _ _" } },
  { 85, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 3360f 1260f 1440 1080 _ _ _ _ _" } },
  { 86, 3, 10, 4800, 3600, { "new.Image; player.W x3; player.H; paint new 1680f 0f 1440 1080 _ _ _ _ _" } },
  { 87, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 1680f 2520f 1440 1080 _ _ _ _ _" } },
  { 88, 3, 10, 4800, 3600, { "new.Image; player.H x2; player.W; player.H; paint new 0f 1260f _ _ _ _ 1440 1080 _" } },
  { 89, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 3360f 1260f _ _ _ _ 1440 1080 _" } },
  { 90, 3, 10, 4800, 3600, { "new.Image; player.W x3; player.H; paint new 1680f 0f _ _ _ _ 1440 1080 _" } },
  { 91, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 1680f 2520f _ _ _ _ 1440 1080 _" } },
  // 92 passes no X2 and 94 no Y2; 93 and 95 pass both.
  { 92, 3, 10, 4800, 3600, { "new.Image; player.H x4; player.W; player.H; paint new 0f 1260f _ _ _ 1260 1440 1080 _" } },
  { 93, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                             "paint new 3360f 1260f _ _ 3360 1260 1440 1080 _" } },
  { 94, 3, 10, 4800, 3600, { "new.Image; player.W x5; player.H; paint new 1680f 0f _ _ 1680 _ 1440 1080 _" } },
  { 95, 3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                             "paint new 1680f 2520f _ _ 1680 2520 1440 1080 _" } },
  { 95, 9, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                             "paint new 240f 360f _ _ 240 360 4320 3240 _" } },
  // Odd sizes and m: the formulas are evaluated left to right as written
  // (W * v / m would give 655.3636363636364, H - H * v / m 109.27272727272725),
  // X1 and Y1 rounded to single, the optional arguments passed as doubles.
  { 18, 9, 11, 801, 601, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 327.68181818181813 _ _",
                           "new.Image; player.W x5; paint new 473.31817626953125f 0f _ _ 473.31818181818187 _ 327.68181818181813 _ _" } },
  { 24, 9, 11, 801, 601, { "new.Image; player.H x5; paint new 0f 54.6363639831543f _ _ _ 54.636363636363654 _ 491.7272727272727 _" } },
  { 44, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 72.81818389892578f 54.6363639831543f 655.3636363636363 491.7272727272727 "
                           "72.81818181818187 54.636363636363654 655.3636363636363 491.7272727272727 _" } },
  { 93, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 145.63636779785156f 54.6363639831543f _ _ 145.63636363636374 54.636363636363654 655.3636363636363 491.7272727272727 _" } },
  { 95, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 72.81818389892578f 109.2727279663086f _ _ 72.81818181818187 109.27272727272731 655.3636363636363 491.7272727272727 _" } },
  // v beyond m is used unchanged: the strips of 18 and 22 overlap, the boxes
  // outgrow the player.
  { 18, 20, 10, 4800, 3600, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 4800 _ _",
                              "new.Image; player.W x5; paint new 0f 0f _ _ 0 _ 4800 _ _" } },
  { 22, 15, 10, 4800, 3600, { "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 2700 _",
                              "new.Image; player.H x5; paint new 0f 900f _ _ _ 900 _ 2700 _" } },
  { 89, 20, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new -4800f -1800f _ _ _ _ 9600 7200 _" } },
  // Negative v and negative m give negative extents.
  { 44, -3, 10, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                              "paint new 3120f 2340f -1440 -1080 3120 2340 -1440 -1080 _" } },
  { 84, -3, 10, 4800, 3600, { "new.Image; player.H x2; player.W; player.H; paint new 0f 2340f -1440 -1080 _ _ _ _ _" } },
  { 19, 3, -10, 4800, 3600, { "new.Image; player.W x3; paint new 3120f 0f -1440 _ _ _ _ _ _" } },
  // Sizes of 0 cause no fault.
  { 44, 3, 10, 0, 0, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                       "paint new 0f 0f 0 0 0 0 0 0 _" } },
  { 94, 3, 10, 0, 0, { "new.Image; player.W x5; player.H; paint new 0f 0f _ _ 0 _ 0 0 _" } },
  // m = 0 faults in the first call, before its paint: nothing painted, the
  // later calls not made. 0 / 0 is an invalid operation; with both faults in
  // one call the division by zero is reported.
  { 42, 3, 0, 4800, 3600, { "new.Image; player.W; => division-by-zero" } },
  { 87, 3, 0, 4800, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; => division-by-zero" } },
  { 20, 3, 0, 0, 3600, { "new.Image; player.W x5; => invalid-operation" } },
  { 43, 3, 0, 0, 3600, { "new.Image; player.W x2; player.H x2; player.W; player.H; => division-by-zero" } },
};
// clang-format on

TEST(CentreSplitEdgeEffects, DrawTheirTableRows) { expect_frames(cases); }

// A surface failure in a later call of 42: the strips already painted stay,
// the call stops at the failed operation, the error carries the surface's
// code and the later calls are not made.
struct LaterCallFailure {
  int fail_at;  // the failing operation, counted over the frame from 1
  std::int32_t code;
  std::vector<std::string> calls;  // the description, ending in "=> kind code"
};

// clang-format off
const LaterCallFailure failures[] = {
  {  4,  3, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 720 _ _",
              "new.Image!; => surface-failure 3" } },
  { 13, 77, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 720 _ _",
              "new.Image; player.W x5; paint new 4080f 0f _ _ 4080 _ 720 _ _",
              "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 540 _!; => surface-failure 77" } },
  { 16, -5, { "new.Image; player.W; paint new 0f 0f _ _ _ _ 720 _ _",
              "new.Image; player.W x5; paint new 4080f 0f _ _ 4080 _ 720 _ _",
              "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 540 _",
              "new.Image; player.H; player.H!; => surface-failure -5" } },
};
// clang-format on

TEST(CentreSplitEdgeEffects, AFailureInALaterCallKeepsTheStripsPainted) {
  for (const LaterCallFailure& c : failures) {
    Harness h(4800, 3600);
    h.frame(42, 3, 10, c.fail_at, c.code);
    const std::string error =
        h.error ? fmt::format("{} {}", error_kind_name(h.error->kind()), h.surface_code().value_or(0)) : "";
    EXPECT_EQ(describe(h.journal->operations(), error), join_calls(c.calls)) << "failing operation " << c.fail_at;
  }
}

}  // namespace
}  // namespace StandardEffects::testing
