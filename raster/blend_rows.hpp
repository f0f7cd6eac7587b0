// The rows of the blended transitions: two pictures mixed by a share of the
// way (a dissolve, each half of a dip), in the pictures' encoded values or in
// linear light, and two pictures mixed pixel by pixel by a greyscale matte (a
// luma wipe). Each function writes one row and reads rows of the same width;
// RasterPictureBox::paint_bands spreads a frame's rows over the box's
// threads. Standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::raster {

/// The share v / m of the way, 0 <= v <= m, with everything a row needs to
/// give each byte round((1 - v/m) * old + (v/m) * new) exactly (halves
/// round up).
class MixShare {
 public:
  MixShare(std::int64_t v, std::int64_t m);
  std::int64_t v() const { return v_; }
  std::int64_t m() const { return m_; }
  /// The exact value of one byte (the reference the rows are checked against).
  std::uint8_t mix(std::uint8_t old_value, std::uint8_t new_value) const {
    return static_cast<std::uint8_t>(old_value + step_[static_cast<std::size_t>(new_value - old_value + 255)]);
  }
  /// True when the single-precision path reproduces mix() for every pair of
  /// bytes (checked once for the share, when rounded() is false); the rows
  /// then take it.
  bool fast() const { return fast_; }
  float share() const { return share_; }
  float offset() const { return offset_; }
  /// The share as old + (d * w + 2^14) >> 15 in 16-bit lanes, w = weight()
  /// for d = new - old >= 0 and weight_below() for d < 0, when that
  /// reproduces mix() for every d (found once for the share); the rows then
  /// take it first.
  bool rounded() const { return rounded_; }
  std::int16_t weight() const { return weight_; }
  std::int16_t weight_below() const { return weight_below_; }

 private:
  std::int64_t v_, m_;
  std::array<std::int16_t, 511> step_{};  // round(d * v / m) for d = new - old, -255 .. 255
  float share_ = 0, offset_ = 0.5f;
  bool fast_ = false;
  bool rounded_ = false;
  std::int16_t weight_ = 0, weight_below_ = 0;
};

/// `bytes` bytes of `out` = the share's mix of `old_row` and `new_row`.
void mix_row(const std::uint8_t* old_row, const std::uint8_t* new_row, std::uint8_t* out, std::size_t bytes,
             const MixShare& share);

/// The same in linear light: R, G and B decoded from sRGB, mixed and encoded
/// again (rounded to the nearest of 65,536 linear levels, then to the nearest
/// code); alpha mixed as mix_row mixes it. `width` pixels.
void mix_row_linear_light(const std::uint8_t* old_row, const std::uint8_t* new_row, std::uint8_t* out, int width,
                          const MixShare& share);

/// Where a luma wipe is, in matte values (0 .. 65535): a pixel whose matte
/// value is `value` has been passed by front - value (positive once passed).
/// Passed by up to `border`, it shows the border colour; beyond that, by up
/// to `softness` more, it goes from what is under the edge (the border
/// colour, or the old picture without a border) to the new picture; further
/// it shows the new picture.
struct MatteFront {
  std::int32_t front = 0;     // 0 .. 65536 + softness + border
  std::int32_t softness = 0;  // in matte values, 0 .. 65536
  std::int32_t border = 0;    // in matte values, 0 .. 65536
  picture::Rgba8 border_colour{255, 255, 255, 255};
  bool invert = false;  // the matte read as 65535 - value

  /// The front at 1/65536 steps of the way: position 0 shows only the old
  /// picture, 65536 only the new.
  static MatteFront at(std::int32_t position, std::int32_t softness, std::int32_t border);
  /// The share of the new picture, 0 .. 256, for a pixel passed by `passed`
  /// beyond the border: 0 not passed, 256 passed by the softness or more
  /// (or passed at all without one), else 256 * passed / softness rounded
  /// in single precision.
  std::int32_t weight(std::int32_t passed) const;
};

/// `width` pixels of `out`: `old_row` and `new_row` mixed by the matte row.
void matte_row(const std::uint8_t* old_row, const std::uint8_t* new_row, const std::uint16_t* matte, std::uint8_t* out,
               int width, const MatteFront& front);

}  // namespace StandardEffects::raster
