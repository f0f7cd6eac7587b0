// paint_plan.hpp - the plan of one PaintPicture on a raster box, and the
// flags that choose each row's paint path. Internal to raster/.
//
// One plan per paint: units to pixels and the clip are done by the box
// (raster_picture_box.cpp); the plan holds, for the span of box columns and
// rows whose source lies in the picture, the picture column and row of each
// (nearest) or their bilinear taps, and the flags that the paths'
// preconditions are written in. paint_paths.cpp then picks each row's path
// from one table (choose_row_path) and paints it.
//
// The sampling rule is written once, in source_point: a box pixel's centre
// maps linearly to a point of the source rectangle (held inside it). Every
// path reads the picture through source_index and source_tap, or through maps
// built from them, so no path can drift from the generic one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "raster/row_loops.hpp"
#include "raster/row_workers.hpp"

namespace StandardEffects::raster::detail {

// ---------------------------------------------------------------------------
// One direction of a paint, in pixels.

/// Bytes a window-gather paint writes from which its stores go past the
/// caches: half the last-level cache, read once from the system (2 MiB when
/// it cannot be told).
std::uint64_t stream_bytes();
/// Sets that threshold for the process (at least 1: 1 streams every such
/// paint), for tests and benchmarks of both choices; returns the one before.
std::uint64_t set_stream_bytes(std::uint64_t bytes);

/// The destination edge d0 maps to the source edge s0, d0 + dw to s0 + sw;
/// dw and sw are non-zero.
struct Axis {
  double d0 = 0, dw = 0;
  double s0 = 0, sw = 0;
  double ratio = 0;             // sw / dw, finite unless `sliver`
  bool sliver = false;          // |dw| is so small that sw / dw overflows: map through (c - d0) / dw
  double s_lo = 0, s_last = 0;  // source points are held to the source rectangle [s_lo, s_last]
  int picture_size = 0;
  int begin = 0, end = 0;  // box pixels whose centre lies in the destination, on the box
};

/// False when an edge is not finite in pixels.
bool make_axis(double d0, double dw, double s0, double sw, int box_size, int picture_size, Axis& a);

/// The source point of box pixel i's centre, held to the source rectangle.
/// Never NaN; monotonic in i, so the pixels whose source lies in the picture
/// form one run.
double source_point(const Axis& a, int i);

/// The picture pixel (column or row) that box pixel i's centre samples, or -1
/// when its source point lies outside the picture.
std::int32_t source_index(const Axis& a, int i);

/// source_index of box pixels begin .. end - 1 into `map`.
void source_indices(const Axis& a, int begin, int end, std::int32_t* map);

inline constexpr std::uint32_t weight_one = 256;  // bilinear weights: 8-bit fixed point

/// One bilinear tap pair along a direction: two picture columns (or rows),
/// held to the picture, and the weight of the second, 0 .. 256.
struct Tap {
  std::int32_t first = 0, second = 0;
  std::uint32_t weight = 0;
  friend constexpr bool operator==(const Tap&, const Tap&) = default;
};

/// The bilinear taps of box pixel i, whose source point lies in the picture:
/// the two pixel centres around the source point, held to the picture.
Tap source_tap(const Axis& a, int i);

/// A tap pair that yields its first pixel unchanged.
constexpr bool is_pure(const Tap& t) { return t.weight == 0 || t.first == t.second; }

// ---------------------------------------------------------------------------
// The paths and their preconditions.

/// The taps of Filter::Area and Filter::Smooth along one direction (area_taps.hpp).
struct TapTable {
  std::vector<std::int32_t> first;   // box pixel k's first picture pixel
  std::vector<std::uint32_t> start;  // its weights are weights[start[k] .. start[k + 1])
  std::vector<std::uint32_t> weights;

