// The fast paths against the generic path: seeded random paints, compared
// pixel for pixel. A failure names its seed; RASTER_SEED=n runs that seed
// alone (both tests), to replay it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "raster/paint_plan.hpp"
#include "raster/row_loops.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

using testing::Args;
using testing::same_pixels;

struct Paint {
  float x1 = 0, y1 = 0;
  PaintArgs args;
};

struct RandomCase {
  RgbaImage picture;
  RgbaImage box_start;
  float scale_width = 0, scale_height = 0;  // 0: the pixel size
  Filter filter = Filter::Nearest;
  std::vector<Paint> paints;
};

std::string describe_arg(const OptionalArg& a) {
  std::ostringstream s;
  s.precision(17);
  std::visit(Overloaded{[&](std::monostate) { s << "_"; }, [&](double d) { s << d; }, [&](float f) { s << f << "f"; },
                        [&](std::int16_t i) { s << i << "i"; }},
             a);
  return s.str();
}

std::string describe(std::uint32_t seed, const RandomCase& c) {
  std::ostringstream s;
  s.precision(9);
  s << "seed " << seed << ": picture " << c.picture.width << " x " << c.picture.height << ", box " << c.box_start.width
    << " x " << c.box_start.height << ", scale " << c.scale_width << " x " << c.scale_height << ", filter "
    << (c.filter == Filter::Nearest ? "nearest" : "bilinear");
  for (const Paint& p : c.paints) {
    s << "\n  paint X1 " << describe_arg(p.x1) << " Y1 " << describe_arg(p.y1);
    const std::pair<const char*, const OptionalArg*> args[] = {
        {"Width1", &p.args.Width1}, {"Height1", &p.args.Height1}, {"X2", &p.args.X2},
        {"Y2", &p.args.Y2},         {"Width2", &p.args.Width2},   {"Height2", &p.args.Height2}};
    for (const auto& [name, value] : args) s << " " << name << " " << describe_arg(*value);
  }
  return s.str();
}

// Portable draws from mt19937 (the standard distributions differ between libraries).
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : rng_(seed) {}
  int between(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<std::uint32_t>(hi - lo + 1)); }
  double unit() { return rng_() / 4294967296.0; }
  bool chance(int percent) { return between(1, 100) <= percent; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(rng_() >> 24); }

 private:
  std::mt19937 rng_;
};

RgbaImage random_image(Draw& d, int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  const int alpha_mode = d.between(0, 2);  // opaque, any, or transparent / opaque / any
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t a = 255;
      if (alpha_mode == 1) a = d.byte();
      if (alpha_mode == 2) a = d.chance(40) ? 0 : d.chance(60) ? 255 : d.byte();
      image.set(x, y, {d.byte(), d.byte(), d.byte(), a});
    }
  }
  return image;
}

// A value in pixels, as a position (within `range` either side of 0) or a size.
double pixel_position(Draw& d, int range) {
  switch (d.between(0, 3)) {
    case 0: return d.between(-range, range);
    case 1: return d.between(-range, range) + 0.5;
    case 2: return (d.unit() * 2 - 1) * range;
    default: return d.between(-2, 2);
  }
}

double pixel_size(Draw& d, int natural) {
  double v;
  switch (d.between(0, 3)) {
    case 0: v = d.between(1, 2 * natural); break;
    case 1: v = natural * d.between(2, 10); break;  // zoom
    case 2: v = d.unit() * 2 * natural + 0.01; break;
    default: v = d.chance(50) ? natural : d.unit() * 0.9 + 0.05; break;  // natural, or under a pixel
  }
  return d.chance(20) ? -v : v;
}

// The value in units, as a double, a single or (when whole) a 16-bit integer.
OptionalArg as_arg(Draw& d, double pixels, double units_per_pixel) {
  const double units = pixels * units_per_pixel;
  const int kind = d.between(0, 9);
  if (kind >= 8 && units == std::floor(units) && std::abs(units) < 32768) return static_cast<std::int16_t>(units);
  if (kind >= 6) return static_cast<float>(units);
  return units;
}

