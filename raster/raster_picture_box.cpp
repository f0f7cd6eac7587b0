#include "raster/raster_picture_box.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace StandardEffects::raster {

std::string_view raster_failure_message(std::int32_t code) {
  switch (static_cast<RasterFailure>(code)) {
    case RasterFailure::InvalidArgument:
      return "invalid argument: a coordinate or size is NaN or infinite, or beyond the range of a double in pixels";
    case RasterFailure::UnsupportedRasterOperation:
      return "unsupported raster operation: only the plain copy (Opcode omitted) is supported";
    case RasterFailure::ForeignPicture:
      return "foreign picture: the picture was not made by a raster picture box";
    case RasterFailure::NullPicture:
      return "null picture: no picture was given";
    case RasterFailure::OutOfMemory:
      return "out of memory: the box could not copy its pixels before painting";
  }
  return "unknown raster failure code";
}

namespace {

using detail::Tap;

constexpr std::uint32_t kWeightOne = 256;  // bilinear weights: 8-bit fixed point

SurfaceStatus fail(RasterFailure failure) { return SurfaceStatus::failure(failure_code(failure)); }

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

void check_size(int width, int height) {
  const int max = RasterPictureBox::kMaxDimension;
  if (width < 0 || height < 0 || width > max || height > max) {
    throw std::invalid_argument("RasterPictureBox: size " + size_text(width, height) + " is outside 0 .. " +
                                std::to_string(max) + " pixels");
  }
}

void check_image(const RgbaImage& image) {
  check_size(image.width, image.height);
  if (image.width == 0 || image.height == 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  if (image.stride < row_bytes) {
    throw std::invalid_argument("RasterPictureBox: stride " + std::to_string(image.stride) +
                                " is below width * 4 = " + std::to_string(row_bytes));
  }
  const auto rows_before_last = static_cast<std::size_t>(image.height - 1);
  const bool fits = image.stride <= (std::numeric_limits<std::size_t>::max() - row_bytes) /
                                        std::max<std::size_t>(rows_before_last, 1) &&
                    image.pixels.size() >= image.stride * rows_before_last + row_bytes;
  if (!fits) {
    throw std::invalid_argument("RasterPictureBox: a " + size_text(image.width, image.height) + " image with stride " +
                                std::to_string(image.stride) + " needs more than the " +
                                std::to_string(image.pixels.size()) + " bytes its pixel vector holds");
  }
}

// The loops over rows and maps are kept out of line: inlined into PaintPicture, GCC 12's
// estimate of how often its blocks run marks them cold, and it then leaves
// them unvectorised (the bilinear rows ran scalar, no faster than before).
#if defined(__GNUC__)
#define RASTER_ROW_LOOP [[gnu::noinline]]
#else
#define RASTER_ROW_LOOP
#endif

// A value in a box's scale units, in pixels: one rounding when the product is
// finite, so whole numbers of pixels stay whole.
double to_pixels(double units, double pixels, float scale) {
  const double p = units * pixels / static_cast<double>(scale);
  return std::isfinite(p) ? p : units * (pixels / static_cast<double>(scale));
}

// v is not NaN.
int clamp_to_int(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return static_cast<int>(v);
}

// One direction of a paint's plan, in pixels. The destination edge d0 maps
// to the source edge s0, d0 + dw to s0 + sw; dw and sw are non-zero.
struct Axis {
  double d0 = 0, dw = 0;
  double s0 = 0, sw = 0;
  double ratio = 0;             // sw / dw, finite unless `sliver`
  bool sliver = false;          // |dw| is so small that sw / dw overflows: map through (c - d0) / dw
  double s_lo = 0, s_last = 0;  // source points are held to the source rectangle [s_lo, s_last]
  int picture_size = 0;
  int begin = 0, end = 0;  // box pixels whose centre lies in the destination, on the box
};

// False when an edge is not finite in pixels.
bool make_axis(double d0, double dw, double s0, double sw, int box_size, int picture_size, Axis& a) {
  const double d1 = d0 + dw;
  const double s1 = s0 + sw;
  if (!std::isfinite(d0) || !std::isfinite(dw) || !std::isfinite(d1) || !std::isfinite(s0) || !std::isfinite(sw) ||
      !std::isfinite(s1)) {
    return false;
  }
  a.d0 = d0;
  a.dw = dw;
  a.s0 = s0;
  a.sw = sw;
  a.ratio = sw / dw;
  a.sliver = !std::isfinite(a.ratio);
  a.s_lo = std::min(s0, s1);
  a.s_last = std::max(a.s_lo, std::nextafter(std::max(s0, s1), -std::numeric_limits<double>::infinity()));
  a.picture_size = picture_size;
  // Pixel i is covered when d_lo <= i + 0.5 < d_hi.
  a.begin = clamp_to_int(std::ceil(std::min(d0, d1) - 0.5), 0, box_size);
  a.end = clamp_to_int(std::ceil(std::max(d0, d1) - 0.5), 0, box_size);
  return true;
}

// The source point of box pixel i's centre, held to the source rectangle.
// Never NaN; monotonic in i, so the pixels whose source lies in the picture
// form one run.
double source_point(const Axis& a, int i) {
  const double offset = (static_cast<double>(i) + 0.5) - a.d0;
  const double u = a.sliver ? a.s0 + offset / a.dw * a.sw : a.s0 + offset * a.ratio;
  return std::clamp(u, a.s_lo, a.s_last);
}

// The picture pixel (column or row) that box pixel i's centre samples, or -1
// when its source point lies outside the picture. Every path maps through
// this one function.
std::int32_t source_index(const Axis& a, int i) {
  const double u = source_point(a, i);
  if (!(u >= 0.0 && u < static_cast<double>(a.picture_size))) return -1;
  return static_cast<std::int32_t>(u);
}

// source_index of box pixels begin .. end - 1 into `map`: the same arithmetic,
// written so that the compiler vectorises it (a paint's plan otherwise cost
// about a third of a 256 x 128 copy).
RASTER_ROW_LOOP void source_indices(const Axis& a, int begin, int end, std::int32_t* map) {
  if (a.sliver) {
    for (int i = begin; i < end; ++i) map[i - begin] = source_index(a, i);
    return;
  }
  const double d0 = a.d0, s0 = a.s0, ratio = a.ratio, lo = a.s_lo, last = a.s_last;
  const auto size = static_cast<double>(a.picture_size);
  for (int i = begin; i < end; ++i) {
    double u = s0 + ((static_cast<double>(i) + 0.5) - d0) * ratio;
    u = u < lo ? lo : u;  // std::clamp(u, lo, last), lo <= last
    u = last < u ? last : u;
    map[i - begin] = u >= 0.0 && u < size ? static_cast<std::int32_t>(u) : -1;
  }
  assert([&] {
    for (int i = begin; i < end; ++i)
      if (map[i - begin] != source_index(a, i)) return false;
    return true;
  }());
}

// The bilinear taps of box pixel i, whose source point lies in the picture:
// the two pixel centres around the source point, held to the picture.
Tap source_tap(const Axis& a, int i) {
  const double p = source_point(a, i) - 0.5;  // in pixel-centre coordinates, -0.5 .. size - 0.5
  const double f = std::floor(p);
  const auto first = static_cast<std::int32_t>(f);
  const auto weight = static_cast<std::uint32_t>((p - f) * kWeightOne + 0.5);  // 0 .. 256
  const std::int32_t last = a.picture_size - 1;
  return {std::clamp(first, 0, last), std::clamp(first + 1, 0, last), weight};
}

// A tap pair that yields its first pixel unchanged.
bool is_pure(const Tap& t) { return t.weight == 0 || t.first == t.second; }

// Blends the four picture pixels of a bilinear sample into `out`. Colours are
// weighted by alpha (a transparent pixel adds nothing to its neighbours'
// colour); four opaque pixels give the plain weighted mean, four transparent
// ones their plain mean.
void blend_pixel(const std::uint8_t* row0, const std::uint8_t* row1, const Tap& x, std::uint32_t wy,
                 std::uint8_t* out) {
  const std::uint8_t* p[4] = {
      row0 + static_cast<std::size_t>(x.first) * 4, row0 + static_cast<std::size_t>(x.second) * 4,
      row1 + static_cast<std::size_t>(x.first) * 4, row1 + static_cast<std::size_t>(x.second) * 4};
  const std::uint32_t wx1 = x.weight, wx0 = kWeightOne - wx1, wy1 = wy, wy0 = kWeightOne - wy;
  const std::uint32_t w[4] = {wx0 * wy0, wx1 * wy0, wx0 * wy1, wx1 * wy1};  // sum 65536
  constexpr std::uint32_t half = 1u << 15;
  if ((p[0][3] & p[1][3] & p[2][3] & p[3][3]) == 255) {
    for (int c = 0; c < 3; ++c) {
      out[c] =
          static_cast<std::uint8_t>((w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c] + half) >> 16);
    }
    out[3] = 255;
    return;
  }
  std::uint32_t wa[4];
  std::uint32_t alpha = 0;
  for (int k = 0; k < 4; ++k) {
    wa[k] = w[k] * p[k][3];
    alpha += wa[k];
  }
  out[3] = static_cast<std::uint8_t>((alpha + half) >> 16);
  if (alpha == 0) {  // all four transparent: keep their colours' mean
    for (int c = 0; c < 3; ++c) {
      out[c] =
          static_cast<std::uint8_t>((w[0] * p[0][c] + w[1] * p[1][c] + w[2] * p[2][c] + w[3] * p[3][c] + half) >> 16);
    }
    return;
  }
  for (int c = 0; c < 3; ++c) {
    std::uint64_t sum = alpha / 2;
    for (int k = 0; k < 4; ++k) sum += static_cast<std::uint64_t>(wa[k]) * p[k][c];
    out[c] = static_cast<std::uint8_t>(sum / alpha);
  }
}

// The same sample in two stages, for zooms across: down one picture column
// (its two rows), then across the two columns. Nothing is rounded between the
// stages, so the result is blend_pixel's to the bit, and a column's stage
// serves every box pixel that shares the column.
struct ColumnSample {
  std::uint32_t plain[3];     // w0 c0 + w1 c1, up to 256 * 255
  std::uint32_t weighted[3];  // w0 a0 c0 + w1 a1 c1, up to 256 * 255 * 255; set when not opaque
  std::uint32_t alpha;        // w0 a0 + w1 a1
  bool opaque;                // both pixels opaque: weighted would be 255 * plain
};

ColumnSample sample_column(const std::uint8_t* row0, const std::uint8_t* row1, std::int32_t column, std::uint32_t wy) {
  const std::uint8_t* p0 = row0 + static_cast<std::size_t>(column) * 4;
  const std::uint8_t* p1 = row1 + static_cast<std::size_t>(column) * 4;
  const std::uint32_t w0 = kWeightOne - wy, w1 = wy;
  ColumnSample s;
  for (int c = 0; c < 3; ++c) s.plain[c] = w0 * p0[c] + w1 * p1[c];
  s.opaque = (p0[3] & p1[3]) == 255;
  const std::uint32_t a0 = w0 * p0[3], a1 = w1 * p1[3];
  s.alpha = a0 + a1;
  if (!s.opaque) {
    for (int c = 0; c < 3; ++c) s.weighted[c] = a0 * p0[c] + a1 * p1[c];
  }
  return s;
}

std::uint64_t weighted(const ColumnSample& s, int c) {
  return s.opaque ? std::uint64_t{255} * s.plain[c] : s.weighted[c];
}

void blend_across(const ColumnSample& left, const ColumnSample& right, std::uint32_t wx, std::uint8_t* out) {
  const std::uint32_t w0 = kWeightOne - wx, w1 = wx;
  constexpr std::uint32_t half = 1u << 15;  // of the 65536 the weights sum to
  const std::uint32_t alpha = w0 * left.alpha + w1 * right.alpha;
  out[3] = static_cast<std::uint8_t>((alpha + half) >> 16);
  if ((left.opaque && right.opaque) || alpha == 0) {  // all four opaque, or all four transparent
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<std::uint8_t>((w0 * left.plain[c] + w1 * right.plain[c] + half) >> 16);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<std::uint8_t>((w0 * weighted(left, c) + w1 * weighted(right, c) + alpha / 2) / alpha);
  }
}

// Copies one row of pixels (the rows never overlap). memcpy is the fastest
// copy except in one case: with glibc 2.36 on AMD EPYC, a copy long enough
// for its `rep movsb` (above about 2 KiB) runs 8 to 10 times slower when the
// destination lies a few bytes past the source modulo 4 KiB (measured: 4 to
// 28 bytes; 0, 32 and up, and the source past the destination are not slow),
// as when a picture is shifted a few pixels right. memcpy in pieces of 2 KiB
// or less avoids the `rep movsb` but still runs 2 to 2.5 times slower; a loop
// of vector loads and stores, 128 bytes a turn, does not slow down (1.0 to
// 1.3 times memcpy's best time). It moves 8-byte words, which GCC 12 and
// Clang 14 turn into 16-byte loads and stores: written as one 128-byte
// memcpy a turn, the block became a `rep movs` again. Elsewhere the row is
// one memcpy.
constexpr std::size_t kShortDistance = 64;       // modulo 4 KiB, in bytes
constexpr std::size_t kLongestPlainCopy = 2048;  // never a `rep movsb` below this

void copy_row(std::uint8_t* d, const std::uint8_t* s, std::size_t bytes) {
  const std::size_t distance = (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s)) % 4096;
  if (bytes > kLongestPlainCopy && distance != 0 && distance < kShortDistance) {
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

std::uint8_t* pixel_at(RgbaImage& image, int x, int y) { return image.row(y) + static_cast<std::size_t>(x) * 4; }
const std::uint8_t* pixel_at(const RgbaImage& image, int x, int y) {
  return image.row(y) + static_cast<std::size_t>(x) * 4;
}

// The first and one-past-last entries of a map that are >= 0; the entries
// >= 0 form one run (source_point is monotonic).
std::pair<int, int> valid_run(const std::vector<std::int32_t>& map) {
  const auto first = std::find_if(map.begin(), map.end(), [](std::int32_t v) { return v >= 0; });
  const auto last = std::find_if(map.rbegin(), map.rend(), [](std::int32_t v) { return v >= 0; }).base();
  if (first >= last) return {0, 0};
  assert(std::all_of(first, last, [](std::int32_t v) { return v >= 0; }));
  return {static_cast<int>(first - map.begin()), static_cast<int>(last - map.begin())};
}

// The part of a paint that lands in the picture: box columns [x0, x1) and
// rows [y0, y1), with their picture columns and rows.
struct Span {
  int x0, x1, y0, y1;
  const std::int32_t* columns;  // picture column of box column x0 + k
  const std::int32_t* rows;     // picture row of box row y0 + k
};

void paint_generic(const Axis& ax, const Axis& ay, Filter filter, const RgbaImage& source, RgbaImage& out,
                   PaintCounts& counts) {
  for (int y = ay.begin; y < ay.end; ++y) {
    for (int x = ax.begin; x < ax.end; ++x) {
      const std::int32_t sx = source_index(ax, x);
      const std::int32_t sy = source_index(ay, y);
      if (sx < 0 || sy < 0) continue;
      if (filter == Filter::Nearest) {
        std::memcpy(pixel_at(out, x, y), pixel_at(source, sx, sy), 4);
      } else {
        const Tap tx = source_tap(ax, x);
        const Tap ty = source_tap(ay, y);
        blend_pixel(source.row(ty.first), source.row(ty.second), tx, ty.weight, pixel_at(out, x, y));
      }
    }
    ++counts.generic_rows;
  }
}

// Copies the picture pixels at byte offsets `offsets` of `src`, in order, to
// `d`: eight a turn, stored 32 bytes at once (GCC 12 packs each four into one
// 16-byte store). At a pixel a turn, read through its picture column, the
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

// The byte offset of each span column's picture pixel in its row.
void column_offsets(const Span& s, std::vector<std::uint32_t>& offsets) {
  offsets.resize(static_cast<std::size_t>(s.x1 - s.x0));
  for (std::size_t k = 0; k < offsets.size(); ++k) offsets[k] = static_cast<std::uint32_t>(s.columns[k]) * 4;
}

void paint_nearest(const Span& s, bool fast, const RgbaImage& source, RgbaImage& out,
                   std::vector<std::uint32_t>& offsets, PaintCounts& counts) {
  const int n = s.x1 - s.x0;
  const std::size_t bytes = static_cast<std::size_t>(n) * 4;
  bool unscaled = fast;
  for (int k = 1; unscaled && k < n; ++k) unscaled = s.columns[k] == s.columns[0] + k;
  if (unscaled) {
    for (int y = s.y0; y < s.y1; ++y) {
      copy_row(pixel_at(out, s.x0, y), pixel_at(source, s.columns[0], s.rows[y - s.y0]), bytes);
    }
    counts.copied_rows += static_cast<std::uint64_t>(s.y1 - s.y0);
    return;
  }
  column_offsets(s, offsets);
  for (int y = s.y0; y < s.y1; ++y) {
    std::uint8_t* d = pixel_at(out, s.x0, y);
    const std::int32_t sy = s.rows[y - s.y0];
    if (fast && y > s.y0 && sy == s.rows[y - s.y0 - 1]) {
      copy_row(d, pixel_at(out, s.x0, y - 1), bytes);
      ++counts.repeated_rows;
      continue;
    }
    gather_pixels(d, source.row(sy), offsets.data(), n);
    ++counts.gathered_rows;
  }
}

// Bilinear rows in two stages, across and then down. The sum blend_pixel
// rounds for four opaque pixels, w00 c00 + w01 c01 + w10 c10 + w11 c11, is
// wy0 (wx0 c00 + wx1 c01) + wy1 (wx0 c10 + wx1 c11): the blend across one
// picture row (0 .. 65280, nothing rounded) serves every box row that reads
// that row, so each is made once and kept while the box rows need it (the
// last two). Both stages are integer lanes of 16 bits, one per channel, that
// the compiler vectorises. The blend down, (wy0 h0 + wy1 h1 + 2^15) >> 16,
// would need 25 bits; with h = 256 high + low it is
// (wy0 high0 + wy1 high1 + 128 + ((wy0 low0 + wy1 low1) >> 8)) >> 8, every
// term within 16 bits (the sum is at most 65535 because the result is at
// most 255), the same to the bit. Rows whose taps are not all opaque get a
// second pass, weigh_by_alpha, for the pixels blend_pixel weights by alpha;
// zoomed across, such rows take zoom_across instead, which costs less there.
// In the bench (opaque, 1920 x 1080) the tenfold bilinear zoom went from
// 13-14.5 ms to 1.8-2.0 ms; pictures that are not opaque paint no slower
// than through the column stages alone.
using detail::BilinearScratch;
using detail::FilteredRow;

void prepare_bilinear(const std::vector<Tap>& taps, BilinearScratch& b) {
  const std::size_t n = taps.size();
  b.first_offsets.resize(n);
  b.second_offsets.resize(n);
  b.first_weights.resize(4 * n);
  b.second_weights.resize(4 * n);
  b.first_pixels.resize(4 * n);
  b.second_pixels.resize(4 * n);
  for (std::size_t k = 0; k < n; ++k) {
    b.first_offsets[k] = static_cast<std::uint32_t>(taps[k].first) * 4;
    b.second_offsets[k] = static_cast<std::uint32_t>(taps[k].second) * 4;
    for (std::size_t c = 0; c < 4; ++c) {
      b.first_weights[4 * k + c] = static_cast<std::uint16_t>(kWeightOne - taps[k].weight);
      b.second_weights[4 * k + c] = static_cast<std::uint16_t>(taps[k].weight);
    }
  }
  for (FilteredRow& r : b.rows) {
    r.picture_row = -1;
    r.last_use = -1;
    r.high.resize(4 * n);
    r.low.resize(4 * n);
  }
}

// Blends picture row `src` across into `r`.
RASTER_ROW_LOOP void filter_across(const std::uint8_t* src, BilinearScratch& b, FilteredRow& r) {
  const int n = static_cast<int>(b.first_offsets.size());
  const std::size_t lanes = 4 * static_cast<std::size_t>(n);
  std::uint8_t* p0 = b.first_pixels.data();
  std::uint8_t* p1 = b.second_pixels.data();
  gather_pixels(p0, src, b.first_offsets.data(), n);
  gather_pixels(p1, src, b.second_offsets.data(), n);
  std::uint32_t all = ~std::uint32_t{0};  // the pixels' bytes, and-ed together
  for (int k = 0; k < n; ++k) {
    std::uint32_t v0, v1;
    std::memcpy(&v0, p0 + 4 * k, 4);
    std::memcpy(&v1, p1 + 4 * k, 4);
    all &= v0 & v1;
  }
  std::uint8_t all_bytes[4];
  std::memcpy(all_bytes, &all, 4);
  r.opaque = all_bytes[3] == 255;
  const std::uint16_t* w0 = b.first_weights.data();
  const std::uint16_t* w1 = b.second_weights.data();
  std::uint8_t* high = r.high.data();
  std::uint8_t* low = r.low.data();
  for (std::size_t i = 0; i < lanes; ++i) {
    const auto h = static_cast<std::uint16_t>(w0[i] * p0[i] + w1[i] * p1[i]);
    high[i] = static_cast<std::uint8_t>(h >> 8);
    low[i] = static_cast<std::uint8_t>(h);
  }
  if (r.opaque) return;
  r.weighted.resize(lanes);
  std::uint32_t* weighted = r.weighted.data();
  for (std::size_t i = 0; i < lanes; i += 4) {
    const std::uint32_t a0 = w0[i] * p0[i + 3], a1 = w1[i] * p1[i + 3];
    for (std::size_t c = 0; c < 3; ++c) weighted[i + c] = a0 * p0[i + c] + a1 * p1[i + c];
  }
}

// Blends two filtered rows down into box row `d`: weight wy of `b`.
RASTER_ROW_LOOP void blend_down(const FilteredRow& a, const FilteredRow& b, std::uint32_t wy, std::uint8_t* d,
                                std::size_t lanes) {
  const auto w0 = static_cast<std::uint16_t>(kWeightOne - wy);
  const auto w1 = static_cast<std::uint16_t>(wy);
  const std::uint8_t* high0 = a.high.data();
  const std::uint8_t* high1 = b.high.data();
  const std::uint8_t* low0 = a.low.data();
  const std::uint8_t* low1 = b.low.data();
  for (std::size_t i = 0; i < lanes; ++i) {
    const auto high = static_cast<std::uint16_t>(w0 * high0[i] + w1 * high1[i]);
    const auto low = static_cast<std::uint16_t>(w0 * low0[i] + w1 * low1[i]);
    d[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(high + 128 + (low >> 8)) >> 8);
  }
}

std::uint32_t across(const FilteredRow& r, std::size_t i) { return r.high[i] * 256u + r.low[i]; }

// Repaints the colours of the pixels of box row `d` (blended down from `a`
// and `b`) whose colours blend_pixel weights by alpha. Its alpha,
// sum w_k a_k, is wy0 (alpha across a) + wy1 (alpha across b), and its
// colour sums are those of `weighted` (255 times the plain ones for an opaque
// row); all stay below 2^32 (65536 * 255 * 255 plus half of 65536 * 255).
// blend_down painted the plain weighted mean, which is blend_pixel's result
// when that alpha is 0 (all four transparent) or 65536 * 255 (the pixels that
// count are opaque: the alpha-weighted sum then divides back to the plain
// one), and its alpha is always right.
template <bool a_opaque, bool b_opaque>
void weigh_by_alpha(const FilteredRow& a, const FilteredRow& b, std::uint32_t wy, std::uint8_t* d, int n) {
  const std::uint32_t w0 = kWeightOne - wy, w1 = wy;
  constexpr std::uint32_t opaque = 255u << 16;
  for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(n); i += 4) {
    const std::uint32_t alpha = w0 * across(a, i + 3) + w1 * across(b, i + 3);
    if (alpha == 0 || alpha == opaque) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t sum0 = a_opaque ? 255 * across(a, i + c) : a.weighted[i + c];
      const std::uint32_t sum1 = b_opaque ? 255 * across(b, i + c) : b.weighted[i + c];
      d[i + c] = static_cast<std::uint8_t>((alpha / 2 + w0 * sum0 + w1 * sum1) / alpha);
    }
  }
}

