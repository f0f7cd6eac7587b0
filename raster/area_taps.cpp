// Area and smooth sampling: each box pixel the weighted mean of the picture
// pixels its extent covers.
#include "raster/area_taps.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#endif

namespace StandardEffects::raster::detail {

namespace {

// The source point of box edge e (pixel i's left edge is i), unclamped.
double source_edge(const Axis& a, double e) {
  const double offset = e - a.d0;
  return a.sliver ? a.s0 + offset / a.dw * a.sw : a.s0 + offset * a.ratio;
}

// Weights proportional to `parts` (each >= 0, the sum > 0) that sum to
// area_one: each the floor of its share, the rest handed out one by one to
// the largest remainders (the first of equal ones).
void share_out(const std::vector<double>& parts, std::vector<std::uint32_t>& weights) {
  const double total = std::accumulate(parts.begin(), parts.end(), 0.0);
  const std::size_t start = weights.size();
  std::uint32_t given = 0;
  std::vector<std::pair<double, std::size_t>> remainders;
  remainders.reserve(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const double share = std::min(parts[k] / total * area_one, double(area_one));
    const auto whole = static_cast<std::uint32_t>(share);
    weights.push_back(whole);
    given += whole;
    remainders.emplace_back(share - whole, k);
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  for (std::size_t r = 0; given < area_one; r = (r + 1) % remainders.size(), ++given)
    ++weights[start + remainders[r].second];
}

std::int32_t area_taps(const Axis& a, int i, std::vector<std::uint32_t>& weights) {
  const double e0 = source_edge(a, i), e1 = source_edge(a, i + 1.0);
  const double s_hi = std::max(a.s0, a.s0 + a.sw);
  const double lo = std::max({std::min(e0, e1), a.s_lo, 0.0});
  const double hi = std::min({std::max(e0, e1), s_hi, static_cast<double>(a.picture_size)});
  if (!(hi > lo)) {  // an extent too thin to cover anything: the pixel at the centre's source point
    weights.push_back(area_one);
    return source_index(a, i);
  }
  const auto first = static_cast<std::int32_t>(lo);
  const auto last = std::min(static_cast<std::int32_t>(std::ceil(hi)) - 1, a.picture_size - 1);
  if (last <= first) {  // inside one picture pixel: all of it (share_out of one part)
    weights.push_back(area_one);
    return first;
  }
  std::vector<double> parts;
  for (std::int32_t k = first; k <= last; ++k)
    parts.push_back(std::min(hi, k + 1.0) - std::max(lo, static_cast<double>(k)));
  share_out(parts, weights);
  return first;
}

std::int32_t bilinear_taps(const Axis& a, int i, std::vector<std::uint32_t>& weights) {
  const Tap t = source_tap(a, i);
  if (is_pure(t)) {
    weights.push_back(area_one);
    return t.first;
  }
  weights.push_back((weight_one - t.weight) * (area_one / weight_one));
  weights.push_back(t.weight * (area_one / weight_one));
  return t.first;  // second = first + 1 when not pure
}

}  // namespace

bool enlarges(const Axis& a) { return std::abs(a.sw) < std::abs(a.dw); }

std::int32_t weighted_taps(const Axis& a, int i, Filter filter, std::vector<std::uint32_t>& weights) {
  if (filter == Filter::Smooth && enlarges(a)) return bilinear_taps(a, i, weights);
  return area_taps(a, i, weights);
}

void fill_taps(const Axis& a, int begin, int end, Filter filter, TapTable& t) {
  t.first.clear();
  t.start.clear();
  t.weights.clear();
  for (int i = begin; i < end; ++i) {
    t.start.push_back(static_cast<std::uint32_t>(t.weights.size()));
    t.first.push_back(weighted_taps(a, i, filter, t.weights));
  }
  t.start.push_back(static_cast<std::uint32_t>(t.weights.size()));
}

bool TapTable::same(std::size_t k, std::size_t j) const {
  return first[k] == first[j] && std::equal(weights.begin() + start[k], weights.begin() + start[k + 1],
                                            weights.begin() + start[j], weights.begin() + start[j + 1]);
}

// Where every pixel taken has the same alpha (opaque pictures, most often),
// the alpha-weighted mean is the plain one, and it is found without the
// divisions: with all alphas a > 0, weighted = a * plain and alpha = a * 2^24,
// so (weighted + alpha / 2) / alpha = (plain + 2^23) >> 24 exactly.
void average_pixel(const RgbaImage& source, std::int32_t fx, const std::uint32_t* wx, int nx, std::int32_t fy,
                   const std::uint32_t* wy, int ny, std::uint8_t* out) {
  std::uint64_t alpha = 0, plain[3] = {0, 0, 0};
  std::uint8_t alpha_and = 255, alpha_or = 0;  // all alike when and == or
  for (int j = 0; j < ny; ++j) {
    const std::uint8_t* row = source.row(fy + j) + static_cast<std::size_t>(fx) * 4;
    for (int k = 0; k < nx; ++k) {
      const std::uint8_t* p = row + static_cast<std::size_t>(k) * 4;
      const std::uint64_t w = std::uint64_t{wx[k]} * wy[j];  // up to 2^24
      alpha += w * p[3];
      alpha_and &= p[3];
      alpha_or |= p[3];
      for (int c = 0; c < 3; ++c) plain[c] += w * p[c];
    }
  }
  constexpr std::uint64_t half = std::uint64_t{1} << 23;  // of the 2^24 the weights sum to
  out[3] = static_cast<std::uint8_t>((alpha + half) >> 24);
  if (alpha == 0 || alpha_and == alpha_or) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((plain[c] + half) >> 24);
    return;
  }
  std::uint64_t weighted[3] = {0, 0, 0};
  for (int j = 0; j < ny; ++j) {
    const std::uint8_t* row = source.row(fy + j) + static_cast<std::size_t>(fx) * 4;
    for (int k = 0; k < nx; ++k) {
      const std::uint8_t* p = row + static_cast<std::size_t>(k) * 4;
      const std::uint64_t wa = std::uint64_t{wx[k]} * wy[j] * p[3];
      for (int c = 0; c < 3; ++c) weighted[c] += wa * p[c];
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((weighted[c] + alpha / 2) / alpha);
}

// With one row tap of weight 2^12 the sums of average_pixel are 2^12 times
// those of the column weights alone, and its roundings come out the same:
// (2^12 s + 2^23) >> 24 = (s + 2^11) >> 12. Each pair of taps is one
// multiply-add of 16-bit lanes (weights up to 2^12 by channels up to 255:
// sums below 2^20).
RASTER_ROW_LOOP void average_across(const RgbaImage& source, std::int32_t row, const TapTable& columns, int begin,
                                    int end, std::uint8_t* out) {
  static constexpr std::uint32_t kWhole[1] = {area_one};
#if defined(__SSE2__)
  const std::uint8_t* src = source.row(row);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << 11);
  for (int k = begin; k < end; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::uint8_t* p = src + static_cast<std::size_t>(columns.first[kk]) * 4;
    const std::uint32_t* w = columns.weights_of(kk);
    const int count = columns.count(kk);
    __m128i sum = zero;
    std::uint8_t alpha_and = 255, alpha_or = 0;
    for (int t = 0; t < count; t += 2) {
      const bool pair = t + 1 < count;
      std::uint32_t a, b;
      std::memcpy(&a, p + 4 * t, 4);
      std::memcpy(&b, p + 4 * (pair ? t + 1 : t), 4);
      const std::uint32_t wb = pair ? w[t + 1] : 0;
      alpha_and &= static_cast<std::uint8_t>(a >> 24 & b >> 24);
      alpha_or |= static_cast<std::uint8_t>(a >> 24 | b >> 24);
      // a0 b0 a1 b1 ... as 16-bit lanes, against w[t] wb w[t] wb ...
      const __m128i lanes = _mm_unpacklo_epi8(
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b))), zero);
      const __m128i weights = _mm_set1_epi32(static_cast<int>(wb << 16 | w[t]));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(lanes, weights));
    }
    std::uint8_t* d = out + 4 * kk;
    if (alpha_and != alpha_or) {
      average_pixel(source, columns.first[kk], w, count, row, kWhole, 1, d);
      continue;
    }
    // Alpha alike in every tap (or 0 in all): the plain mean, each channel.
    const __m128i v = _mm_srli_epi32(_mm_add_epi32(sum, round), 12);  // 0 .. 255
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(d, &packed, 4);
  }
