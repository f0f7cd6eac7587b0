// bilinear_rows.hpp - the bilinear sample and the bilinear row paths.
// Internal to raster/.
//
//   blend_pixel          one sample from its four picture pixels: the reference
//   bilinear_gather_row  a row of blend_pixel through the column taps
//   zoom_across_row      the same sum in two stages, down a column then
//                        across, each column's stage shared by the box pixels
//                        that read it (rows zoomed across)
//   blend_down_row       the same sum in two stages the other way: each picture
//                        row blended across once and kept while box rows read
//                        it, then two such rows blended down
// Every one gives blend_pixel's bytes.
#pragma once

#include <cstdint>

#include "raster/paint_plan.hpp"

namespace StandardEffects::raster::detail {

/// Blends the four picture pixels of a bilinear sample (columns x.first and
/// x.second of rows row0 and row1, weight wy of row1) into `out`. Colours
/// are weighted by alpha (a transparent pixel adds nothing to its
/// neighbours' colour); four opaque pixels give the plain weighted mean, four
/// transparent ones their plain mean.
void blend_pixel(const std::uint8_t* row0, const std::uint8_t* row1, const Tap& x, std::uint32_t wy, std::uint8_t* out);

/// Box row y of the plan's span, into `d` (its first span pixel).
void bilinear_gather_row(const PaintPlan& plan, int y, std::uint8_t* d);
void zoom_across_row(const PaintPlan& plan, int y, std::uint8_t* d);

/// Sizes the scratch of blend_down_row for the plan (allocates).
void prepare_blend_down(const PaintPlan& plan, RowScratch& scratch);

/// Forgets the picture rows kept by the last pass; called before each pass.
void start_blend_down_pass(RowScratch& scratch);

/// Box row y by blend_down; true when it blended a picture row across for
/// this row, false when both came from the rows kept for the rows above.
bool blend_down_row(const PaintPlan& plan, RowScratch& scratch, int y, std::uint8_t* d);

}  // namespace StandardEffects::raster::detail
