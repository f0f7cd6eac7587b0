/*
 * Scales, crops and composites 8-bit RGBA pictures to fill a player of a given size. fit_to_look
 * joins the steps: it lays the picture on a colour and fits it, or sends it to
 * fit_picture_on_blur, which mixes a fitted picture with blurred_cover's result. Scaling goes
 * through resample, except the blur's last enlargement, which a raster box paints. The row and
 * picture compositors share lay_pixel_on and run it just on pixels whose alpha is below 255.
 * Nothing is kept between calls.
 */
#include "render/fit.hpp"
#include "units/size.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "raster/raster_picture_box.hpp"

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

// Each output pixel gets a triangle of weights around its centre in the source. With 4 source
// pixels going to 2, scale and radius are 2 and output 0 is centred at 0.5: pixels 0, 1 and 2
// weigh 0.75, 0.75 and 0.25, which are then divided by their sum, 1.75. source_extent must be at
// least 1, or the clamps below have no valid range.
Taps make_taps(double start, double length, int source_extent, int out_extent) {
  Taps taps;
  const double scale = length / out_extent;    // source pixels per output pixel
  // When enlarging, scale is below 1; a radius of 1 still reaches the two neighbouring source
  // pixels, which gives linear interpolation.
  const double radius = std::max(1.0, scale);  // triangle filter half-width
  const int lo = std::clamp(static_cast<int>(std::floor(start)), 0, source_extent - 1);
  // The rectangle's end is exclusive, hence the - 1: start 1.5 and length 2 end at 3.5, so pixels
  // 1 to 3 are usable. Clamping from lo keeps at least one.
  const int hi = std::clamp(static_cast<int>(std::ceil(start + length)) - 1, lo, source_extent - 1);
  taps.first.resize(static_cast<std::size_t>(out_extent));
  taps.count.resize(static_cast<std::size_t>(out_extent));
  taps.offset.resize(static_cast<std::size_t>(out_extent));
  for (int o = 0; o < out_extent; ++o) {
    const double centre = start + (o + 0.5) * scale - 0.5;  // in source pixel-centre coordinates
    int a = static_cast<int>(std::ceil(centre - radius));
    int b = static_cast<int>(std::floor(centre + radius));
    // Pixels outside the rectangle get no weight, so a crop takes in nothing from beyond its edge.
    // The division by total makes up for the lost taps, so borders do not darken.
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
      // The zero weights just pushed are dropped, so that this output pixel still owns exactly b -
      // a + 1 entries from `at`, and the division below is not 0 / 0.
      taps.weights.resize(at);
      taps.weights.push_back(1.0f);
      a = nearest;
      b = nearest;
      total = 1;
    }
    for (std::size_t i = at; i < taps.weights.size(); ++i)
      taps.weights[i] = static_cast<float>(taps.weights[i] / total);
    taps.first[static_cast<std::size_t>(o)] = a;
    taps.count[static_cast<std::size_t>(o)] = b - a + 1;
    taps.offset[static_cast<std::size_t>(o)] = at;
  }
  return taps;
}

// The clamp comes before the cast because float sums can end slightly out of range, and 256 would
// wrap to 0.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Works in two passes, rows first and then columns, so the cost per pixel is the sum of the two
// tap counts and not their product. Both output sides must be at least 1, as the first entry of ty
// is read unconditionally.
RgbaImage resample(const RgbaImage& image, double x, double y, double w, double h, int width, int height) {
  // The copy goes row by row because the source's stride may be wider than its pixels.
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
  // Centres move forward with the output index, so the first entry already holds the lowest row;
  // the highest is searched for. Pass 1 then skips rows that a crop leaves out.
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
        // Colour is summed times alpha. An opaque red pixel and a transparent green one, at 0.5
        // each, give red 255 * 127.5, green 0 and alpha 127.5; pass 2 divides by alpha and gets
        // pure red at alpha 128.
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
        // `mid` starts at source row row0, so row0 is taken off the tap's source row.
        const float* p =
            mid.data() + (static_cast<std::size_t>(ty.first[oi] + t - row0) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(c)) *
                             4;
        for (int k = 0; k < 4; ++k) acc[k] += p[k] * wgt;
      }
      std::uint8_t* q = dst + static_cast<std::size_t>(c) * 4;
      // With no alpha there is no colour to recover, and the division would be 0 / 0.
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

RgbaImage fit_picture(RgbaImage&& image, units::Size size, Fit fit, Rgba8 background) {
  // The stride and the buffer's length are both checked, so a picture with padded rows takes the
  // copying path even when its sides match.
  const std::size_t packed = static_cast<std::size_t>(image.width) * 4;
  if (image.width == size.width && image.height == size.height && image.stride == packed &&
      image.pixels.size() == packed * static_cast<std::size_t>(image.height))
    return std::move(image);
  return fit_picture(static_cast<const RgbaImage&>(image), size, fit, background);
}

