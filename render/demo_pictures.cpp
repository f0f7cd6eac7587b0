#include "render/demo_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

struct Colour {
  double r, g, b;
};

Colour lerp(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgba8 to_pixel(Colour c) {
  const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return {channel(c.r), channel(c.g), channel(c.b), 255};
}

// A picture drawn by a function of the pixel centre's place as fractions of
// the width and height (u, v from 0 to 1); `round` is the scale that makes a
// circle round: fractions of the smaller side per fraction of the width and
// of the height.
struct Place {
  double u, v;
  double round_u, round_v;  // width / smaller side, height / smaller side

  // Distance to (cu, cv) in fractions of the smaller side.
  double distance(double cu, double cv) const { return std::hypot((u - cu) * round_u, (v - cv) * round_v); }
};

template <class Paint>
RgbaImage draw(int width, int height, Paint paint) {
  RgbaImage image = RgbaImage::filled(width, height, {0, 0, 0, 255});
  const double smaller = std::max(1, std::min(width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Place p{(x + 0.5) / width, (y + 0.5) / height, width / smaller, height / smaller};
      image.set(x, y, to_pixel(paint(p)));
    }
  return image;
}

// A fixed pseudo-random number in [0, 1) for a pair of whole numbers.
double hash(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return (h & 0xffffffu) / 16777216.0;
}

// --- The old picture: a landscape -------------------------------------------

Colour landscape(const Place& p) {
  const double u = p.u, v = p.v;
  // Sky: deep blue overhead to a warm haze at the horizon.
  const Colour sky = lerp({38, 84, 170}, {250, 200, 150}, v / 0.6);
  // Far mountains, highest right of centre, with snow on the tallest peaks.
  const double far = 0.47 - 0.17 * (1 - std::abs(std::sin(u * 3.3 + 0.2 + 0.5))) - 0.03 * std::sin(u * 17.0 + 1.1);
  // Near hills rising to the left, where a few trees stand.
  const double near = 0.60 + 0.12 * u - 0.035 * std::sin(u * 8.0 + 2.0);

  Colour c = sky;
  // The sun, left of centre, with a soft glow.
  const double sun = p.distance(0.28, 0.22);
  if (sun < 0.085)
    c = {255, 244, 200};
  else if (sun < 0.16)
    c = lerp({255, 232, 170}, sky, (sun - 0.085) / 0.075);
  if (v > far) {
    const double depth = (v - far) / 0.25;
    c = lerp({118, 116, 168}, {78, 84, 128}, depth);
    if (v < far + 0.5 * (0.35 - far)) c = {236, 238, 246};  // snow
  }
  if (v > near) c = lerp({92, 160, 70}, {34, 86, 40}, (v - near) / (1 - near));
  // Trees: dark green triangles standing on the hills.
  for (const double tu : {0.07, 0.13, 0.21, 0.33}) {
    const double base = 0.60 + 0.12 * tu - 0.035 * std::sin(tu * 8.0 + 2.0) + 0.02;
    const double tall = 0.17 - 0.25 * (tu - 0.07);
    const double top = base - tall;
    if (v > top && v < base) {
      const double half = 0.035 * (v - top) / tall;
      if (std::abs(u - tu) < half) c = {22, 66, 34};
    }
    if (v >= base && v < base + 0.025 && std::abs(u - tu) < 0.006) c = {70, 46, 30};  // trunk
  }
  // A lake at the bottom right that mirrors the sky.
  const double lu = (u - 0.74) / 0.30, lv = (v - 0.87) / 0.085;
  if (lu * lu + lv * lv < 1.0) {
    c = lerp({150, 170, 200}, {60, 110, 170}, (v - 0.785) / 0.17);
    if (std::fmod(v * 60.0, 1.0) < 0.18 &&
        hash(static_cast<std::uint32_t>(u * 12), static_cast<std::uint32_t>(v * 60)) < 0.5)
      c = lerp(c, {255, 255, 255}, 0.35);  // glints
  }
  return c;
}

// --- The new picture: a city at dusk ----------------------------------------

struct Building {
  double left, right, top;
  Colour wall;
};

// The skyline, tallest on the left, stepping down to the right.
constexpr Building front[] = {
    {0.00, 0.13, 0.34, {58, 62, 86}}, {0.15, 0.27, 0.14, {70, 74, 102}}, {0.29, 0.41, 0.42, {52, 56, 80}},
    {0.43, 0.54, 0.33, {76, 68, 92}}, {0.56, 0.69, 0.52, {60, 66, 92}},  {0.71, 0.84, 0.46, {68, 60, 84}},
    {0.86, 1.00, 0.60, {56, 60, 84}},
};
constexpr double street = 0.87;

Colour city(const Place& p) {
  const double u = p.u, v = p.v;
  // Dusk: night blue overhead to rose at the horizon.
  Colour c = lerp({16, 20, 58}, {214, 96, 112}, v / 0.75);
  // Stars in the upper sky, one in some cells of a coarse grid, so that even
  // a tenfold zoom into a corner shows a few.
  if (v < 0.5) {
    const auto i = static_cast<std::uint32_t>(u * 24), j = static_cast<std::uint32_t>(v * 16);
    const double h = hash(i, j + 100);
    if (h < 0.45) {
      const double su = (i + 0.2 + 0.6 * hash(i, j + 200)) / 24, sv = (j + 0.2 + 0.6 * hash(i, j + 300)) / 16;
      if (p.distance(su, sv) < 0.004 + 0.006 * h) c = lerp(c, {255, 250, 230}, 1.2 - v * 1.5);
    }
  }
  // A crescent moon at the top right.
  if (p.distance(0.83, 0.17) < 0.07 && p.distance(0.86, 0.15) >= 0.06) c = {246, 240, 214};
  // Buildings far behind: a low band of flat, hazy blocks.
  {
    const int i = static_cast<int>(u * 23);
    const double top = 0.40 + 0.2 * hash(static_cast<std::uint32_t>(i), 7);
    if (v > top) c = lerp({96, 62, 104}, {70, 48, 86}, (v - top) / 0.4);
  }
  // The tower's mast and its red light.
  const Building& tower = front[1];
  const double mast = (tower.left + tower.right) / 2;
  if (std::abs(u - mast) < 0.004 && v > 0.04 && v < tower.top) c = {150, 150, 160};
  if (p.distance(mast, 0.04) < 0.012) c = {255, 60, 50};
  for (int b = 0; b < static_cast<int>(std::size(front)); ++b) {
    const Building& f = front[b];
    if (u < f.left || u >= f.right || v < f.top) continue;
    c = f.wall;
    // Windows: four columns, rows every 0.045 of the height, most lit.
    const double wu = (u - f.left) / (f.right - f.left) * 4.0;
    const double wv = (v - f.top - 0.02) / 0.045;
    const double fu = wu - std::floor(wu), fv = wv - std::floor(wv);
    if (wv >= 0 && fu > 0.22 && fu < 0.78 && fv > 0.25 && fv < 0.8) {
      const bool lit =
          hash(static_cast<std::uint32_t>(b * 16 + static_cast<int>(wu)), static_cast<std::uint32_t>(wv)) < 0.62;
      c = lit ? Colour{255, 212, 110} : Colour{34, 38, 60};
    }
  }
  // The street, with a dashed line.
  if (v > street) {
    c = lerp({46, 44, 52}, {28, 28, 34}, (v - street) / (1 - street));
    if (v > 0.925 && v < 0.945 && std::fmod(u * 10.0 + 0.25, 1.0) < 0.45) c = {236, 196, 70};
  }
  return c;
}

}  // namespace

RgbaImage demo_old_picture(int width, int height) { return draw(width, height, landscape); }

RgbaImage demo_new_picture(int width, int height) { return draw(width, height, city); }

}  // namespace StandardEffects::render
