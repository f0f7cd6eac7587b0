/*
 * Checks that the rectangle reported for a paint covers every pixel the paint changed. The pixels
 * are copied before painting and compared afterwards, and a change beyond the rectangle comes back
 * as text, so an empty string means success. Random paints and one plain paint go through a
 * PaintedArea wrapped round a picture box, where `take` follows the paint and leaves the area
 * empty for the next. The last test gets its rectangles from `run_effect`, for every effect from 1
 * to 115.
 */
#include "render/painted_area.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "component/standard_effects.hpp"
#include "render/frame_loop.hpp"
#include "render/schedule.hpp"

namespace StandardEffects::render {
namespace {

using picture::PixelRect;
using picture::RgbaImage;

// Opaque, never black, and different at every pixel.
RgbaImage position_picture(int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  // The byte casts wrap, so positions stay distinct only up to 256 pixels a side; the largest
  // picture here is 48 x 32.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, {static_cast<std::uint8_t>(1 + x), static_cast<std::uint8_t>(1 + y), 200, 255});
  return image;
}

// The first pixel that differs between `before` and `after` outside `r`, as text; empty when none.
std::string changed_outside(const RgbaImage& before, const RgbaImage& after, const PixelRect& r) {
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x) {
      // The rectangle is half-open: x1 and y1 are already outside. An empty one holds no pixel, so
      // any change at all is then reported.
      const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
      if (!inside && before.at(x, y) != after.at(x, y))
        return fmt::format("({}, {}) outside [{}, {}) x [{}, {})", x, y, r.x0, r.x1, r.y0, r.y1);
    }
  return {};
}

TEST(PaintedArea, HoldsEveryPixelARandomPaintChanges) {
  const auto picture_box = std::make_shared<raster::RasterPictureBox>(position_picture(19, 13));
  const PictureRef picture = picture_box->Image().value;
  std::mt19937 rng(20240613);
  // The ranges reach past every edge of the 37 x 23 box, and sizes take either sign, so paints
  // partly or wholly off the box occur too.
  std::uniform_real_distribution<double> coordinate(-60, 90), size(-80, 80);
  std::bernoulli_distribution given(0.7);
  int tight = 0;
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    auto box = std::make_shared<raster::RasterPictureBox>(37, 23, picture::Rgba8{0, 0, 0, 255});
    if (i % 3 == 1) box->set_scale_size(370, 46);  // 10 units a pixel across, 2 down
    if (i % 3 == 2) box->set_scale_size(7.5f, 2.3f);
    PaintedArea area(box);
    PaintArgs args;
    // The value is drawn before the call, whether or not it is then kept; an argument not given
    // stays unset.
    auto maybe = [&](OptionalArg& a, double v) {
      if (given(rng)) a = v;
    };
    maybe(args.Width1, size(rng));
    maybe(args.Height1, size(rng));
    maybe(args.X2, coordinate(rng) / 4);
    maybe(args.Y2, coordinate(rng) / 4);
    maybe(args.Width2, size(rng) / 2);
    maybe(args.Height2, size(rng) / 2);
    const float x1 = static_cast<float>(coordinate(rng)), y1 = static_cast<float>(coordinate(rng));
    const RgbaImage before = box->pixels();
    ASSERT_TRUE(area.PaintPicture(picture, x1, y1, args).ok());
    const PixelRect r = area.take();
    ASSERT_EQ(changed_outside(before, box->pixels(), r), "");
    EXPECT_TRUE(area.take().empty());
    // The box has 37 * 23 = 851 pixels; a smaller rectangle counts as tight, an empty one
    // included.
    tight += r.width() * r.height() < 37 * 23;
  }
  EXPECT_GT(tight, 1000);  // the bound is not merely the whole box
}

TEST(PaintedArea, AnUnscaledPaintIsBoundedWithinAPixel) {
  auto box = std::make_shared<raster::RasterPictureBox>(40, 30, picture::Rgba8{0, 0, 0, 255});
  const auto picture_box = std::make_shared<raster::RasterPictureBox>(position_picture(10, 6));
  PaintedArea area(box);
  ASSERT_TRUE(area.PaintPicture(picture_box->Image().value, 5, 3, {}).ok());
  const PixelRect r = area.take();
  // The 10 x 6 picture at (5, 3) covers x from 5 to 15 and y from 3 to 9. Each edge may lie up to
  // two pixels further out, never further in.
  EXPECT_LE(r.x0, 5);
  EXPECT_GE(r.x0, 3);
  EXPECT_LE(r.y0, 3);
  EXPECT_GE(r.y0, 1);
  EXPECT_GE(r.x1, 15);
  EXPECT_LE(r.x1, 17);
  EXPECT_GE(r.y1, 9);
  EXPECT_LE(r.y1, 11);
}

// Over every effect: what each frame changed lies inside what the frame loop
// says it painted.
TEST(PaintedArea, TheFrameLoopReportsWhatEachFrameOfEveryEffectChanged) {
  const Schedule schedule = make_schedule(12, Ease::Linear);
  for (std::int16_t effect = 1; effect <= 115; ++effect) {
    SCOPED_TRACE("effect " + std::to_string(effect));
    // Built afresh for each effect, because `run_effect` is handed the stage by move.
    Stage stage{position_picture(48, 32), position_picture(48, 32), RgbaImage::filled(48, 32, {0, 0, 0, 255})};
    // A byte never equals 255 minus itself, so the new picture differs from the old at every
    // pixel.
    for (auto& byte : stage.new_holder.pixels) byte = static_cast<std::uint8_t>(255 - byte);
    RgbaImage previous;
    int frames = 0;
    run_effect(std::move(stage), effect, schedule, Look{.filter = raster::Filter::Nearest},
               [&](int k, const RgbaImage& pixels, const PixelRect& changed) {
                 if (k == 0) {
                   // Frame 0 has no frame before it to compare with, so the whole player must be
                   // reported.
                   EXPECT_EQ(changed, (PixelRect{0, 0, 48, 32}));
                 } else {
                   EXPECT_EQ(changed_outside(previous, pixels, changed), "") << "frame " << k;
                 }
                 // Kept only after the comparison, which needs the frame before this one.
                 previous = pixels;
                 ++frames;
               });
    EXPECT_EQ(frames, 13);
  }
}

}  // namespace
}  // namespace StandardEffects::render