picture::PixelRect placement(units::Size picture, units::Size player, Fit fit) {
  const double w = picture.width, h = picture.height;
  switch (fit) {
    case Fit::Stretch: return {0, 0, player.width, player.height};
    case Fit::None: return {0, 0, picture.width, picture.height};
    case Fit::Contain:
    case Fit::Cover: {
      // A 400x200 picture on a 300x300 player has side ratios 0.75 and 1.5. Contain takes 0.75 and
      // gives (0, 75, 300, 225); cover takes 1.5 and gives (-150, 0, 450, 300), so cover's origin
      // can be negative.
      const double scale = fit == Fit::Contain ? std::min(player.width / w, player.height / h)
                                               : std::max(player.width / w, player.height / h);
      int rw = std::max(1, static_cast<int>(std::lround(w * scale)));
      int rh = std::max(1, static_cast<int>(std::lround(h * scale)));
      if (fit == Fit::Contain) {
        // Keeps a side from rounding past the player, so that contain's origin is never negative;
        // fit_picture uses it as an offset into the canvas.
        rw = std::min(rw, player.width);
        rh = std::min(rh, player.height);
      }
      const int x0 = (player.width - rw) / 2, y0 = (player.height - rh) / 2;
      return {x0, y0, x0 + rw, y0 + rh};
    }
  }
  return {0, 0, player.width, player.height};
}

RgbaImage fit_picture(const RgbaImage& image, units::Size size, Fit fit, Rgba8 background) {
  const double iw = image.width, ih = image.height;
  switch (fit) {
    case Fit::Stretch: return resample(image, 0, 0, iw, ih, size.width, size.height);
    case Fit::Cover: {
      // The crop is worked out in source pixels, so nothing outside it is scaled: for 400x200 onto
      // 300x300 the scale is 1.5 and the source rectangle is 200x200 from x = 100. The min calls
      // stop rounding from making it larger than the picture.
      const double scale = std::max(size.width / iw, size.height / ih);
      const double sw = std::min(iw, size.width / scale), sh = std::min(ih, size.height / scale);
      return resample(image, (iw - sw) / 2, (ih - sh) / 2, sw, sh, size.width, size.height);
    }
    case Fit::Contain:
    case Fit::None: {
      RgbaImage canvas = RgbaImage::filled(size.width, size.height, background);
      RgbaImage placed;
      int left = 0, top = 0;
      if (fit == Fit::Contain) {
        const picture::PixelRect r = placement({image.width, image.height}, size, fit);
        placed = resample(image, 0, 0, iw, ih, r.width(), r.height());
        left = r.x0;
        top = r.y0;
      }
      // For none the picture is read directly, with no intermediate copy.
      const RgbaImage& src = fit == Fit::Contain ? placed : image;
      const int w = std::min(src.width, size.width - left), h = std::min(src.height, size.height - top);
      // Rows replace the canvas and are not blended with it, so transparent pixels of the picture
      // stay transparent here. Callers that want the background behind them composite first, as
      // fit_to_look does.
      for (int row = 0; row < h; ++row)
        std::memcpy(canvas.row(top + row) + static_cast<std::size_t>(left) * 4, src.row(row),
                    static_cast<std::size_t>(w) * 4);
      return canvas;
    }
  }
  return image;
}

namespace {

// The first pixel from `x` on whose alpha is not 255 (`width` if none):
// eight pixels at a time, as a frame is mostly opaque.
int first_see_through(const std::uint8_t* row, int x, int width) {
  // The alpha bytes of two pixels, whatever the byte order.
  static constexpr std::uint8_t alpha_bytes[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  // Loading the mask through memcpy puts its 255s where the alpha bytes land in a word loaded the
  // same way.
  std::uint64_t alphas;
  std::memcpy(&alphas, alpha_bytes, sizeof alphas);
  for (; x + 8 <= width; x += 8) {
    std::uint64_t w[4];
    std::memcpy(w, row + static_cast<std::size_t>(x) * 4, sizeof w);
    // An alpha byte survives the ANDs as 255 only if it is 255 in all the words. On a miss x stays
    // at the start of the group, and the loop below finds the exact pixel; that loop also covers
    // the last pixels when fewer than eight remain.
    if ((w[0] & w[1] & w[2] & w[3] & alphas) != alphas) break;
  }
  for (; x < width; ++x)
    if (row[static_cast<std::size_t>(x) * 4 + 3] != 255) return x;
  return width;
}

// Whether every pixel of the row is opaque: all of it read, two pixels a
// word, with no branch for the compiler to keep the loop from vectors.
bool opaque_row(const std::uint8_t* row, int width) {
  static constexpr std::uint8_t alpha_bytes[8] = {0, 0, 0, 255, 0, 0, 0, 255};
  std::uint64_t alphas;
  std::memcpy(&alphas, alpha_bytes, sizeof alphas);
  // Starts with all bits set, so a row of width 0 or 1 passes the word test. An odd last pixel is
  // checked apart: for width 5 two words cover four pixels, and byte 19 is the fifth one's alpha.
  std::uint64_t all = ~std::uint64_t{0};
  const auto words = static_cast<std::size_t>(width / 2);
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t w;
    std::memcpy(&w, row + i * 8, sizeof w);
    all &= w;
  }
  return (all & alphas) == alphas && (width % 2 == 0 || row[static_cast<std::size_t>(width) * 4 - 1] == 255);
}

}  // namespace