  int count(std::size_t k) const { return static_cast<int>(start[k + 1] - start[k]); }
  const std::uint32_t* weights_of(std::size_t k) const { return weights.data() + start[k]; }
  /// Whether box pixels k and j take the same taps.
  bool same(std::size_t k, std::size_t j) const;
};

/// Area and smooth columns of up to eight taps, laid out for the vector
/// average of a row of one tap (area_taps.hpp): each span column's weights
/// as the 16-bit lanes that multiply its taps' channels, and the mask bits of
/// its taps' alpha bytes.
struct EightTapColumns {
  std::vector<std::int16_t> lanes;        // 32 a span column
  std::vector<std::uint32_t> alpha_bits;  // 0: not laid out (more taps, or too near the picture row's end)
};

/// What a row may rely on, as bits. The paint's flags are computed once per
/// paint (make_plan); a row's flags add what holds for that row.
using PathFlags = std::uint32_t;
// clang-format off
// Of the paint:
inline constexpr PathFlags kNearest         = 1u << 0;   // Filter::Nearest
inline constexpr PathFlags kBilinear        = 1u << 1;   // Filter::Bilinear
inline constexpr PathFlags kAveraged        = 1u << 7;   // Filter::Area or Filter::Smooth
inline constexpr PathFlags kMapped          = 1u << 2;   // paths through the column map may run (not GenericOnly)
inline constexpr PathFlags kShortcuts       = 1u << 3;   // copies and shared stages may run (PaintPath::Fastest)
inline constexpr PathFlags columns_unscaled = 1u << 4;   // consecutive picture columns, each as it is (bilinear: pure taps)
inline constexpr PathFlags kColumnsShared   = 1u << 5;   // bilinear: most neighbouring box pixels share both tap
                                                         // columns (zoomed across)
inline constexpr PathFlags columns_windowed = 1u << 6;   // nearest, AVX2: each eight box columns read picture columns
                                                         // within a window of 8, 16 or 32
// Of a row:
inline constexpr PathFlags kRowPure         = 1u << 8;   // reads one picture row as it is (nearest: always;
                                                         // bilinear: a pure row tap)
inline constexpr PathFlags kRowAsAbove      = 1u << 9;   // samples as the box row above, painted before it in the same pass
inline constexpr PathFlags kRowTranslucent  = 1u << 10;  // bilinear, kColumnsShared: the row's taps may not all be opaque
// clang-format on

/// The ways a row is painted; the table in paint_paths.cpp says when each applies.
enum class RowPath : std::uint8_t {
  CopyRow,         // memcpy from the picture
  RepeatRow,       // memcpy of the box row above
  ZoomAcross,      // bilinear: column stages shared by neighbouring pixels
  BlendDown,       // bilinear: two picture rows blended across (kept for the rows below), then down
  BilinearGather,  // bilinear: each pixel blended from its four taps, through the column taps
  WindowGather,    // nearest: eight pixels at a time from a window of the picture row (AVX2)
  NearestGather,   // nearest: each pixel copied through the column map
  AreaGather,      // area, smooth: each pixel the mean of its taps, through the column taps
  Generic,         // per pixel from source_index and source_tap: the reference
};

/// The most specific path whose preconditions `flags` meet.
RowPath choose_row_path(PathFlags flags);

// ---------------------------------------------------------------------------
// A paint's plan.

/// The part of a paint that lands in the picture: box columns [x0, x1) and
/// rows [y0, y1), with what the paths read for them. Read-only while rows are
/// painted.
struct PaintPlan {
  const RgbaImage* source = nullptr;
  RgbaImage* out = nullptr;
  Axis ax, ay;
  Filter filter = Filter::Nearest;
  PathFlags flags = 0;  // of the paint
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  const std::int32_t* columns = nullptr;  // picture column of box column x0 + k (nearest)
  const std::int32_t* rows = nullptr;     // picture row of box row y0 + k (nearest)
  // Nearest gathers: the byte offset of each span column's picture pixel in its row.
  const std::uint32_t* column_offsets = nullptr;
  // columns_windowed: the blocks of eight span columns, and the vectors of
  // eight picture pixels each block's window loads (1, 2 or 4).
  // The blocks start at span column window_lead (where the box row is
  // 32-byte aligned, as far as the plan can tell) and cover window_blocks_count
  // blocks; the columns before and after go through the column map.
  const WindowBlock* window_blocks = nullptr;
  int window_loads = 0, window_lead = 0, window_block_count = 0;
  bool window_stream = false;  // a paint large enough to store past the caches
  // Bilinear.
  const Tap* column_taps = nullptr;                        // of box column x0 + k
  const Tap* row_taps = nullptr;                           // of box row y0 + k
  std::int32_t first_tap_column = 0, last_tap_column = 0;  // the picture columns the column taps span
  // Blend-down stages: byte offsets of each box pixel's two taps in a picture
  // row, and their weights (256 - weight, weight) repeated for each channel.
  const std::uint32_t* first_offsets = nullptr;
  const std::uint32_t* second_offsets = nullptr;
  const std::uint16_t* first_weights = nullptr;
  const std::uint16_t* second_weights = nullptr;
  // The flags of box row y0 + k beside the paint's, but for kRowAsAbove at
  // the first row of a pass (paint_rows drops it there).
  const PathFlags* row_flags = nullptr;
  // kAveraged: the taps of the span's columns and rows.
  const TapTable* averaged_columns = nullptr;
  const TapTable* averaged_rows = nullptr;
  // kAveraged: span columns [shifted_begin, shifted_end) take two neighbouring
  // picture pixels with the same weights, shifted_weights, each one right of
  // the column before (unscaled on a fraction of a pixel).
  int shifted_begin = 0, shifted_end = 0;
  std::uint32_t shifted_weights[2] = {0, 0};
  const EightTapColumns* eight_taps = nullptr;  // kAveraged, AVX2: the span's columns laid out
  // kAveraged: every span column takes one whole picture pixel, each one
  // right of the column before (unscaled across, on whole pixels).
  bool columns_whole = false;

