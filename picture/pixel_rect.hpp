// A rectangle of pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1. Empty when
// x0 >= x1 or y0 >= y1. How the frame loop tells the encoders where a frame
// differs from the one before it.
#pragma once

#include <algorithm>

namespace StandardEffects::picture {

struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  constexpr bool empty() const { return x0 >= x1 || y0 >= y1; }
  constexpr int width() const { return empty() ? 0 : x1 - x0; }
  constexpr int height() const { return empty() ? 0 : y1 - y0; }

  /// The smallest rectangle holding both.
  constexpr PixelRect united(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  /// The part both hold (empty when none).
  constexpr PixelRect intersected(const PixelRect& o) const {
    const PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.empty() ? PixelRect{} : r;
  }
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace StandardEffects::picture