namespace {

// Porter and Duff's "over" in straight alpha, rounded to nearest: the pixel
// `p` laid on `under`. Over an opaque `under` its own alpha is ignored.
void lay_pixel_on(std::uint8_t* p, Rgba8 under) {
  const unsigned a = p[3];
  if (under.a == 255) {
    // Adding 127 before dividing by 255 rounds to nearest: 200 at alpha 128 over white is (25600 +
    // 32385 + 127) / 255 = 227.
    const unsigned ia = 255 - a;
    p[0] = static_cast<std::uint8_t>((p[0] * a + under.r * ia + 127) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * a + under.g * ia + 127) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * a + under.b * ia + 127) / 255);
    p[3] = 255;
    return;
  }
  // With both alphas 128, share is 128 * 127 = 16256 and total is 32640 + 16256 = 48896, which
  // becomes an alpha of 192.
  const unsigned share = under.a * (255 - a);  // what shows of `under`, in 255ths squared
  const unsigned total = a * 255 + share;      // the result's alpha, in 255ths squared
  if (total == 0) return;                      // both transparent
  for (int c = 0; c < 3; ++c) {
    const unsigned b = c == 0 ? under.r : c == 1 ? under.g : under.b;
    // The sum stays within 255 * total, at most 255 cubed or about 16.6 million, so 32 bits are
    // enough.
    p[c] = static_cast<std::uint8_t>((p[c] * a * 255 + b * share + total / 2) / total);
  }
  p[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

}  // namespace

void composite_row_onto(std::uint8_t* row, int width, Rgba8 background) {
  // The whole-row test comes first because it is cheaper than the search when nothing has to be
  // laid.
  if (background.a == 0 || opaque_row(row, width)) return;
  for (int x = first_see_through(row, 0, width); x < width; x = first_see_through(row, x + 1, width))
    lay_pixel_on(row + static_cast<std::size_t>(x) * 4, background);
}

void lay_over(RgbaImage& image, const RgbaImage& under) {
  const int width = std::min(image.width, under.width), height = std::min(image.height, under.height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.row(y);
    // Tests just the shared width; pixels of `image` beyond it are neither read nor changed.
    if (opaque_row(row, width)) continue;
    const std::uint8_t* below = under.row(y);
    for (int x = first_see_through(row, 0, width); x < width; x = first_see_through(row, x + 1, width)) {
      const std::uint8_t* u = below + static_cast<std::size_t>(x) * 4;
      lay_pixel_on(row + static_cast<std::size_t>(x) * 4, Rgba8{u[0], u[1], u[2], u[3]});
    }
  }
}

// The two rows must not overlap, as memcpy requires.
void copy_row_onto(std::uint8_t* to, const std::uint8_t* from, int width, Rgba8 background) {
  // The source is checked as it is read, and the copy laid from the cache.
  const bool opaque = background.a == 0 || opaque_row(from, width);
  std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
  if (!opaque) composite_row_onto(to, width, background);
}

void flatten_onto(RgbaImage& image, Rgba8 background) {
  // Besides ignoring the caller's alpha, this keeps composite_row_onto from returning early at
  // alpha 0 and makes each pixel end opaque.
  background.a = 255;
  for (int y = 0; y < image.height; ++y) composite_row_onto(image.row(y), image.width, background);
}

void composite_onto(RgbaImage& image, Rgba8 background) {
  if (background.a == 0) return;
  for (int y = 0; y < image.height; ++y) composite_row_onto(image.row(y), image.width, background);
}

