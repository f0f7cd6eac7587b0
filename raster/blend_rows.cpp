#include "raster/blend_rows.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace StandardEffects::raster {

namespace {

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One byte of the vector path, exactly as the loop below computes it: the
// mix in single precision, with an offset that lifts the exact halves (and
// the values a rounding error leaves just below a whole number) over it.
inline std::uint8_t fast_mix(float o, float n, float share, float offset) {
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(o + (n - o) * share + offset));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BLEND_ROWS_AVX2 1
[[gnu::target("avx2")]] void mix_bytes_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                            std::size_t bytes, float share, float offset) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = fast_mix(a[i], b[i], share, offset);
}
// old + ((d * weight + bias) >> 15), 32 bytes a step: d and 1 side by side
// in 16-bit lanes, multiplied by weight and bias and summed (vpmaddwd).
[[gnu::target("avx2")]] inline __m256i mix_half_avx2(__m128i x, __m128i y, __m256i pair, __m256i ones) {
  const __m256i o = _mm256_cvtepu8_epi16(x), n = _mm256_cvtepu8_epi16(y);
  const __m256i d = _mm256_sub_epi16(n, o);
  const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(d, ones), pair), 15);
  const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(d, ones), pair), 15);
  return _mm256_add_epi16(o, _mm256_packs_epi32(lo, hi));
}

[[gnu::target("avx2")]] void mix_fixed_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                            std::size_t bytes, std::int16_t weight, std::int16_t bias) {
  const __m256i pair = _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(bias)) << 16) |
                                                                   static_cast<std::uint16_t>(weight)));
  const __m256i ones = _mm256_set1_epi16(1);
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i first = mix_half_avx2(_mm256_castsi256_si128(x), _mm256_castsi256_si128(y), pair, ones);
    const __m256i second =
        mix_half_avx2(_mm256_extracti128_si256(x, 1), _mm256_extracti128_si256(y, 1), pair, ones);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  for (; i < bytes; ++i) {
    const int d = b[i] - a[i];
    out[i] = static_cast<std::uint8_t>(a[i] + ((d * weight + bias) >> 15));
  }
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

void mix_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes, float share,
               float offset) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (has_avx2()) return mix_bytes_avx2(a, b, out, bytes, share, offset);
#endif
  for (std::size_t i = 0; i < bytes; ++i) out[i] = fast_mix(a[i], b[i], share, offset);
}

struct LinearLight {
  float decode[256];
  std::vector<std::uint8_t> encode;  // 65536 linear levels to codes

  LinearLight() : encode(65536) {
    for (int c = 0; c < 256; ++c) {
      const double s = c / 255.0;
      decode[c] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    for (int l = 0; l < 65536; ++l) {
      const double x = l / 65535.0;
      const double s = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      encode[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(std::clamp(std::lround(s * 255), 0L, 255L));
    }
  }
};

const LinearLight& linear_light() {
  static const LinearLight tables;
  return tables;
}

}  // namespace

MixShare::MixShare(std::int64_t v, std::int64_t m) : v_(std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(m, 1))),
                                                     m_(std::max<std::int64_t>(m, 1)) {
  // round(d * v / m) = floor((2 d v + m) / 2 m), exactly.
  for (int d = -255; d <= 255; ++d)
    step_[static_cast<std::size_t>(d + 255)] = static_cast<std::int16_t>(floor_div(2 * d * v_ + m_, 2 * m_));
  // The nearest a mix that is not a whole number plus a half comes to one is
  // 1 / (2m): an offset of a quarter of that over the half keeps every value
  // on its side. Single precision is checked for every pair, once.
  share_ = static_cast<float>(static_cast<double>(v_) / static_cast<double>(m_));
  offset_ = static_cast<float>(0.5 + 0.25 / static_cast<double>(m_));
  // A 15-bit weight and a bias that give every step exactly, when there are.
  const auto w0 = static_cast<std::int64_t>(std::llround(static_cast<double>(v_) / static_cast<double>(m_) * 32768));
  for (std::int64_t w = std::max<std::int64_t>(0, w0 - 2); w <= std::min<std::int64_t>(32767, w0 + 2) && !fixed_; ++w) {
    std::int64_t low = -32768, high = 32767;
    for (int d = -255; d <= 255; ++d) {
      const std::int64_t step = step_[static_cast<std::size_t>(d + 255)];
      low = std::max(low, step * 32768 - d * w);
      high = std::min(high, (step + 1) * 32768 - d * w - 1);
    }
    if (low <= high) {
      fixed_ = true;
      weight_ = static_cast<std::int16_t>(w);
      bias_ = static_cast<std::int16_t>(low);
    }
  }
  fast_ = true;
  for (int o = 0; o < 256 && fast_; ++o)
    for (int n = 0; n < 256; ++n)
      if (fast_mix(static_cast<float>(o), static_cast<float>(n), share_, offset_) !=
          mix(static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(n))) {
        fast_ = false;
        break;
      }
}

