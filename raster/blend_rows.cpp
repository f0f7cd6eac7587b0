#include "raster/blend_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace StandardEffects::raster {

namespace {

// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// pmulhrsw as the hardware computes it: (a * b + 2^14) >> 15.
inline std::int32_t mulhrs(std::int32_t a, std::int32_t b) { return (a * b + 16384) >> 15; }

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
// old + mulhrs(d, d < 0 ? below : above), d = new - old, in 16-bit lanes,
// 32 bytes a step: the even bytes and the odd bytes of the row each in the
// low byte of a lane, so nothing is shuffled. Of the two products the one
// the sign of d wants is the larger when above >= below and the smaller
// otherwise (kChoose 1 and 2); with one weight (kChoose 0) there is one.
template <int kChoose>
[[gnu::target("avx2")]] inline __m256i mix_lanes(__m256i o, __m256i d, __m256i up, __m256i down) {
  const __m256i a = _mm256_mulhrs_epi16(d, up);
  if constexpr (kChoose == 0) return _mm256_add_epi16(o, a);
  const __m256i b = _mm256_mulhrs_epi16(d, down);
  return _mm256_add_epi16(o, kChoose == 1 ? _mm256_max_epi16(a, b) : _mm256_min_epi16(a, b));
}

template <int kChoose>
[[gnu::target("avx2")]] void mix_rounded_loop(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                              std::size_t bytes, std::int16_t above, std::int16_t below) {
  const __m256i low = _mm256_set1_epi16(0x00ff), up = _mm256_set1_epi16(above), down = _mm256_set1_epi16(below);
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i xe = _mm256_and_si256(x, low), xo = _mm256_srli_epi16(x, 8);
    const __m256i re = mix_lanes<kChoose>(xe, _mm256_sub_epi16(_mm256_and_si256(y, low), xe), up, down);
    const __m256i ro = mix_lanes<kChoose>(xo, _mm256_sub_epi16(_mm256_srli_epi16(y, 8), xo), up, down);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(re, _mm256_slli_epi16(ro, 8)));
  }
  for (; i < bytes; ++i) {
    const int d = b[i] - a[i];
    out[i] = static_cast<std::uint8_t>(a[i] + mulhrs(d, d < 0 ? below : above));
  }
}

void mix_rounded_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes,
                      std::int16_t above, std::int16_t below) {
  if (above == below) return mix_rounded_loop<0>(a, b, out, bytes, above, below);
  if (above > below) return mix_rounded_loop<1>(a, b, out, bytes, above, below);
  mix_rounded_loop<2>(a, b, out, bytes, above, below);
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

MixShare::MixShare(std::int64_t v, std::int64_t m)
    : v_(std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(m, 1))), m_(std::max<std::int64_t>(m, 1)) {
  // round(d * v / m) = floor((2 d v + m) / 2 m), exactly.
  for (int d = -255; d <= 255; ++d)
    step_[static_cast<std::size_t>(d + 255)] = static_cast<std::int16_t>(floor_div(2 * d * v_ + m_, 2 * m_));
  // The nearest a mix that is not a whole number plus a half comes to one is
  // 1 / (2m): an offset of a quarter of that over the half keeps every value
  // on its side. Single precision is checked for every pair, once.
  share_ = static_cast<float>(static_cast<double>(v_) / static_cast<double>(m_));
  offset_ = static_cast<float>(0.5 + 0.25 / static_cast<double>(m_));
  // 15-bit weights whose rounded products give every step exactly, when
  // there are: one for d >= 0 and one for d < 0, so that the exact halves
  // (which round up on both sides of 0) come out right with a weight a
  // little above the share for the first and a little below it for the
  // second. All but very large counts have them.
  const auto w0 = static_cast<std::int64_t>(std::llround(static_cast<double>(v_) / static_cast<double>(m_) * 32768));
  const auto find = [&](int from, int to) -> std::optional<std::int16_t> {
    for (const std::int64_t dw : {0, 1, -1, 2, -2, 3, -3}) {
      const std::int64_t w = w0 + dw;
      if (w < 0 || w > 32767) continue;
      bool all = true;
      for (int d = from; d <= to && all; ++d)
        all = mulhrs(d, static_cast<std::int32_t>(w)) == step_[static_cast<std::size_t>(d + 255)];
      if (all) return static_cast<std::int16_t>(w);
    }
    return std::nullopt;
  };
  const std::optional<std::int16_t> both = find(-255, 255);
  const std::optional<std::int16_t> above = both ? both : find(0, 255), below = both ? both : find(-255, -1);
  if (above && below) {
    rounded_ = true;
    weight_ = *above;
    weight_below_ = *below;
  }
  // Single precision, checked for every pair of bytes (65,536 mixes), only
  // for the shares the 16-bit lanes cannot take.
  fast_ = !rounded_;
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
  } else if (share.rounded() && has_avx2()) {
    mix_rounded_avx2(old_row, new_row, out, bytes, share.weight(), share.weight_below());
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
  if (passed <= 0) return 0;
  if (softness == 0 || passed >= softness) return 256;
  return static_cast<std::int32_t>(static_cast<float>(passed) * (256.0f / static_cast<float>(softness)) + 0.5f);
}

