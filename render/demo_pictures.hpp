// Two built-in pictures for trying effects without pictures of one's own.
//
// Both are drawn in code at any size, pixel for pixel the same for the same
// size on every run, and read as pictures even as small thumbnails, so that
// a zoom or a squeeze shows something recognisable:
//
//   old  a landscape by day: sky from deep blue to a warm haze, the sun left
//        of centre, snow-capped mountains, green hills rising to the left
//        with four trees, and a lake at the bottom right;
//   new  a city at dusk: sky from night blue to rose with stars, a crescent
//        moon at the top right, hazy blocks far behind, seven buildings with lit windows
//        stepping down to the right from a tall tower with a mast and a red
//        light, and a street with a dashed line along the bottom.
//
// Neither looks the same mirrored or upside down, and they differ at a glance
// (bright and green against dark and blue). Shapes are fractions of the
// picture's size, so stretching, squeezing and sliding are visible at every
// size; all pixels are opaque.
#pragma once

#include "picture/rgba_image.hpp"

namespace StandardEffects::render {

picture::RgbaImage demo_old_picture(int width, int height);
picture::RgbaImage demo_new_picture(int width, int height);

}  // namespace StandardEffects::render
