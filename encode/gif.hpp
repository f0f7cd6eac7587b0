// Animated GIF, looping. Palette: a fixed 6 x 7 x 6 colour cube (252 colours;
// 7 levels of green, to which the eye is most sensitive) with 8 x 8 ordered
// (Bayer) dithering. The same for every frame and position-stable, so still
// areas do not shimmer from frame to frame, and each frame after the first is
// stored as the smallest rectangle that changed. Delays are whole hundredths
// of a second, spread so that they add up to the exact running time. No
// transparency: frames are flattened onto the background colour.
//
// The pieces below are exposed for tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/settings.hpp"

namespace StandardEffects::encode {

/// The 256-entry palette (entries 252 to 255 repeat black) and the index a
/// colour at (x, y) is dithered to.
const std::array<std::array<std::uint8_t, 3>, 256>& gif_palette();
std::uint8_t gif_index(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y);
/// Hundredths of a second for each of `count` frames at `fps` (each at least 2).
std::vector<int> gif_delays(int count, render::FrameRate fps);

}  // namespace StandardEffects::encode
