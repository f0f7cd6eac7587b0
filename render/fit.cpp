/*
 * Scales pictures with a triangle filter, brings them to a target size and blends transparency
 * away. Resampling builds one weight table per axis, runs a horizontal pass into a float buffer,
 * then a vertical pass from that buffer into bytes. Colours stay multiplied by alpha between the
 * passes and are divided by it only at the end. Fitting chooses the source rectangle or the
 * placement and leaves the scaling to the resampler. Flattening is a separate step, since fitting
 * keeps the alpha of the pixels it places.
 */
#include "render/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// The source pixels that contribute to each output pixel along one axis, and
// their normalised weights.
struct Taps {
  std::vector<int> first;  // first source index, per output index
  std::vector<int> count;  // number of taps, per output index
  std::vector<float> weights;
  std::vector<std::size_t> offset;  // into `weights`, per output index
};

// Enlarging 2 pixels to 4 gives scale 0.5 and radius 1; output 1 has its centre at 0.25, so pixels
// 0 and 1 weigh 0.75 and 0.25. Reducing 4 to 2 gives radius 2, so each output draws on more
// pixels.
Taps make_taps(double start, double length, int source_extent, int out_extent) {
  Taps taps;
  const double scale = length / out_extent;             // source pixels per output pixel
  const double radius = std::max(1.0, scale);           // triangle filter half-width
  // Taps are confined to pixels the rectangle touches, so a crop does not blend in what lies
  // beyond its edge: start 1.5 and length 2 allow pixels 1 to 3.
  const int lo = std::clamp(static_cast<int>(std::floor(start)), 0, source_extent - 1);
  const int hi = std::clamp(static_cast<int>(std::ceil(start + length)) - 1, lo, source_extent - 1);
  taps.first.resize(static_cast<std::size_t>(out_extent));
  taps.count.resize(static_cast<std::size_t>(out_extent));
  taps.offset.resize(static_cast<std::size_t>(out_extent));
  for (int o = 0; o < out_extent; ++o) {
    const double centre = start + (o + 0.5) * scale - 0.5;  // in source pixel-centre coordinates
    int a = static_cast<int>(std::ceil(centre - radius));
    int b = static_cast<int>(std::floor(centre + radius));
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, lo, hi);
    const std::size_t at = taps.weights.size();
    double total = 0;
    for (int s = a; s <= b; ++s) {
      const double wgt = std::max(0.0, 1.0 - std::abs(s - centre) / radius);
      taps.weights.push_back(static_cast<float>(wgt));
      total += wgt;
    }
    if (total <= 0) {  // the centre lies outside the usable pixels: take the nearest one
      const int nearest = std::clamp(static_cast<int>(std::lround(centre)), lo, hi);
      taps.weights.resize(at);
      taps.weights.push_back(1.0f);
      a = nearest;
      b = nearest;
      total = 1;
    }
    // Dividing by the sum keeps brightness even at the borders, where clamping has cut off part of
    // the triangle.
    for (std::size_t i = at; i < taps.weights.size(); ++i)
      taps.weights[i] = static_cast<float>(taps.weights[i] / total);
    taps.first[static_cast<std::size_t>(o)] = a;
    taps.count[static_cast<std::size_t>(o)] = b - a + 1;
    taps.offset[static_cast<std::size_t>(o)] = at;
  }
  return taps;
}

// The long bounds match the type lround returns, as std::clamp needs one type for all three
// arguments.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