// A picture of a random size. The height is drawn before the width, each in
// a statement of its own: a call's arguments have no set order, and the cases
// of a seed must be the same whichever compiler built the test.
RgbaImage random_image(Draw& d, int min_width, int max_width, int min_height, int max_height) {
  const int height = d.between(min_height, max_height);
  const int width = d.between(min_width, max_width);
  return random_image(d, width, height);
}

// Pictures and boxes of min_width .. max_width x 1 .. max_height pixels.
RandomCase sized_case(std::uint32_t seed, int min_width, int max_width, int max_height) {
  Draw d(seed);
  RandomCase c;
  c.picture = random_image(d, min_width, max_width, 1, max_height);
  c.box_start = random_image(d, min_width, max_width, 1, max_height);
  const int bw = c.box_start.width, bh = c.box_start.height;
  const int pw = c.picture.width, ph = c.picture.height;
  if (d.chance(50)) {
    const double factors[] = {1, 0.5, 2, 10, 0.3 + d.unit() * 3};
    c.scale_width = static_cast<float>(bw * factors[d.between(0, 4)]);
    c.scale_height = static_cast<float>(bh * factors[d.between(0, 4)]);
  }
  const double upp_x = c.scale_width > 0 ? c.scale_width / bw : 1.0;
  const double upp_y = c.scale_height > 0 ? c.scale_height / bh : 1.0;
  c.filter = d.chance(35) ? Filter::Bilinear : Filter::Nearest;
  const int paints = d.between(1, 3);
  for (int k = 0; k < paints; ++k) {
    Paint p;
    p.x1 = static_cast<float>(pixel_position(d, bw + bw / 2) * upp_x);
    p.y1 = static_cast<float>(pixel_position(d, bh + bh / 2) * upp_y);
    if (d.chance(60)) p.args.Width1 = as_arg(d, pixel_size(d, bw), upp_x);
    if (d.chance(60)) p.args.Height1 = as_arg(d, pixel_size(d, bh), upp_y);
    if (d.chance(50)) p.args.X2 = as_arg(d, pixel_position(d, pw + pw / 2), upp_x);
    if (d.chance(50)) p.args.Y2 = as_arg(d, pixel_position(d, ph + ph / 2), upp_y);
    if (d.chance(40)) p.args.Width2 = as_arg(d, pixel_size(d, pw), upp_x);
    if (d.chance(40)) p.args.Height2 = as_arg(d, pixel_size(d, ph), upp_y);
    c.paints.push_back(p);
  }
  return c;
}

RandomCase ordinary_case(std::uint32_t seed) { return sized_case(seed, 1, 48, 8); }

// Rows of 2 to 4.4 KB: long enough for every block of the row loops, and for
// row copies beyond 2 KiB.
RandomCase wide_case(std::uint32_t seed) { return sized_case(seed, 500, 1100, 6); }