namespace {

// under + round((over - under) * w / 256), halves up, w from 0 to 256: the
// rounded product of pmulhrsw with w * 128 (32767 for 256, which gives the
// same for every difference of bytes).
inline std::uint8_t channel_mix(int under, int over, std::int32_t w) {
  return static_cast<std::uint8_t>(under + mulhrs(over - under, std::min(w * 128, 32767)));
}

void matte_pixels(const std::uint8_t* old_row, const std::uint8_t* new_row, const std::uint16_t* matte,
                  std::uint8_t* out, int from, int width, const MatteFront& f) {
  const std::uint32_t flip = f.invert ? 65535u : 0u;
  const std::uint8_t border[4] = {f.border_colour.r, f.border_colour.g, f.border_colour.b, f.border_colour.a};
  for (int x = from; x < width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * 4;
    const std::int32_t passed = f.front - static_cast<std::int32_t>(matte[x] ^ flip);
    const std::uint8_t* under = f.border > 0 && passed > 0 ? border : old_row + i;
    const std::int32_t w = f.weight(passed - f.border);
    for (std::size_t c = 0; c < 4; ++c) out[i + c] = channel_mix(under[c], new_row[i + c], w);
  }
}

#if defined(BLEND_ROWS_AVX2)
// Eight pixels a step. A hard edge takes the new pixel where the front has
// passed; a soft one weighs each pixel as MatteFront::weight does, in
// single precision the same way, and mixes its bytes as channel_mix does.
[[gnu::target("avx2")]] int matte_pixels_avx2(const std::uint8_t* old_row, const std::uint8_t* new_row,
                                              const std::uint16_t* matte, std::uint8_t* out, int width,
                                              const MatteFront& f) {
  const __m256i front = _mm256_set1_epi32(f.front), flip = _mm256_set1_epi32(f.invert ? 65535 : 0);
  const __m256i zero = _mm256_setzero_si256(), low = _mm256_set1_epi16(0x00ff);
  const __m256i soft = _mm256_set1_epi32(f.softness), most = _mm256_set1_epi32(32767);
  const __m256 scale = _mm256_set1_ps(256.0f / static_cast<float>(std::max(f.softness, 1))),
               half = _mm256_set1_ps(0.5f);
  const __m256i border_width = _mm256_set1_epi32(f.border);
  std::uint32_t colour = 0;
  const std::uint8_t colour_bytes[4] = {f.border_colour.r, f.border_colour.g, f.border_colour.b, f.border_colour.a};
  std::memcpy(&colour, colour_bytes, 4);
  const __m256i border = _mm256_set1_epi32(static_cast<std::int32_t>(colour));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const std::size_t i = static_cast<std::size_t>(x) * 4;
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old_row + i));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(new_row + i));
    const __m256i v =
        _mm256_xor_si256(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(matte + x))), flip);
    __m256i passed = _mm256_sub_epi32(front, v);
    __m256i under = o;
    if (f.border > 0) {  // passed at all: the border colour under the edge, passed by the border more: beyond it
      under = _mm256_blendv_epi8(o, border, _mm256_cmpgt_epi32(passed, zero));
      passed = _mm256_sub_epi32(passed, border_width);
    }
    __m256i result;
    if (f.softness == 0) {
      result = _mm256_blendv_epi8(under, n, _mm256_cmpgt_epi32(passed, zero));
    } else {
      const __m256i q = _mm256_min_epi32(_mm256_max_epi32(passed, zero), soft);
      __m256i w = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q), scale), half));
      w = _mm256_blendv_epi8(w, _mm256_set1_epi32(256), _mm256_cmpeq_epi32(q, soft));
      w = _mm256_min_epi32(_mm256_slli_epi32(w, 7), most);
      w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));  // each pixel's weight in both of its lanes
      const __m256i ue = _mm256_and_si256(under, low), uo = _mm256_srli_epi16(under, 8);
      const __m256i re = _mm256_add_epi16(ue, _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_and_si256(n, low), ue), w));
      const __m256i ro = _mm256_add_epi16(uo, _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_srli_epi16(n, 8), uo), w));
      result = _mm256_or_si256(re, _mm256_slli_epi16(ro, 8));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return x;
}
#endif

}  // namespace

void matte_row(const std::uint8_t* old_row, const std::uint8_t* new_row, const std::uint16_t* matte, std::uint8_t* out,
               int width, const MatteFront& f) {
  int from = 0;
#if defined(BLEND_ROWS_AVX2)
  if (has_avx2()) from = matte_pixels_avx2(old_row, new_row, matte, out, width, f);
#endif
  matte_pixels(old_row, new_row, matte, out, from, width, f);
}

}  // namespace StandardEffects::raster
