#include "raster/bilinear_rows.hpp"

#include <cstddef>
#include <cstring>

#include "raster/row_loops.hpp"

namespace StandardEffects::raster::detail {

void blend_pixel(const std::uint8_t* row0, const std::uint8_t* row1, const Tap& x, std::uint32_t wy,
                 std::uint8_t* out) {
  const std::uint8_t* p[4] = {
      row0 + static_cast<std::size_t>(x.first) * 4, row0 + static_cast<std::size_t>(x.second) * 4,
      row1 + static_cast<std::size_t>(x.first) * 4, row1 + static_cast<std::size_t>(x.second) * 4};
  const std::uint32_t wx1 = x.weight, wx0 = weight_one - wx1, wy1 = wy, wy0 = weight_one - wy;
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

void bilinear_gather_row(const PaintPlan& p, int y, std::uint8_t* d) {
  const Tap& ty = p.row_taps[y - p.y0];
  const std::uint8_t* row0 = p.source->row(ty.first);
  const std::uint8_t* row1 = p.source->row(ty.second);
  for (int k = 0; k < p.width(); ++k) blend_pixel(row0, row1, p.column_taps[k], ty.weight, d + std::size_t(k) * 4);
}

// ---------------------------------------------------------------------------
// Zoomed across: down one picture column (its two rows), then across the two
// columns. Nothing is rounded between the stages, so the result is
// blend_pixel's to the bit, and a column's stage serves every box pixel that
// shares the column.

namespace {

struct ColumnStage {
  std::uint32_t plain[3];     // w0 c0 + w1 c1, up to 256 * 255
  std::uint32_t weighted[3];  // w0 a0 c0 + w1 a1 c1, up to 256 * 255 * 255; set when not opaque
  std::uint32_t alpha;        // w0 a0 + w1 a1
  bool opaque;                // both pixels opaque: weighted would be 255 * plain
};

ColumnStage blend_column(const std::uint8_t* row0, const std::uint8_t* row1, std::int32_t column, std::uint32_t wy) {
  const std::uint8_t* p0 = row0 + static_cast<std::size_t>(column) * 4;
  const std::uint8_t* p1 = row1 + static_cast<std::size_t>(column) * 4;
  const std::uint32_t w0 = weight_one - wy, w1 = wy;
  ColumnStage s;
  for (int c = 0; c < 3; ++c) s.plain[c] = w0 * p0[c] + w1 * p1[c];
  s.opaque = (p0[3] & p1[3]) == 255;
  const std::uint32_t a0 = w0 * p0[3], a1 = w1 * p1[3];
  s.alpha = a0 + a1;
  if (!s.opaque) {
    for (int c = 0; c < 3; ++c) s.weighted[c] = a0 * p0[c] + a1 * p1[c];
  }
  return s;
}

std::uint64_t weighted(const ColumnStage& s, int c) {
  return s.opaque ? std::uint64_t{255} * s.plain[c] : s.weighted[c];
}

void blend_across(const ColumnStage& left, const ColumnStage& right, std::uint32_t wx, std::uint8_t* out) {
  const std::uint32_t w0 = weight_one - wx, w1 = wx;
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

}  // namespace

RASTER_ROW_LOOP void zoom_across_row(const PaintPlan& p, int y, std::uint8_t* d) {
  const Tap& ty = p.row_taps[y - p.y0];
  const std::uint8_t* row0 = p.source->row(ty.first);
  const std::uint8_t* row1 = p.source->row(ty.second);
  Tap staged{-1, -1, 0};  // the columns whose stages `left` and `right` hold
  ColumnStage left{}, right{};
  for (int k = 0; k < p.width(); ++k) {
    const Tap& tx = p.column_taps[k];
    if (tx.first != staged.first || tx.second != staged.second) {
      left = tx.first == staged.second ? right : blend_column(row0, row1, tx.first, ty.weight);
      right = blend_column(row0, row1, tx.second, ty.weight);
      staged = tx;
    }
    blend_across(left, right, tx.weight, d + static_cast<std::size_t>(k) * 4);
  }
}

// ---------------------------------------------------------------------------
// Blended across, then down. The sum blend_pixel rounds for four opaque
// pixels, w00 c00 + w01 c01 + w10 c10 + w11 c11, is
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
// zoomed across, such rows take zoom_across_row instead, which costs less
// there (bench/notes.md has the figures).

namespace {

// Blends picture row `src` across into `r`.
RASTER_ROW_LOOP void blend_across_row(const PaintPlan& p, const std::uint8_t* src, RowScratch& s, AcrossBlend& r) {
  const int n = p.width();
  const std::size_t lanes = 4 * static_cast<std::size_t>(n);
  std::uint8_t* p0 = s.first_pixels.data();
  std::uint8_t* p1 = s.second_pixels.data();
  gather_pixels(p0, src, p.first_offsets, n);
  gather_pixels(p1, src, p.second_offsets, n);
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
  const std::uint16_t* w0 = p.first_weights;
  const std::uint16_t* w1 = p.second_weights;
  std::uint8_t* high = r.high.data();
  std::uint8_t* low = r.low.data();
  RASTER_VECTORISE
  for (std::size_t i = 0; i < lanes; ++i) {
    const auto h = static_cast<std::uint16_t>(w0[i] * p0[i] + w1[i] * p1[i]);
    high[i] = static_cast<std::uint8_t>(h >> 8);
    low[i] = static_cast<std::uint8_t>(h);
  }
  if (r.opaque) return;
  std::uint32_t* weighted = r.alpha_weighted.data();
  for (std::size_t i = 0; i < lanes; i += 4) {
    const std::uint32_t a0 = w0[i] * p0[i + 3], a1 = w1[i] * p1[i + 3];
    for (std::size_t c = 0; c < 3; ++c) weighted[i + c] = a0 * p0[i + c] + a1 * p1[i + c];
  }
}

// Blends two rows blended across down into box row `d`: weight wy of `b`.
RASTER_ROW_LOOP void blend_down(const AcrossBlend& a, const AcrossBlend& b, std::uint32_t wy, std::uint8_t* d,
                                std::size_t lanes) {
  const auto w0 = static_cast<std::uint16_t>(weight_one - wy);
  const auto w1 = static_cast<std::uint16_t>(wy);
  const std::uint8_t* high0 = a.high.data();
  const std::uint8_t* high1 = b.high.data();
  const std::uint8_t* low0 = a.low.data();
  const std::uint8_t* low1 = b.low.data();
  RASTER_VECTORISE
  for (std::size_t i = 0; i < lanes; ++i) {
    const auto high = static_cast<std::uint16_t>(w0 * high0[i] + w1 * high1[i]);
    const auto low = static_cast<std::uint16_t>(w0 * low0[i] + w1 * low1[i]);
    d[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(high + 128 + (low >> 8)) >> 8);
  }
}

std::uint32_t across(const AcrossBlend& r, std::size_t i) { return r.high[i] * 256u + r.low[i]; }

// Repaints the colours of the pixels of box row `d` (blended down from `a`
// and `b`) whose colours blend_pixel weights by alpha. Its alpha,
// sum w_k a_k, is wy0 (alpha across a) + wy1 (alpha across b), and its
// colour sums are those of `alpha_weighted` (255 times the plain ones for an
// opaque row); all stay below 2^32 (65536 * 255 * 255 plus half of
// 65536 * 255). blend_down painted the plain weighted mean, which is
// blend_pixel's result when that alpha is 0 (all four transparent) or
// 65536 * 255 (the pixels that count are opaque: the alpha-weighted sum then
// divides back to the plain one), and its alpha is always right.
template <bool a_opaque, bool b_opaque>
void weigh_by_alpha(const AcrossBlend& a, const AcrossBlend& b, std::uint32_t wy, std::uint8_t* d, int n) {
  const std::uint32_t w0 = weight_one - wy, w1 = wy;
  constexpr std::uint32_t opaque = 255u << 16;
  for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(n); i += 4) {
    const std::uint32_t alpha = w0 * across(a, i + 3) + w1 * across(b, i + 3);
    if (alpha == 0 || alpha == opaque) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t sum0 = a_opaque ? 255 * across(a, i + c) : a.alpha_weighted[i + c];
      const std::uint32_t sum1 = b_opaque ? 255 * across(b, i + c) : b.alpha_weighted[i + c];
      d[i + c] = static_cast<std::uint8_t>((alpha / 2 + w0 * sum0 + w1 * sum1) / alpha);
    }
  }
}

RASTER_ROW_LOOP void weigh_by_alpha(const AcrossBlend& a, const AcrossBlend& b, std::uint32_t wy, std::uint8_t* d,
                                    int n) {
  if (a.opaque) {
    weigh_by_alpha<true, false>(a, b, wy, d, n);
  } else if (b.opaque) {
    weigh_by_alpha<false, true>(a, b, wy, d, n);
  } else {
    weigh_by_alpha<false, false>(a, b, wy, d, n);
  }
}

// The kept blend across of `picture_row` for box row `box_row`, made now
// (in the slot read least recently, never `keep`) if it is not kept. Sets
// `made` when it was made now.
AcrossBlend& kept_blend(const PaintPlan& p, std::int32_t picture_row, const AcrossBlend* keep, int box_row,
                        RowScratch& s, bool& made) {
  for (AcrossBlend& r : s.kept) {
    if (r.picture_row == picture_row) {
      r.last_read_by = box_row;
      return r;
    }
  }
  AcrossBlend* slot = &s.kept[0];
  if (slot == keep || (&s.kept[1] != keep && s.kept[1].last_read_by < slot->last_read_by)) slot = &s.kept[1];
  blend_across_row(p, p.source->row(picture_row), s, *slot);
  slot->picture_row = picture_row;
  slot->last_read_by = box_row;
  made = true;
  return *slot;
}

}  // namespace

void prepare_blend_down(const PaintPlan& p, RowScratch& s) {
  const std::size_t lanes = 4 * static_cast<std::size_t>(p.width());
  s.first_pixels.resize(lanes);
  s.second_pixels.resize(lanes);
  for (AcrossBlend& r : s.kept) {
    r.high.resize(lanes);
    r.low.resize(lanes);
    r.alpha_weighted.resize(lanes);
  }
}

void start_blend_down_pass(RowScratch& s) {
  for (AcrossBlend& r : s.kept) {
    r.picture_row = -1;
    r.last_read_by = -1;
  }
}

bool blend_down_row(const PaintPlan& p, RowScratch& s, int y, std::uint8_t* d) {
  const Tap& ty = p.row_taps[y - p.y0];
  // A pure row tap reads one picture row (with weight 0 the second row adds nothing).
  const bool one_row = is_pure(ty);
  bool made = false;
  const AcrossBlend& a = kept_blend(p, ty.first, nullptr, y, s, made);
  const AcrossBlend& b = one_row ? a : kept_blend(p, ty.second, &a, y, s, made);
  const std::uint32_t wy = one_row ? 0 : ty.weight;
  blend_down(a, b, wy, d, 4 * static_cast<std::size_t>(p.width()));
  if (!a.opaque || !b.opaque) weigh_by_alpha(a, b, wy, d, p.width());
  return made;
}

}  // namespace StandardEffects::raster::detail
