// A plain 8-bit RGBA pixel buffer: the exchange format between image
// loading, the raster picture box and the renderer's encoders.
//
// Memory layout: rows top to bottom, `stride` bytes apart (stride >= width * 4);
// within a row, pixels left to right, each 4 bytes in the order R, G, B, A.
// Colours are not premultiplied by alpha. `pixels` is a std::vector of bytes
// whose allocator gives large pictures huge pages (picture_allocator.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture_allocator.hpp"

namespace StandardEffects::picture {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(Rgba8, Rgba8) = default;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PixelBuffer pixels;

  /// A width x height image filled with one colour, rows packed (stride = width * 4).
  static RgbaImage filled(int width, int height, Rgba8 colour);

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  Rgba8 at(int x, int y) const {
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void set(int x, int y, Rgba8 c) {
    std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
};

inline RgbaImage RgbaImage::filled(int width, int height, Rgba8 colour) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.stride = static_cast<std::size_t>(width) * 4;
  image.pixels.resize(image.stride * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = colour.r;
    image.pixels[i + 1] = colour.g;
    image.pixels[i + 2] = colour.b;
    image.pixels[i + 3] = colour.a;
  }
  return image;
}

}  // namespace StandardEffects::picture
