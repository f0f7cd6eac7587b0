// Effects 72 to 83 and 106 to 110: the worked frames, argument kinds,
// precision, edge cases and a failure midway, as tables.
#include <gtest/gtest.h>

#include <string>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const FrameCase cases[] = {
  // Worked frame W = 800, H = 600, m = 10, v = 3: W / m * v = 240, H / m * v = 180,
  // W / 2 / m * v = 120; halves at 400 and 300, bands at 200 and 400. Every
  // fixed fraction is a single (f), every v formula a double, and the first
  // call of 74 passes its zero offsets as 16-bit integers (i). The reads show
  // each formula as written: 107 and 108 read W four times for the slid
  // middle band's X1.
  {  72,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f 240 _ _ _ _ 300f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; paint new 560f 300f 240 _ _ 300f _ _ _" },
  {  73,   3,  10,  800,  600, "new.Image; player.W x2; player.H; paint new -560f 0f _ _ _ _ _ 300f _; "
                               "new.Image; player.W x2; player.H x2; paint new 560f 300f _ _ _ 300f _ _ _" },
  {  74,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ 0i 0i 240 300f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 560f 300f _ _ 560 300f 240 300f _" },
  {  75,   3,  10,  800,  600, "new.Image; player.W x3; player.H; paint new 560f 0f 240 _ _ _ _ 300f _; "
                               "new.Image; player.H; player.W; player.H; paint new 0f 300f 240 _ _ 300f _ _ _" },
  {  76,   3,  10,  800,  600, "new.Image; player.W x2; player.H; paint new 560f 0f _ _ _ _ _ 300f _; "
                               "new.Image; player.W x2; player.H x2; paint new -560f 300f _ _ _ 300f _ _ _" },
  {  77,   3,  10,  800,  600, "new.Image; player.W x5; player.H; paint new 560f 0f _ _ 560 _ 240 300f _; "
                               "new.Image; player.H x2; player.W; player.H; paint new 0f 300f _ _ _ 300f 240 300f _" },
  {  78,   3,  10,  800,  600, "new.Image; player.H; player.W; paint new 0f 0f _ 180 _ _ 400f _ _; "
                               "new.Image; player.W; player.H x3; player.W; paint new 400f 420f _ 180 400f _ _ _ _" },
  {  79,   3,  10,  800,  600, "new.Image; player.H x2; player.W; paint new 0f -420f _ _ _ _ 400f _ _; "
                               "new.Image; player.W; player.H x2; player.W; paint new 400f 420f _ _ 400f _ _ _ _" },
  {  80,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 400f 180 _; "
                               "new.Image; player.W; player.H x2; player.W; player.H x2; player.W; player.H; paint new 400f 420f _ _ 400f 420 400f 180 _" },
  {  81,   3,  10,  800,  600, "new.Image; player.H x3; player.W; paint new 0f 420f _ 180 _ _ 400f _ _; "
                               "new.Image; player.W; player.H; player.W; paint new 400f 0f _ 180 400f _ _ _ _" },
  {  82,   3,  10,  800,  600, "new.Image; player.H x2; player.W; paint new 0f 420f _ _ _ _ 400f _ _; "
                               "new.Image; player.W; player.H x2; player.W; paint new 400f -420f _ _ 400f _ _ _ _" },
  {  83,   3,  10,  800,  600, "new.Image; player.H x4; player.W; player.H; paint new 0f 420f _ _ _ 420 400f 180 _; "
                               "new.Image; player.W x3; player.H; paint new 400f 0f _ _ 400f _ 400f 180 _" },
  { 106,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 240 200f _; "
                               "new.Image; player.W x2; player.H x3; paint new 560f 200f _ _ _ 200f _ 200f _; "
                               "new.Image; player.H; player.W; player.H x2; paint new 0f 400f 240 _ _ 400f _ 200f _" },
  { 107,   3,  10,  800,  600, "new.Image; player.W x5; player.H; paint new 560f 0f _ _ 560 _ 240 200f _; "
                               "new.Image; player.W x4; player.H x3; paint new -560f 200f _ _ _ 200f _ 200f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 560f 400f 240 _ _ 400f _ 200f _" },
  { 108,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 120 200f _; "
                               "new.Image; player.W x5; player.H; paint new 680f 0f _ _ 680 _ 120 200f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; paint new 680f 200f _ _ 400f 200f 400f 200f _; "
                               "new.Image; player.W x4; player.H x2; player.W; player.H; paint new -280f 200f _ _ _ 200f 400f 200f _; "
                               "new.Image; player.H; player.W; player.H; player.W; player.H; paint new 0f 400f 120 _ _ 400f 400f 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 680f 400f 120 _ 400f 400f 400f 200f _" },
  { 109,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 240 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 560f 400f _ _ 560 400f 240 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 280f 200f _ _ 280 200f 240 200f _" },
  { 110,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f 240 _ _ _ _ 200f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 560f 400f 240 _ _ 400f _ 200f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 280f 200f 240 _ _ 200f _ 200f _" },
  // m = 7: the v formulas pass unrounded, X1 and Y1 rounded to single.
  {  72,   3,   7,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f 342.8571428571429 _ _ _ _ 300f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; paint new 457.1428527832031f 300f 342.8571428571429 _ _ 300f _ _ _" },
  {  80,   3,   7,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 400f 257.1428571428571 _; "
                               "new.Image; player.W; player.H x2; player.W; player.H x2; player.W; player.H; paint new 400f 342.8571472167969f _ _ 400f 342.8571428571429 400f 257.1428571428571 _" },
  { 109,   3,   7,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 342.8571428571429 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 457.1428527832031f 400f _ _ 457.1428571428571 400f 342.8571428571429 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 228.57142639160156f 200f _ _ 228.57142857142856 200f 342.8571428571429 200f _" },
  // H = 601 is no multiple of 3: the bands start at the singles of H / 3 and
  // H / 3 * 2 and are single(H / 3) high. An odd W halves exactly.
  { 106,   3,  10,  800,  601, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 240 200.3333282470703f _; "
                               "new.Image; player.W x2; player.H x3; paint new 560f 200.3333282470703f _ _ _ 200.3333282470703f _ 200.3333282470703f _; "
                               "new.Image; player.H; player.W; player.H x2; paint new 0f 400.6666564941406f 240 _ _ 400.6666564941406f _ 200.3333282470703f _" },
  { 110,   3,  10,  800,  601, "new.Image; player.W; player.H; paint new 0f 0f 240 _ _ _ _ 200.3333282470703f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 560f 400.6666564941406f 240 _ _ 400.6666564941406f _ 200.3333282470703f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 280f 200.3333282470703f 240 _ _ 200.3333282470703f _ 200.3333282470703f _" },
  {  78,   3,  10,  801,  601, "new.Image; player.H; player.W; paint new 0f 0f _ 180.3 _ _ 400.5f _ _; "
                               "new.Image; player.W; player.H x3; player.W; paint new 400.5f 420.70001220703125f _ 180.3 400.5f _ _ _ _" },
  // v = 1 and v = m - 1.
  {  74,   1,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ 0i 0i 80 300f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 720f 300f _ _ 720 300f 80 300f _" },
  {  83,   9,  10,  800,  600, "new.Image; player.H x4; player.W; player.H; paint new 0f 60f _ _ _ 60 400f 540 _; "
                               "new.Image; player.W x3; player.H; paint new 400f 0f _ _ 400f _ 400f 540 _" },
  // v beyond m: the slides overshoot their place, and the halves of 108 cross
  // the centre line and trade places.
  {  73,  20,  10,  800,  600, "new.Image; player.W x2; player.H; paint new 800f 0f _ _ _ _ _ 300f _; "
                               "new.Image; player.W x2; player.H x2; paint new -800f 300f _ _ _ 300f _ _ _" },
  { 108,  20,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 800 200f _; "
                               "new.Image; player.W x5; player.H; paint new 0f 0f _ _ 0 _ 800 200f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; paint new 0f 200f _ _ 400f 200f 400f 200f _; "
                               "new.Image; player.W x4; player.H x2; player.W; player.H; paint new 400f 200f _ _ _ 200f 400f 200f _; "
                               "new.Image; player.H; player.W; player.H; player.W; player.H; paint new 0f 400f 800 _ _ 400f 400f 200f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 0f 400f 800 _ 400f 400f 400f 200f _" },
  // A negative v gives negative sizes, passed unchanged.
  { 106,  -3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ -240 200f _; "
                               "new.Image; player.W x2; player.H x3; paint new 1040f 200f _ _ _ 200f _ 200f _; "
                               "new.Image; player.H; player.W; player.H x2; paint new 0f 400f -240 _ _ 400f _ 200f _" },
  {  80,  -3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 400f -180 _; "
                               "new.Image; player.W; player.H x2; player.W; player.H x2; player.W; player.H; paint new 400f 780f _ _ 400f 780 400f -180 _" },
  // Sizes of 0 cause no fault.
  { 107,   3,  10,    0,    0, "new.Image; player.W x5; player.H; paint new 0f 0f _ _ 0 _ 0 0f _; "
                               "new.Image; player.W x4; player.H x3; paint new 0f 0f _ _ _ 0f _ 0f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H x2; paint new 0f 0f 0 _ _ 0f _ 0f _" },
  // m = 0 divides by zero before the first paint: nothing painted. The whole
  // row is evaluated before the test, so 83 reads all its cells first; with
  // W = 0 as well, 0 / 0 is an invalid operation.
  {  72,   1,   0,  800,  600, "new.Image; player.W; player.H; => division-by-zero" },
  {  83,   1,   0,  800,  600, "new.Image; player.H x4; player.W; player.H; => division-by-zero" },
  { 108,  -2,   0,    0,  600, "new.Image; player.W; player.H; => invalid-operation" },
};
// clang-format on

constexpr std::int16_t family[] = {72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 106, 107, 108, 109, 110};

TEST(HalfThirdBandEffects, DrawTheirTableRows) { expect_frames(cases); }

// Halves and bands are measured on the player: a new-picture holder of
// another size changes no read and no argument.
TEST(HalfThirdBandEffects, CutAtThePlayersSizeWhateverTheHolder) { expect_whatever_the_holder(family, 800, 601); }

// A surface failure in call 4 of the six calls of 108 (W = 800, H = 600,
// m = 10, v = 3) stops the frame there: the three paints before it stay,
// calls 5 and 6 are not made, the error carries the surface's code and every
// fetched picture is released.
TEST(HalfThirdBandEffects, AFailureMidwayKeepsTheEarlierPaints) {
  const std::string calls_1_to_3 =
      "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 120 200f _; "
      "new.Image; player.W x5; player.H; paint new 680f 0f _ _ 680 _ 120 200f _; "
      "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; "
      "paint new 680f 200f _ _ 400f 200f 400f 200f _; ";
  struct Failure {
    int operation;      // the failing operation of the frame, from 1
    const char* after;  // what the frame did after call 3
  };
  // clang-format off
  const Failure failures[] = {
    { 22, "new.Image!; => surface-failure" },
    { 25, "new.Image; player.W x2; player.W!; => surface-failure" },
    { 31, "new.Image; player.W x4; player.H x2; player.W; player.H; paint new -280f 200f _ _ _ 200f 400f 200f _!; "
          "=> surface-failure" },
  };
  // clang-format on
  for (const Failure& f : failures) {
    Harness h(800, 600);
    EXPECT_EQ(h.frame(108, 3, 10, f.operation, -42), fmt::format("{}{}", calls_1_to_3, f.after))
        << "failing operation " << f.operation;
    EXPECT_EQ(h.surface_code(), -42) << "failing operation " << f.operation;
    EXPECT_EQ(h.journal->live_pictures(), 0) << "failing operation " << f.operation;
  }
}

}  // namespace
}  // namespace StandardEffects::testing