RASTER_ROW_LOOP void weigh_by_alpha(const FilteredRow& a, const FilteredRow& b, std::uint32_t wy, std::uint8_t* d,
                                    int n) {
  if (a.opaque) {
    weigh_by_alpha<true, false>(a, b, wy, d, n);
  } else if (b.opaque) {
    weigh_by_alpha<false, true>(a, b, wy, d, n);
  } else {
    weigh_by_alpha<false, false>(a, b, wy, d, n);
  }
}

// The kept blend across of `picture_row`, made now if it is not kept; never
// the row `keep`. Sets `made` when it was made now.
FilteredRow& filtered_row(const RgbaImage& source, std::int32_t picture_row, const FilteredRow* keep, int box_row,
                          BilinearScratch& b, bool& made) {
  for (FilteredRow& r : b.rows) {
    if (r.picture_row == picture_row) {
      r.last_use = box_row;
      return r;
    }
  }
  FilteredRow* slot = &b.rows[0];
  if (slot == keep || (&b.rows[1] != keep && b.rows[1].last_use < slot->last_use)) slot = &b.rows[1];
  filter_across(source.row(picture_row), b, *slot);
  slot->picture_row = picture_row;
  slot->last_use = box_row;
  made = true;
  return *slot;
}

// A bilinear row zoomed across: neighbouring box pixels share their two
// picture columns, and so their column stages.
RASTER_ROW_LOOP void zoom_across(const std::uint8_t* row0, const std::uint8_t* row1, const std::vector<Tap>& taps,
                                 std::uint32_t wy, std::uint8_t* d) {
  Tap shared{-1, -1, 0};
  ColumnSample left{}, right{};
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const Tap& tx = taps[k];
    if (tx.first != shared.first || tx.second != shared.second) {
      left = tx.first == shared.second ? right : sample_column(row0, row1, tx.first, wy);
      right = sample_column(row0, row1, tx.second, wy);
      shared = tx;
    }
    blend_across(left, right, tx.weight, d + k * 4);
  }
}

