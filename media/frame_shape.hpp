// A decoded video frame brought to the player: turned upright, its sample
// aspect ratio applied, scaled and placed by the fit over the background, and
// its colours converted from the source's matrix, range and bit depth
// (BT.601, BT.709, BT.2020; 8 or 10 bits) to RGBA, all by libswscale but
// the quarter turns.
#pragma once

extern "C" {
struct AVFrame;
struct SwsContext;
}

#include <cstddef>
#include <cstdint>

#include "media/clip.hpp"
#include "picture/pixel_rect.hpp"

namespace StandardEffects::media {

/// Where the upright picture of `display` size goes on a player of `shape`:
/// the rectangle it is scaled to, which may reach past the player's sides
/// (cover, none).
picture::PixelRect placement(Size display, const FrameShape& shape);

/// `image` turned `degrees` clockwise (0, 90, 180 or 270).
picture::RgbaImage turned(const picture::RgbaImage& image, int degrees);

class FrameShaper {
 public:
  FrameShaper(const ClipInfo& info, const FrameShape& shape);
  ~FrameShaper();
  FrameShaper(const FrameShaper&) = delete;
  FrameShaper& operator=(const FrameShaper&) = delete;

  /// The frame at the player's size, in `reuse`'s pixels when it has that
  /// size (a frame given back). Throws std::runtime_error when libswscale
  /// cannot convert its pixel format.
  picture::RgbaImage shape(const AVFrame& frame, picture::RgbaImage reuse = {});

 private:
  ClipInfo info_;
  FrameShape shape_;
  picture::PixelRect rect_;
  void convert(const AVFrame& frame, std::uint8_t* pixels, std::size_t stride, int width, int height);
  void put_blur_in_bars(picture::RgbaImage& canvas, picture::PixelRect placed);

  SwsContext* sws_ = nullptr;
  int source_width_ = 0, source_height_ = 0, source_format_ = -1;  // what sws_ converts
  int colorspace_ = -1, range_ = -1;
  picture::RgbaImage scaled_;  // before a quarter turn
};

}  // namespace StandardEffects::media