#else
  for (int k = begin; k < end; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    average_pixel(source, columns.first[kk], columns.weights_of(kk), columns.count(kk), row, kWhole, 1, out + 4 * kk);
  }
#endif
}

// With one column tap of weight 2^12 the sums of average_pixel are 2^12 times
// those of the row weights alone: (2^12 s + 2^23) >> 24 = (s + 2^11) >> 12,
// alpha included, where every tap of the pixel has the same alpha. s is at
// most 2^12 x 255, within 32 bits.
RASTER_ROW_LOOP void average_down(const RgbaImage& source, std::int32_t first_column, int width, std::int32_t row,
                                  const std::uint32_t* row_weights, int count, std::vector<std::uint32_t>& sums,
                                  std::vector<std::uint8_t>& differs, std::uint8_t* out) {
  static constexpr std::uint32_t kWhole[1] = {area_one};
  const std::size_t bytes = static_cast<std::size_t>(width) * 4, left = static_cast<std::size_t>(first_column) * 4;
  sums.assign(bytes, 1u << 11);
  differs.assign(bytes, 0);
  std::uint32_t* sum = sums.data();
  std::uint8_t* differ = differs.data();
  const std::uint8_t* top = source.row(row) + left;
  for (int j = 0; j < count; ++j) {
    const std::uint8_t* tap = source.row(row + j) + left;
    const std::uint32_t w = row_weights[j];
    RASTER_VECTORISE
    for (std::size_t i = 0; i < bytes; ++i) {
      sum[i] += w * tap[i];
      differ[i] |= static_cast<std::uint8_t>(tap[i] ^ top[i]);
    }
  }
  RASTER_VECTORISE
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(sum[i] >> 12);
  for (int k = 0; k < width; ++k) {  // pixels whose taps differ in alpha: weighted by it
    const auto at = static_cast<std::size_t>(k) * 4;
    if (differ[at + 3] != 0) average_pixel(source, first_column + k, kWhole, 1, row, row_weights, count, out + at);
  }
}

