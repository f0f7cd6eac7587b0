#include "raster/paint_plan.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include "raster/area_taps.hpp"
#include "raster/row_loops.hpp"

namespace StandardEffects::raster::detail {

namespace {

// v is not NaN.
int clamp_to_int(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return static_cast<int>(v);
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

// The column facts of the paint: columns_unscaled, kColumnsShared.
PathFlags column_flags(const PaintPlan& p) {
  if (!(p.flags & kShortcuts)) return 0;
  const int n = p.width();
  if (p.filter == Filter::Nearest) {
    bool unscaled = true;
    for (int k = 1; unscaled && k < n; ++k) unscaled = p.columns[k] == p.columns[0] + k;
    return unscaled ? columns_unscaled : 0;
  }
  const Tap* taps = p.column_taps;
  bool unscaled = true;
  for (int k = 0; unscaled && k < n; ++k) unscaled = is_pure(taps[k]) && taps[k].first == taps[0].first + k;
  int pairs_shared_with_left = 0;
  for (int k = 1; k < n; ++k)
    pairs_shared_with_left += taps[k].first == taps[k - 1].first && taps[k].second == taps[k - 1].second;
  return (unscaled ? columns_unscaled : 0) | (pairs_shared_with_left * 2 > n ? kColumnsShared : 0);
}

// The blend-down stages' offsets and weights, from the column taps.
void prepare_blend_down(PaintPlan& p, PlanStorage& s) {
  const auto n = static_cast<std::size_t>(p.width());
  s.first_offsets.resize(n);
  s.second_offsets.resize(n);
  s.first_weights.resize(4 * n);
  s.second_weights.resize(4 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const Tap& t = p.column_taps[k];
    s.first_offsets[k] = static_cast<std::uint32_t>(t.first) * 4;
    s.second_offsets[k] = static_cast<std::uint32_t>(t.second) * 4;
    for (std::size_t c = 0; c < 4; ++c) {
      s.first_weights[4 * k + c] = static_cast<std::uint16_t>(weight_one - t.weight);
      s.second_weights[4 * k + c] = static_cast<std::uint16_t>(t.weight);
    }
  }
  p.first_offsets = s.first_offsets.data();
  p.second_offsets = s.second_offsets.data();
  p.first_weights = s.first_weights.data();
  p.second_weights = s.second_weights.data();
}

// Area and smooth spans wider than this average across without the laid-out taps.
constexpr std::size_t max_laid_out_columns = std::size_t{1} << 16;

// The last-level cache of this machine in bytes, 0 when it cannot be told:
// the largest cache the kernel lists for CPU 0, else the C library's figure
// (which some virtual machines report as the host's whole cache, or more).
std::uint64_t last_level_cache_bytes() {
  std::uint64_t largest = 0;
  for (int index = 0; index < 8; ++index) {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
    std::uint64_t size = 0;
    std::string unit;
    if (!(in >> size)) continue;
    in >> unit;
    const std::uint64_t scale = unit.starts_with("M") ? std::uint64_t{1} << 20 : unit.starts_with("K") ? 1024 : 1;
    largest = std::max(largest, size * scale);
  }
  if (largest > 0) return largest;
#if defined(_SC_LEVEL3_CACHE_SIZE) && defined(_SC_LEVEL2_CACHE_SIZE)  // glibc's; not every C library has them
  for (const int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
    const long bytes = ::sysconf(name);
    if (bytes > 0) return static_cast<std::uint64_t>(bytes);
  }
#endif
  return 0;
}

// Paints that write at least half the last-level cache through the window
// gather store past the caches (unless rows repeat): what they write would
// push the pictures they read, and the frame, out of it. Smaller ones stay in
// it, for the paints after them and the frame's reader. Without a cache size,
// 2 MiB (half of a small cache). Measured at 1080p on a 32 MiB cache: the
// nearest squeeze to half width takes 115 us cached against 217 us streamed,
// and at 4K streaming wins.
constexpr std::uint64_t default_stream_bytes = std::uint64_t{2} << 20;
std::atomic<std::uint64_t> g_stream_bytes{0};  // 0: not yet read

}  // namespace

std::uint64_t stream_bytes() {
  std::uint64_t bytes = g_stream_bytes.load(std::memory_order_relaxed);
  if (bytes == 0) {
    const std::uint64_t cache = last_level_cache_bytes();
    bytes = cache > 0 ? std::max<std::uint64_t>(cache / 2, 1) : default_stream_bytes;
    std::uint64_t expected = 0;
    if (!g_stream_bytes.compare_exchange_strong(expected, bytes)) bytes = expected;  // set meanwhile
  }
  return bytes;
}

std::uint64_t set_stream_bytes(std::uint64_t bytes) {
  const std::uint64_t before = stream_bytes();
  g_stream_bytes.store(std::max<std::uint64_t>(bytes, 1), std::memory_order_relaxed);
  return before;
}

namespace {

// columns_windowed, when the machine has the vector gather and every block of
// eight span columns reads within a window that 1, 2 or 4 loads cover. The
// columns run one way (monotonic), so a block's extremes are its ends.
void plan_window_gather(PaintPlan& p, PlanStorage& s, const RgbaImage& box) {
  // Blocks from the first span column whose pixel is 32-byte aligned in the box's row y0.
  const auto row_start = reinterpret_cast<std::uintptr_t>(pixel_at(box, p.x0, p.y0));
  const int lead = row_start % 4 != 0 ? 0 : static_cast<int>((32 - row_start % 32) % 32 / 4);
  const int blocks = (p.width() - lead) / 8;
  if (blocks <= 0 || !has_window_gather()) return;
  const std::int32_t* columns = p.columns + lead;
  std::int32_t widest = 0;
  for (int b = 0; b < blocks; ++b) {
    const std::int32_t first = columns[8 * b], last = columns[8 * b + 7];
    widest = std::max(widest, (first < last ? last - first : first - last) + 1);
  }
  const int loads = widest <= 8 ? 1 : widest <= 16 ? 2 : widest <= 32 ? 4 : 0;
  const std::int32_t window = 8 * loads;
  if (loads == 0 || p.source->width < window) return;
  s.window_blocks.resize(static_cast<std::size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    const std::int32_t* c = columns + 8 * b;
    // The window starts at the block's first column, moved left to stay inside the picture row.
    const std::int32_t base = std::min(std::min(c[0], c[7]), p.source->width - window);
    WindowBlock& block = s.window_blocks[static_cast<std::size_t>(b)];
    block.base = static_cast<std::uint32_t>(base);
    for (int j = 0; j < 8; ++j) block.index[j] = static_cast<std::uint8_t>(c[j] - base);
  }
  p.window_blocks = s.window_blocks.data();
  p.window_loads = loads;
  p.window_lead = lead;
  p.window_block_count = blocks;
  // Streamed only when no box row is copied to the row below it, which
  // would then read it back from memory.
  bool rows_repeat = false;
  for (int k = 1; !rows_repeat && k < p.y1 - p.y0; ++k) rows_repeat = p.rows[k] == p.rows[k - 1];
  p.window_stream = !rows_repeat && (p.flags & kShortcuts) &&
                    std::uint64_t{32} * std::uint64_t(blocks) * std::uint64_t(p.y1 - p.y0) >= stream_bytes();
  p.flags |= columns_windowed;
}

// Whether every box pixel of `taps` takes one picture pixel whole.
bool single_taps(const TapTable& taps) {
  return taps.weights.size() == taps.first.size();  // one weight (area_one) each
}

// Whether the area or smooth taps of box pixels begin .. of `a` are the
// bilinear taps: smooth where the paint enlarges (weighted_taps takes them
// there), or single pixels that are each the pure bilinear tap.
bool bilinear_taps_along(const Axis& a, int begin, Filter filter, const TapTable& taps) {
  if (filter == Filter::Smooth && enlarges(a)) return true;
  if (!single_taps(taps)) return false;
  for (std::size_t k = 0; k < taps.first.size(); ++k) {
    const Tap t = source_tap(a, begin + static_cast<int>(k));
    if (!is_pure(t) || t.first != taps.first[k]) return false;
  }
  return true;
}

// An area or smooth paint whose taps are one picture pixel for each box
// pixel, in both directions, paints what a nearest paint through those
// pixels paints (the mean of one pixel is that pixel): it becomes one, with
// its copies, repeats and vector gathers. One whose taps are the bilinear
// taps in both directions is the bilinear sample to the bit: it becomes a
// bilinear paint. Only with the shortcuts: the gather-only path keeps the
// averages, to check these against.
void plan_averages_by_faster_filters(PaintPlan& p, PlanStorage& s) {
  if (!(p.flags & kShortcuts)) return;
  if (single_taps(s.averaged_columns) && single_taps(s.averaged_rows)) {
    // p.columns and p.rows point into the maps, at the span.
    std::copy(s.averaged_columns.first.begin(), s.averaged_columns.first.end(),
              s.column_map.begin() + (p.columns - s.column_map.data()));
    std::copy(s.averaged_rows.first.begin(), s.averaged_rows.first.end(),
              s.row_map.begin() + (p.rows - s.row_map.data()));
    p.filter = Filter::Nearest;
    p.flags = (p.flags & ~kAveraged) | kNearest;
  } else if (bilinear_taps_along(p.ax, p.x0, p.filter, s.averaged_columns) &&
             bilinear_taps_along(p.ay, p.y0, p.filter, s.averaged_rows)) {
    p.filter = Filter::Bilinear;
    p.flags = (p.flags & ~kAveraged) | kBilinear;
  }
}

}  // namespace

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

double source_point(const Axis& a, int i) {
  const double offset = (static_cast<double>(i) + 0.5) - a.d0;
  const double u = a.sliver ? a.s0 + offset / a.dw * a.sw : a.s0 + offset * a.ratio;
  return std::clamp(u, a.s_lo, a.s_last);
}

std::int32_t source_index(const Axis& a, int i) {
  const double u = source_point(a, i);
  if (!(u >= 0.0 && u < static_cast<double>(a.picture_size))) return -1;
  return static_cast<std::int32_t>(u);
}

// The same arithmetic as source_index, written so that the compiler
// vectorises it: computed a pixel at a time, a small paint's plan costs a
// good part of the paint itself.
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

Tap source_tap(const Axis& a, int i) {
  const double p = source_point(a, i) - 0.5;  // in pixel-centre coordinates, -0.5 .. size - 0.5
  const double f = std::floor(p);
  const auto first = static_cast<std::int32_t>(f);
  const auto weight = static_cast<std::uint32_t>((p - f) * weight_one + 0.5);  // 0 .. 256
  const std::int32_t last = a.picture_size - 1;
  return {std::clamp(first, 0, last), std::clamp(first + 1, 0, last), weight};
}

bool make_plan(PaintPlan& p, PlanStorage& s, const RgbaImage& box) {
  // The run of columns and rows whose source lies in the picture.
  s.column_map.resize(static_cast<std::size_t>(p.ax.end - p.ax.begin));
  source_indices(p.ax, p.ax.begin, p.ax.end, s.column_map.data());
  s.row_map.resize(static_cast<std::size_t>(p.ay.end - p.ay.begin));
  source_indices(p.ay, p.ay.begin, p.ay.end, s.row_map.data());
  const auto [cx0, cx1] = valid_run(s.column_map);
  const auto [ry0, ry1] = valid_run(s.row_map);
  if (cx0 == cx1 || ry0 == ry1) return false;
  p.x0 = p.ax.begin + cx0;
  p.x1 = p.ax.begin + cx1;
  p.y0 = p.ay.begin + ry0;
  p.y1 = p.ay.begin + ry1;
  p.columns = s.column_map.data() + cx0;
  p.rows = s.row_map.data() + ry0;
  p.flags |= p.filter == Filter::Nearest ? kNearest : p.filter == Filter::Bilinear ? kBilinear : kAveraged;
  const auto n = static_cast<std::size_t>(p.width());
  const auto rows = static_cast<std::size_t>(p.y1 - p.y0);
  if (!(p.flags & kMapped)) return true;  // the generic path needs nothing more

  if (p.flags & kAveraged) {
    fill_taps(p.ax, p.x0, p.x1, p.filter, s.averaged_columns);
    fill_taps(p.ay, p.y0, p.y1, p.filter, s.averaged_rows);
    plan_averages_by_faster_filters(p, s);
  }
  if (p.flags & kAveraged) {
    p.averaged_columns = &s.averaged_columns;
    p.averaged_rows = &s.averaged_rows;
    const ShiftedColumns shifted = find_shifted_columns(s.averaged_columns);
    p.shifted_begin = shifted.begin;
    p.shifted_end = shifted.end;
    p.shifted_weights[0] = shifted.weights[0];
    p.shifted_weights[1] = shifted.weights[1];
    p.columns_whole = n > 0;
    for (std::size_t k = 0; p.columns_whole && k < n; ++k)
      p.columns_whole = s.averaged_columns.count(k) == 1 && s.averaged_columns.weights_of(k)[0] == area_one &&
                        s.averaged_columns.first[k] == s.averaged_columns.first[0] + static_cast<std::int32_t>(k);
    // Laid out for the rows of one tap, when there are any, and for spans of
    // up to max_laid_out_columns (64 bytes a column).
    bool single_rows = false;
    for (std::size_t k = 0; !single_rows && k < rows; ++k) single_rows = s.averaged_rows.count(k) == 1;
    if (single_rows && n <= max_laid_out_columns &&
        lay_out_eight_taps(s.averaged_columns, p.source->width, s.eight_taps))
      p.eight_taps = &s.eight_taps;
    s.row_flags.resize(rows);
    for (std::size_t k = 0; k < rows; ++k)
      s.row_flags[k] = p.flags | (k > 0 && s.averaged_rows.same(k, k - 1) ? kRowAsAbove : 0);
    p.row_flags = s.row_flags.data();
    return true;
  }
  if (p.filter == Filter::Nearest) {
    s.column_offsets.resize(n);
    for (std::size_t k = 0; k < n; ++k) s.column_offsets[k] = static_cast<std::uint32_t>(p.columns[k]) * 4;
    p.column_offsets = s.column_offsets.data();
    plan_window_gather(p, s, box);
  } else {
    s.column_taps.resize(n);
    for (int x = p.x0; x < p.x1; ++x) s.column_taps[static_cast<std::size_t>(x - p.x0)] = source_tap(p.ax, x);
    s.row_taps.resize(rows);
    for (int y = p.y0; y < p.y1; ++y) s.row_taps[static_cast<std::size_t>(y - p.y0)] = source_tap(p.ay, y);
    p.column_taps = s.column_taps.data();
    p.row_taps = s.row_taps.data();
    // The picture columns the taps read (taps run one way, first <= second).
    p.first_tap_column = std::min(p.column_taps[0].first, p.column_taps[n - 1].first);
    p.last_tap_column = std::max(p.column_taps[0].second, p.column_taps[n - 1].second);
  }
  p.flags |= column_flags(p);

  // Each row's flags; rows that may blend down find out whether their picture
  // rows are opaque (once for each picture row), and the blend-down stages
  // are prepared when a row may take them.
  s.row_flags.resize(rows);
  if (p.flags & kColumnsShared) s.picture_row_opacity.assign(static_cast<std::size_t>(p.source->height), 0);
  const auto opaque = [&](std::int32_t picture_row) {
    std::uint8_t& known = s.picture_row_opacity[static_cast<std::size_t>(picture_row)];
    if (known == 0) known = opaque_columns(p.source->row(picture_row), p.first_tap_column, p.last_tap_column) ? 1 : 2;
    return known == 1;
  };
  bool blends_down = false;
  for (std::size_t k = 0; k < rows; ++k) {
    PathFlags f = p.flags;
    if (p.filter == Filter::Nearest) {
      f |= kRowPure;
      if (k > 0 && p.rows[k] == p.rows[k - 1]) f |= kRowAsAbove;
    } else {
      const Tap& t = p.row_taps[k];
      if (is_pure(t)) f |= kRowPure;
      if (k > 0 && t == p.row_taps[k - 1]) f |= kRowAsAbove;
      // Whichever row of a pass it is, might it blend down?
      const bool may_blend_down = choose_row_path(f & ~kRowAsAbove) == RowPath::BlendDown;
      if (may_blend_down && (f & kColumnsShared) && !(opaque(t.first) && (is_pure(t) || opaque(t.second))))
        f |= kRowTranslucent;
      blends_down = blends_down || choose_row_path(f & ~kRowAsAbove) == RowPath::BlendDown;
    }
    s.row_flags[k] = f;
  }
  p.row_flags = s.row_flags.data();
  if (blends_down) prepare_blend_down(p, s);
  return true;
}

}  // namespace StandardEffects::raster::detail