namespace {

// One box pass of radius `r` along rows (`along_rows`) or columns of an
// opaque picture, the edges extended.
void box_pass(RgbaImage& image, int r, bool along_rows) {
  const int length = along_rows ? image.width : image.height;
  const int lines = along_rows ? image.height : image.width;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(length) * 4);
  const auto at = [&](int line_index, int i) -> std::uint8_t* {
    return along_rows ? image.row(line_index) + static_cast<std::size_t>(i) * 4
                      : image.row(i) + static_cast<std::size_t>(line_index) * 4;
  };
  const int window = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    // The line is copied out because results overwrite the image while later sums still need the
    // old values.
    for (int i = 0; i < length; ++i) std::memcpy(line.data() + static_cast<std::size_t>(i) * 4, at(l, i), 4);
    const auto src = [&](int i, int c) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1)) * 4 + c]; };
    for (int c = 0; c < 3; ++c) {
      int sum = 0;
      for (int i = -r; i <= r; ++i) sum += src(i, c);
      for (int i = 0; i < length; ++i) {
        at(l, i)[c] = static_cast<std::uint8_t>((sum + window / 2) / window);
        sum += src(i + r + 1, c) - src(i - r, c);
      }
    }
  }
}

// A picture enlarged to `size` by the raster box's bilinear paint: what a
// blur needs, at a fraction of resample's cost (a clip's bars are enlarged
// every frame).
RgbaImage enlarge_linearly(RgbaImage image, units::Size size) {
  raster::RasterPictureBox small(std::move(image)), large(size.width, size.height, {0, 0, 0, 255});
  large.set_filter(raster::Filter::Bilinear);
  const SurfaceResult<PictureRef> picture = small.Image();
  // A failure to get the picture is passed on as the status, so the one check below covers both
  // steps.
  const SurfaceStatus painted =
      picture.ok()
          ? large.PaintPicture(picture.value, 0, 0,
                               {.Width1 = static_cast<float>(size.width), .Height1 = static_cast<float>(size.height)})
          : picture.status;
  if (!painted.ok()) throw std::runtime_error("cannot enlarge the blurred picture");
  return large.pixels();
}

}  // namespace

RgbaImage blurred_cover(const RgbaImage& image, units::Size size) {
  // Rounds up and stays at least 1: 1920x1080 is blurred at 240x135, with radius 240 / 40 = 6.
  const units::Size small{std::max(1, (size.width + 7) / 8), std::max(1, (size.height + 7) / 8)};
  RgbaImage blur = fit_picture(image, small, Fit::Cover, {0, 0, 0, 255});
  // box_pass averages colours without regard to alpha, so hidden colours of transparent pixels
  // would otherwise leak into the blur.
  flatten_onto(blur, {0, 0, 0, 255});
  const int radius = std::max(1, std::max(small.width, small.height) / 40);
  for (int pass = 0; pass < 3; ++pass) {
    box_pass(blur, radius, true);
    box_pass(blur, radius, false);
  }
  return enlarge_linearly(std::move(blur), size);
}

RgbaImage fit_picture_on_blur(const RgbaImage& image, units::Size size, Fit fit) {
  // These fits leave no bars, but the blur is still needed behind transparent pixels.
  if (fit == Fit::Stretch || fit == Fit::Cover) {
    RgbaImage fitted = fit_picture(image, size, fit, {0, 0, 0, 255});
    RgbaImage under = blurred_cover(image, size);
    // Where the picture is transparent, the blur shows.
    for (int y = 0; y < size.height; ++y) {
      std::uint8_t* p = fitted.row(y);
      const std::uint8_t* b = under.row(y);
      for (int x = 0; x < size.width; ++x, p += 4, b += 4) {
        const unsigned a = p[3], ia = 255 - a;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + b[c] * ia + 127) / 255);
        p[3] = 255;
      }
    }
    return fitted;
  }
  // The picture placed on a transparent canvas, then laid over the blur.
  RgbaImage placed = fit_picture(image, size, fit, {0, 0, 0, 0});
  RgbaImage canvas = blurred_cover(image, size);
  for (int y = 0; y < size.height; ++y) {
    std::uint8_t* p = canvas.row(y);
    const std::uint8_t* q = placed.row(y);
    for (int x = 0; x < size.width; ++x, p += 4, q += 4) {
      // Bars have alpha 0 here, so (p * 255 + 127) / 255 returns the blur's own value exactly.
      const unsigned a = q[3], ia = 255 - a;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((q[c] * a + p[c] * ia + 127) / 255);
      p[3] = 255;
    }
  }
  return canvas;
}

RgbaImage fit_to_look(RgbaImage image, units::Size size, const Look& look) {
  if (look.background.blur) {
    if (look.fit == Fit::None)
      throw std::invalid_argument("a blurred background fills the bars around a fitted picture; it needs a fit");
    return fit_picture_on_blur(image, size, look.fit);
  }
  // Must come before the fit, which copies contained and unscaled pictures over the canvas without
  // blending.
  composite_onto(image, look.background.colour);
  // The move selects the overload that can hand the same buffer back when the size already
  // matches.
  return fit_picture(std::move(image), size, look.fit, look.background.colour);
}

}  // namespace StandardEffects::render