ShiftedColumns find_shifted_columns(const TapTable& columns) {
  ShiftedColumns best;
  const auto shifted_from = [&](std::size_t j, std::size_t k) {  // k continues a run that starts at j
    return columns.count(k) == 2 && columns.weights_of(k)[0] == columns.weights_of(j)[0] &&
           columns.first[k] == columns.first[k - 1] + 1;
  };
  const std::size_t n = columns.first.size();
  for (std::size_t j = 0; j < n;) {
    if (columns.count(j) != 2) {
      ++j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < n && shifted_from(j, k)) ++k;
    if (k - j >= 8 && static_cast<int>(k - j) > best.end - best.begin) {
      best.begin = static_cast<int>(j);
      best.end = static_cast<int>(k);
      best.weights[0] = columns.weights_of(j)[0];
      best.weights[1] = columns.weights_of(j)[1];
    }
    j = k;
  }
  return best;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTER_HAS_AVX2_SHIFTED 1
#endif

#if RASTER_HAS_AVX2_SHIFTED
namespace {

// Pixels' channels, each beside its neighbour's as 16-bit lanes: their means.
[[gnu::target("avx2")]] inline __m256i mean(__m256i pairs, __m256i weights, __m256i round) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), round), 12);
}

// Eight box pixels a turn: the picture pixels from the first tap and from the
// second (one to the right) in two loads, their channels side by side in
// 16-bit lanes, one multiply-add each (everything within 128-bit halves, so
// the eight come out in order). Where the two taps of a pixel differ in
// alpha, the eight go through average_across. Returns the first column not done.
[[gnu::target("avx2")]] int average_shifted_avx2(const RgbaImage& source, std::int32_t row, const TapTable& columns,
                                                 const ShiftedColumns& run, std::uint8_t* out) {
  const std::uint8_t* src = source.row(row) + static_cast<std::size_t>(columns.first[std::size_t(run.begin)]) * 4;
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(1 << 11);
  const __m256i weights = _mm256_set1_epi32(static_cast<int>(run.weights[1] << 16 | run.weights[0]));
  int k = run.begin;
  for (; k + 8 <= run.end; k += 8) {
    const std::uint8_t* p = src + static_cast<std::size_t>(k - run.begin) * 4;
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
    if ((static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, second))) & 0x88888888u) !=
        0x88888888u) {
      average_across(source, row, columns, k, k + 8, out);
      continue;
    }
    const __m256i low = _mm256_unpacklo_epi8(first, second), high = _mm256_unpackhi_epi8(first, second);
    const __m256i pixels01 = _mm256_packs_epi32(mean(_mm256_unpacklo_epi8(low, zero), weights, round),
                                                mean(_mm256_unpackhi_epi8(low, zero), weights, round));
    const __m256i pixels23 = _mm256_packs_epi32(mean(_mm256_unpacklo_epi8(high, zero), weights, round),
                                                mean(_mm256_unpackhi_epi8(high, zero), weights, round));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(k) * 4),
                        _mm256_packus_epi16(pixels01, pixels23));
  }
  return k;
}

}  // namespace
#endif

