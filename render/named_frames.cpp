/*
 * Draws single frames of a dissolve, dip or luma wipe by mixing two pictures row by row into the
 * player. The constructor does the work that does not depend on the frame, a matte at the player's
 * size or a row of the dip colour, and draw only reads it. For a frame, draw turns v of m into a
 * share or a matte front and hands paint_bands a loop over a band of rows.
 */
#include "render/named_frames.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "raster/blend_rows.hpp"
#include "render/matte.hpp"

namespace StandardEffects::render {

// Adding half the divisor before dividing rounds to nearest: v = 1, m = 3 gives 131075 / 6 =
// 21845. Raising m to 1 avoids a division by zero, and clamping v keeps the result in 0 to 65536.
std::int32_t matte_position(std::int64_t v, std::int64_t m) {
  m = std::max<std::int64_t>(m, 1);
  v = std::clamp<std::int64_t>(v, 0, m);
  return static_cast<std::int32_t>((v * 65536 * 2 + m) / (2 * m));
}

NamedFrames::NamedFrames(const NamedTransition& named, units::Size size, Fit fit) : named_(named), size_(size) {
  // The fitting below therefore reads the matte from the argument, since the copy no longer has
  // it.
  named_.matte.reset();  // kept once fitted, not twice
  if (named.kind == NamedKind::Luma) {
    if (!named.matte_file.empty()) {
      if (!named.matte)
        throw std::invalid_argument("luma: the matte '" + named.matte_file + "' was not loaded before drawing");
      matte_ = fit_matte(*named.matte, size, fit);
    } else {
      matte_ = shape_matte(named.shape, size);
    }
    softness_ = static_cast<std::int32_t>(std::lround(named.softness * 65536));
  }
  if (named.kind == NamedKind::Dip) {
    colour_row_.resize(static_cast<std::size_t>(size.width) * 4);
    for (std::size_t i = 0; i < colour_row_.size(); i += 4) {
      colour_row_[i] = named.colour.r;
      colour_row_[i + 1] = named.colour.g;
      colour_row_[i + 2] = named.colour.b;
      colour_row_[i + 3] = named.colour.a;
    }
  }
}

void NamedFrames::draw(const picture::RgbaImage& old_picture, const picture::RgbaImage& new_picture,
                       raster::RasterPictureBox& player, std::int64_t v, std::int64_t m) const {
  // The row loops take their bounds from size_ for both pictures, so a smaller picture would be
  // read past its end.
  if (old_picture.width != size_.width || old_picture.height != size_.height || new_picture.width != size_.width ||
      new_picture.height != size_.height || player.width() != size_.width || player.height() != size_.height)
    throw std::invalid_argument("named transition: the pictures and the player are of different sizes");
  m = std::max<std::int64_t>(m, 1);
  v = std::clamp<std::int64_t>(v, 0, m);
  const std::size_t stride = player.pixels().stride;
  const std::size_t row_bytes = static_cast<std::size_t>(size_.width) * 4;
  const int width = size_.width;

  switch (named_.kind) {
    case NamedKind::Dissolve: {
      const raster::MixShare share(v, m);
      const bool linear = named_.linear_light;
      player.paint_bands([&](std::uint8_t* pixels, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          std::uint8_t* out = pixels + static_cast<std::size_t>(y) * stride;
          if (linear)
            raster::mix_row_linear_light(old_picture.row(y), new_picture.row(y), out, width, share);
          else
            raster::mix_row(old_picture.row(y), new_picture.row(y), out, row_bytes, share);
        }
      });
      return;
    }
    case NamedKind::Dip: {
      // The old picture to the colour by the half, the colour to the new after.
      const bool first_half = 2 * v <= m;
      // Each half runs its own way from 0 to m: with m = 4, v = 2 is share 4 of 4, the plain
      // colour, and v = 3 is share 2 of 4 from the colour to the new picture.
      const raster::MixShare share(first_half ? 2 * v : 2 * v - m, m);
      const std::uint8_t* colour = colour_row_.data();
      player.paint_bands([&](std::uint8_t* pixels, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          std::uint8_t* out = pixels + static_cast<std::size_t>(y) * stride;
          if (first_half)
            raster::mix_row(old_picture.row(y), colour, out, row_bytes, share);
          else
            raster::mix_row(colour, new_picture.row(y), out, row_bytes, share);
        }
      });
      return;
    }
    case NamedKind::Luma: {
      const std::int32_t softness = softness_;
      std::int32_t border = 0;
      // The width becomes matte values by way of the longer side: 10 pixels at 1920x1080 give
      // 65536 * 10 / 1920 = 341. The minimum of 1 keeps a thin border from rounding away on a very
      // large player.
      if (named_.border > 0)
        border = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(std::lround(65536.0 * named_.border / std::max(size_.width, size_.height))));
      raster::MatteFront front = raster::MatteFront::at(matte_position(v, m), softness, border);
      front.border_colour = named_.border_colour;
      front.invert = named_.invert;
      player.paint_bands([&](std::uint8_t* pixels, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
          raster::matte_row(old_picture.row(y), new_picture.row(y), matte_.row(y),
                            pixels + static_cast<std::size_t>(y) * stride, width, front);
      });
      return;
    }
  }
}

}  // namespace StandardEffects::render
