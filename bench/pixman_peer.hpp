// pixman_peer.hpp - pixman drawing the bench's paints, on a8b8g8r8 images made
// over the bench's own buffers.
//
// On a little-endian machine a8b8g8r8 keeps each pixel's bytes in memory as
// R, G, B, A: the layout of RgbaImage, so a picture's bytes are given to
// pixman unchanged. pixman takes them as premultiplied; the bench pictures
// are opaque, where premultiplied and straight colours are the same.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/paint_operations.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::bench {

struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

/// A packed width x height a8b8g8r8 buffer and the pixman image over it.
class PixmanBuffer {
 public:
  PixmanBuffer(int width, int height)
      : width_(width), height_(height), words_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    image_.reset(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, words_.data(), width * 4));
    if (!image_) throw std::runtime_error("pixman_image_create_bits failed");
  }
  PixmanBuffer(const PixmanBuffer&) = delete;
  PixmanBuffer& operator=(const PixmanBuffer&) = delete;

  /// A copy of `picture` (its rows packed).
  explicit PixmanBuffer(const picture::RgbaImage& picture) : PixmanBuffer(picture.width, picture.height) {
    for (int y = 0; y < height_; ++y) std::memcpy(row(y), picture.row(y), static_cast<std::size_t>(width_) * 4);
  }

  pixman_image_t* image() const { return image_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t* row(int y) {
    return reinterpret_cast<std::uint8_t*>(words_.data() + static_cast<std::size_t>(y) * width_);
  }
  const std::uint8_t* row(int y) const {
    return reinterpret_cast<const std::uint8_t*>(words_.data() + static_cast<std::size_t>(y) * width_);
  }
  void fill(std::uint32_t word) { std::fill(words_.begin(), words_.end(), word); }

 private:
  int width_, height_;
  std::vector<std::uint32_t> words_;
  PixmanImage image_;
};

/// Sets the source's transform and filter for `op` (once, before timing).
inline void prepare_source(pixman_image_t* source, const PaintOperation& op) {
  if (op.scale_x == 1 && op.scale_y == 1) {
    pixman_image_set_transform(source, nullptr);
  } else {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, to_fixed(op.scale_x), to_fixed(op.scale_y));
    pixman_image_set_transform(source, &t);
  }
  pixman_image_set_filter(source, op.pixman_filter, nullptr, 0);
  // Held to the edge, as our bilinear taps are. Every operation here samples
  // inside the picture, so this only matters to the agreement check's edges.
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
}

/// The composite itself: what the pixman benchmark times.
inline void composite(pixman_image_t* source, pixman_image_t* destination, const PaintOperation& op) {
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, op.src_x, op.src_y, 0, 0, op.dst_x, 0,
                           op.dst_width, op.dst_height);
}

}  // namespace StandardEffects::bench