// Whether the pixels of `row` in columns first .. last are all opaque.
bool opaque_columns(const std::uint8_t* row, std::int32_t first, std::int32_t last) {
  std::uint32_t all = ~std::uint32_t{0};  // their bytes, and-ed together
  for (std::size_t x = static_cast<std::size_t>(first); x <= static_cast<std::size_t>(last); ++x) {
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    all &= v;
  }
  std::uint8_t all_bytes[4];
  std::memcpy(all_bytes, &all, 4);
  return all_bytes[3] == 255;
}

// Whether the taps of `picture_row` are all opaque, as far as a look at the
// columns the taps span can tell (it may say no for taps that are).
bool opaque_row(const RgbaImage& source, std::int32_t picture_row, std::int32_t first, std::int32_t last,
                const BilinearScratch& b) {
  for (const FilteredRow& r : b.rows)
    if (r.picture_row == picture_row) return r.opaque;
  return opaque_columns(source.row(picture_row), first, last);
}

void paint_bilinear(const Span& s, const Axis& ay, const std::vector<Tap>& taps, bool fast, const RgbaImage& source,
                    RgbaImage& out, BilinearScratch& scratch, PaintCounts& counts) {
  const int n = s.x1 - s.x0;
  const std::size_t bytes = static_cast<std::size_t>(n) * 4;
  // Pure, consecutive column taps make a row with a pure row tap an exact copy.
  bool unscaled = fast;
  for (int k = 0; unscaled && k < n; ++k) unscaled = is_pure(taps[k]) && taps[k].first == taps[0].first + k;
  int shared_pairs = 0;
  for (int k = 1; fast && k < n; ++k)
    shared_pairs += taps[k].first == taps[k - 1].first && taps[k].second == taps[k - 1].second;
  const bool shares_columns = fast && shared_pairs * 2 > n;
  // The picture columns the taps read (taps run one way, first <= second).
  const std::int32_t first_column = std::min(taps.front().first, taps.back().first);
  const std::int32_t last_column = std::max(taps.front().second, taps.back().second);
  bool prepared = false;  // the scratch, made when the first row needs it
  Tap previous{};
  for (int y = s.y0; y < s.y1; ++y) {
    std::uint8_t* d = pixel_at(out, s.x0, y);
    const Tap ty = source_tap(ay, y);
    const std::uint8_t* row0 = source.row(ty.first);
    const std::uint8_t* row1 = source.row(ty.second);
    if (unscaled && is_pure(ty)) {
      copy_row(d, pixel_at(source, taps[0].first, ty.first), bytes);
      ++counts.copied_rows;
    } else if (fast && y > s.y0 && ty == previous) {
      copy_row(d, pixel_at(out, s.x0, y - 1), bytes);
      ++counts.repeated_rows;
    } else if (!fast) {
      for (int k = 0; k < n; ++k) blend_pixel(row0, row1, taps[k], ty.weight, d + static_cast<std::size_t>(k) * 4);
      ++counts.filtered_rows;
    } else {
      if (!prepared) {  // the kept rows are the last paint's until now
        prepare_bilinear(taps, scratch);
        prepared = true;
      }
      const auto opaque_rows = [&] {
        return opaque_row(source, ty.first, first_column, last_column, scratch) &&
               (is_pure(ty) || opaque_row(source, ty.second, first_column, last_column, scratch));
      };
      if (shares_columns && !opaque_rows()) {
        // Zoomed across, not all opaque: the column stages shared along the
        // row cost less than the rows' stages weighted by alpha.
        zoom_across(row0, row1, taps, ty.weight, d);
        ++counts.zoomed_rows;
      } else {
        // A pure row tap reads one picture row (with weight 0 the second row adds nothing).
        const bool one_row = is_pure(ty);
        bool made = false;
        const FilteredRow& a = filtered_row(source, ty.first, nullptr, y, scratch, made);
        const FilteredRow& b = one_row ? a : filtered_row(source, ty.second, &a, y, scratch, made);
        const std::uint32_t wy = one_row ? 0 : ty.weight;
        blend_down(a, b, wy, d, bytes);
        if (!a.opaque || !b.opaque) weigh_by_alpha(a, b, wy, d, n);
        ++(made ? counts.filtered_rows : counts.zoomed_rows);
      }
    }
    previous = ty;
  }
}

}  // namespace

