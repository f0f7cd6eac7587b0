// Effects 1 to 12: the worked frames, precision and edge cases as one table.
#include <gtest/gtest.h>

#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// clang-format off
const FrameCase cases[] = {
  // Worked frame W = 800, H = 600, m = 10, v = 3: bands 240 across, 180 down.
  {  1, 3, 10, 800, 600, "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _" },
  {  2, 3, 10, 800, 600, "new.Image; player.W x3; paint new 560f 0f 240 _ _ _ _ _ _" },
  {  3, 3, 10, 800, 600, "new.Image; player.H; paint new 0f 0f _ 180 _ _ _ _ _" },
  {  4, 3, 10, 800, 600, "new.Image; player.H x3; paint new 0f 420f _ 180 _ _ _ _ _" },
  {  5, 3, 10, 800, 600, "new.Image; player.W x2; paint new 0f 0f _ _ 560 _ _ _ _" },
  {  6, 3, 10, 800, 600, "new.Image; player.W x2; paint new 0f 0f _ _ -560 _ _ _ _" },
  {  7, 3, 10, 800, 600, "new.Image; player.H x2; paint new 0f 0f _ _ _ 420 _ _ _" },
  {  8, 3, 10, 800, 600, "new.Image; player.H x2; paint new 0f 0f _ _ _ -420 _ _ _" },
  {  9, 3, 10, 800, 600, "new.Image; player.W; paint new 0f 0f _ _ _ _ 240 _ _" },
  { 10, 3, 10, 800, 600, "new.Image; player.W x5; paint new 560f 0f _ _ 560 _ 240 _ _" },
  { 11, 3, 10, 800, 600, "new.Image; player.H; paint new 0f 0f _ _ _ _ _ 180 _" },
  { 12, 3, 10, 800, 600, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _" },
  // X1 is rounded to single precision, the optional arguments are not.
  { 10, 3,  7, 800, 600, "new.Image; player.W x5; paint new 457.1428527832031f 0f _ _ 457.1428571428571 _ 342.8571428571429 _ _" },
  // v = 1 and v = m - 1.
  {  1, 1, 10, 800, 600, "new.Image; player.W; paint new 0f 0f 80 _ _ _ _ _ _" },
  {  4, 9, 10, 800, 600, "new.Image; player.H x3; paint new 0f 60f _ 540 _ _ _ _ _" },
  // v beyond m and negative v are used unchanged.
  {  1, 20, 10, 800, 600, "new.Image; player.W; paint new 0f 0f 1600 _ _ _ _ _ _" },
  {  5, 20, 10, 800, 600, "new.Image; player.W x2; paint new 0f 0f _ _ -800 _ _ _ _" },
  {  9, -3, 10, 800, 600, "new.Image; player.W; paint new 0f 0f _ _ _ _ -240 _ _" },
  { 12, -3, -10, 800, 600, "new.Image; player.H x5; paint new 0f 420f _ _ _ 420 _ 180 _" },
  // Odd m and odd sizes.
  {  2, 2, 3, 801, 601, "new.Image; player.W x3; paint new 267f 0f 534 _ _ _ _ _ _" },
  // Sizes of 0 cause no fault.
  {  6, 3, 10, 0, 0, "new.Image; player.W x2; paint new 0f 0f _ _ 0 _ _ _ _" },
  // m = 0 divides by zero before the paint: nothing painted.
  {  1, 1, 0, 800, 600, "new.Image; player.W; => division-by-zero" },
  {  9, -2, 0, 0, 600, "new.Image; player.W; => invalid-operation" },
};
// clang-format on

TEST(SingleEdgeEffects, DrawTheirTableRows) { expect_frames(cases); }

TEST(SingleEdgeEffects, ReadTheNewScaleSizeBetweenFrames) {
  Harness h(800, 600);
  EXPECT_EQ(h.paints(1, 3, 10), "paint new 0f 0f 240 _ _ _ _ _ _");
  h.player->set_scale_size(400, 300);
  EXPECT_EQ(h.paints(1, 3, 10), "paint new 0f 0f 120 _ _ _ _ _ _");
}

}  // namespace
}  // namespace StandardEffects::testing