void mix_row(const std::uint8_t* old_row, const std::uint8_t* new_row, std::uint8_t* out, std::size_t bytes,
             const MixShare& share) {
  if (share.v() == 0) {
    std::copy(old_row, old_row + bytes, out);
  } else if (share.v() == share.m()) {
    std::copy(new_row, new_row + bytes, out);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  } else if (share.fixed() && has_avx2()) {
    mix_fixed_avx2(old_row, new_row, out, bytes, share.weight(), share.bias());
#endif
  } else if (share.fast()) {
    mix_bytes(old_row, new_row, out, bytes, share.share(), share.offset());
  } else {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = share.mix(old_row[i], new_row[i]);
  }
}

void mix_row_linear_light(const std::uint8_t* old_row, const std::uint8_t* new_row, std::uint8_t* out, int width,
                          const MixShare& share) {
  const LinearLight& light = linear_light();
  const float p = static_cast<float>(static_cast<double>(share.v()) / static_cast<double>(share.m()));
  for (int x = 0; x < width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * 4;
    for (std::size_t c = 0; c < 3; ++c) {
      const float o = light.decode[old_row[i + c]], n = light.decode[new_row[i + c]];
      const float mixed = std::clamp(o + (n - o) * p, 0.0f, 1.0f);
      out[i + c] = light.encode[static_cast<std::size_t>(mixed * 65535.0f + 0.5f)];
    }
    out[i + 3] = share.mix(old_row[i + 3], new_row[i + 3]);
  }
}

MatteFront MatteFront::at(std::int32_t position, std::int32_t softness, std::int32_t border) {
  MatteFront f;
  f.softness = std::clamp(softness, 0, 65536);
  f.border = std::clamp(border, 0, 65536);
  position = std::clamp(position, 0, 65536);
  // The front crosses the whole range and its soft edge and border after it,
  // so that the last position has passed every pixel by all of them.
  const std::int64_t span = 65536 + f.softness + f.border;
  f.front = static_cast<std::int32_t>((position * span + 32768) / 65536);
  return f;
}

std::int32_t MatteFront::weight(std::int32_t passed) const {
  if (softness == 0) return 256;
  const std::int32_t q = std::min(passed, softness);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(q) * 256 + softness / 2) / softness);
}

std::vector<std::int32_t> soft_edge_weights(std::int32_t softness) {
  MatteFront f;
  f.softness = std::clamp(softness, 0, 65536);
  std::vector<std::int32_t> weights(static_cast<std::size_t>(f.softness) + 1);
  for (std::int32_t q = 0; q <= f.softness; ++q) weights[static_cast<std::size_t>(q)] = f.weight(q);
  return weights;
}

namespace {

inline std::uint32_t channel_mix(std::uint32_t under, std::uint32_t over, std::int32_t w) {
  const auto u = static_cast<std::int32_t>(under), o = static_cast<std::int32_t>(over);
  return static_cast<std::uint32_t>(u + (((o - u) * w + 128) >> 8));
}

template <bool kBorder, bool kSoft>
void matte_pixels(const std::uint8_t* old_row, const std::uint8_t* new_row, const std::uint16_t* matte,
                  std::uint8_t* out, int width, const MatteFront& f, const std::int32_t* weights) {
  const std::uint32_t flip = f.invert ? 65535u : 0u;
  for (int x = 0; x < width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * 4;
    const auto value = static_cast<std::int32_t>(matte[x] ^ flip);
    const std::int32_t passed = f.front - value;
    if (passed <= 0) {
      for (std::size_t c = 0; c < 4; ++c) out[i + c] = old_row[i + c];
      continue;
    }
    const std::uint8_t* under = old_row + i;
    const std::uint8_t border[4] = {f.border_colour.r, f.border_colour.g, f.border_colour.b, f.border_colour.a};
    if constexpr (kBorder) {
      under = border;
      if (passed <= f.border) {
        for (std::size_t c = 0; c < 4; ++c) out[i + c] = border[c];
        continue;
      }
    }
    const std::int32_t beyond = passed - (kBorder ? f.border : 0);
    const std::int32_t w = kSoft ? weights[std::min(beyond, f.softness)] : 256;
    for (std::size_t c = 0; c < 4; ++c) out[i + c] = static_cast<std::uint8_t>(channel_mix(under[c], new_row[i + c], w));
  }
}

}  // namespace

void matte_row(const std::uint8_t* old_row, const std::uint8_t* new_row, const std::uint16_t* matte, std::uint8_t* out,
               int width, const MatteFront& f) {
  if (f.softness == 0) {
    if (f.border > 0)
      matte_pixels<true, false>(old_row, new_row, matte, out, width, f, nullptr);
    else
      matte_pixels<false, false>(old_row, new_row, matte, out, width, f, nullptr);
    return;
  }
  // The soft edge's weights, one for each matte value passed.
  if (f.weights == nullptr) throw std::invalid_argument("matte_row: a soft edge without its weights");
  const std::int32_t* weights = f.weights;
  if (f.border > 0)
    matte_pixels<true, true>(old_row, new_row, matte, out, width, f, weights);
  else
    matte_pixels<false, true>(old_row, new_row, matte, out, width, f, weights);
}

}  // namespace StandardEffects::raster