#if RASTER_HAS_AVX2_SHIFTED
namespace {

// One box pixel a turn: its taps, up to eight neighbouring picture pixels,
// in one load; each half's four pixels shuffled into channel pairs
// (r0 r1 g0 g1 b0 b1 a0 a1, r2 r3 ...), widened to 16-bit lanes and
// multiplied by their weights laid out alike (zero past the last tap); the
// two halves added. Where the taps' alphas differ the pixel goes through
// average_across.
[[gnu::target("avx2")]] void average_eight_taps_avx2(const RgbaImage& source, std::int32_t row, const TapTable& columns,
                                                     const EightTapColumns& laid_out, int begin, int end,
                                                     std::uint8_t* out) {
  const std::uint8_t* src = source.row(row);
  const __m256i zero = _mm256_setzero_si256();
  const __m128i round = _mm_set1_epi32(1 << 11);
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                         0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  for (int k = begin; k < end; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::uint32_t alpha_bits = laid_out.alpha_bits[kk];
    const std::uint8_t* p = src + static_cast<std::size_t>(columns.first[kk]) * 4;
    if (alpha_bits == 0) {
      average_across(source, row, columns, k, k + 1, out);
      continue;
    }
    const __m256i taps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto alike = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(taps, _mm256_set1_epi8(static_cast<char>(p[3])))));
    if ((alike & alpha_bits) != alpha_bits) {
      average_across(source, row, columns, k, k + 1, out);
      continue;
    }
    const std::int16_t* lanes = laid_out.lanes.data() + 32 * kk;
    const __m256i shuffled = _mm256_shuffle_epi8(taps, pairs);
    const __m256i sums =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(shuffled, zero),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes))),
                         _mm256_madd_epi16(_mm256_unpackhi_epi8(shuffled, zero),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 16))));
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i v = _mm_srli_epi32(_mm_add_epi32(sum, round), 12);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + 4 * kk, &packed, 4);
  }
}

}  // namespace
#endif

// The same in 128-bit vectors, where there is no AVX2 (the WebAssembly build,
// whose SSE runs on its 128-bit vectors): four box pixels a turn in
// average_shifted, one pixel's eight taps in two loads in average_eight_taps.
#if defined(__SSE2__)
#define RASTER_HAS_SSE2_SHIFTED 1
#endif
#if !RASTER_HAS_AVX2_SHIFTED && defined(__SSSE3__)
#define RASTER_HAS_SSSE3_EIGHT_TAPS 1
#endif

#if RASTER_HAS_SSE2_SHIFTED
namespace {

inline __m128i mean128(__m128i pairs, __m128i weights, __m128i round) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), round), 12);
}

// Columns from `k` of the run, four a turn; returns the first column not done.
int average_shifted_sse2(const RgbaImage& source, std::int32_t row, const TapTable& columns, const ShiftedColumns& run,
                         int k, std::uint8_t* out) {
  const std::uint8_t* src = source.row(row) + static_cast<std::size_t>(columns.first[std::size_t(run.begin)]) * 4;
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << 11);
  const __m128i weights = _mm_set1_epi32(static_cast<int>(run.weights[1] << 16 | run.weights[0]));
  for (; k + 4 <= run.end; k += 4) {
    const std::uint8_t* p = src + static_cast<std::size_t>(k - run.begin) * 4;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(first, second)) & 0x8888) != 0x8888) {
      average_across(source, row, columns, k, k + 4, out);
      continue;
    }
    const __m128i low = _mm_unpacklo_epi8(first, second), high = _mm_unpackhi_epi8(first, second);
    const __m128i pixels01 = _mm_packs_epi32(mean128(_mm_unpacklo_epi8(low, zero), weights, round),
                                             mean128(_mm_unpackhi_epi8(low, zero), weights, round));
    const __m128i pixels23 = _mm_packs_epi32(mean128(_mm_unpacklo_epi8(high, zero), weights, round),
                                             mean128(_mm_unpackhi_epi8(high, zero), weights, round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(k) * 4),
                     _mm_packus_epi16(pixels01, pixels23));
  }
  return k;
}

}  // namespace
#endif

