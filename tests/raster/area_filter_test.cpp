// Area and smooth sampling: what a box pixel averages, and the fast path
// against the generic one (and against a plain floating-point average) on
// seeded random shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

using testing::same_pixels;

RgbaImage row_of(std::vector<Rgba8> pixels) {
  RgbaImage image = RgbaImage::filled(static_cast<int>(pixels.size()), 1, {});
  for (int x = 0; x < image.width; ++x) image.set(x, 0, pixels[static_cast<std::size_t>(x)]);
  return image;
}

RgbaImage painted(Filter filter, const RgbaImage& picture, int box_width, int box_height, const PaintArgs& args,
                  PaintPath path = PaintPath::Fastest) {
  RasterPictureBox holder(picture);
  RasterPictureBox box(box_width, box_height, testing::kFill);
  box.set_filter(filter);
  box.set_paint_path(path);
  EXPECT_TRUE(box.PaintPicture(holder.Image().value, 0, 0, args).ok());
  return box.pixels();
}

TEST(AreaFilter, EachBoxPixelIsTheMeanOfWhatItCovers) {
  struct Case {
    const char* name;
    std::vector<Rgba8> picture;  // one row
    double width1;
    std::vector<Rgba8> expected;
  };
  const Case cases[] = {
      {"halved",
       {{10, 20, 30, 255}, {30, 40, 50, 255}, {0, 0, 0, 255}, {100, 200, 250, 255}},
       2,
       {{20, 30, 40, 255}, {50, 100, 125, 255}}},
      // Three pixels onto two: each box pixel covers one and a half, 2/3 and 1/3.
      {"three onto two",
       {{30, 30, 30, 255}, {90, 90, 90, 255}, {150, 150, 150, 255}},
       2,
       {{50, 50, 50, 255}, {130, 130, 130, 255}}},
      // A transparent pixel adds nothing to its neighbour's colour, half to its alpha.
      {"beside transparent", {{200, 10, 10, 255}, {0, 0, 0, 0}}, 1, {{200, 10, 10, 128}}},
      {"all transparent", {{100, 0, 0, 0}, {0, 100, 0, 0}}, 1, {{50, 50, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage out = painted(Filter::Area, row_of(c.picture), static_cast<int>(c.expected.size()), 1,
                                  PaintArgs{c.width1, {}, {}, {}, {}, {}, {}});
    for (std::size_t x = 0; x < c.expected.size(); ++x) {
      EXPECT_EQ(out.at(static_cast<int>(x), 0), c.expected[x])
          << "x " << x << ": " << testing::token(out.at(int(x), 0));
    }
  }
}

RgbaImage random_picture(std::mt19937& rng, int width, int height, bool opaque) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(rng() >> 24);
  if (opaque)
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// Alpha in patches: all 255, all one other value, all 0, or any, a few
// pixels each, so that neighbours mostly share their alpha.
RgbaImage patchy_alpha_picture(std::mt19937& rng, int width, int height) {
  RgbaImage image = random_picture(rng, width, height, true);
  const std::uint8_t levels[] = {255, 255, 128, 0, 37};
  std::uint8_t level = 255;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (rng() % 5 == 0) level = levels[rng() % 5];
    image.pixels[i] = level == 37 ? static_cast<std::uint8_t>(rng() >> 24) : level;
  }
  return image;
}

// The fast paths paint what the generic path paints, on every path, for
// shrinks, enlargements, mirrors and offsets in either direction, on any
// alpha: the averages (a row of one tap in vector registers where the taps
// share their alpha), and the paints whose taps make them nearest paints
// (a pixel for a pixel: unscaled on whole pixels, or area zooms) or bilinear
// ones (smooth zooms, beside unscaled directions).
TEST(AreaFilter, FastPathsMatchTheGenericPathOnRandomPaints) {
  PaintCounts fastest_counts;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    std::mt19937 rng(seed);
    auto between = [&](int lo, int hi) {
      return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    const int pw = between(1, 60), ph = between(1, 12);
    const int alpha = between(0, 2);
    const RgbaImage picture = alpha == 2 ? patchy_alpha_picture(rng, pw, ph) : random_picture(rng, pw, ph, alpha == 0);
    const Filter filter = between(0, 1) == 0 ? Filter::Area : Filter::Smooth;
    const double factors[] = {0.07, 0.25, 0.5, 0.66, 0.9, 1, 1, 1, 1.3, 2, 3.5, -0.4, -1.7, -1};
    const double w1 = picture.width * factors[between(0, 13)], h1 = picture.height * factors[between(0, 13)];
    const bool whole = between(0, 1) == 0;  // on whole pixels
    const double x2 = between(-4, 4) * (whole ? 1.0 : 0.5), y2 = between(-2, 2) * (whole ? 1.0 : 0.75);
    RasterPictureBox holder(picture);
    std::vector<RgbaImage> results;
    for (PaintPath path : {PaintPath::GenericOnly, PaintPath::GatherOnly, PaintPath::Fastest}) {
      RasterPictureBox box(40, 16, testing::kFill);
      box.set_filter(filter);
      box.set_paint_path(path);
      const float x1 = w1 < 0  ? static_cast<float>(-w1)
                       : whole ? 2.0f
                               : 0.25f,
                  y1 = h1 < 0 ? static_cast<float>(-h1) : 0.0f;
      ASSERT_TRUE(box.PaintPicture(holder.Image().value, x1, y1, PaintArgs{w1, h1, x2, y2, {}, {}, {}}).ok());
      results.push_back(box.pixels());
      if (path == PaintPath::Fastest) fastest_counts += box.paint_counts();
    }
    ASSERT_TRUE(same_pixels(results[1], results[0])) << "gather, seed " << seed;
    ASSERT_TRUE(same_pixels(results[2], results[0])) << "fastest, seed " << seed;
  }
  EXPECT_GT(fastest_counts.averaged_rows, 3000u);
  EXPECT_GT(fastest_counts.copied_rows, 300u);
  EXPECT_GT(fastest_counts.gathered_rows, 100u);
  EXPECT_GT(fastest_counts.filtered_rows + fastest_counts.zoomed_rows + fastest_counts.reused_rows, 500u);
}

// Against the definition in floating point: opaque pictures shrunk by
// random factors, each box pixel the coverage-weighted mean of its square,
// to within one step of rounding.
TEST(AreaFilter, ShrinksAgreeWithAFloatingPointAverage) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const int pw = 5 + static_cast<int>(rng() % 60), ph = 3 + static_cast<int>(rng() % 20);
    const int bw = 1 + static_cast<int>(rng() % static_cast<std::uint32_t>(pw)),
              bh = 1 + static_cast<int>(rng() % static_cast<std::uint32_t>(ph));
    const RgbaImage picture = random_picture(rng, pw, ph, true);
    const RgbaImage out = painted(Filter::Area, picture, bw, bh, PaintArgs{double(bw), double(bh), {}, {}, {}, {}, {}});
    const double sx = double(pw) / bw, sy = double(ph) / bh;
    auto cover = [](double lo, double hi, int k) {
      return std::max(0.0, std::min(hi, k + 1.0) - std::max(lo, double(k)));
    };
    for (int y = 0; y < bh; ++y) {
      for (int x = 0; x < bw; ++x) {
        double sum[3] = {0, 0, 0}, total = 0;
        for (int j = int(y * sy); j < std::min(ph, int(std::ceil((y + 1) * sy))); ++j) {
          for (int k = int(x * sx); k < std::min(pw, int(std::ceil((x + 1) * sx))); ++k) {
            const double w = cover(x * sx, (x + 1) * sx, k) * cover(y * sy, (y + 1) * sy, j);
            const Rgba8 p = picture.at(k, j);
            sum[0] += w * p.r, sum[1] += w * p.g, sum[2] += w * p.b, total += w;
          }
        }
        const Rgba8 got = out.at(x, y);
        const int channels[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c)
          ASSERT_LE(std::abs(channels[c] - sum[c] / total), 1.0) << "seed " << seed << ", pixel " << x << ", " << y;
        ASSERT_EQ(got.a, 255);
      }
    }
  }
}

