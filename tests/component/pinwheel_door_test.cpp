// Effects 96 to 105: the worked frames, argument kinds, precision, edge
// cases, the doors that cut at the new-picture holder's middle, and failures
// of the holder's size reads, as tables.
#include <gtest/gtest.h>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const FrameCase cases[] = {
  // Worked frame W = 800, H = 600, m = 10, v = 3: every piece is
  // W / 2 / m * v = 120 wide or H / 2 / m * v = 90 high; quadrants meet at
  // 400 and 300. Fixed fractions are singles (f), v formulas doubles; 102
  // and 104 read the holder's size (here the player's) for their cut.
  {  96,   3,  10,  800,  600, "new.Image; player.W x2; player.H; paint new 0f 0f 120 _ _ _ 400f 300f _; "
                               "new.Image; player.W; player.H; player.W x2; player.H; paint new 400f 0f _ 90 400f _ 400f 300f _; "
                               "new.Image; player.H x4; player.W; player.H; paint new 0f 510f _ 90 _ 300f 400f 300f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 680f 300f 120 _ 400f 300f 400f 300f _" },
  {  97,   3,  10,  800,  600, "new.Image; player.W x3; player.H; paint new -280f 0f _ _ _ _ 400f 300f _; "
                               "new.Image; player.W; player.H x2; player.W x2; player.H; paint new 400f -210f _ _ 400f _ 400f 300f _; "
                               "new.Image; player.H x3; player.W; player.H; paint new 0f 510f _ _ _ 300f 400f 300f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; paint new 680f 300f _ _ 400f 300f 400f 300f _" },
  {  98,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 120 300f _; "
                               "new.Image; player.W x3; player.H; paint new 400f 0f _ _ 400f _ 400f 90 _; "
                               "new.Image; player.H x4; player.W; player.H; paint new 0f 510f _ _ _ 510 400f 90 _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 680f 300f _ _ 680 300f 120 300f _" },
  {  99,   3,  10,  800,  600, "new.Image; player.H; player.W; player.H; paint new 0f 0f _ 90 _ _ 400f 300f _; "
                               "new.Image; player.W x5; player.H; paint new 680f 0f 120 _ 400f _ 400f 300f _; "
                               "new.Image; player.H; player.W; player.H; player.W; player.H; paint new 0f 300f 120 _ _ 300f 400f 300f _; "
                               "new.Image; player.W; player.H x3; player.W; player.H; player.W; player.H; paint new 400f 510f _ 90 400f 300f 400f 300f _" },
  { 100,   3,  10,  800,  600, "new.Image; player.H x2; player.W; player.H; paint new 0f -210f _ _ _ _ 400f 300f _; "
                               "new.Image; player.W x4; player.H; paint new 680f 0f _ _ 400f _ 400f 300f _; "
                               "new.Image; player.W x2; player.H x2; player.W; player.H; paint new -280f 300f _ _ _ 300f 400f 300f _; "
                               "new.Image; player.W; player.H x2; player.W; player.H; player.W; player.H; paint new 400f 510f _ _ 400f 300f 400f 300f _" },
  { 101,   3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 400f 90 _; "
                               "new.Image; player.W x5; player.H; paint new 680f 0f _ _ 680 _ 120 300f _; "
                               "new.Image; player.H x2; player.W; player.H; paint new 0f 300f _ _ _ 300f 120 300f _; "
                               "new.Image; player.W; player.H x2; player.W; player.H x2; player.W; player.H; paint new 400f 510f _ _ 400f 510 400f 90 _" },
  { 102,   3,  10,  800,  600, "new.Image; player.W; new.W; paint new 0f 0f 120 _ _ _ 400f _ _; "
                               "new.Image; player.W x3; new.W x2; paint new 680f 0f 120 _ 400f _ 400f _ _" },
  { 103,   3,  10,  800,  600, "new.Image; player.W x3; paint new -280f 0f _ _ _ _ 400f _ _; "
                               "new.Image; player.W x4; paint new 680f 0f _ _ 400f _ 400f _ _" },
  { 104,   3,  10,  800,  600, "new.Image; player.H; new.H; paint new 0f 0f _ 90 _ _ _ 300f _; "
                               "new.Image; player.H x3; new.H x2; paint new 0f 510f _ 90 _ 300f _ 300f _" },
  { 105,   3,  10,  800,  600, "new.Image; player.H x3; paint new 0f -210f _ _ _ _ _ 300f _; "
                               "new.Image; player.H x4; paint new 0f 510f _ _ _ 300f _ 300f _" },
  // m = 7: the v formulas pass unrounded, X1 and Y1 rounded to single.
  {  98,   3,   7,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 171.42857142857144 300f _; "
                               "new.Image; player.W x3; player.H; paint new 400f 0f _ _ 400f _ 400f 128.57142857142856 _; "
                               "new.Image; player.H x4; player.W; player.H; paint new 0f 471.4285583496094f _ _ _ 471.42857142857144 400f 128.57142857142856 _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 628.5714111328125f 300f _ _ 628.5714285714286 300f 171.42857142857144 300f _" },
  { 103,   3,   7,  800,  600, "new.Image; player.W x3; paint new -228.57142639160156f 0f _ _ _ _ 400f _ _; "
                               "new.Image; player.W x4; paint new 628.5714111328125f 0f _ _ 400f _ 400f _ _" },
  // Odd sizes halve exactly; 801 / 2 / 10 * 3 is a double just below 120.15.
  {  99,   3,  10,  801,  601, "new.Image; player.H; player.W; player.H; paint new 0f 0f _ 90.15 _ _ 400.5f 300.5f _; "
                               "new.Image; player.W x5; player.H; paint new 680.8499755859375f 0f 120.14999999999999 _ 400.5f _ 400.5f 300.5f _; "
                               "new.Image; player.H; player.W; player.H; player.W; player.H; paint new 0f 300.5f 120.14999999999999 _ _ 300.5f 400.5f 300.5f _; "
                               "new.Image; player.W; player.H x3; player.W; player.H; player.W; player.H; paint new 400.5f 510.8500061035156f _ 90.15 400.5f 300.5f 400.5f 300.5f _" },
  // v = 1 and v = m - 1.
  {  97,   1,  10,  800,  600, "new.Image; player.W x3; player.H; paint new -360f 0f _ _ _ _ 400f 300f _; "
                               "new.Image; player.W; player.H x2; player.W x2; player.H; paint new 400f -270f _ _ 400f _ 400f 300f _; "
                               "new.Image; player.H x3; player.W; player.H; paint new 0f 570f _ _ _ 300f 400f 300f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; paint new 760f 300f _ _ 400f 300f 400f 300f _" },
  { 101,   9,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ 400f 270 _; "
                               "new.Image; player.W x5; player.H; paint new 440f 0f _ _ 440 _ 360 300f _; "
                               "new.Image; player.H x2; player.W; player.H; paint new 0f 300f _ _ _ 300f 360 300f _; "
                               "new.Image; player.W; player.H x2; player.W; player.H x2; player.W; player.H; paint new 400f 330f _ _ 400f 330 400f 270 _" },
  // v beyond m: the pieces move past the centre lines into the neighbouring
  // quadrants, and the doors grow across each other.
  {  97,  20,  10,  800,  600, "new.Image; player.W x3; player.H; paint new 400f 0f _ _ _ _ 400f 300f _; "
                               "new.Image; player.W; player.H x2; player.W x2; player.H; paint new 400f 300f _ _ 400f _ 400f 300f _; "
                               "new.Image; player.H x3; player.W; player.H; paint new 0f 0f _ _ _ 300f 400f 300f _; "
                               "new.Image; player.W x2; player.H; player.W; player.H; player.W; player.H; paint new 0f 300f _ _ 400f 300f 400f 300f _" },
  { 102,  20,  10,  800,  600, "new.Image; player.W; new.W; paint new 0f 0f 800 _ _ _ 400f _ _; "
                               "new.Image; player.W x3; new.W x2; paint new 0f 0f 800 _ 400f _ 400f _ _" },
  // A negative v gives negative sizes, passed unchanged.
  {  98,  -3,  10,  800,  600, "new.Image; player.W; player.H; paint new 0f 0f _ _ _ _ -120 300f _; "
                               "new.Image; player.W x3; player.H; paint new 400f 0f _ _ 400f _ 400f -90 _; "
                               "new.Image; player.H x4; player.W; player.H; paint new 0f 690f _ _ _ 690 400f -90 _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 920f 300f _ _ 920 300f -120 300f _" },
  { 104,  -3,  10,  800,  600, "new.Image; player.H; new.H; paint new 0f 0f _ -90 _ _ _ 300f _; "
                               "new.Image; player.H x3; new.H x2; paint new 0f 690f _ -90 _ 300f _ 300f _" },
  // Sizes of 0 cause no fault.
  {  96,   3,  10,    0,    0, "new.Image; player.W x2; player.H; paint new 0f 0f 0 _ _ _ 0f 0f _; "
                               "new.Image; player.W; player.H; player.W x2; player.H; paint new 0f 0f _ 0 0f _ 0f 0f _; "
                               "new.Image; player.H x4; player.W; player.H; paint new 0f 0f _ 0 _ 0f 0f 0f _; "
                               "new.Image; player.W x2; player.H; player.W x2; player.H; player.W; player.H; paint new 0f 0f 0 _ 0f 0f 0f 0f _" },
  // m = 0 divides by zero before the first paint: nothing painted; with
  // H = 0 as well, 0 / 0 is an invalid operation.
  {  96,   1,   0,  800,  600, "new.Image; player.W x2; player.H; => division-by-zero" },
  { 105,  -1,   0,  800,    0, "new.Image; player.H x3; => invalid-operation" },
};
// clang-format on