RasterPictureBox::RasterPictureBox(int width, int height, Rgba8 fill)
    : scale_width_(static_cast<float>(width)), scale_height_(static_cast<float>(height)) {
  check_size(width, height);
  content_ = std::make_shared<RgbaImage>(RgbaImage::filled(width, height, fill));
}

RasterPictureBox::RasterPictureBox(RgbaImage image)
    : scale_width_(static_cast<float>(image.width)), scale_height_(static_cast<float>(image.height)) {
  check_image(image);
  content_ = std::make_shared<RgbaImage>(std::move(image));
}

void RasterPictureBox::set_scale_size(float scale_width, float scale_height) {
  auto usable = [](float v) { return std::isfinite(v) && v > 0.0f; };
  if (!usable(scale_width) || !usable(scale_height)) {
    throw std::invalid_argument("RasterPictureBox: scale size " + std::to_string(scale_width) + " x " +
                                std::to_string(scale_height) + " must be finite and greater than 0");
  }
  scale_width_ = scale_width;
  scale_height_ = scale_height;
}

SurfaceResult<float> RasterPictureBox::ScaleWidth() { return {scale_width_, SurfaceStatus::success()}; }
SurfaceResult<float> RasterPictureBox::ScaleHeight() { return {scale_height_, SurfaceStatus::success()}; }

