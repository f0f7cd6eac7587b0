// Effects 25 to 36 and 45 to 47: the worked frames, precision, edge cases and
// failures in a later call, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const CallsCase cases[] = {
  // Worked frame W = 800, H = 600, m = 10, v = 3: corner rectangles 240 by
  // 180, quadrant rectangles 120 by 90, quadrants 400 by 300.
  { 25, 3, 10, 800, 600, { "new.Image; player.W; player.H; paint new 0f 0f 240 180 _ _ _ _ _" } },
  { 26, 3, 10, 800, 600, { "new.Image; player.W x3; player.H; paint new 560f 0f 240 180 _ _ _ _ _" } },
  { 27, 3, 10, 800, 600, { "new.Image; player.H x2; player.W; player.H; paint new 0f 420f 240 180 _ _ _ _ _" } },
  { 28, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 560f 420f 240 180 _ _ _ _ _" } },
  { 29, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; paint new -560f -420f _ _ _ _ _ _ _" } },
  { 30, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; paint new 560f -420f _ _ _ _ _ _ _" } },
  { 31, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; paint new -560f 420f _ _ _ _ _ _ _" } },
  { 32, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; paint new 560f 420f _ _ _ _ _ _ _" } },
  { 33, 3, 10, 800, 600, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 240 180 _ _ 240 180 _" } },
  { 34, 3, 10, 800, 600, { "new.Image; player.W x3; player.H; player.W x3; player.H; paint new 560f 0f 240 180 560 _ 240 180 _" } },
  { 35, 3, 10, 800, 600, { "new.Image; player.H x2; player.W; player.H x3; player.W; player.H; paint new 0f 420f 240 180 _ 420 240 180 _" } },
  { 36, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 560f 420f 240 180 560 420 240 180 _" } },
  // 45 and 46 pass the quadrant as singles, 47 its rectangle as doubles;
  // corners top-left, top-right, bottom-left, bottom-right.
  { 45, 3, 10, 800, 600, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 120 90 _ _ 400f 300f _",
                           "new.Image; player.W x3; player.H; player.W x2; player.H; paint new 680f 0f 120 90 400f _ 400f 300f _",
                           "new.Image; player.H x2; player.W; player.H x2; player.W; player.H; paint new 0f 510f 120 90 _ 300f 400f 300f _",
                           "new.Image; player.W x2; player.H x2; player.W; player.H; player.W; player.H; player.W; player.H; "
                           "paint new 680f 510f 120 90 400f 300f 400f 300f _" } },
  { 46, 3, 10, 800, 600, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new -280f -210f _ _ _ _ 400f 300f _",
                           "new.Image; player.W x2; player.H x2; player.W x2; player.H; paint new 680f -210f _ _ 400f _ 400f 300f _",
                           "new.Image; player.W x2; player.H x3; player.W; player.H; paint new -280f 510f _ _ _ 300f 400f 300f _",
                           "new.Image; player.W x2; player.H x2; player.W; player.H; player.W; player.H; "
                           "paint new 680f 510f _ _ 400f 300f 400f 300f _" } },
  { 47, 3, 10, 800, 600, { "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 120 90 _",
                           "new.Image; player.W x5; player.H; paint new 680f 0f _ _ 680 _ 120 90 _",
                           "new.Image; player.H x4; player.W; player.H; paint new 0f 510f _ _ _ 510 120 90 _",
                           "new.Image; player.W x2; player.H x2; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 680f 510f _ _ 680 510 120 90 _" } },
  // An odd width gives quadrants 400.5 wide, passed as singles (and 300.5
  // high for an odd height).
  { 45, 3, 10, 801, 600, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 120.14999999999999 90 _ _ 400.5f 300f _",
                           "new.Image; player.W x3; player.H; player.W x2; player.H; "
                           "paint new 680.8499755859375f 0f 120.14999999999999 90 400.5f _ 400.5f 300f _",
                           "new.Image; player.H x2; player.W; player.H x2; player.W; player.H; "
                           "paint new 0f 510f 120.14999999999999 90 _ 300f 400.5f 300f _",
                           "new.Image; player.W x2; player.H x2; player.W; player.H; player.W; player.H; player.W; player.H; "
                           "paint new 680.8499755859375f 510f 120.14999999999999 90 400.5f 300f 400.5f 300f _" } },
  { 46, 3, 10, 801, 601, { "new.Image; player.W x2; player.H x2; player.W; player.H; "
                           "paint new -280.3500061035156f -210.35000610351562f _ _ _ _ 400.5f 300.5f _",
                           "new.Image; player.W x2; player.H x2; player.W x2; player.H; "
                           "paint new 680.8499755859375f -210.35000610351562f _ _ 400.5f _ 400.5f 300.5f _",
                           "new.Image; player.W x2; player.H x3; player.W; player.H; "
                           "paint new -280.3500061035156f 510.8500061035156f _ _ _ 300.5f 400.5f 300.5f _",
                           "new.Image; player.W x2; player.H x2; player.W; player.H; player.W; player.H; "
                           "paint new 680.8499755859375f 510.8500061035156f _ _ 400.5f 300.5f 400.5f 300.5f _" } },
  // Odd sizes and m: the formulas are evaluated left to right as written
  // (W * v / m would give 655.3636363636364, H - H * v / m 109.27272727272725),
  // X1 and Y1 rounded to single, the other values passed as doubles.
  { 28, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 145.63636779785156f 109.2727279663086f 655.3636363636363 491.7272727272727 _ _ _ _ _" } },
  { 29, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; paint new -145.63636779785156f -109.2727279663086f _ _ _ _ _ _ _" } },
  { 36, 9, 11, 801, 601, { "new.Image; player.W x2; player.H x2; player.W; player.H; player.W x2; player.H x2; player.W; player.H; "
                           "paint new 145.63636779785156f 109.2727279663086f 655.3636363636363 491.7272727272727 "
                           "145.63636363636374 109.27272727272731 655.3636363636363 491.7272727272727 _" } },
  // v = 1, and v beyond m used unchanged (twice the player's size).
  { 25, 1, 10, 800, 600, { "new.Image; player.W; player.H; paint new 0f 0f 80 60 _ _ _ _ _" } },
  { 25, 20, 10, 800, 600, { "new.Image; player.W; player.H; paint new 0f 0f 1600 1200 _ _ _ _ _" } },
  { 32, 20, 10, 800, 600, { "new.Image; player.W x2; player.H x2; paint new -800f -600f _ _ _ _ _ _ _" } },
  // Negative v and negative m: negative extents, positions beyond the corner.
  { 34, -3, 10, 800, 600, { "new.Image; player.W x3; player.H; player.W x3; player.H; paint new 1040f 0f -240 -180 1040 _ -240 -180 _" } },
  { 27, 3, -10, 800, 600, { "new.Image; player.H x2; player.W; player.H; paint new 0f 780f -240 -180 _ _ _ _ _" } },
  // Sizes of 0 cause no fault.
  { 46, 3, 10, 0, 0, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new 0f 0f _ _ _ _ 0f 0f _",
                       "new.Image; player.W x2; player.H x2; player.W x2; player.H; paint new 0f 0f _ _ 0f _ 0f 0f _",
                       "new.Image; player.W x2; player.H x3; player.W; player.H; paint new 0f 0f _ _ _ 0f 0f 0f _",
                       "new.Image; player.W x2; player.H x2; player.W; player.H; player.W; player.H; "
                       "paint new 0f 0f _ _ 0f 0f 0f 0f _" } },
  { 33, 3, 10, 0, 0, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 0 0 _ _ 0 0 _" } },
  // m = 0 faults in the first call, before its paint: nothing painted, the
  // later calls not made. 0 / 0 alone is an invalid operation.
  { 45, 3, 0, 800, 600, { "new.Image; player.W; player.H; player.W; player.H; => division-by-zero" } },
  { 29, 3, 0, 800, 600, { "new.Image; player.W x2; player.H x2; => division-by-zero" } },
  { 47, 3, 0, 0, 0, { "new.Image; player.W; player.H; => invalid-operation" } },
};
// clang-format on

TEST(CornerDiagonalEffects, DrawTheirTableRows) { expect_frames(cases); }

// A surface failure in a later call of a four-call effect: the quadrants
// already painted stay, the call stops at the failed operation, the error
// carries the surface's code and the later calls are not made.
struct LaterCallFailure {
  std::int16_t effect;
  int fail_at;  // the failing operation, counted over the frame from 1
  std::int32_t code;
  std::vector<std::string> calls;  // the description, ending in "=> kind code"
};

// clang-format off
const LaterCallFailure failures[] = {
  { 45, 15, 9, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 120 90 _ _ 400f 300f _",
                 "new.Image; player.W x3; player.H; player.W x2; player.H; paint new 680f 0f 120 90 400f _ 400f 300f _!; "
                 "=> surface-failure 9" } },
  { 45, 25, 77, { "new.Image; player.W; player.H; player.W; player.H; paint new 0f 0f 120 90 _ _ 400f 300f _",
                  "new.Image; player.W x3; player.H; player.W x2; player.H; paint new 680f 0f 120 90 400f _ 400f 300f _",
                  "new.Image; player.H x2; player.W; player.H x2; player.W; player.H; paint new 0f 510f 120 90 _ 300f 400f 300f _",
                  "new.Image!; => surface-failure 77" } },
  { 46, 22, -2, { "new.Image; player.W x2; player.H x2; player.W; player.H; paint new -280f -210f _ _ _ _ 400f 300f _",
                  "new.Image; player.W x2; player.H x2; player.W x2; player.H; paint new 680f -210f _ _ 400f _ 400f 300f _",
                  "new.Image; player.W x2; player.H; player.H!; => surface-failure -2" } },
};
// clang-format on

TEST(CornerDiagonalEffects, AFailureInALaterCallKeepsTheQuadrantsPainted) {
  for (const LaterCallFailure& c : failures) {
    Harness h(800, 600);
    h.frame(c.effect, 3, 10, c.fail_at, c.code);
    const std::string error =
        h.error ? fmt::format("{} {}", error_kind_name(h.error->kind()), h.surface_code().value_or(0)) : "";
    EXPECT_EQ(describe(h.journal->operations(), error), join_calls(c.calls))
        << "effect " << c.effect << ", failing operation " << c.fail_at;
  }
}

}  // namespace
}  // namespace StandardEffects::testing
