// The paint paths: which one paints a row, and the rows they paint.
#include <cstddef>
#include <cstring>
#include <vector>

#include "raster/area_taps.hpp"
#include "raster/bilinear_rows.hpp"
#include "raster/paint_plan.hpp"
#include "raster/row_loops.hpp"

namespace StandardEffects::raster::detail {

namespace {

// Paints the span of one planned paint, row by row. paint_rows takes a row's flags from the plan,
// choose_row_path turns them into a path by the first match in kPathTable, and the switch runs
// that path's loop into the plan's out image. The plan is only read here; what changes from row to
// row, such as kept blends, sums and counts, lives in the caller's RowScratch. make_plan must have
// filled the plan, and prepare_rows must have readied the scratch, before paint_rows runs.
struct PathRow {
  RowPath path;
  PathFlags needs;  // every one must hold
};

// The paths, most specific first; a row takes the first whose preconditions
// its flags meet. The generic path, the reference, needs nothing and is last.
// clang-format off
constexpr PathRow kPathTable[] = {
  //  path                     preconditions
  { RowPath::CopyRow,          kShortcuts | columns_unscaled | kRowPure               },
  { RowPath::RepeatRow,        kShortcuts | kRowAsAbove                               },
  { RowPath::ZoomAcross,       kShortcuts | kBilinear | kColumnsShared | kRowTranslucent },
  { RowPath::BlendDown,        kShortcuts | kBilinear                                 },
  { RowPath::BilinearGather,   kMapped    | kBilinear                                 },
  { RowPath::WindowGather,     kMapped    | kNearest | columns_windowed               },
  { RowPath::NearestGather,    kMapped    | kNearest                                  },
  { RowPath::AreaGather,       kMapped    | kAveraged                                 },
  { RowPath::Generic,          0                                                      },
};
// clang-format on
static_assert(kPathTable[std::size(kPathTable) - 1].needs == 0, "the generic path is the last row and always applies");

// Works from the axes alone, without the plan's maps or tap tables, so it can paint when kMapped
// is unset and make_plan returned before building them.
void generic_row(const PaintPlan& p, int y) {
  const std::int32_t sy = source_index(p.ay, y);
  std::vector<std::uint32_t> wx, wy;  // the reference may allocate: it is never timed
  for (int x = p.ax.begin; x < p.ax.end; ++x) {
    const std::int32_t sx = source_index(p.ax, x);
    // The loop covers the whole destination range of the axis, not the plan's span, so pixels
    // whose source lies outside the picture do turn up here, as -1, and keep what the box holds.
    if (sx < 0 || sy < 0) continue;
    if (p.filter == Filter::Area || p.filter == Filter::Smooth) {
      wx.clear();
      wy.clear();
      const std::int32_t fx = weighted_taps(p.ax, x, p.filter, wx);
      const std::int32_t fy = weighted_taps(p.ay, y, p.filter, wy);
      average_pixel(*p.source, fx, wx.data(), static_cast<int>(wx.size()), fy, wy.data(), static_cast<int>(wy.size()),
                    pixel_at(*p.out, x, y));
    } else if (p.filter == Filter::Nearest) {
      std::memcpy(pixel_at(*p.out, x, y), pixel_at(*p.source, sx, sy), 4);
    } else {
      const Tap tx = source_tap(p.ax, x);
      const Tap ty = source_tap(p.ay, y);
      blend_pixel(p.source->row(ty.first), p.source->row(ty.second), tx, ty.weight, pixel_at(*p.out, x, y));
    }
  }
}

// The picture row that a row copy reads: nearest, the mapped row; bilinear
// (a pure tap), the tap's first row.
std::int32_t copied_row(const PaintPlan& p, int y) {
  // The filter is the plan's, which make_plan may have changed from an average to Nearest or
  // Bilinear. Both tables start at box row y0, hence the subtraction.
  return p.filter == Filter::Nearest ? p.rows[y - p.y0] : p.row_taps[y - p.y0].first;
}
std::int32_t first_column(const PaintPlan& p) {
  return p.filter == Filter::Nearest ? p.columns[0] : p.column_taps[0].first;
}

}  // namespace

RowPath choose_row_path(PathFlags flags) {
  // A bilinear row with kMapped, kShortcuts and kRowPure but scaled columns fails CopyRow on
  // columns_unscaled, RepeatRow on kRowAsAbove and ZoomAcross on kColumnsShared, so it gets
  // BlendDown. make_plan asks the same question to decide what to prepare, so a change to the
  // table's order affects the plan too.
  for (const PathRow& row : kPathTable)
    if ((flags & row.needs) == row.needs) return row.path;
  return RowPath::Generic;  // not reached: the last row needs nothing
}

void prepare_rows(const PaintPlan& p, RowScratch& s) {
  s.counts = {};
  // The offsets are set just when make_plan found a row that may blend down, so the pointer
  // doubles as the flag for that stage.
  if (p.first_offsets != nullptr) prepare_blend_down(p, s);
}

void paint_rows(const PaintPlan& p, RowScratch& s, int y_begin, int y_end, bool continues) {
  const std::size_t bytes = static_cast<std::size_t>(p.width()) * 4;
  PaintCounts& counts = s.counts;
  if (p.first_offsets != nullptr && !continues) start_blend_down_pass(s);
  // With y_begin 10, a continuing pass gives 9, which the loop never meets, so row 10 may still
  // repeat row 9. A fresh pass gives 10, and row 10 loses kRowAsAbove.
  const int pass_begin = continues ? y_begin - 1 : y_begin;  // a row of it has no row above in the pass
  for (int y = y_begin; y < y_end; ++y) {
    // Without kMapped the plan has no row_flags, so the paint's own flags are used.
    const PathFlags flags =
        !(p.flags & kMapped) ? p.flags : p.row_flags[y - p.y0] & ~(y == pass_begin ? kRowAsAbove : PathFlags{0});
    std::uint8_t* d = pixel_at(*p.out, p.x0, y);
    switch (choose_row_path(flags)) {
      case RowPath::CopyRow:
        copy_row(d, pixel_at(*p.source, first_column(p), copied_row(p, y)), bytes);
        ++counts.copied_rows;
        break;
      case RowPath::RepeatRow:
        // Relies on rows being painted in ascending order: row y - 1 of the box must already be
        // finished.
        copy_row(d, pixel_at(*p.out, p.x0, y - 1), bytes);
        ++counts.repeated_rows;
        break;
      case RowPath::ZoomAcross:
        zoom_across_row(p, y, d);
        ++counts.zoomed_rows;
        break;
      case RowPath::BlendDown: ++(blend_down_row(p, s, y, d) ? counts.filtered_rows : counts.reused_rows); break;
      case RowPath::BilinearGather:
        bilinear_gather_row(p, y, d);
        ++counts.blended_rows;
        break;
      case RowPath::WindowGather: {
        const std::uint8_t* src = p.source->row(p.rows[y - p.y0]);
        // For a width of 100 and a lead of 3 there are 12 blocks, so end is 99: 3 pixels go
        // through the column map, 96 through the windows and the last one through the map again.
        const int lead = p.window_lead, end = lead + 8 * p.window_block_count;
        gather_pixels(d, src, p.column_offsets, lead);
        window_gather(d + std::size_t(lead) * 4, src, p.window_blocks, p.window_block_count, p.window_loads,
                      p.window_stream);
        gather_pixels(d + std::size_t(end) * 4, src, p.column_offsets + end, p.width() - end);
        ++counts.gathered_rows;
        // These rows count as gathered too, and streamed rows are a subset of both.
        ++counts.window_gathered_rows;
        if (p.window_stream) ++counts.streamed_rows;
        break;
      }
      case RowPath::NearestGather:
        gather_pixels(d, p.source->row(p.rows[y - p.y0]), p.column_offsets, p.width());
        ++counts.gathered_rows;
        break;
      case RowPath::AreaGather: {
        const TapTable& columns = *p.averaged_columns;
        const TapTable& rows = *p.averaged_rows;
        const auto r = static_cast<std::size_t>(y - p.y0);
        if (rows.count(r) == 1) {  // one picture row, whole
          // Splits the span into the columns before, inside and after the shifted run, which
          // together cover each column once.
          const ShiftedColumns shifted{p.shifted_begin, p.shifted_end, {p.shifted_weights[0], p.shifted_weights[1]}};
          const auto across = [&](int begin, int end) {
            if (p.eight_taps != nullptr) {
              average_eight_taps(*p.source, rows.first[r], columns, *p.eight_taps, begin, end, d);
            } else {
              average_across(*p.source, rows.first[r], columns, begin, end, d);
            }
          };
          across(0, shifted.begin);
          average_shifted(*p.source, rows.first[r], columns, shifted, d);
          across(shifted.end, p.width());
          ++counts.averaged_rows;
          break;
        }
        // Column k reads picture column first[0] + k whole, so only the row weights matter and the
        // first column and the width describe the whole span.
        if (p.columns_whole) {  // moved or squeezed up or down only
          average_down(*p.source, columns.first[0], p.width(), rows.first[r], rows.weights_of(r), rows.count(r), s.sums,
                       s.differs, d);
          ++counts.averaged_rows;
          break;
        }
        // The general case, with several row taps and columns that are not all whole: each pixel
        // is averaged from its own column taps and the row's shared taps.
        for (std::size_t k = 0; k < static_cast<std::size_t>(p.width()); ++k) {
          average_pixel(*p.source, columns.first[k], columns.weights_of(k), columns.count(k), rows.first[r],
                        rows.weights_of(r), rows.count(r), d + 4 * k);
        }
        ++counts.averaged_rows;
        break;
      }
      case RowPath::Generic:
        generic_row(p, y);
        ++counts.generic_rows;
        break;
    }
  }
}

}  // namespace StandardEffects::raster::detail
