// Two built-in pictures for trying effects without pictures of one's own.
//
// Both are drawn in code at any size, pixel for pixel the same for the same
// size on every run, and differ at a glance:
//
//   old  cool blues and teals: a grid over a vertical gradient, four quadrant
//        blocks marked with one to four bars (so each quarter is identifiable
//        and a mirrored or rotated piece looks wrong), and a white triangle
//        in the top-left corner;
//   new  warm diagonal stripes in orange and red, a large yellow disc left of
//        centre, a wide magenta ellipse on the right, a dark letter "F"
//        (which reads wrongly when mirrored or flipped) near the top-left
//        corner and a green square in the bottom-right corner.
//
// Shapes are proportional to the picture, so stretching, squeezing and sliding
// are visible at every size; all pixels are opaque.
#pragma once

#include "picture/rgba_image.hpp"

namespace StandardEffects::render {

picture::RgbaImage demo_old_picture(int width, int height);
picture::RgbaImage demo_new_picture(int width, int height);

}  // namespace StandardEffects::render
