// Test pictures whose pixels say where they came from, and a readable print
// of a box.
//
// A position picture of w x h (w, h <= 10) has pixel (x, y) = {x, y, 7, 255}.
// `rows_of` prints an image row by row, one token per pixel: "xy" for a pixel
// of a position picture, ".." for a pixel that still shows kFill, and the four
// channel values for anything else:
//
//   RasterPictureBox box(8, 3, kFill);
//   box.PaintPicture(position_picture(4, 2), 0, 0, {});
//   rows_of(box.pixels()) == {"00 10 20 30 .. .. .. ..", "01 11 21 31 .. .. .. ..", ".. .. .. .. .. .. .. .."}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster_picture_box.hpp"

namespace StandardEffects::raster::testing {

inline constexpr Rgba8 kFill{200, 201, 202, 255};
inline constexpr std::uint8_t kPositionTag = 7;

/// PaintArgs built by name, without designated initializers (which GCC 12
/// flags under -Wextra when members are left out):
///   Args().X2(-5.0).Width2(2.0f)
class Args {
 public:
  Args& Width1(OptionalArg v) {
    a_.Width1 = v;
    return *this;
  }
  Args& Height1(OptionalArg v) {
    a_.Height1 = v;
    return *this;
  }
  Args& X2(OptionalArg v) {
    a_.X2 = v;
    return *this;
  }
  Args& Y2(OptionalArg v) {
    a_.Y2 = v;
    return *this;
  }
  Args& Width2(OptionalArg v) {
    a_.Width2 = v;
    return *this;
  }
  Args& Height2(OptionalArg v) {
    a_.Height2 = v;
    return *this;
  }
  Args& Opcode(OptionalArg v) {
    a_.Opcode = v;
    return *this;
  }
  operator const PaintArgs&() const { return a_; }  // NOLINT: used in place of PaintArgs

 private:
  PaintArgs a_;
};

inline RgbaImage position_image(int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), kPositionTag, 255});
  return image;
}

/// The Image of a box holding a position picture (the box itself is released).
inline PictureRef position_picture(int width, int height) {
  RasterPictureBox holder(position_image(width, height));
  return holder.Image().value;
}

inline std::string token(Rgba8 p) {
  if (p == kFill) return "..";
  if (p.b == kPositionTag && p.a == 255 && p.r < 10 && p.g < 10) return std::to_string(p.r) + std::to_string(p.g);
  std::string s = "(";  // appended piece by piece: GCC 12 warns falsely on "(" + std::string
  for (int c : {p.r, p.g, p.b, p.a}) {
    if (s.size() > 1) s += ',';
    s += std::to_string(c);
  }
  s += ')';
  return s;
}

inline std::vector<std::string> rows_of(const RgbaImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      if (x > 0) row += ' ';
      row += token(image.at(x, y));
    }
    rows.push_back(row);
  }
  return rows;
}

/// True when both images have the same size and the same pixels (padding ignored).
inline bool same_pixels(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!(a.at(x, y) == b.at(x, y))) return false;
  return true;
}

}  // namespace StandardEffects::raster::testing
