#include "raster/row_loops.hpp"

#include <cstring>

namespace StandardEffects::raster::detail {

// memcpy is the fastest copy except in one case: with glibc 2.36 on AMD EPYC,
// a copy long enough for its `rep movsb` (above about 2 KiB) runs 8 to 10
// times slower when the destination lies a few bytes past the source modulo
// 4 KiB (measured: 4 to 28 bytes; 0, 32 and up, and the source past the
// destination are not slow), as when a picture is shifted a few pixels
// right. memcpy in pieces of 2 KiB or less avoids the `rep movsb` but still
// runs 2 to 2.5 times slower; a loop of vector loads and stores, 128 bytes a
// turn, does not slow down (1.0 to 1.3 times memcpy's best time). It moves
// 8-byte words, which GCC 12 and Clang 14 turn into 16-byte loads and
// stores: written as one 128-byte memcpy a turn, the block became a
// `rep movs` again. Elsewhere the row is one memcpy.
constexpr std::size_t short_distance = 64;        // modulo 4 KiB, in bytes
constexpr std::size_t longest_plain_copy = 2048;  // never a `rep movsb` below this

void copy_row(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes) {
  const std::size_t distance = (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s)) % 4096;
  if (bytes > longest_plain_copy && distance != 0 && distance < short_distance) {
    constexpr std::size_t block = 128;
    std::size_t i = 0;
    for (; i + block <= bytes; i += block) {
      std::uint64_t v[block / 8];
      for (std::size_t j = 0; j < block / 8; ++j) std::memcpy(&v[j], s + i + 8 * j, 8);
      for (std::size_t j = 0; j < block / 8; ++j) std::memcpy(d + i + 8 * j, &v[j], 8);
    }
    std::memcpy(d + i, s + i, bytes - i);
    return;
  }
  std::memcpy(d, s, bytes);
}

// Eight pixels a turn, stored 32 bytes at once (GCC 12 packs each four into
// one 16-byte store). At a pixel a turn, read through its picture column, the
// bench's squeeze took 1.5 to 1.8 times as long.
RASTER_ROW_LOOP void gather_pixels(std::uint8_t* d, const std::uint8_t* src, const std::uint32_t* offsets, int n) {
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint32_t block[8];
    for (int j = 0; j < 8; ++j) std::memcpy(&block[j], src + offsets[k + j], 4);
    std::memcpy(d + static_cast<std::size_t>(k) * 4, block, sizeof block);
  }
  for (; k < n; ++k) std::memcpy(d + static_cast<std::size_t>(k) * 4, src + offsets[k], 4);
}

}  // namespace StandardEffects::raster::detail
