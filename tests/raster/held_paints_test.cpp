// Held paints (hold_paints, HeldPaints): painted together, side by side in
// one pass over their rows, they leave the pixels that painting each when
// made leaves, on every path, filter and thread count; and whatever reads the
// box sees them painted.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/paint_plan.hpp"
#include "raster/raster_picture_box.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

using testing::Args;
using testing::rows_of;
using testing::same_pixels;

struct Paint {
  int picture = 0;  // which of the case's pictures
  float x1 = 0, y1 = 0;
  PaintArgs args;
};

struct Case {
  std::vector<RgbaImage> pictures;
  RgbaImage box_start;
  Filter filter = Filter::Nearest;
  std::vector<Paint> paints;
};

RgbaImage random_image(std::mt19937& rng, int width, int height, bool opaque) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto byte = [&] { return static_cast<std::uint8_t>(rng() >> 24); };
      const std::uint8_t r = byte(), g = byte(), b = byte();
      image.set(x, y, {r, g, b, opaque ? std::uint8_t{255} : byte()});
    }
  return image;
}

// A frame of two or three paints, mostly side by side as a transition draws
// them (squeezed, zoomed, pushed, on all or some rows), sometimes on columns
// of one another, each from one of two pictures.
Case random_case(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto between = [&](int lo, int hi) { return lo + static_cast<int>(rng() % std::uint32_t(hi - lo + 1)); };
  Case c;
  const int bw = between(20, 700), bh = between(1, 9);
  const bool opaque = between(0, 2) != 0;
  for (int k = 0; k < 2; ++k) c.pictures.push_back(random_image(rng, between(1, 900), between(1, 9), opaque));
  c.box_start = random_image(rng, bw, bh, true);
  c.filter = all_filters[between(0, 3)];
  const int paints = between(2, 3);
  int x = between(-5, 5);
  for (int k = 0; k < paints; ++k) {
    Paint p;
    p.picture = between(0, 1);
    const int width = between(1, bw);
    p.x1 = static_cast<float>(between(0, 4) == 0 ? between(-bw / 2, bw) : x);  // side by side, or anywhere
    x += width;
    p.y1 = static_cast<float>(between(0, 2) == 0 ? between(-2, bh) : 0);
    if (between(0, 3) != 0) p.args.Width1 = static_cast<float>(between(0, 1) ? width : -width);
    if (between(0, 2) == 0) p.args.Height1 = static_cast<float>(between(1, 2 * bh));
    if (between(0, 2) == 0) p.args.X2 = static_cast<float>(between(-3, 40));
    if (between(0, 3) == 0) p.args.Width2 = static_cast<float>(between(1, 900));
    c.paints.push_back(p);
  }
  return c;
}

struct Outcome {
  RgbaImage pixels;
  std::vector<std::int32_t> codes;
};

Outcome run(const Case& c, PaintPath path, int threads, bool held) {
  std::vector<PictureRef> pictures;
  for (const RgbaImage& image : c.pictures) pictures.push_back(RasterPictureBox(image).Image().value);
  RasterPictureBox box(c.box_start);
  box.set_filter(c.filter);
  box.set_paint_path(path);
  box.set_thread_count(threads);
  box.set_parallel_threshold(threads > 1 ? 0 : RasterPictureBox::default_parallel_pixels);
  Outcome out;
  {
    std::optional<HeldPaints> frame;
    if (held) frame.emplace(box);
    for (const Paint& p : c.paints)
      out.codes.push_back(box.PaintPicture(pictures[std::size_t(p.picture)], p.x1, p.y1, p.args).code());
  }
  EXPECT_FALSE(box.holding_paints());
  out.pixels = box.pixels();
  return out;
}

TEST(HeldPaints, PaintTheSamePixelsAsPaintsMadeOneByOne) {
  for (std::uint32_t seed = 1; seed <= 1500; ++seed) {
    const Case c = random_case(seed);
    const Outcome at_once = run(c, PaintPath::Fastest, 1, false);
    const PaintPath paths[] = {PaintPath::Fastest, PaintPath::GatherOnly, PaintPath::GenericOnly};
    for (PaintPath path : paths) {
      if (path == PaintPath::GenericOnly && seed % 10 != 0) continue;  // the reference is slow
      for (int threads : {1, 3}) {
        const Outcome held = run(c, path, threads, true);
        ASSERT_EQ(held.codes, at_once.codes) << "seed " << seed;
        ASSERT_TRUE(same_pixels(held.pixels, at_once.pixels)) << "seed " << seed << ", filter " << filter_name(c.filter)
                                                              << ", path " << int(path) << ", threads " << threads;
      }
    }
  }
}

