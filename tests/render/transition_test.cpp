// The render step: frames drawn in any order, once, equal frames drawn in
// turn; fitting, easing and progress as the tool takes them; errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "component/errors.hpp"
#include "render/frame_loop.hpp"
#include "render/transition.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// A picture whose pixels all differ from their neighbours.
RgbaImage pattern(int w, int h, int seed) {
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 9 + seed * 50), static_cast<std::uint8_t>(y * 13 + seed * 80),
                 static_cast<std::uint8_t>((x ^ y) * 3 + seed), 255});
  return image;
}

bool same(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (!std::equal(a.row(y), a.row(y) + static_cast<std::size_t>(a.width) * 4, b.row(y))) return false;
  return true;
}

// Every frame of a render, drawn in turn on one player.
std::vector<RgbaImage> in_turn(const ChosenEffect& effect, const Stage& stage, const Schedule& schedule,
                               raster::Filter filter) {
  std::vector<RgbaImage> frames;
  run_effect(stage, effect, schedule, Look{.filter = filter, .threads = 1},
             [&](int, const RgbaImage& f) { frames.push_back(f); });
  return frames;
}

class EveryEffect : public ::testing::TestWithParam<int> {};

// Frame v drawn once over the old picture is frames 1 .. v drawn in turn, so
// a host may draw any frame in any order.
TEST_P(EveryEffect, AFrameDrawnOnceEqualsTheFramesDrawnInTurn) {
  const ChosenEffect effect(testing::effect_number(GetParam()));
  const units::Size size{40, 28};
  for (const raster::Filter filter : {raster::Filter::Nearest, raster::Filter::Smooth})
    for (const int m : {3, 7, 20}) {
      const Stage stage = make_stage(pattern(40, 28, 1), pattern(40, 28, 2), size, Fit::None, {});
      const std::vector<RgbaImage> want = in_turn(effect, stage, make_schedule(m, Ease::Linear), filter);
      for (int v = 0; v <= m; ++v) {
        Transition once(effect, stage, filter, 1);
        ASSERT_TRUE(same(once.draw(ComponentFrame{v, m}), want[static_cast<std::size_t>(v)]))
            << "frame " << v << " of " << m << ", filter " << raster::filter_name(filter);
      }
      // One transition drawing the frames shuffled: a frame before the one
      // shown starts over, a later one is drawn over it.
      std::vector<int> order(static_cast<std::size_t>(m) + 1);
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(m)));
      Transition shuffled(effect, stage, filter, 1);
      for (const int v : order)
        ASSERT_TRUE(same(shuffled.draw(ComponentFrame{v, m}), want[static_cast<std::size_t>(v)]))
            << "shuffled: frame " << v << " of " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Transition, EveryEffect, testing::every_effect(), testing::effect_test_name);

// With `none` and pictures of other sizes the old picture's strips stay: frame
// k is what the render shows after frames 1 .. k, in whatever order asked.
TEST(Transition, UnfittedPicturesOfOtherSizesGiveTheRendersFramesInAnyOrder) {
  for (const std::int16_t effect : {std::int16_t{9}, std::int16_t{41}, std::int16_t{60}, std::int16_t{115}})
    for (const Ease ease : {Ease::Linear, Ease::InOut}) {
      const int frames = 9;
      const Stage stage = make_stage(pattern(30, 20, 1), pattern(17, 25, 2), {36, 24}, Fit::None, {9, 9, 9, 255});
      const std::vector<RgbaImage> want = in_turn(effect, stage, make_schedule(frames, ease), raster::Filter::Smooth);
      Transition t(effect, pattern(30, 20, 1), pattern(17, 25, 2), {36, 24},
                   {Fit::None, {{9, 9, 9, 255}}, raster::Filter::Smooth, ease, 1});
      for (const int k : {4, 5, 9, 2, 0, 7, 7, 1})
        EXPECT_TRUE(same(t.draw(FramePoint::of(k, frames)), want[static_cast<std::size_t>(k)]))
            << "effect " << effect << ", frame " << k;
    }
}

