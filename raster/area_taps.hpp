// area_taps.hpp - area and smooth sampling. Internal to raster/.
//
// Filter::Area gives each box pixel the mean of the picture pixels that its
// extent (the box pixel's square, mapped to the picture) covers, each
// weighted by the part of it that is covered, within the source rectangle and
// the picture. Filter::Smooth does so in each direction that the paint
// shrinks, and takes the bilinear taps in each direction that it enlarges.
// A direction's taps are consecutive picture pixels from `first`, with
// integer weights that sum to area_one; a pixel is the sum over both
// directions' taps, colours weighted by alpha as the bilinear sample weighs
// them. With bilinear taps in both directions it is the bilinear sample to
// the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/paint_plan.hpp"

namespace StandardEffects::raster::detail {

inline constexpr std::uint32_t area_one = 4096;

/// Whether the paint enlarges along `a` (fewer picture pixels than box pixels).
bool enlarges(const Axis& a);

/// Box pixel i's taps along `a` for Filter::Area or Filter::Smooth: appends
/// their weights to `weights` and returns the first tap's picture index.
std::int32_t weighted_taps(const Axis& a, int i, Filter filter, std::vector<std::uint32_t>& weights);

/// The taps of box pixels begin .. end - 1 into `table`, one after another.
void fill_taps(const Axis& a, int begin, int end, Filter filter, TapTable& table);

/// The weighted mean of the picture pixels (fx + k, fy + j), k < nx, j < ny,
/// with weights wx[k] wy[j], into `out`.
void average_pixel(const RgbaImage& source, std::int32_t fx, const std::uint32_t* wx, int nx, std::int32_t fy,
                   const std::uint32_t* wy, int ny, std::uint8_t* out);

/// average_pixel for box pixels begin .. end - 1 of `columns` (pixel k to
/// out + 4 k), from the one picture row `row` taken whole (a row of one
/// tap): the same pixels, with the sums of pixels whose taps share one alpha
/// in vector registers.
void average_across(const RgbaImage& source, std::int32_t row, const TapTable& columns, int begin, int end,
                    std::uint8_t* out);

/// Span columns whose taps are two neighbouring picture pixels with the same
/// weights, each column's one pixel right of the column before: an unscaled
/// paint on a fraction of a pixel.
struct ShiftedColumns {
  int begin = 0, end = 0;  // span columns; empty when there are fewer than 8
  std::uint32_t weights[2] = {0, 0};
};

/// Lays out `columns` (of a picture `picture_width` wide) for
/// average_eight_taps; false, with nothing laid out, when the processor has
/// no AVX2 (nor, in the WebAssembly build, SSSE3 on 128-bit vectors).
bool lay_out_eight_taps(const TapTable& columns, int picture_width, EightTapColumns& out);

/// average_across for box pixels begin .. end - 1, a pixel at a time in
/// vector registers where `laid_out` holds its column: the same pixels.
void average_eight_taps(const RgbaImage& source, std::int32_t row, const TapTable& columns,
                        const EightTapColumns& laid_out, int begin, int end, std::uint8_t* out);

/// average_pixel for `width` box pixels whose columns take one whole picture
/// pixel each, from picture column `first_column` on, and whose row takes the
/// `count` picture rows from `row` on with weights `row_weights`: a picture
/// moved or squeezed up or down only. The same pixels; the sums of pixels
/// whose taps share one alpha in passes over the row's bytes (`sums` and
/// `differs` are scratch).
void average_down(const RgbaImage& source, std::int32_t first_column, int width, std::int32_t row,
                  const std::uint32_t* row_weights, int count, std::vector<std::uint32_t>& sums,
                  std::vector<std::uint8_t>& differs, std::uint8_t* out);

/// The longest such run of `columns`.
ShiftedColumns find_shifted_columns(const TapTable& columns);

/// average_across for the run's columns, eight at a time where the processor
/// has AVX2 (asked once), then four at a time with SSE2: the same pixels.
void average_shifted(const RgbaImage& source, std::int32_t row, const TapTable& columns, const ShiftedColumns& run,
                     std::uint8_t* out);

}  // namespace StandardEffects::raster::detail
