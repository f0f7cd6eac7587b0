// Effects 13 to 17, 21, 37 to 41 and 111 to 115: the worked frames and edge
// cases as one table, the zoom-through's frames for small and odd m, and what
// a failure in the second call of a two-call effect leaves.
#include <gtest/gtest.h>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const FrameCase cases[] = {
  // m = 10: v = 1 and 9 at the left edge, v = 1 at the right edge (the picture ends at x = 4800).
  {  13,          1,          10, 4800, 3600, "new.Image; player.W x3; paint new 0f 0f 43680 _ _ _ _ _ _" },
  {  13,          9,          10, 4800, 3600, "new.Image; player.W x3; paint new 0f 0f 9120 _ _ _ _ _ _" },
  {  14,          1,          10, 4800, 3600, "new.Image; player.W x7; paint new -38880f 0f 43680 _ _ _ _ _ _" },
  // m = 10, v = 5 for the others: extents 26400 by 19800; far-edge offsets -21600 and -16200, centre
  // offsets -10800 and -8100 (the centre stays at 2400, 1800). 111 to 114 paint two halves, their
  // source halves passed as singles; the right half of 113 and 114 keeps the default source width.
  {  15,          5,          10, 4800, 3600, "new.Image; player.H x3; paint new 0f 0f _ 19800 _ _ _ _ _" },
  {  16,          5,          10, 4800, 3600, "new.Image; player.H x7; paint new 0f -16200f _ 19800 _ _ _ _ _" },
  {  17,          5,          10, 4800, 3600, "new.Image; player.W x7; paint new -10800f 0f 26400 _ _ _ _ _ _" },
  {  21,          5,          10, 4800, 3600, "new.Image; player.H x7; paint new 0f -8100f _ 19800 _ _ _ _ _" },
  {  37,          5,          10, 4800, 3600, "new.Image; player.W x3; player.H x3; paint new 0f 0f 26400 19800 _ _ _ _ _" },
  {  38,          5,          10, 4800, 3600, "new.Image; player.W x7; player.H x3; paint new -21600f 0f 26400 19800 _ _ _ _ _" },
  {  39,          5,          10, 4800, 3600, "new.Image; player.H x4; player.W x3; player.H x3; paint new 0f -16200f 26400 19800 _ _ _ _ _" },
  {  40,          5,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -21600f -16200f 26400 19800 _ _ _ _ _" },
  {  41,          5,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -10800f -8100f 26400 19800 _ _ _ _ _" },
  { 111,          5,          10, 4800, 3600, "new.Image; player.W x3; player.H; paint new 0f 0f 26400 _ _ _ _ 1800f _; new.Image; player.W x4; player.H; player.W x3; player.H x2; paint new -21600f 1800f 26400 _ _ 1800f _ 1800f _" },
  { 112,          5,          10, 4800, 3600, "new.Image; player.W x7; player.H; paint new -21600f 0f 26400 _ _ _ _ 1800f _; new.Image; player.H; player.W x3; player.H x2; paint new 0f 1800f 26400 _ _ 1800f _ 1800f _" },
  { 113,          5,          10, 4800, 3600, "new.Image; player.H x3; player.W; paint new 0f 0f _ 19800 _ _ 2400f _ _; new.Image; player.W; player.H x7; player.W; paint new 2400f -16200f _ 19800 2400f _ _ _ _" },
  { 114,          5,          10, 4800, 3600, "new.Image; player.H x7; player.W; paint new 0f -16200f _ 19800 _ _ 2400f _ _; new.Image; player.W; player.H x3; player.W; paint new 2400f 0f _ 19800 2400f _ _ _ _" },
  // Effect 115, m = 10: the old picture grows to nine times the player's size at v = 5, then the new
  // picture shrinks from v' = 1; frame m is the final frame.
  { 115,          1,          10, 4800, 3600, "old.Image; player.W x3; player.H x3; player.W x2; player.H x2; paint old -1920f -1440f 8640 6480 _ _ _ _ _" },
  { 115,          5,          10, 4800, 3600, "old.Image; player.W x3; player.H x3; player.W x2; player.H x2; paint old -19200f -14400f 43200 32400 _ _ _ _ _" },
  { 115,          6,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -17280f -12960f 39360 29520 _ _ _ _ _" },
  { 115,          9,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -4320f -3240f 13440 10080 _ _ _ _ _" },
  { 115,         10,          10, 4800, 3600, "new.Image; paint new 0f 0f _ _ _ _ _ _ _" },
  { 115,          1,           1, 4800, 3600, "new.Image; paint new 0f 0f _ _ _ _ _ _ _" },
  // v beyond m: the extents keep falling and turn negative past v = 10 * m / 9.
  {  13,         20,          10, 4800, 3600, "new.Image; player.W x3; paint new 0f 0f -38400 _ _ _ _ _ _" },
  {  40,         12,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new 8640f 6480f -3840 -2880 _ _ _ _ _" },
  { 115,         15,          10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new 21600f 16200f -38400 -28800 _ _ _ _ _" },
  // Negative v, and negative v with negative m. The half of a negative m is negative: v = -3 of
  // m = -10 lies past -5, in the second phase (v' = 2); with m = -7 the test compares v with -3.5,
  // not with a truncated -3, so v = -3 is in the second phase too (v' = 0.5 rounds to 0).
  {  16,         -3,          10, 4800, 3600, "new.Image; player.H x7; paint new 0f -42120f _ 45720 _ _ _ _ _" },
  { 115,         -2,          10, 4800, 3600, "old.Image; player.W x3; player.H x3; player.W x2; player.H x2; paint old 11040f 8280f -17280 -12960 _ _ _ _ _" },
  {  41,         -5,         -10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -10800f -8100f 26400 19800 _ _ _ _ _" },
  { 115,         -3,         -10, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -30240f -22680f 65280 48960 _ _ _ _ _" },
  { 115,         -3,          -7, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -21600f -16200f 48000 36000 _ _ _ _ _" },
  // v - m / 2 outside the 32-bit range fails with an overflow after the picture is fetched and the
  // sizes read, before the paint: 3221225471, and 2147483647.5 which rounds to the even 2147483648.
  // 2147483646.5 rounds to 2147483646 and paints.
  { 115, 2147483647, -2147483648, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; => overflow" },
  { 115, 2147483647,          -1, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; => overflow" },
  { 115, 2147483646,          -1, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -92771293593600f -69578470195200f 185542587062400 139156940296800 _ _ _ _ _" },
  // Sizes of 0 cause no fault.
  {  41,          5,          10,    0,    0, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new 0f 0f 0 0 _ _ _ _ _" },
  { 115,          3,          10,    0,    0, "old.Image; player.W x3; player.H x3; player.W x2; player.H x2; paint old 0f 0f 0 0 _ _ _ _ _" },
  // Odd sizes.
  {  17,          3,          10,  801,  601, "new.Image; player.W x7; paint new -2523.14990234375f 0f 5847.3 _ _ _ _ _ _" },
  { 113,          3,          10,  801,  601, "new.Image; player.H x3; player.W; paint new 0f 0f _ 4387.3 _ _ 400.5f _ _; new.Image; player.W; player.H x7; player.W; paint new 400.5f -3786.300048828125f _ 4387.3 400.5f _ _ _ _" },
  { 115,          2,           3,  801,  601, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; paint new -3604.5f -2704.5f 8010 6010 _ _ _ _ _" },
  // m = 0 divides by zero (0 / 0 is an invalid operation) in the first call, in either phase of 115:
  // nothing painted.
  {  13,          3,           0, 4800, 3600, "new.Image; player.W x3; => division-by-zero" },
  { 111,          1,           0, 4800, 3600, "new.Image; player.W x3; player.H; => division-by-zero" },
  { 115,          3,           0, 4800, 3600, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; => division-by-zero" },
  { 115,         -3,           0, 4800, 3600, "old.Image; player.W x3; player.H x3; player.W x2; player.H x2; => division-by-zero" },
  {  13,          3,           0,    0, 3600, "new.Image; player.W x3; => invalid-operation" },
  { 115,          1,           0,    0,    0, "new.Image; player.W x4; player.H x4; player.W x3; player.H x3; => invalid-operation" },
};
// clang-format on

TEST(TenfoldZoomEffects, DrawTheirTableRows) { expect_frames(cases); }

struct ZoomThroughFrame {
  std::int32_t m, v;
  const char* paint;
};

// Every frame before the final one on 4800 x 3600. m = 2 ends its first phase
// at the half itself; with odd m the first frame after the half has v' = 0
// (ten times the player's size) and the frames after it come in pairs that
// paint the same, since v - m / 2 is always an integer plus a half.
// clang-format off
const ZoomThroughFrame zoom_through[] = {
  { 2, 1, "paint old -19200f -14400f 43200 32400 _ _ _ _ _" },
  { 3, 1, "paint old -12000f -9000f 28800 21600 _ _ _ _ _" },
  { 3, 2, "paint new -21600f -16200f 48000 36000 _ _ _ _ _" },
  { 7, 1, "paint old -3771.428466796875f -2828.571533203125f 12342.857142857143 9257.142857142857 _ _ _ _ _" },
  { 7, 2, "paint old -9942.857421875f -7457.14306640625f 24685.714285714286 18514.285714285714 _ _ _ _ _" },
  { 7, 3, "paint old -16114.2861328125f -12085.7138671875f 37028.57142857143 27771.428571428572 _ _ _ _ _" },
  { 7, 4, "paint new -21600f -16200f 48000 36000 _ _ _ _ _" },
  { 7, 5, "paint new -9257.142578125f -6942.85693359375f 23314.285714285714 17485.714285714286 _ _ _ _ _" },
  { 7, 6, "paint new -9257.142578125f -6942.85693359375f 23314.285714285714 17485.714285714286 _ _ _ _ _" },
  { 9, 1, "paint old -2400f -1800f 9600 7200 _ _ _ _ _" },
  { 9, 2, "paint old -7200f -5400f 19200 14400 _ _ _ _ _" },
  { 9, 3, "paint old -12000f -9000f 28800 21600 _ _ _ _ _" },
  { 9, 4, "paint old -16800f -12600f 38400 28800 _ _ _ _ _" },
  { 9, 5, "paint new -21600f -16200f 48000 36000 _ _ _ _ _" },
  { 9, 6, "paint new -12000f -9000f 28800 21600 _ _ _ _ _" },
  { 9, 7, "paint new -12000f -9000f 28800 21600 _ _ _ _ _" },
  { 9, 8, "paint new -2400f -1800f 9600 7200 _ _ _ _ _" },
};
// clang-format on

TEST(TenfoldZoomEffects, ZoomThroughSwitchesPhaseAtTheHalf) {
  Harness h(4800, 3600);
  for (const ZoomThroughFrame& f : zoom_through)
    EXPECT_EQ(h.paints(115, f.v, f.m), f.paint) << "m=" << f.m << " v=" << f.v;
}

TEST(TenfoldZoomEffects, AnOutOfRangePhaseIndexIsAnOverflowError) {
  Harness h(4800, 3600);
  try {
    h.effects.sProcessEffect(115, 2147483647, -2147483648);
    FAIL() << "v - m / 2 = 3221225471 must not convert";
  } catch (const EffectError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Overflow);
    EXPECT_STREQ(e.what(), "overflow in the arguments of effect 115, call 1 (v = 2147483647, m = -2147483648)");
  }
  EXPECT_EQ(h.journal->live_pictures(), 0);
}

// Frame v = 5 of m = 10 on 4800 x 3600: a failure in the second half's call
// leaves the first half painted.
// clang-format off
const FailureCase failures[] = {
  { 111,  7, 77, "new.Image; player.W x3; player.H; paint new 0f 0f 26400 _ _ _ _ 1800f _; new.Image!; => surface-failure (code 77)" },
  { 111, 12, -5, "new.Image; player.W x3; player.H; paint new 0f 0f 26400 _ _ _ _ 1800f _; new.Image; player.W x4; player.H!; => surface-failure (code -5)" },
  { 111, 18, 77, "new.Image; player.W x3; player.H; paint new 0f 0f 26400 _ _ _ _ 1800f _; new.Image; player.W x4; player.H; player.W x3; player.H x2; paint new -21600f 1800f 26400 _ _ 1800f _ 1800f _!; => surface-failure (code 77)" },
  { 113, 17, 77, "new.Image; player.H x3; player.W; paint new 0f 0f _ 19800 _ _ 2400f _ _; new.Image; player.W; player.H x7; player.W; paint new 2400f -16200f _ 19800 2400f _ _ _ _!; => surface-failure (code 77)" },
};
// clang-format on

TEST(TenfoldZoomEffects, AFailureInTheSecondCallKeepsTheFirstPaint) { expect_failures(failures, 4800, 3600, 5, 10); }

}  // namespace
}  // namespace StandardEffects::testing