TEST(PinwheelDoorEffects, DrawTheirTableRows) { expect_frames(cases); }

// The stretching doors 102 and 104 read the holder's W1 or H1 and cut the new
// picture at W1 / 2 or H1 / 2; their destinations stay on the player's W and
// H. The sliding doors 103 and 105 cut at the player's W / 2 and H / 2.
// clang-format off
const FrameCase holder_cases[] = {
  { 102,   3,  10,  800,  600,  640,  480, "new.Image; player.W; new.W; paint new 0f 0f 120 _ _ _ 320f _ _; "
                                           "new.Image; player.W x3; new.W x2; paint new 680f 0f 120 _ 320f _ 320f _ _" },
  { 103,   3,  10,  800,  600,  640,  480, "new.Image; player.W x3; paint new -280f 0f _ _ _ _ 400f _ _; "
                                           "new.Image; player.W x4; paint new 680f 0f _ _ 400f _ 400f _ _" },
  { 104,   3,  10,  800,  600,  640,  480, "new.Image; player.H; new.H; paint new 0f 0f _ 90 _ _ _ 240f _; "
                                           "new.Image; player.H x3; new.H x2; paint new 0f 510f _ 90 _ 240f _ 240f _" },
  { 105,   3,  10,  800,  600,  640,  480, "new.Image; player.H x3; paint new 0f -210f _ _ _ _ _ 300f _; "
                                           "new.Image; player.H x4; paint new 0f 510f _ _ _ 300f _ 300f _" },
  { 102,   3,  10,  800,  600,  641,  481, "new.Image; player.W; new.W; paint new 0f 0f 120 _ _ _ 320.5f _ _; "
                                           "new.Image; player.W x3; new.W x2; paint new 680f 0f 120 _ 320.5f _ 320.5f _ _" },
  { 104,   3,  10,  800,  600,  641,  481, "new.Image; player.H; new.H; paint new 0f 0f _ 90 _ _ _ 240.5f _; "
                                           "new.Image; player.H x3; new.H x2; paint new 0f 510f _ 90 _ 240.5f _ 240.5f _" },
  { 102,   3,  10,  800,  600, 1600,  300, "new.Image; player.W; new.W; paint new 0f 0f 120 _ _ _ 800f _ _; "
                                           "new.Image; player.W x3; new.W x2; paint new 680f 0f 120 _ 800f _ 800f _ _" },
  { 104,   3,  10,  800,  600, 1600,  300, "new.Image; player.H; new.H; paint new 0f 0f _ 90 _ _ _ 150f _; "
                                           "new.Image; player.H x3; new.H x2; paint new 0f 510f _ 90 _ 150f _ 150f _" },
  { 102,   1,   0,  800,  600,  640,  480, "new.Image; player.W; new.W; => division-by-zero" },
};
// clang-format on

