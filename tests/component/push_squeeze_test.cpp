// Effects 48 to 71: the worked frame of every effect, precision and edge
// cases as one table, and what a failure in the old picture's call leaves.
#include <gtest/gtest.h>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const FrameCase cases[] = {
  // Worked frame W = 800, H = 600, m = 10, v = 3: bands 240 across, 180 down;
  // call 1 paints New, call 2 paints Old over it.
  {  48,  3,  10,  800,  600, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _; old.Image; player.W; paint old 240f 0f _ _ _ _ _ _ _" },
  {  49,  3,  10,  800,  600, "new.Image; player.W x3; paint new 560f 0f 240 _ _ _ _ _ _; old.Image; player.W; paint old -240f 0f _ _ _ _ _ _ _" },
  {  50,  3,  10,  800,  600, "new.Image; player.H; paint new 0f 0f _ 180 _ _ _ _ _; old.Image; player.H; paint old 0f 180f _ _ _ _ _ _ _" },
  {  51,  3,  10,  800,  600, "new.Image; player.H x3; paint new 0f 420f _ 180 _ _ _ _ _; old.Image; player.H; paint old 0f -180f _ _ _ _ _ _ _" },
  {  52,  3,  10,  800,  600, "new.Image; player.W x2; paint new -560f 0f _ _ _ _ _ _ _; old.Image; player.W; paint old 240f 0f _ _ _ _ _ _ _" },
  {  53,  3,  10,  800,  600, "new.Image; player.W x2; paint new 560f 0f _ _ _ _ _ _ _; old.Image; player.W; paint old -240f 0f _ _ _ _ _ _ _" },
  {  54,  3,  10,  800,  600, "new.Image; player.H x2; paint new 0f -420f _ _ _ _ _ _ _; old.Image; player.H; paint old 0f 180f _ _ _ _ _ _ _" },
  {  55,  3,  10,  800,  600, "new.Image; player.H x2; paint new 0f 420f _ _ _ _ _ _ _; old.Image; player.H; paint old 0f -180f _ _ _ _ _ _ _" },
  {  56,  3,  10,  800,  600, "new.Image; player.W; paint new 0f 0f _ _ _ _ 240 _ _; old.Image; player.W; paint old 240f 0f _ _ _ _ _ _ _" },
  {  57,  3,  10,  800,  600, "new.Image; player.W x5; paint new 560f 0f _ _ 560 _ 240 _ _; old.Image; player.W; paint old -240f 0f _ _ _ _ _ _ _" },
  {  58,  3,  10,  800,  600, "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 180 _; old.Image; player.H; paint old 0f 180f _ _ _ _ _ _ _" },
  {  59,  3,  10,  800,  600, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image; player.H; paint old 0f -180f _ _ _ _ _ _ _" },
  {  60,  3,  10,  800,  600, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _; old.Image; player.W x3; paint old 240f 0f 560 _ _ _ _ _ _" },
  {  61,  3,  10,  800,  600, "new.Image; player.W x3; paint new 560f 0f 240 _ _ _ _ _ _; old.Image; player.W x2; paint old 0f 0f 560 _ _ _ _ _ _" },
  {  62,  3,  10,  800,  600, "new.Image; player.H; paint new 0f 0f _ 180 _ _ _ _ _; old.Image; player.H x3; paint old 0f 180f _ 420 _ _ _ _ _" },
  {  63,  3,  10,  800,  600, "new.Image; player.H x3; paint new 0f 420f _ 180 _ _ _ _ _; old.Image; player.H x2; paint old 0f 0f _ 420 _ _ _ _ _" },
  {  64,  3,  10,  800,  600, "new.Image; player.W x2; paint new -560f 0f _ _ _ _ _ _ _; old.Image; player.W x3; paint old 240f 0f 560 _ _ _ _ _ _" },
  {  65,  3,  10,  800,  600, "new.Image; player.W x2; paint new 560f 0f _ _ _ _ _ _ _; old.Image; player.W x2; paint old 0f 0f 560 _ _ _ _ _ _" },
  {  66,  3,  10,  800,  600, "new.Image; player.H x2; paint new 0f -420f _ _ _ _ _ _ _; old.Image; player.H x3; paint old 0f 180f _ 420 _ _ _ _ _" },
  {  67,  3,  10,  800,  600, "new.Image; player.H x2; paint new 0f 420f _ _ _ _ _ _ _; old.Image; player.H x2; paint old 0f 0f _ 420 _ _ _ _ _" },
  {  68,  3,  10,  800,  600, "new.Image; player.W; paint new 0f 0f _ _ _ _ 240 _ _; old.Image; player.W x3; paint old 240f 0f 560 _ _ _ _ _ _" },
  {  69,  3,  10,  800,  600, "new.Image; player.W x5; paint new 560f 0f _ _ 560 _ 240 _ _; old.Image; player.W x2; paint old 0f 0f 560 _ _ _ _ _ _" },
  {  70,  3,  10,  800,  600, "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 180 _; old.Image; player.H x3; paint old 0f 180f _ 420 _ _ _ _ _" },
  {  71,  3,  10,  800,  600, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image; player.H x2; paint old 0f 0f _ 420 _ _ _ _ _" },
  // v = 1: the old picture squeezed into the 720 that the band leaves.
  {  60,  1,  10,  800,  600, "new.Image; player.W; paint new 0f 0f 80 _ _ _ _ _ _; old.Image; player.W x3; paint old 80f 0f 720 _ _ _ _ _ _" },
  // X1 is rounded to single precision, the optional arguments are not.
  {  49,  3,   7,  800,  600, "new.Image; player.W x3; paint new 457.1428527832031f 0f 342.8571428571429 _ _ _ _ _ _; old.Image; player.W; paint old -342.8571472167969f 0f _ _ _ _ _ _ _" },
  // W - W / m * v as written; a fused multiply-subtract would give 133.33333333333329.
  {  60,  5,   6,  800,  600, "new.Image; player.W; paint new 0f 0f 666.6666666666667 _ _ _ _ _ _; old.Image; player.W x3; paint old 666.6666870117188f 0f 133.33333333333326 _ _ _ _ _ _" },
  // v beyond m and negative v or m are used unchanged; the squeezed width turns negative.
  {  48, 20,  10,  800,  600, "new.Image; player.W; paint new 0f 0f 1600 _ _ _ _ _ _; old.Image; player.W; paint old 1600f 0f _ _ _ _ _ _ _" },
  {  60, 20,  10,  800,  600, "new.Image; player.W; paint new 0f 0f 1600 _ _ _ _ _ _; old.Image; player.W x3; paint old 1600f 0f -800 _ _ _ _ _ _" },
  {  56, -3,  10,  800,  600, "new.Image; player.W; paint new 0f 0f _ _ _ _ -240 _ _; old.Image; player.W; paint old -240f 0f _ _ _ _ _ _ _" },
  {  59, -3, -10,  800,  600, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image; player.H; paint old 0f -180f _ _ _ _ _ _ _" },
  {  62,  3, -10,  800,  600, "new.Image; player.H; paint new 0f 0f _ -180 _ _ _ _ _; old.Image; player.H x3; paint old 0f -180f _ 780 _ _ _ _ _" },
  // m = 2, odd m and odd sizes.
  {  64,  1,   2,  800,  600, "new.Image; player.W x2; paint new -400f 0f _ _ _ _ _ _ _; old.Image; player.W x3; paint old 400f 0f 400 _ _ _ _ _ _" },
  {  53,  2,   3,  801,  601, "new.Image; player.W x2; paint new 267f 0f _ _ _ _ _ _ _; old.Image; player.W; paint old -534f 0f _ _ _ _ _ _ _" },
  {  70,  1,   3,  801,  601, "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 200.33333333333334 _; old.Image; player.H x3; paint old 0f 200.3333282470703f _ 400.66666666666663 _ _ _ _ _" },
  {  57,  3,  10,  801,  601, "new.Image; player.W x5; paint new 560.7000122070312f 0f _ _ 560.7 _ 240.29999999999998 _ _; old.Image; player.W; paint old -240.3000030517578f 0f _ _ _ _ _ _ _" },
  // Sizes of 0 cause no fault.
  {  61,  3,  10,    0,    0, "new.Image; player.W x3; paint new 0f 0f 0 _ _ _ _ _ _; old.Image; player.W x2; paint old 0f 0f 0 _ _ _ _ _ _" },
  {  71,  3,  10,    0,    0, "new.Image; player.H x5; paint new 0f 0f _ _ _ 0 _ 0 _; old.Image; player.H x2; paint old 0f 0f _ 0 _ _ _ _ _" },
  // Frame m is the final frame: the old picture is not painted.
  {  48, 10,  10,  800,  600, "new.Image; paint new 0f 0f _ _ _ _ _ _ _" },
  // m = 0 divides by zero in call 1 (0 / 0 is an invalid operation): nothing
  // is painted and Old is never fetched.
  {  48,  1,   0,  800,  600, "new.Image; player.W; => division-by-zero" },
  {  49,  3,   0,  800,  600, "new.Image; player.W x3; => division-by-zero" },
  {  63, -2,   0,  800,    0, "new.Image; player.H x3; => invalid-operation" },
  {  57,  1,   0,    0,  600, "new.Image; player.W x5; => invalid-operation" },
};
// clang-format on

TEST(PushSqueezeEffects, DrawTheirTableRows) { expect_frames(cases); }

// Frame v = 3 of m = 10 on 800 x 600. The old picture is fetched only once
// the new picture is painted, so a failure anywhere in call 2 leaves call 1's
// paint on the player.
// clang-format off
const FailureCase failures[] = {
  { 48, 3, 77, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _!; => surface-failure (code 77)" },
  { 48, 4, 77, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _; old.Image!; => surface-failure (code 77)" },
  { 48, 5, -5, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _; old.Image; player.W!; => surface-failure (code -5)" },
  { 48, 6, 77, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _; old.Image; player.W; paint old 240f 0f _ _ _ _ _ _ _!; => surface-failure (code 77)" },
  { 71, 8, 77, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image!; => surface-failure (code 77)" },
  { 71, 10, 9, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image; player.H; player.H!; => surface-failure (code 9)" },
  { 71, 11, 77, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _; old.Image; player.H x2; paint old 0f 0f _ 420 _ _ _ _ _!; => surface-failure (code 77)" },
};
// clang-format on

TEST(PushSqueezeEffects, AFailureInTheOldPicturesCallKeepsTheNewPicturesPaint) {
  expect_failures(failures, 800, 600, 3, 10);
}

}  // namespace
}  // namespace StandardEffects::testing