// Arguments from the ends of the number line, mixed with ordinary ones.
RandomCase extreme_case(std::uint32_t seed) {
  Draw d(seed);
  RandomCase c;
  c.picture = random_image(d, 1, 12, 1, 6);
  c.box_start = random_image(d, 1, 12, 1, 6);
  const float scales[] = {1e-45f, 1e-30f, 0.25f, 7.5f, 1e30f, FLT_MAX};
  if (d.chance(30)) {
    c.scale_width = scales[d.between(0, 5)];
    c.scale_height = scales[d.between(0, 5)];
  }
  c.filter = d.chance(50) ? Filter::Bilinear : Filter::Nearest;
  const double values[] = {0,
                           0.5,
                           1,
                           3,
                           7.25,
                           1e-310,
                           std::numeric_limits<double>::denorm_min(),
                           1e-30,
                           1e-16,
                           1e30,
                           1e39,
                           FLT_MAX,
                           1e300,
                           DBL_MAX,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  const int n = static_cast<int>(std::size(values));
  auto value = [&] {
    const double sign = d.chance(50) ? -1 : 1;
    return sign * values[d.between(0, n - 1)];
  };
  auto arg = [&]() -> OptionalArg {
    if (d.chance(35)) return omitted;
    const double v = value();
    if (d.chance(30)) return static_cast<float>(v);
    return v;
  };
  const int paints = d.between(1, 2);
  for (int k = 0; k < paints; ++k) {
    Paint p;
    p.x1 = static_cast<float>(value());
    p.y1 = static_cast<float>(d.chance(50) ? value() : d.between(-3, 3));
    p.args = {arg(), arg(), arg(), arg(), arg(), arg(), omitted};
    c.paints.push_back(p);
  }
  return c;
}

struct Outcome {
  RgbaImage pixels;
  std::vector<std::int32_t> codes;
  PaintCounts counts;
};

Outcome run(const RandomCase& c, PaintPath path) {
  RasterPictureBox holder(c.picture);
  RasterPictureBox box(c.box_start);
  if (c.scale_width > 0) box.set_scale_size(c.scale_width, c.scale_height);
  box.set_filter(c.filter);
  box.set_paint_path(path);
  Outcome out;
  for (const Paint& p : c.paints)
    out.codes.push_back(box.PaintPicture(holder.Image().value, p.x1, p.y1, p.args).code());
  out.pixels = box.pixels();
  out.counts = box.paint_counts();
  return out;
}

std::vector<std::uint32_t> seeds(std::uint32_t count) {
  if (const char* replay = std::getenv("RASTER_SEED"))
    return {static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10))};
  std::vector<std::uint32_t> all;
  for (std::uint32_t s = 1; s <= count; ++s) all.push_back(s);
  return all;
}

// Runs every seed on the three paths; returns the fastest path's counts and
// the gather path's, summed.
std::pair<PaintCounts, PaintCounts> compare_paths(RandomCase (*make)(std::uint32_t), std::uint32_t count,
                                                  bool failures_allowed) {
  PaintCounts fastest_total, gather_total;
  int failures = 0;
  for (std::uint32_t seed : seeds(count)) {
    const RandomCase c = make(seed);
    const Outcome generic = run(c, PaintPath::GenericOnly);
    const Outcome gather = run(c, PaintPath::GatherOnly);
    const Outcome fastest = run(c, PaintPath::Fastest);
    fastest_total += fastest.counts;
    gather_total += gather.counts;
    for (std::int32_t code : generic.codes) {
      if (code != 0 && !(failures_allowed && code == failure_code(RasterFailure::InvalidArgument))) {
        ADD_FAILURE() << "unexpected failure code " << code << "\n" << describe(seed, c);
      }
    }
    const bool same = gather.codes == generic.codes && fastest.codes == generic.codes &&
                      same_pixels(gather.pixels, generic.pixels) && same_pixels(fastest.pixels, generic.pixels);
    if (!same) {
      ADD_FAILURE() << "the paths disagree (gather "
                    << (same_pixels(gather.pixels, generic.pixels) ? "agrees" : "differs") << ", fastest "
                    << (same_pixels(fastest.pixels, generic.pixels) ? "agrees" : "differs") << ")\n"
                    << describe(seed, c);
      if (++failures >= 5) break;
    }
  }
  return {fastest_total, gather_total};
}