#if RASTER_HAS_SSSE3_EIGHT_TAPS
namespace {

// As average_eight_taps_avx2: taps 0 .. 3 and 4 .. 7 in a load each, the
// lanes of `laid_out` as it lays them out for the 256-bit vectors (taps 0, 1
// in lanes 0 .. 7, 4, 5 in 8 .. 15, 2, 3 in 16 .. 23, 6, 7 in 24 .. 31).
void average_eight_taps_ssse3(const RgbaImage& source, std::int32_t row, const TapTable& columns,
                              const EightTapColumns& laid_out, int begin, int end, std::uint8_t* out) {
  const std::uint8_t* src = source.row(row);
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << 11);
  const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  for (int k = begin; k < end; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const std::uint32_t alpha_bits = laid_out.alpha_bits[kk];
    const std::uint8_t* p = src + static_cast<std::size_t>(columns.first[kk]) * 4;
    if (alpha_bits == 0) {
      average_across(source, row, columns, k, k + 1, out);
      continue;
    }
    const __m128i taps0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i taps1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(p[3]));
    const auto alike = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(taps0, alpha))) |
                       static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(taps1, alpha))) << 16;
    if ((alike & alpha_bits) != alpha_bits) {
      average_across(source, row, columns, k, k + 1, out);
      continue;
    }
    const std::int16_t* lanes = laid_out.lanes.data() + 32 * kk;
    const auto lane = [lanes](int from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + from)); };
    const __m128i shuffled0 = _mm_shuffle_epi8(taps0, pairs), shuffled1 = _mm_shuffle_epi8(taps1, pairs);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(shuffled0, zero), lane(0)),
                                                    _mm_madd_epi16(_mm_unpackhi_epi8(shuffled0, zero), lane(16))),
                                      _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(shuffled1, zero), lane(8)),
                                                    _mm_madd_epi16(_mm_unpackhi_epi8(shuffled1, zero), lane(24))));
    const __m128i v = _mm_srli_epi32(_mm_add_epi32(sum, round), 12);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const auto packed = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(out + 4 * kk, &packed, 4);
  }
}

}  // namespace
#endif

bool lay_out_eight_taps(const TapTable& columns, int picture_width, EightTapColumns& out) {
#if RASTER_HAS_AVX2_SHIFTED || RASTER_HAS_SSSE3_EIGHT_TAPS
#if RASTER_HAS_AVX2_SHIFTED
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2) return false;
#endif
  const std::size_t n = columns.first.size();
  out.lanes.assign(32 * n, 0);
  out.alpha_bits.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const int count = columns.count(k);
    if (count > 8 || columns.first[k] + 8 > picture_width) continue;
    const std::uint32_t* w = columns.weights_of(k);
    std::int16_t* lanes = out.lanes.data() + 32 * k;
    // Tap t's weight in the lanes that multiply its channels: taps 0, 1 and
    // 4, 5 in the low vector (lanes 0 .. 7 and 8 .. 15), 2, 3 and 6, 7 in the high.
    for (int t = 0; t < count; ++t) {
      const int vector = (t / 2) % 2, half = t / 4, side = t % 2;
      for (int c = 0; c < 4; ++c) lanes[16 * vector + 8 * half + 2 * c + side] = static_cast<std::int16_t>(w[t]);
      out.alpha_bits[k] |= 1u << (4 * t + 3);
    }
  }
  return true;
#else
  (void)columns;
  (void)picture_width;
  (void)out;
  return false;
#endif
}

void average_eight_taps(const RgbaImage& source, std::int32_t row, const TapTable& columns,
                        const EightTapColumns& laid_out, int begin, int end, std::uint8_t* out) {
#if RASTER_HAS_AVX2_SHIFTED
  average_eight_taps_avx2(source, row, columns, laid_out, begin, end, out);
#elif RASTER_HAS_SSSE3_EIGHT_TAPS
  average_eight_taps_ssse3(source, row, columns, laid_out, begin, end, out);
#else
  (void)laid_out;
  average_across(source, row, columns, begin, end, out);
#endif
}

void average_shifted(const RgbaImage& source, std::int32_t row, const TapTable& columns, const ShiftedColumns& run,
                     std::uint8_t* out) {
  int k = run.begin;
#if RASTER_HAS_AVX2_SHIFTED
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) k = average_shifted_avx2(source, row, columns, run, out);
#endif
#if RASTER_HAS_SSE2_SHIFTED
  k = average_shifted_sse2(source, row, columns, run, k, out);
#endif
  average_across(source, row, columns, k, run.end, out);
}

}  // namespace StandardEffects::raster::detail