// Smooth is bilinear where both directions enlarge, area where both shrink,
// and each in its own direction otherwise.
TEST(AreaFilter, SmoothIsBilinearWhereAPaintEnlargesAndAreaWhereItShrinks) {
  std::mt19937 rng(3);
  const RgbaImage picture = random_picture(rng, 24, 10, false);
  const PaintArgs enlarge{61.0, 23.0, {}, {}, {}, {}, {}}, shrink{9.0, 4.0, {}, {}, {}, {}, {}};
  EXPECT_TRUE(same_pixels(painted(Filter::Smooth, picture, 64, 24, enlarge),
                          painted(Filter::Bilinear, picture, 64, 24, enlarge)));
  EXPECT_TRUE(
      same_pixels(painted(Filter::Smooth, picture, 64, 24, shrink), painted(Filter::Area, picture, 64, 24, shrink)));
  // Wider and flatter: across as bilinear, down as area. A picture one pixel
  // tall shows it: down, area over one row is that row.
  const RgbaImage one_row = random_picture(rng, 24, 1, true);
  const PaintArgs wide{61.0, 1.0, {}, {}, {}, {}, {}};
  EXPECT_TRUE(
      same_pixels(painted(Filter::Smooth, one_row, 64, 24, wide), painted(Filter::Bilinear, one_row, 64, 24, wide)));
}

// Slivers, huge squeezes and enlargements, sources far outside the picture:
// every path agrees and reports the same, and a huge squeeze reads no more
// than the picture.
TEST(AreaFilter, ExtremeArgumentsAgreeOnEveryPath) {
  std::mt19937 rng(9);
  RasterPictureBox holder(random_picture(rng, 13, 5, false));
  const double values[] = {1e-300, 1e-30, 0.3, 7.0, 1e15, 1e30, 1e300, -1e-300, -3.5, -1e30};
  for (Filter filter : {Filter::Area, Filter::Smooth}) {
    for (double w1 : values) {
      for (double w2 : values) {
        SCOPED_TRACE(std::string(filter_name(filter)) + ": Width1 " + std::to_string(w1) + ", Width2 " +
                     std::to_string(w2));
        std::vector<RgbaImage> results;
        std::vector<std::int32_t> codes;
        for (PaintPath path : {PaintPath::GenericOnly, PaintPath::Fastest}) {
          RasterPictureBox box(9, 4, testing::kFill);
          box.set_filter(filter);
          box.set_paint_path(path);
          codes.push_back(
              box.PaintPicture(holder.Image().value, 2.5f, -1, PaintArgs{w1, 6.0, -2.0, {}, w2, {}, {}}).code());
          results.push_back(box.pixels());
        }
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_TRUE(same_pixels(results[0], results[1]));
      }
    }
  }
}

TEST(AreaFilter, FilterNamesReadBack) {
  for (Filter f : all_filters) EXPECT_EQ(filter_from_name(filter_name(f)), f);
  EXPECT_EQ(filter_name(Filter::Smooth), "smooth");
  EXPECT_EQ(filter_from_name("Nearest"), std::nullopt);
  EXPECT_EQ(filter_from_name("lanczos"), std::nullopt);
  RasterPictureBox box(2, 2);
  EXPECT_EQ(box.filter(), Filter::Nearest);  // a host's default
}

}  // namespace
}  // namespace StandardEffects::raster