TEST(Transition, APointOfTheWayIsTheFrameAtThatPoint) {
  const Look linear{Fit::Cover, {}, raster::Filter::Smooth, Ease::Linear, 1};
  Transition t(52, pattern(50, 30, 1), pattern(25, 40, 2), {32, 20}, linear);
  const RgbaImage half = t.draw(FramePoint::of(15, 30));
  EXPECT_TRUE(same(t.draw(FramePoint::at(0.5)), half));
  const RgbaImage quarter = t.draw(FramePoint::of(2, 8));
  EXPECT_TRUE(same(t.draw(FramePoint::at(0.25)), quarter));
  EXPECT_TRUE(same(t.draw(FramePoint::at(0)), t.draw(FramePoint::of(0, 4))));
  EXPECT_TRUE(same(t.draw(FramePoint::at(1)), t.draw(FramePoint::of(4, 4))));

  // Eased, a point is eased before it is drawn: in-out keeps the half.
  Transition eased(52, pattern(50, 30, 1), pattern(25, 40, 2), {32, 20},
                   {Fit::Cover, {}, raster::Filter::Smooth, Ease::InOut, 1});
  EXPECT_TRUE(same(eased.draw(FramePoint::at(0.5)), half));
  EXPECT_EQ(component_frame(FramePoint::at(0.25), Ease::In), (ComponentFrame{1024, progress_steps}));
}

TEST(Transition, TheChangedRectangleCoversWhatChanged) {
  Transition t(9, pattern(40, 20, 1), pattern(40, 20, 2), {40, 20}, {});
  t.draw(FramePoint::of(0, 10));
  EXPECT_EQ(t.changed(), (picture::PixelRect{0, 0, 40, 20}));  // the first frame is new
  t.draw(FramePoint::of(3, 10));
  const picture::PixelRect after = t.changed();
  EXPECT_GT(after.width(), 0);
  EXPECT_LT(after.width(), 40);   // effect 9 reveals from the left: only a strip changes
  t.draw(FramePoint::of(1, 10));  // backwards: drawn over the old picture again
  EXPECT_EQ(t.changed(), (picture::PixelRect{0, 0, 40, 20}));
}

TEST(Transition, RefusesWhatIsNotAFrame) {
  Transition t(1, pattern(8, 8, 1), pattern(8, 8, 2), {8, 8}, {});
  for (const FramePoint bad :
       {FramePoint::of(-1, 4), FramePoint::of(5, 4), FramePoint::of(0, 0), FramePoint::of(1, max_frames + 1),
        FramePoint::at(1.5), FramePoint::at(-0.0 / 0.0), FramePoint::at(-0.5), FramePoint::at(-1e-300),
        FramePoint::at(-HUGE_VAL), FramePoint::at(-1)})
    EXPECT_THROW(t.draw(bad), std::invalid_argument);
  // The message tells the value from 1.
  try {
    t.draw(FramePoint::at(1.0000001));
    ADD_FAILURE() << "1.0000001 drawn";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "progress 1.0000001 is outside 0 to 1");
  }
  EXPECT_THROW(t.draw(ComponentFrame{1, 0}), std::invalid_argument);
  EXPECT_THROW(t.draw(ComponentFrame{5, 4}), std::invalid_argument);
  EXPECT_THROW(Transition(1, pattern(8, 8, 1), pattern(8, 8, 2), {0, 8}, {}), std::invalid_argument);
  EXPECT_THROW(Transition(1, pattern(8, 8, 1), pattern(8, 8, 2), {8, 8}, {Fit::Contain, {}, {}, {}, 0}),
               std::invalid_argument);
}

// A frame that fails leaves no half-painted player behind for the next draw.
TEST(Transition, AFailedFrameStartsTheNextOneOver) {
  Transition good(41, pattern(16, 12, 1), pattern(16, 12, 2), {16, 12}, {});
  const RgbaImage want = good.draw(FramePoint::of(3, 6));
  Transition t(41, pattern(16, 12, 1), pattern(16, 12, 2), {16, 12}, {});
  t.draw(FramePoint::of(1, 6));
  EXPECT_THROW(t.draw(ComponentFrame{2, 0}), std::invalid_argument);
  EXPECT_TRUE(same(t.draw(FramePoint::of(3, 6)), want));
}

PictureRows rows_of(const RgbaImage& image) { return {image.pixels.data(), image.width, image.height, image.stride}; }

