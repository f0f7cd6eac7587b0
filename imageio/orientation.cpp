// EXIF orientation: each of the eight values as whether the picture's sides
// are exchanged and which way each source axis then runs.

#include <cstring>

#include "imageio/metadata.hpp"

namespace StandardEffects::imageio::detail {
namespace {

struct Turn {
  bool transpose;  // a shown row is a stored column
  bool mirror_x;   // stored x runs right to left across what is shown
  bool mirror_y;   // stored y runs bottom to top
};

// Indexed by orientation - 1. For the shown pixel (x, y), (u, v) is (y, x)
// when transposed, else (x, y); the stored pixel is (u, v) with each
// coordinate counted from the far side where mirrored.
constexpr Turn turns[8] = {
    {false, false, false},  // 1 as stored
    {false, true, false},   // 2 mirrored left to right
    {false, true, true},    // 3 turned half round
    {false, false, true},   // 4 mirrored top to bottom
    {true, false, false},   // 5 mirrored along the main diagonal
    {true, false, true},    // 6 turned a quarter clockwise
    {true, true, true},     // 7 mirrored along the other diagonal
    {true, true, false},    // 8 turned a quarter anticlockwise
};

}  // namespace

picture::RgbaImage apply_orientation(const picture::RgbaImage& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const Turn turn = turns[orientation - 1];
  picture::RgbaImage out;
  out.width = turn.transpose ? image.height : image.width;
  out.height = turn.transpose ? image.width : image.height;
  out.stride = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(out.stride * static_cast<std::size_t>(out.height));

  // Walking a shown row steps through the stored picture by `step` bytes.
  const auto pixel = static_cast<std::ptrdiff_t>(4);
  const auto stride = static_cast<std::ptrdiff_t>(image.stride);
  const std::ptrdiff_t along_u = turn.mirror_x ? -pixel : pixel;
  const std::ptrdiff_t along_v = turn.mirror_y ? -stride : stride;
  const std::ptrdiff_t step = turn.transpose ? along_v : along_u;
  const std::ptrdiff_t next_row = turn.transpose ? along_u : along_v;
  const std::uint8_t* origin = image.pixels.data() +
                               (turn.mirror_x ? static_cast<std::ptrdiff_t>(image.width - 1) * pixel : 0) +
                               (turn.mirror_y ? static_cast<std::ptrdiff_t>(image.height - 1) * stride : 0);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* from = origin + next_row * y;
    std::uint8_t* to = out.row(y);
    for (int x = 0; x < out.width; ++x, from += step, to += 4) std::memcpy(to, from, 4);
  }
  return out;
}

}  // namespace StandardEffects::imageio::detail