SurfaceResult<PictureRef> RasterPictureBox::Image() {
  try {
    return {std::shared_ptr<const RasterPicture>(new RasterPicture(content_)), SurfaceStatus::success()};
  } catch (const std::bad_alloc&) {
    return {nullptr, fail(RasterFailure::OutOfMemory)};
  }
}

RgbaImage& RasterPictureBox::writable_content() {
  // The count only falls while the box is in use (pictures are made by Image
  // alone), so a stale count costs at most one needless copy. Reading 1 means
  // the last picture is gone; the fence orders its last reads, on whatever
  // thread, before the writes that follow.
  if (content_.use_count() > 1) {
    content_ = std::make_shared<RgbaImage>(*content_);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *content_;
}

SurfaceStatus RasterPictureBox::PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) {
  if (!Picture) return fail(RasterFailure::NullPicture);
  const auto* picture = dynamic_cast<const RasterPicture*>(Picture.get());
  if (picture == nullptr) return fail(RasterFailure::ForeignPicture);
  if (!is_omitted(args.Opcode)) return fail(RasterFailure::UnsupportedRasterOperation);
  for (double v :
       {static_cast<double>(X1), static_cast<double>(Y1), value_or(args.Width1, 0), value_or(args.Height1, 0),
        value_or(args.X2, 0), value_or(args.Y2, 0), value_or(args.Width2, 0), value_or(args.Height2, 0)}) {
    if (!std::isfinite(v)) return fail(RasterFailure::InvalidArgument);
  }
  const RgbaImage& source = picture->pixels();
  const int box_width = content_->width;
  const int box_height = content_->height;
  if (box_width == 0 || box_height == 0) return SurfaceStatus::success();

  // Units to pixels. The picture's natural size is its pixel size.
  const auto px = [&](const OptionalArg& a, double pixels, float scale) {
    return to_pixels(value_or(a, 0), pixels, scale);
  };
  const double x1 = to_pixels(X1, box_width, scale_width_);
  const double y1 = to_pixels(Y1, box_height, scale_height_);
  const double x2 = is_omitted(args.X2) ? 0.0 : px(args.X2, box_width, scale_width_);
  const double y2 = is_omitted(args.Y2) ? 0.0 : px(args.Y2, box_height, scale_height_);
  const double w2 = is_omitted(args.Width2) ? source.width : px(args.Width2, box_width, scale_width_);
  const double h2 = is_omitted(args.Height2) ? source.height : px(args.Height2, box_height, scale_height_);
  const double w1 = is_omitted(args.Width1) ? w2 : px(args.Width1, box_width, scale_width_);
  const double h1 = is_omitted(args.Height1) ? h2 : px(args.Height1, box_height, scale_height_);
  if (w1 == 0 || h1 == 0 || w2 == 0 || h2 == 0) {
    // Still report edges that cannot be placed.
    const bool finite =
        std::isfinite(x1 + w1) && std::isfinite(y1 + h1) && std::isfinite(x2 + w2) && std::isfinite(y2 + h2);
    return finite ? SurfaceStatus::success() : fail(RasterFailure::InvalidArgument);
  }

  // Clip: the box pixels whose centre lies in the destination.
  Axis ax, ay;
  if (!make_axis(x1, w1, x2, w2, box_width, source.width, ax) ||
      !make_axis(y1, h1, y2, h2, box_height, source.height, ay)) {
    return fail(RasterFailure::InvalidArgument);
  }
  if (ax.begin == ax.end || ay.begin == ay.end) return SurfaceStatus::success();

  try {
    // The run of columns and rows whose source lies in the picture.
    column_map_.resize(static_cast<std::size_t>(ax.end - ax.begin));
    source_indices(ax, ax.begin, ax.end, column_map_.data());
    row_map_.resize(static_cast<std::size_t>(ay.end - ay.begin));
    source_indices(ay, ay.begin, ay.end, row_map_.data());
    const auto [cx0, cx1] = valid_run(column_map_);
    const auto [ry0, ry1] = valid_run(row_map_);
    if (cx0 == cx1 || ry0 == ry1) return SurfaceStatus::success();  // nothing lands in the picture
    const Span span{ax.begin + cx0, ax.begin + cx1,           ay.begin + ry0,
                    ay.begin + ry1, column_map_.data() + cx0, row_map_.data() + ry0};
    if (filter_ == Filter::Bilinear && paint_path_ != PaintPath::GenericOnly) {
      column_taps_.resize(static_cast<std::size_t>(span.x1 - span.x0));
      for (int x = span.x0; x < span.x1; ++x) column_taps_[static_cast<std::size_t>(x - span.x0)] = source_tap(ax, x);
    }

    RgbaImage& out = writable_content();
    const bool fast = paint_path_ == PaintPath::Fastest;
    if (paint_path_ == PaintPath::GenericOnly) {
      paint_generic(ax, ay, filter_, source, out, counts_);
    } else if (filter_ == Filter::Nearest) {
      paint_nearest(span, fast, source, out, offsets_, counts_);
    } else {
      paint_bilinear(span, ay, column_taps_, fast, source, out, bilinear_, counts_);
    }
  } catch (const std::bad_alloc&) {
    return fail(RasterFailure::OutOfMemory);
  }
  return SurfaceStatus::success();
}

}  // namespace StandardEffects::raster