// A squeeze to a third beside one to two thirds, as effect 60 draws them:
// with the window gather (where the processor has it), stored in the cache
// or past it, held or not.
TEST(HeldPaints, SqueezesSideBySideMatchOnEveryStoreChoice) {
  const std::uint64_t threshold = detail::stream_bytes();
  std::mt19937 rng(5);
  const RgbaImage a = random_image(rng, 961, 7, true), b = random_image(rng, 960, 7, true);
  for (const std::uint64_t stream_from : {std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()}) {
    detail::set_stream_bytes(stream_from);
    for (int w : {1, 7, 320, 333, 640, 959}) {
      for (bool held : {false, true}) {
        RasterPictureBox box(960, 7);
        const PictureRef pa = RasterPictureBox(a).Image().value, pb = RasterPictureBox(b).Image().value;
        std::optional<HeldPaints> frame;
        if (held) frame.emplace(box);
        ASSERT_TRUE(box.PaintPicture(pb, static_cast<float>(w), 0, Args().Width1(960.0f - w)).ok());
        ASSERT_TRUE(box.PaintPicture(pa, 0, 0, Args().Width1(static_cast<float>(w))).ok());
        frame.reset();
        RasterPictureBox reference(960, 7);
        reference.set_paint_path(PaintPath::GenericOnly);
        ASSERT_TRUE(reference.PaintPicture(pb, static_cast<float>(w), 0, Args().Width1(960.0f - w)).ok());
        ASSERT_TRUE(reference.PaintPicture(pa, 0, 0, Args().Width1(static_cast<float>(w))).ok());
        EXPECT_TRUE(same_pixels(box.pixels(), reference.pixels())) << "w " << w << (held ? ", held" : "");
      }
    }
  }
  detail::set_stream_bytes(threshold);
}

TEST(HeldPaints, WhatReadsTheBoxSeesThemPainted) {
  RasterPictureBox box(4, 1, testing::kFill);
  const PictureRef picture = testing::position_picture(2, 1);
  box.hold_paints();
  ASSERT_TRUE(box.PaintPicture(picture, 0, 0, {}).ok());
  const PictureRef shown = box.Image().value;  // paints what is held, and goes on holding
  EXPECT_TRUE(box.holding_paints());
  ASSERT_TRUE(box.PaintPicture(picture, 2, 0, {}).ok());
  // The box's own picture as it was, on a column of the paint before.
  ASSERT_TRUE(box.PaintPicture(shown, 2, 0, Args().Width1(1.0f).X2(1.0f).Width2(1.0f)).ok());
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{"00 10 10 10"});
  EXPECT_EQ(rows_of(dynamic_cast<const RasterPicture&>(*shown).pixels()), std::vector<std::string>{"00 10 .. .."});
  ASSERT_TRUE(box.PaintPicture(picture, 0, 0, Args().Width1(1.0f)).ok());
  box.show(RgbaImage::filled(4, 1, testing::kFill));  // painted, then painted over
  box.paint_held();
  EXPECT_FALSE(box.holding_paints());
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{".. .. .. .."});
  ASSERT_TRUE(box.PaintPicture(picture, 0, 0, {}).ok());  // no longer held
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{"00 10 .. .."});
}

TEST(HeldPaints, ACopyShowsThemPaintedAndHoldsNone) {
  RasterPictureBox box(3, 1, testing::kFill);
  box.hold_paints();
  ASSERT_TRUE(box.PaintPicture(testing::position_picture(1, 1), 0, 0, {}).ok());
  const RasterPictureBox copy(box);
  EXPECT_FALSE(copy.holding_paints());
  EXPECT_EQ(rows_of(copy.pixels()), std::vector<std::string>{"00 .. .."});
  ASSERT_TRUE(box.PaintPicture(testing::position_picture(1, 1), 1, 0, {}).ok());
  RasterPictureBox other(3, 1, testing::kFill);
  box = other;  // the paint held is painted over
  EXPECT_FALSE(box.holding_paints());
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{".. .. .."});
}

TEST(HeldPaints, FailuresAreReportedWhenThePaintIsMade) {
  RasterPictureBox box(3, 1, testing::kFill);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    HeldPaints frame(box);
    EXPECT_EQ(box.PaintPicture(nullptr, 0, 0, {}).code(), failure_code(RasterFailure::NullPicture));
    EXPECT_EQ(box.PaintPicture(testing::position_picture(1, 1), nan, 0, {}).code(),
              failure_code(RasterFailure::InvalidArgument));
    EXPECT_TRUE(box.PaintPicture(testing::position_picture(1, 1), 2, 0, {}).ok());
  }
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{".. .. 00"});
}

TEST(HeldPaints, AFrameEndingInAnExceptionIsPaintedAsFarAsItWent) {
  RasterPictureBox box(3, 1, testing::kFill);
  try {
    HeldPaints frame(box);
    ASSERT_TRUE(box.PaintPicture(testing::position_picture(1, 1), 1, 0, {}).ok());
    throw std::runtime_error("the frame stops");
  } catch (const std::runtime_error&) {}
  EXPECT_FALSE(box.holding_paints());
  EXPECT_EQ(rows_of(box.pixels()), std::vector<std::string>{".. 00 .."});
}

}  // namespace
}  // namespace StandardEffects::raster
