/*
 * Makes 16-bit grey mattes of a given size, either computed from a formula or resampled from
 * another matte. Both routes start from a zeroed picture: shape_matte turns a fraction into a
 * value through level, except for noise, which stores hash bits directly, while fit_matte picks a
 * source and a target rectangle and samples bilinearly between them. Nothing is kept between
 * calls, and pixels outside the target rectangle stay 0.
 */
#include "render/matte.hpp"

#include "render/fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace StandardEffects::render {

namespace {

std::uint16_t level(double f) { return static_cast<std::uint16_t>(std::clamp(std::floor(f * 65536.0), 0.0, 65535.0)); }

// Unsigned arithmetic wraps, so a position gives the same value on each run.
std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

picture::GreyImage blank(units::Size size) {
  picture::GreyImage m;
  m.width = size.width;
  m.height = size.height;
  m.values.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0);
  return m;
}

}  // namespace

picture::GreyImage shape_matte(MatteShape shape, units::Size size) {
  picture::GreyImage m = blank(size);
  const double w = size.width, h = size.height;
  const double half_diagonal = std::sqrt(w * w + h * h) / 2;
  for (int y = 0; y < size.height; ++y) {
    std::uint16_t* row = m.row(y);
    for (int x = 0; x < size.width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double u = px / w, v = py / h, dx = px - w / 2, dy = py - h / 2;
      double f = 0;
      switch (shape) {
        case MatteShape::Linear: f = u; break;
        case MatteShape::Radial: f = std::sqrt(dx * dx + dy * dy) / half_diagonal; break;
        case MatteShape::Clock: {
          double a = std::atan2(dx, -dy);  // 0 at twelve o'clock, growing clockwise
          if (a < 0) a += 2 * std::numbers::pi;
          f = a / (2 * std::numbers::pi);
          break;
        }
        case MatteShape::Diamond: f = std::abs(u - 0.5) + std::abs(v - 0.5); break;
        // The fractional part restarts in each eighth of the height: v = 0.16875 gives 1.35 and so
        // 0.35.
        case MatteShape::Blinds: f = v * 8 - std::floor(v * 8); break;
        case MatteShape::Noise:
          row[x] = static_cast<std::uint16_t>(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) >> 16);
          continue;
      }
      row[x] = level(f);
    }
  }
  return m;
}

picture::GreyImage fit_matte(const picture::GreyImage& matte, units::Size size, Fit fit) {
  if (matte.width == size.width && matte.height == size.height) return matte;
  picture::GreyImage out = blank(size);
  const double iw = matte.width, ih = matte.height;
  // The source rectangle (sx, sy, sw, sh) drawn onto (left, top, w, h).
  double sx = 0, sy = 0, sw = iw, sh = ih;
  int left = 0, top = 0, w = size.width, h = size.height;
  switch (fit) {
    case Fit::Stretch: break;
    case Fit::Cover: {
      // The larger scale fills both directions: a 200x100 matte on 100x100 has scale 1, so sw =
      // 100 of 200 and sx = 50 cuts both sides equally.
      const double scale = std::max(size.width / iw, size.height / ih);
      sw = std::min(iw, size.width / scale);
      sh = std::min(ih, size.height / scale);
      sx = (iw - sw) / 2;
      sy = (ih - sh) / 2;
      break;
    }
    case Fit::Contain: {
      const picture::PixelRect r = placement({matte.width, matte.height}, size, fit);
      w = r.width();
      h = r.height();
      left = r.x0;
      top = r.y0;
      break;
    }
    case Fit::None:
      w = std::min(matte.width, size.width);
      h = std::min(matte.height, size.height);
      for (int y = 0; y < h; ++y) std::copy(matte.row(y), matte.row(y) + w, out.row(y));
      return out;
  }
  const auto sample = [&](double fx, double fy) {
    // Holding the point to the outermost pixel centres repeats the edge values instead of reading
    // outside the matte.
    fx = std::clamp(fx, 0.0, iw - 1);
    fy = std::clamp(fy, 0.0, ih - 1);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, matte.width - 1), y1 = std::min(y0 + 1, matte.height - 1);
    const double ax = fx - x0, ay = fy - y0;
    const double top_row = matte.at(x0, y0) * (1 - ax) + matte.at(x1, y0) * ax;
    const double bottom_row = matte.at(x0, y1) * (1 - ax) + matte.at(x1, y1) * ax;
    return static_cast<std::uint16_t>(std::lround(top_row * (1 - ay) + bottom_row * ay));
  };
  for (int y = 0; y < h; ++y) {
    // Pixel centres map to pixel centres: from 2 rows to 4, y = 1 gives 1.5 * 2 / 4 - 0.5 = 0.25,
    // a quarter of the way from row 0 to row 1.
    const double fy = sy + (y + 0.5) * sh / h - 0.5;
    std::uint16_t* row = out.row(top + y);
    for (int x = 0; x < w; ++x) row[left + x] = sample(sx + (x + 0.5) * sw / w - 0.5, fy);
  }
  return out;
}

}  // namespace StandardEffects::render
