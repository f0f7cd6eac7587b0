// The nearest gather eight pixels at a time, from a window of the picture row
// (AVX2, chosen at run time).
//
// Eight neighbouring box pixels of a zoomed or gently squeezed row read
// picture pixels that lie close together: within 8 of each other zoomed
// across (or unscaled), within 16 squeezed up to about twofold, within 32 up
// to about fourfold. Such a block loads its window, 1, 2 or 4 vectors of
// eight pixels, and puts each pixel in place with one permute a vector
// (vpermd), blended by which vector the pixel's index falls in. The hardware
// gather (vpgatherdd), also tried by GCC's auto-vectoriser, measured slower
// here than the scalar loop. Large paints store their blocks past the caches
// (streaming stores, where the row's blocks are 32-byte aligned): the box
// row is then written without first being read, which is most of what a
// squeeze costs beyond its picture reads. Only this file is compiled for AVX2, function by
// function; the rest of the program runs on any x86-64.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/row_loops.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTER_HAS_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace StandardEffects::raster::detail {

#if RASTER_HAS_AVX2_KERNEL

namespace {

template <int kLoads, bool kStream>
[[gnu::target("avx2")]] inline void window_gather_loop(std::uint8_t* d, const std::uint8_t* src,
                                                       const WindowBlock* blocks, int count) {
  for (int i = 0; i < count; ++i) {
    const WindowBlock& b = blocks[i];
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.index)));
    const std::uint8_t* window = src + static_cast<std::size_t>(b.base) * 4;
    __m256i pixels = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window)), index);
    for (int l = 1; l < kLoads; ++l) {
      const __m256i part =
          _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32 * l)), index);
      const __m256i in_part = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(8 * l - 1));
      pixels = _mm256_blendv_epi8(pixels, part, in_part);
    }
    __m256i* out = reinterpret_cast<__m256i*>(d + 32 * static_cast<std::size_t>(i));
    if constexpr (kStream) {
      _mm256_stream_si256(out, pixels);
    } else {
      _mm256_storeu_si256(out, pixels);
    }
  }
  if constexpr (kStream) _mm_sfence();
}

template <bool kStream>
[[gnu::target("avx2")]] void window_gather_avx2(std::uint8_t* d, const std::uint8_t* src, const WindowBlock* blocks,
                                                int count, int loads) {
  switch (loads) {
    case 1: window_gather_loop<1, kStream>(d, src, blocks, count); return;
    case 2: window_gather_loop<2, kStream>(d, src, blocks, count); return;
    default: window_gather_loop<4, kStream>(d, src, blocks, count); return;
  }
}

}  // namespace

bool has_window_gather() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

void window_gather(std::uint8_t* d, const std::uint8_t* src, const WindowBlock* blocks, int count, int loads,
                   bool stream) {
  if (stream && reinterpret_cast<std::uintptr_t>(d) % 32 == 0) {
    window_gather_avx2<true>(d, src, blocks, count, loads);
  } else {
    window_gather_avx2<false>(d, src, blocks, count, loads);
  }
}

#else

bool has_window_gather() { return false; }

void window_gather(std::uint8_t* d, const std::uint8_t* src, const WindowBlock* blocks, int count, int, bool) {
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < 8; ++j)
      std::memcpy(d + 32 * static_cast<std::size_t>(i) + 4 * j,
                  src + (static_cast<std::size_t>(blocks[i].base) + blocks[i].index[j]) * 4, 4);
}

#endif

}  // namespace StandardEffects::raster::detail
