// bench_pictures.hpp - the pictures the raster bench paints, all opaque.
//
//   position_picture  each pixel's colour says where it is: R = x mod 256,
//                     G = y mod 256, B = (x / 256) + 16 * (y / 256); read it
//                     back with `decode_position`
//   smooth_picture    slow sine waves, for comparing bilinear samples, whose
//                     differences stay small when sample points move a little
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "picture/rgba_image.hpp"

namespace StandardEffects::bench {

/// A picture whose colours encode position; sizes up to 4096 x 4096.
inline picture::RgbaImage position_picture(int width, int height) {
  picture::RgbaImage image = picture::RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255),
                 static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4)), 255});
  return image;
}

struct Position {
  int x, y;
};

/// The picture pixel that a position_picture pixel at `p` (R, G, B, A) came from.
inline Position decode_position(const std::uint8_t* p) {
  return {p[0] | ((p[2] & 15) << 8), p[1] | ((p[2] >> 4) << 8)};
}

/// A picture of slow sine waves, a different one in each channel.
inline picture::RgbaImage smooth_picture(int width, int height) {
  picture::RgbaImage image = picture::RgbaImage::filled(width, height, {});
  const double tau = 2 * std::numbers::pi;
  auto wave = [](double phase) { return static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * std::sin(phase))); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, {wave(tau * x / 37.0), wave(tau * y / 23.0), wave(tau * (x + 2.0 * y) / 53.0), 255});
  return image;
}

}  // namespace StandardEffects::bench