  int width() const { return x1 - x0; }
};

/// The plan's own storage, kept by the box between paints to save allocations.
struct PlanStorage {
  std::vector<std::int32_t> column_map, row_map;
  std::vector<std::uint32_t> column_offsets;
  std::vector<WindowBlock> window_blocks;
  std::vector<Tap> column_taps, row_taps;
  std::vector<std::uint32_t> first_offsets, second_offsets;
  std::vector<std::uint16_t> first_weights, second_weights;
  std::vector<PathFlags> row_flags;
  TapTable averaged_columns, averaged_rows;
  EightTapColumns eight_taps;
  std::vector<std::uint8_t> picture_row_opacity;  // kColumnsShared: 0 not known yet, 1 opaque, 2 not
};

/// A picture row blended across through a paint's column taps: for each box
/// pixel and channel, (256 - weight) c_first + weight c_second, 0 .. 65280,
/// kept as its high and its low byte.
struct AcrossBlend {
  std::int32_t picture_row = -1;  // -1: none
  int last_read_by = -1;          // the box row that last read it
  bool opaque = false;            // every tap of the row is opaque
  std::vector<std::uint8_t> high, low;
  /// Unless opaque: for each box pixel and colour,
  /// (256 - weight) a_first c_first + weight a_second c_second.
  std::vector<std::uint32_t> alpha_weighted;
};

/// What one pass over a band of rows writes besides the box: each worker has
/// its own.
struct RowScratch {
  std::vector<std::uint8_t> first_pixels, second_pixels;  // one picture row's taps, gathered
  AcrossBlend kept[2];              // the last two picture rows blended across, kept for the rows that read them again
  std::vector<std::uint32_t> sums;  // average_down's sums, one a byte of the row
  std::vector<std::uint8_t> differs;  // and how each byte of its taps differs from the first tap's
  PaintCounts counts;
};

/// A paint that a box holds (RasterPictureBox::hold_paints): its plan, what
/// the plan points into, and the picture it reads, kept alive until painted.
struct HeldPaint {
  PictureRef picture;
  PaintPlan plan;
  PlanStorage storage;
  std::vector<RowScratch> bands;  // prepared for every band the pass may take
};

/// Everything a box keeps between paints.
struct PaintScratch {
  PlanStorage plan;
  std::vector<RowScratch> bands;  // one for each band of rows painted at once
  RowWorkers workers;
  // The paints held, in the order made: the first held_count of `held`; the
  // rest are kept to save allocations.
  std::vector<std::unique_ptr<HeldPaint>> held;
  std::size_t held_count = 0;
};

/// Fills `plan` (whose source, axes, filter and the paint's path flags
/// kMapped / kShortcuts are set) for the span on `box` (the pixels the paint
/// will write, or a copy of them); false when nothing of the paint lands in
/// the picture.
bool make_plan(PaintPlan& plan, PlanStorage& storage, const RgbaImage& box);

/// Makes `scratch` ready for a pass over rows of the plan: everything a pass
/// allocates is allocated here, on the caller's thread.
void prepare_rows(const PaintPlan& plan, RowScratch& scratch);

/// Paints rows [y_begin, y_end) of the plan's span in one pass (its first row
/// is never a repeat); allocates nothing, but on the generic path of area and
/// smooth paints (the reference, never timed). `continues`: the rows go on
/// from row y_begin - 1, painted last with the same scratch (whose rows kept
/// for the rows below, and the box row above, are still this plan's).
void paint_rows(const PaintPlan& plan, RowScratch& scratch, int y_begin, int y_end, bool continues = false);

}  // namespace StandardEffects::raster::detail