RgbaImage resample(const RgbaImage& image, double x, double y, double w, double h, int width, int height) {
  // Beyond saving time, this keeps the colours of fully transparent pixels, which the second pass
  // would turn to zero. Copying by row allows for a source whose stride is wider than its pixels.
  if (x == 0 && y == 0 && w == image.width && h == image.height && width == image.width && height == image.height) {
    RgbaImage copy = RgbaImage::filled(width, height, {});
    for (int row = 0; row < height; ++row)
      std::memcpy(copy.row(row), image.row(row), static_cast<std::size_t>(width) * 4);
    return copy;
  }
  const Taps tx = make_taps(x, w, image.width, width);
  const Taps ty = make_taps(y, h, image.height, height);

  // Only the source rows some output row uses take part in the first pass.
  const int row0 = ty.first.front();
  // First indices never decrease, so the front one is the lowest row; this needs a height of at
  // least 1.
  int row1 = row0;
  for (std::size_t o = 0; o < ty.first.size(); ++o) row1 = std::max(row1, ty.first[o] + ty.count[o] - 1);
  const int rows = row1 - row0 + 1;

  // Pass 1: horizontally, premultiplied, into floats.
  std::vector<float> mid(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) * 4);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* src = image.row(row0 + r);
    float* out = mid.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) * 4;
    for (int o = 0; o < width; ++o) {
      const auto oi = static_cast<std::size_t>(o);
      float acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < tx.count[oi]; ++t) {
        const float wgt = tx.weights[tx.offset[oi] + static_cast<std::size_t>(t)];
        const std::uint8_t* p = src + static_cast<std::size_t>(tx.first[oi] + t) * 4;
        // Red 200 at alpha 255 beside a transparent pixel, each weighing 0.5, sums to 25500 with
        // alpha 127.5; the final division restores 200.
        const float a = p[3] * wgt;
        acc[0] += p[0] * a;
        acc[1] += p[1] * a;
        acc[2] += p[2] * a;
        acc[3] += a;
      }
      std::copy(acc, acc + 4, out + oi * 4);
    }
  }

  // Pass 2: vertically, then back to straight alpha.
  RgbaImage result = RgbaImage::filled(width, height, {});
  for (int o = 0; o < height; ++o) {
    const auto oi = static_cast<std::size_t>(o);
    std::uint8_t* dst = result.row(o);
    for (int c = 0; c < width; ++c) {
      float acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < ty.count[oi]; ++t) {
        const float wgt = ty.weights[ty.offset[oi] + static_cast<std::size_t>(t)];
        // The buffer begins at source row row0, hence the subtraction.
        const float* p = mid.data() +
                         (static_cast<std::size_t>(ty.first[oi] + t - row0) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(c)) * 4;
        for (int k = 0; k < 4; ++k) acc[k] += p[k] * wgt;
      }
      std::uint8_t* q = dst + static_cast<std::size_t>(c) * 4;
      // With no alpha there is no colour to recover, and dividing would be by zero.
      if (acc[3] <= 0.0f) {
        q[0] = q[1] = q[2] = q[3] = 0;
      } else {
        for (int k = 0; k < 3; ++k) q[k] = to_byte(acc[k] / acc[3]);
        q[3] = to_byte(acc[3]);
      }
    }
  }
  return result;
}

RgbaImage fit_picture(RgbaImage&& image, Size size, Fit fit, Rgba8 background) {
  const std::size_t packed = static_cast<std::size_t>(image.width) * 4;
  // Packed means no padding within rows and no extra bytes after them; any other layout goes
  // through the copying overload.
  if (image.width == size.width && image.height == size.height && image.stride == packed &&
      image.pixels.size() == packed * static_cast<std::size_t>(image.height))
    return std::move(image);
  return fit_picture(static_cast<const RgbaImage&>(image), size, fit, background);
}

RgbaImage fit_picture(const RgbaImage& image, Size size, Fit fit, Rgba8 background) {
  const double iw = image.width, ih = image.height;
  switch (fit) {
    case Fit::stretch:
      return resample(image, 0, 0, iw, ih, size.width, size.height);
    case Fit::cover: {
      // The larger ratio leaves no gap: 400 x 300 into 200 x 200 scales by 2/3 and reads the
      // middle 300 x 300, from x = 50. The minimum below stops rounding from reaching past the
      // picture.
      const double scale = std::max(size.width / iw, size.height / ih);
      const double sw = std::min(iw, size.width / scale), sh = std::min(ih, size.height / scale);
      return resample(image, (iw - sw) / 2, (ih - sh) / 2, sw, sh, size.width, size.height);
    }
    case Fit::contain:
    case Fit::none: {
      RgbaImage canvas = RgbaImage::filled(size.width, size.height, background);
      RgbaImage placed;
      int left = 0, top = 0;
      if (fit == Fit::contain) {
        const double scale = std::min(size.width / iw, size.height / ih);
        // At least one pixel survives on each side: 1000 x 1 into 100 x 100 would otherwise round
        // to height 0.
        const int w = std::clamp(static_cast<int>(std::lround(iw * scale)), 1, size.width);
        const int h = std::clamp(static_cast<int>(std::lround(ih * scale)), 1, size.height);
        placed = resample(image, 0, 0, iw, ih, w, h);
        left = (size.width - w) / 2;
        top = (size.height - h) / 2;
      }
      const RgbaImage& src = fit == Fit::contain ? placed : image;
      const int w = std::min(src.width, size.width - left), h = std::min(src.height, size.height - top);
      // Rows replace the canvas rather than blend with it, so transparent source pixels stay
      // transparent and the background shows only around the picture.
      for (int row = 0; row < h; ++row)
        std::memcpy(canvas.row(top + row) + static_cast<std::size_t>(left) * 4, src.row(row),
                    static_cast<std::size_t>(w) * 4);
      return canvas;
    }
  }
  // Reached only for a value outside the enumeration; the picture then keeps its own size.
  return image;
}

void flatten_onto(RgbaImage& image, Rgba8 background) {
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      const unsigned ia = 255 - a;
      // Adding 127 rounds to nearest: 200 at alpha 128 over 100 gives 38427 / 255, that is 150.
      p[0] = static_cast<std::uint8_t>((p[0] * a + background.r * ia + 127) / 255);
      p[1] = static_cast<std::uint8_t>((p[1] * a + background.g * ia + 127) / 255);
      p[2] = static_cast<std::uint8_t>((p[2] * a + background.b * ia + 127) / 255);
      p[3] = 255;
    }
  }
}

}  // namespace StandardEffects::render
