// Area and smooth sampling: each box pixel the weighted mean of the picture
// pixels its extent covers.
#include "raster/area_taps.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace StandardEffects::raster::detail {

namespace {

// The source point of box edge e (pixel i's left edge is i), unclamped.
double source_edge(const Axis& a, double e) {
  const double offset = e - a.d0;
  return a.sliver ? a.s0 + offset / a.dw * a.sw : a.s0 + offset * a.ratio;
}

// Weights proportional to `parts` (each >= 0, the sum > 0) that sum to
// kAreaOne: each the floor of its share, the rest handed out one by one to
// the largest remainders (the first of equal ones).
void share_out(const std::vector<double>& parts, std::vector<std::uint32_t>& weights) {
  const double total = std::accumulate(parts.begin(), parts.end(), 0.0);
  const std::size_t start = weights.size();
  std::uint32_t given = 0;
  std::vector<std::pair<double, std::size_t>> remainders;
  remainders.reserve(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const double share = std::min(parts[k] / total * kAreaOne, double(kAreaOne));
    const auto whole = static_cast<std::uint32_t>(share);
    weights.push_back(whole);
    given += whole;
    remainders.emplace_back(share - whole, k);
  }
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  for (std::size_t r = 0; given < kAreaOne; r = (r + 1) % remainders.size(), ++given)
    ++weights[start + remainders[r].second];
}

std::int32_t area_taps(const Axis& a, int i, std::vector<std::uint32_t>& weights) {
  const double e0 = source_edge(a, i), e1 = source_edge(a, i + 1.0);
  const double s_hi = std::max(a.s0, a.s0 + a.sw);
  const double lo = std::max({std::min(e0, e1), a.s_lo, 0.0});
  const double hi = std::min({std::max(e0, e1), s_hi, static_cast<double>(a.picture_size)});
  if (!(hi > lo)) {  // an extent too thin to cover anything: the pixel at the centre's source point
    weights.push_back(kAreaOne);
    return source_index(a, i);
  }
  const auto first = static_cast<std::int32_t>(lo);
  const auto last = std::min(static_cast<std::int32_t>(std::ceil(hi)) - 1, a.picture_size - 1);
  std::vector<double> parts;
  for (std::int32_t k = first; k <= last; ++k)
    parts.push_back(std::min(hi, k + 1.0) - std::max(lo, static_cast<double>(k)));
  share_out(parts, weights);
  return first;
}

std::int32_t bilinear_taps(const Axis& a, int i, std::vector<std::uint32_t>& weights) {
  const Tap t = source_tap(a, i);
  if (is_pure(t)) {
    weights.push_back(kAreaOne);
    return t.first;
  }
  weights.push_back((kWeightOne - t.weight) * (kAreaOne / kWeightOne));
  weights.push_back(t.weight * (kAreaOne / kWeightOne));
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

void average_pixel(const RgbaImage& source, std::int32_t fx, const std::uint32_t* wx, int nx, std::int32_t fy,
                   const std::uint32_t* wy, int ny, std::uint8_t* out) {
  std::uint64_t alpha = 0, weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
  for (int j = 0; j < ny; ++j) {
    const std::uint8_t* row = source.row(fy + j) + static_cast<std::size_t>(fx) * 4;
    for (int k = 0; k < nx; ++k) {
      const std::uint8_t* p = row + static_cast<std::size_t>(k) * 4;
      const std::uint64_t w = std::uint64_t{wx[k]} * wy[j];  // up to 2^24
      const std::uint64_t wa = w * p[3];
      alpha += wa;
      for (int c = 0; c < 3; ++c) {
        weighted[c] += wa * p[c];
        plain[c] += w * p[c];
      }
    }
  }
  constexpr std::uint64_t half = std::uint64_t{1} << 23;  // of the 2^24 the weights sum to
  out[3] = static_cast<std::uint8_t>((alpha + half) >> 24);
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<std::uint8_t>(alpha == 0 ? (plain[c] + half) >> 24 : (weighted[c] + alpha / 2) / alpha);
  }
}

}  // namespace StandardEffects::raster::detail
