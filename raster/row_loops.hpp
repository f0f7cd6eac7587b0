// row_loops.hpp - the inner loops the paint paths share: a row copy and a
// gather of pixels through byte offsets. Internal to raster/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/rgba_image.hpp"

namespace StandardEffects::raster::detail {

// The loops over rows and maps are kept out of line: inlined into their
// callers, GCC 12's estimate of how often their blocks run marks them cold,
// and it then leaves them unvectorised.
#if defined(__GNUC__)
#define RASTER_ROW_LOOP [[gnu::noinline]]
#else
#define RASTER_ROW_LOOP
#endif

// Clang (the WebAssembly build's compiler) leaves some of the lane loops
// scalar on its own estimate, though their 16-bit lanes vectorise well: the
// loops say so before their `for`. GCC vectorises them unasked.
#if defined(__clang__)
#define RASTER_VECTORISE _Pragma("clang loop vectorize(enable) interleave(enable)")
#else
#define RASTER_VECTORISE
#endif

inline std::uint8_t* pixel_at(picture::RgbaImage& image, int x, int y) {
  return image.row(y) + static_cast<std::size_t>(x) * 4;
}
inline const std::uint8_t* pixel_at(const picture::RgbaImage& image, int x, int y) {
  return image.row(y) + static_cast<std::size_t>(x) * 4;
}

/// Copies `bytes` from `s` to `d` (the rows never overlap), at memcpy's speed
/// whatever the distance between them (see row_loops.cpp).
void copy_row(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes);

/// Copies the 4-byte pixels at byte offsets `offsets` of `src`, in order, to `d`.
void gather_pixels(std::uint8_t* d, const std::uint8_t* src, const std::uint32_t* offsets, int n);

/// Eight box pixels from a window of the picture row: pixel j of the block is
/// picture pixel base + index[j].
struct WindowBlock {
  std::uint32_t base;     // the window's first picture column
  std::uint8_t index[8];  // 0 .. 8 * loads - 1
};

/// Whether this machine runs window_gather in vector registers (AVX2); asked
/// of the processor once.
bool has_window_gather();

/// Gathers `count` blocks, eight pixels each, from picture row `src` into `d`;
/// every window spans 8 * loads pixels (loads 1, 2 or 4) inside the row.
/// `stream`: past the caches, when `d` is 32-byte aligned.
void window_gather(std::uint8_t* d, const std::uint8_t* src, const WindowBlock* blocks, int count, int loads,
                   bool stream);

}  // namespace StandardEffects::raster::detail
