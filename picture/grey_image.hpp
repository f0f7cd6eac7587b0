// A greyscale picture of 16-bit values, for the mattes of luma wipes: rows
// top to bottom, packed, each value 0 (black) to 65535 (white). An 8-bit
// picture's value v is stored as v * 257, so that 255 is white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace StandardEffects::picture {

struct GreyImage {
  int width = 0, height = 0;
  std::vector<std::uint16_t> values;  // width * height

  std::uint16_t* row(int y) { return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
  const std::uint16_t* row(int y) const {
    return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
  std::uint16_t at(int x, int y) const { return row(y)[x]; }
};

}  // namespace StandardEffects::picture