TEST(PaintPaths, FastPathsMatchTheGenericPathOnRandomPaints) {
  const auto [fastest, gather] = compare_paths(ordinary_case, 10000, false);
  if (std::getenv("RASTER_SEED")) return;
  // Every fast path was taken many times, and the gather-only box took none of them.
  EXPECT_GT(fastest.copied_rows, 500u);
  EXPECT_GT(fastest.repeated_rows, 500u);
  EXPECT_GT(fastest.gathered_rows, 500u);
  EXPECT_GT(fastest.filtered_rows, 500u);
  EXPECT_GT(fastest.zoomed_rows, 500u);
  EXPECT_EQ(fastest.generic_rows, 0u);
  EXPECT_EQ(gather.copied_rows + gather.repeated_rows + gather.zoomed_rows + gather.generic_rows, 0u);
}

TEST(PaintPaths, ExtremeArgumentsAgreeOnEveryPath) { compare_paths(extreme_case, 4000, true); }

TEST(PaintPaths, WideRowsAgreeOnEveryPath) {
  const auto [fastest, gather] = compare_paths(wide_case, 800, false);
  if (std::getenv("RASTER_SEED")) return;
  EXPECT_GT(fastest.copied_rows, 20u);
  EXPECT_GT(fastest.repeated_rows, 20u);
  EXPECT_GT(fastest.gathered_rows, 20u);
  EXPECT_GT(fastest.filtered_rows, 20u);
  EXPECT_GT(fastest.zoomed_rows, 20u);
}

// Bilinear shapes on pictures that are opaque, partly translucent (in tiles)
// and translucent throughout: zoomed down, across, both, mirrored, shrunk.
TEST(PaintPaths, BilinearShapesAgreeOnEveryPathAndAlpha) {
  struct Shape {
    const char* name;
    float x1, y1;
    PaintArgs args;
  };
  const Shape shapes[] = {
      {"zoom both", -90, -18, Args().Width1(400.0).Height1(80.0)},
      {"zoom across", -90, 0, Args().Width1(400.0)},
      {"zoom down", 0, -18, Args().Height1(80.0)},
      {"mirrored zoom", 130, 50, Args().Width1(-170.0).Height1(-60.0)},
      {"shrink", 1, 1, Args().Width1(21.0).Height1(5.0)},
      {"slight scale", -2, -1, Args().Width1(44.0).Height1(17.5)},
  };
  for (int alpha_mode = 0; alpha_mode < 3; ++alpha_mode) {
    RgbaImage picture = RgbaImage::filled(40, 16, {});
    Draw d(static_cast<std::uint32_t>(100 + alpha_mode));
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        std::uint8_t a = 255;
        if (alpha_mode == 1 && (x / 8 + y / 4) % 3 == 0) a = d.chance(30) ? 0 : d.byte();
        if (alpha_mode == 2) a = d.byte();
        picture.set(x, y, {d.byte(), d.byte(), d.byte(), a});
      }
    }
    RasterPictureBox holder(picture);
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + ", alpha mode " + std::to_string(alpha_mode));
      std::vector<RasterPictureBox> boxes;
      for (PaintPath path : {PaintPath::GenericOnly, PaintPath::GatherOnly, PaintPath::Fastest}) {
        boxes.emplace_back(64, 24, testing::kFill);
        boxes.back().set_filter(Filter::Bilinear);
        boxes.back().set_paint_path(path);
        ASSERT_TRUE(boxes.back().PaintPicture(holder.Image().value, shape.x1, shape.y1, shape.args).ok());
      }
      EXPECT_TRUE(same_pixels(boxes[1].pixels(), boxes[0].pixels())) << "gather";
      EXPECT_TRUE(same_pixels(boxes[2].pixels(), boxes[0].pixels())) << "fastest";
      EXPECT_GT(boxes[2].paint_counts().filtered_rows + boxes[2].paint_counts().zoomed_rows, 0u);
    }
  }
}

// The bytes from a row copy's source to its destination, modulo 4 KiB.
std::size_t copy_distance(const std::uint8_t* destination, const std::uint8_t* source) {
  return (reinterpret_cast<std::uintptr_t>(destination) - reinterpret_cast<std::uintptr_t>(source)) % 4096;
}

