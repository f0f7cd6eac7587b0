// Drawing the frames of a named transition (dissolve, dip, luma) between two
// pictures of the player's size, into the player: the row loops are
// raster/blend_rows, spread over the player's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/named_transition.hpp"
#include "render/look.hpp"
#include "units/size.hpp"

namespace StandardEffects::render {

class NamedFrames {
 public:
  /// Ready to draw `named` on a player of `size`; a luma wipe's matte is made
  /// (shape_matte) or fitted (fit_matte, by `fit`) here, once. Throws
  /// std::invalid_argument for a luma wipe whose matte file is not loaded.
  NamedFrames(const NamedTransition& named, units::Size size, Fit fit);

  /// Frame v of m, 0 <= v <= m, into `player`; both pictures have its size.
  void draw(const picture::RgbaImage& old_picture, const picture::RgbaImage& new_picture,
            raster::RasterPictureBox& player, std::int64_t v, std::int64_t m) const;

  /// The matte at the player's size (luma; empty for the others).
  const picture::GreyImage& matte() const { return matte_; }

 private:
  NamedTransition named_;
  units::Size size_;
  picture::GreyImage matte_;
  std::vector<std::uint8_t> colour_row_;  // dip: a row of its colour
  std::int32_t softness_ = 0;             // luma: in matte values
};

/// A luma wipe's position, in 1/65536 steps of the way: round(v / m * 65536).
std::int32_t matte_position(std::int64_t v, std::int64_t m);

}  // namespace StandardEffects::render