// Some of the picture see-through, for the background to show.
RgbaImage with_holes(RgbaImage image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = (y * 5) % 11; x < image.width; x += 11) {
      Rgba8 p = image.at(x, y);
      p.a = static_cast<std::uint8_t>(x * 37 % 255);
      image.set(x, y, p);
    }
  return image;
}

// New pictures in a transition draw the frames of a transition constructed
// with them, whatever it drew before: in its own buffers for pictures of
// the player's size, through the fit for others.
TEST(Transition, NewPicturesDrawAsAFreshTransition) {
  const units::Size size{40, 24};
  struct Case {
    const char* what;
    Look options;
    RgbaImage old_picture, new_picture;
  };
  const Look contain{Fit::Contain, {{9, 9, 9, 255}}, raster::Filter::Smooth, Ease::Linear, 1};
  const Look half_seen{Fit::Stretch, {{0, 0, 200, 128}}, raster::Filter::Smooth, Ease::InOut, 1};
  Look blurred = contain;
  blurred.background.blur = true;
  const Look none{Fit::None, {{9, 9, 9, 255}}, raster::Filter::Smooth, Ease::Linear, 1};
  const Case cases[] = {
      {"opaque", contain, pattern(40, 24, 3), pattern(40, 24, 4)},
      {"see-through", contain, with_holes(pattern(40, 24, 3)), with_holes(pattern(40, 24, 4))},
      {"see-through on a see-through background", half_seen, with_holes(pattern(40, 24, 3)),
       with_holes(pattern(40, 24, 4))},
      {"other sizes, fitted", contain, pattern(30, 30, 3), with_holes(pattern(50, 20, 4))},
      {"on a blur", blurred, pattern(30, 30, 3), pattern(40, 24, 4)},
      {"other sizes, unfitted", none, pattern(30, 20, 3), pattern(17, 25, 4)},
      {"the player's size, unfitted", none, pattern(40, 24, 3), with_holes(pattern(40, 24, 4))},
  };
  for (const std::int16_t effect : {std::int16_t{9}, std::int16_t{41}, std::int16_t{96}})
    for (const Case& c : cases)
      for (const auto& [before_old, before_new] :
           {std::pair{pattern(40, 24, 1), pattern(40, 24, 2)}, std::pair{pattern(17, 25, 1), pattern(30, 20, 2)}}) {
        SCOPED_TRACE(std::string(c.what) + ", effect " + std::to_string(effect) + ", before " +
                     std::to_string(before_old.width));
        Transition fresh(effect, c.old_picture, c.new_picture, size, c.options);
        Transition t(effect, before_old, before_new, size, c.options);
        t.draw(FramePoint::at(0.75));  // a frame the next ones would otherwise be drawn over
        t.set_pictures(rows_of(c.old_picture), rows_of(c.new_picture));
        for (const FramePoint point : {FramePoint::at(0.75), FramePoint::at(0.25), FramePoint::at(0.5),
                                       FramePoint::of(3, 8), FramePoint::of(5, 8), FramePoint::at(0)}) {
          EXPECT_TRUE(same(t.draw(point), fresh.draw(point))) << point.progress << " " << point.k;
          EXPECT_EQ(t.changed(), fresh.changed());
        }
      }
}

TEST(Transition, NewPicturesThatAreNotPicturesAreRefused) {
  const RgbaImage a = pattern(16, 12, 1), b = pattern(16, 12, 2);
  Transition t(41, a, b, {16, 12}, {});
  const RgbaImage want = t.draw(FramePoint::at(0.5));
  const PictureRows good = rows_of(b);
  for (const PictureRows bad : {PictureRows{nullptr, 16, 12, 64}, PictureRows{b.pixels.data(), 0, 12, 64},
                                PictureRows{b.pixels.data(), 16, 12, 60}}) {
    EXPECT_THROW(t.set_pictures(bad, good), std::invalid_argument);
    EXPECT_THROW(t.set_pictures(good, bad), std::invalid_argument);
  }
  EXPECT_TRUE(same(t.draw(FramePoint::at(0.5)), want));  // the pictures it had
  // A transition set from a stage has no options to lay new pictures with.
  Transition staged(41, make_stage(a, b, {16, 12}, Fit::Contain, {}), raster::Filter::Smooth, 1);
  EXPECT_THROW(staged.set_pictures(good, good), std::logic_error);
}

}  // namespace
}  // namespace StandardEffects::render