// Row copies of more than 2 KiB whose destination lies 4 to 60 bytes past
// their source, modulo 4 KiB, take a copy loop of their own: a picture of
// 1030 x 3 pixels shifted right 0 .. 1023 pixels meets every distance, its
// last 0 .. 31 columns left out to vary the length.
TEST(PaintPaths, RowCopiesAtEveryDistanceMatchTheGenericPath) {
  Draw d(7);
  RasterPictureBox holder(random_image(d, 1030, 3));
  const RgbaImage box_start = random_image(d, 2060, 3);
  for (Filter filter : {Filter::Nearest, Filter::Bilinear}) {
    SCOPED_TRACE(filter == Filter::Nearest ? "nearest" : "bilinear");
    RasterPictureBox fastest(box_start), generic(box_start);
    fastest.set_filter(filter);
    generic.set_filter(filter);
    generic.set_paint_path(PaintPath::GenericOnly);
    int short_distances = 0;
    for (int x1 = 0; x1 < 1024; ++x1) {
      const PictureRef picture = holder.Image().value;
      const PaintArgs args = Args().Width2(static_cast<double>(1030 - x1 % 32));
      ASSERT_TRUE(fastest.PaintPicture(picture, static_cast<float>(x1), 0, args).ok());
      ASSERT_TRUE(generic.PaintPicture(picture, static_cast<float>(x1), 0, args).ok());
      const std::size_t distance =
          copy_distance(fastest.pixels().row(0) + static_cast<std::size_t>(x1) * 4, holder.pixels().row(0));
      short_distances += distance >= 4 && distance <= 60;
      ASSERT_TRUE(same_pixels(fastest.pixels(), generic.pixels())) << "X1 " << x1 << ", distance " << distance;
    }
    EXPECT_EQ(fastest.paint_counts().copied_rows, 3u * 1024);
    EXPECT_GE(short_distances, 15);  // 4, 8 .. 60
  }
}

// A box 1028 pixels wide has rows 4112 bytes apart, 16 past a multiple of
// 4 KiB: each repeated row is copied 16 bytes past its source.
TEST(PaintPaths, RepeatedRowsAtAShortDistanceMatchTheGenericPath) {
  Draw d(11);
  RasterPictureBox holder(random_image(d, 1028, 2));
  const RgbaImage box_start = random_image(d, 1028, 8);
  struct Stretch {
    Filter filter;
    float y1;
    double height1;  // 8 box rows from 2 picture rows; bilinear: so tall that neighbours share their weight
  };
  for (const Stretch& s : {Stretch{Filter::Nearest, 0, 8.0}, Stretch{Filter::Bilinear, -4000, 8000.0}}) {
    // Width2 scales the columns, so that rows are repeated rather than copied from the picture.
    const PaintArgs args = Args().Height1(s.height1).Width2(1000.0).Width1(1028.0);
    SCOPED_TRACE(s.filter == Filter::Nearest ? "nearest" : "bilinear");
    RasterPictureBox fastest(box_start), generic(box_start);
    fastest.set_filter(s.filter);
    generic.set_filter(s.filter);
    generic.set_paint_path(PaintPath::GenericOnly);
    ASSERT_EQ(copy_distance(fastest.pixels().row(1), fastest.pixels().row(0)), 16u);
    const PictureRef picture = holder.Image().value;
    ASSERT_TRUE(fastest.PaintPicture(picture, 0, s.y1, args).ok());
    ASSERT_TRUE(generic.PaintPicture(picture, 0, s.y1, args).ok());
    EXPECT_TRUE(same_pixels(fastest.pixels(), generic.pixels()));
    EXPECT_GE(fastest.paint_counts().repeated_rows, 4u);
  }
}

