#include "render/demo_pictures.hpp"

#include <algorithm>
#include <cstdint>

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// Integer helpers: positions are fractions of the picture's size in
// thousandths, so a shape keeps its place and proportions at any size.
struct Canvas {
  RgbaImage& image;
  int w, h;

  int x(int thousandths) const { return static_cast<int>(static_cast<std::int64_t>(w) * thousandths / 1000); }
  int y(int thousandths) const { return static_cast<int>(static_cast<std::int64_t>(h) * thousandths / 1000); }

  // Fills [x0, x1) x [y0, y1), clipped to the picture.
  void rect(int x0, int y0, int x1, int y1, Rgba8 c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) image.set(xx, yy, c);
  }
  // The same in thousandths of the size, at least one pixel each way.
  void rect_t(int tx0, int ty0, int tx1, int ty1, Rgba8 c) {
    const int x0 = x(tx0), y0 = y(ty0);
    rect(x0, y0, std::max(x(tx1), x0 + 1), std::max(y(ty1), y0 + 1), c);
  }
  // An axis-aligned ellipse with centre and radii in thousandths of width and height.
  void ellipse_t(int tcx, int tcy, int trx, int try_, Rgba8 c) {
    const std::int64_t cx2 = static_cast<std::int64_t>(w) * tcx * 2, cy2 = static_cast<std::int64_t>(h) * tcy * 2;
    const std::int64_t rx2 = std::max<std::int64_t>(static_cast<std::int64_t>(w) * trx * 2, 1000);
    const std::int64_t ry2 = std::max<std::int64_t>(static_cast<std::int64_t>(h) * try_ * 2, 1000);
    for (int yy = 0; yy < h; ++yy) {
      // Pixel centres, in units of 1/2000 pixel, relative to the centre.
      const std::int64_t dy = (static_cast<std::int64_t>(yy) * 2 + 1) * 1000 - cy2;
      for (int xx = 0; xx < w; ++xx) {
        const std::int64_t dx = (static_cast<std::int64_t>(xx) * 2 + 1) * 1000 - cx2;
        // (dx / rx)^2 + (dy / ry)^2 <= 1
        const double fx = static_cast<double>(dx) / static_cast<double>(rx2);
        const double fy = static_cast<double>(dy) / static_cast<double>(ry2);
        if (fx * fx + fy * fy <= 1.0) image.set(xx, yy, c);
      }
    }
  }
};

std::uint8_t mix(int a, int b, int num, int den) {
  return static_cast<std::uint8_t>(a + (b - a) * num / std::max(den, 1));
}

}  // namespace

RgbaImage demo_old_picture(int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {0, 0, 0, 255});
  Canvas c{image, width, height};

  // Vertical gradient, deep blue at the top to teal at the bottom.
  for (int yy = 0; yy < height; ++yy) {
    const Rgba8 colour{mix(18, 16, yy, height - 1), mix(36, 128, yy, height - 1), mix(110, 140, yy, height - 1), 255};
    c.rect(0, yy, width, yy + 1, colour);
  }
  // Grid: eight columns and six rows of thin pale-cyan lines.
  const int line = std::max(1, std::min(width, height) / 120);
  const Rgba8 grid{120, 200, 230, 255};
  for (int i = 1; i < 8; ++i) c.rect(c.x(i * 125), 0, c.x(i * 125) + line, height, grid);
  for (int i = 1; i < 6; ++i) c.rect(0, c.y(i * 1000 / 6), width, c.y(i * 1000 / 6) + line, grid);

  // Four quadrant blocks, each in its own cool colour with 1 to 4 white bars.
  struct Block {
    int tx, ty;  // top-left in thousandths
    Rgba8 colour;
    int bars;
  };
  const Block blocks[] = {
      {80, 90, {40, 90, 220, 255}, 1},    // top-left: blue
      {580, 90, {30, 170, 170, 255}, 2},  // top-right: teal
      {80, 590, {120, 70, 200, 255}, 3},  // bottom-left: violet
      {580, 590, {70, 110, 150, 255}, 4}, // bottom-right: slate
  };
  for (const Block& b : blocks) {
    c.rect_t(b.tx, b.ty, b.tx + 340, b.ty + 320, b.colour);
    // Bars stand upright from the block's left, like tally marks, so a
    // horizontal mirror moves them to the other side.
    for (int i = 0; i < b.bars; ++i) {
      const int bx = b.tx + 40 + i * 70;
      c.rect_t(bx, b.ty + 50, bx + 35, b.ty + 270, {245, 245, 255, 255});
    }
  }
  // Corner marker: a white right triangle in the top-left corner.
  const int size = std::max(2, std::min(width, height) / 6);
  for (int yy = 0; yy < std::min(size, height); ++yy)
    c.rect(0, yy, size - yy, yy + 1, {255, 255, 255, 255});
  return image;
}

RgbaImage demo_new_picture(int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {0, 0, 0, 255});
  Canvas c{image, width, height};

  // Diagonal stripes, orange and red, about a tenth of the width wide.
  const int period = std::max(2, width / 8);
  for (int yy = 0; yy < height; ++yy)
    for (int xx = 0; xx < width; ++xx) {
      const bool odd = ((xx + yy) / (period / 2 > 0 ? period / 2 : 1)) % 2 != 0;
      image.set(xx, yy, odd ? Rgba8{235, 140, 35, 255} : Rgba8{200, 45, 50, 255});
    }
  // A large yellow disc left of centre (round in thousandths of the smaller side).
  const int r = 300;
  c.ellipse_t(380, 560, r * std::min(width, height) / std::max(width, 1), r * std::min(width, height) / std::max(height, 1),
              {250, 215, 40, 255});
  // A wide magenta ellipse on the right.
  c.ellipse_t(760, 330, 190, 110, {220, 40, 170, 255});

  // A dark letter "F" near the top-left corner: stem plus two arms to the right.
  const Rgba8 ink{40, 20, 10, 255};
  c.rect_t(60, 60, 110, 420, ink);   // stem
  c.rect_t(60, 60, 300, 120, ink);   // top arm
  c.rect_t(60, 210, 230, 265, ink);  // middle arm

  // Corner marker: a green square with a white dot in the bottom-right corner.
  const int size = std::max(2, std::min(width, height) / 6);
  c.rect(width - size, height - size, width, height, {30, 160, 60, 255});
  const int dot = std::max(1, size / 3);
  c.rect(width - size / 2 - dot / 2, height - size / 2 - dot / 2, width - size / 2 - dot / 2 + dot,
         height - size / 2 - dot / 2 + dot, {255, 255, 255, 255});
  return image;
}

}  // namespace StandardEffects::render