TEST(PinwheelDoorEffects, OnlyTheStretchingDoorsCutAtTheHoldersMiddle) { expect_frames(holder_cases); }

// Every pinwheel and sliding door cuts at the player's middle: a holder of
// another size changes no read and no argument.
TEST(PinwheelDoorEffects, OtherEffectsCutAtThePlayersMiddleWhateverTheHolder) {
  constexpr std::int16_t pinwheels_and_sliding_doors[] = {96, 97, 98, 99, 100, 101, 103, 105};
  expect_whatever_the_holder(pinwheels_and_sliding_doors, 801, 601);
}

// A failing size read on the new-picture holder stops a door there, with the
// holder's code; the paint before it stays.
TEST(PinwheelDoorEffects, AFailingHolderReadStopsTheDoor) {
  struct Failure {
    std::int16_t effect;
    int operation;  // the failing operation of the frame, from 1
    const char* expected;
  };
  // clang-format off
  const Failure failures[] = {
    { 102, 9, "new.Image; player.W; new.W; paint new 0f 0f 120 _ _ _ 320f _ _; "
              "new.Image; player.W x3; new.W!; => surface-failure" },
    { 104, 3, "new.Image; player.H; new.H!; => surface-failure" },
  };
  // clang-format on
  for (const Failure& f : failures) {
    Harness h(800, 600, 640, 480);
    EXPECT_EQ(h.frame(f.effect, 3, 10, f.operation, 7), f.expected) << "effect " << f.effect;
    EXPECT_EQ(h.surface_code(), 7) << "effect " << f.effect;
    EXPECT_EQ(h.journal->live_pictures(), 0) << "effect " << f.effect;
  }
}

}  // namespace
}  // namespace StandardEffects::testing