// Rows zoomed or squeezed across by every factor the window gather takes
// (eight columns within 8, 16 or 32 picture pixels) and beyond, mirrored or
// not, from pictures whose right edge the windows must stay inside: the
// window gather (where the processor has it) paints what the generic path
// paints.
// Both choices of the stores, cached and past the caches (by the threshold
// of bytes a paint writes, here set low and high), paint the same.
TEST(PaintPaths, WindowGatherMatchesTheGenericPath) {
  const std::uint64_t threshold = detail::stream_bytes();
  EXPECT_GE(threshold, 1u);
  for (const std::uint64_t stream_from : {std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(stream_from == 1 ? "streamed" : "cached");
    detail::set_stream_bytes(stream_from);
    Draw d(23);
    const double squeezes[] = {0.1, 0.5, 0.93, 1, 1.07, 1.5, 2, 2.14, 2.3, 3, 4, 4.4, 4.5, 6};
    std::uint64_t window_rows = 0, streamed_rows = 0;
    for (int picture_width : {9, 37, 64, 301}) {
      RasterPictureBox holder(random_image(d, picture_width, 3));
      for (double squeeze : squeezes) {
        for (double sign : {1.0, -1.0}) {
          SCOPED_TRACE("picture " + std::to_string(picture_width) + ", squeeze " + std::to_string(squeeze * sign));
          const double width1 = sign * picture_width / squeeze;
          const float x1 = static_cast<float>((sign < 0 ? -width1 : 0.0) + d.unit() * 3 - 1);
          const PaintArgs args = Args().Width1(width1);
          std::vector<RasterPictureBox> boxes;
          for (PaintPath path : {PaintPath::GenericOnly, PaintPath::GatherOnly, PaintPath::Fastest}) {
            boxes.emplace_back(random_image(d, 400, 3));
            if (path != PaintPath::GenericOnly) boxes.back() = RasterPictureBox(boxes.front().pixels());
            boxes.back().set_paint_path(path);
          }
          for (RasterPictureBox& box : boxes) ASSERT_TRUE(box.PaintPicture(holder.Image().value, x1, 0, args).ok());
          EXPECT_TRUE(same_pixels(boxes[1].pixels(), boxes[0].pixels())) << "gather";
          EXPECT_TRUE(same_pixels(boxes[2].pixels(), boxes[0].pixels())) << "fastest";
          window_rows += boxes[2].paint_counts().window_gathered_rows;
          streamed_rows += boxes[2].paint_counts().streamed_rows;
        }
      }
    }
    if (detail::has_window_gather()) {
      EXPECT_GE(window_rows, 3u * 2 * 3 * 11);
      EXPECT_EQ(streamed_rows, stream_from == 1 ? window_rows : 0u);
    }
  }
  detail::set_stream_bytes(threshold);
}

// The paints the effects make most take the copy paths.
TEST(PaintPaths, CommonPaintsTakeTheCopyPaths) {
  RasterPictureBox holder(testing::position_image(8, 6));
  struct Expect {
    const char* name;
    Filter filter;
    PaintArgs args;
    std::uint64_t copied, repeated;
  };
  const Expect cases[] = {
      {"slide-in", Filter::Nearest, Args().X2(-3.0), 6, 0},
      {"reveal", Filter::Nearest, Args().X2(2.0).Width2(4.0), 6, 0},
      {"vertical stretch", Filter::Nearest, Args().Height1(60.0), 60, 0},
      {"zoom tenfold", Filter::Nearest, Args().Width1(80.0).Height1(60.0), 0, 54},
      {"bilinear slide-in", Filter::Bilinear, Args().Y2(2.0), 4, 0},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.name);
    RasterPictureBox box(80, 60, testing::kFill);
    box.set_filter(e.filter);
    ASSERT_TRUE(box.PaintPicture(holder.Image().value, 0, 0, e.args).ok());
    EXPECT_EQ(box.paint_counts().copied_rows, e.copied);
    EXPECT_EQ(box.paint_counts().repeated_rows, e.repeated);
  }
}

}  // namespace
}  // namespace StandardEffects::raster
