// The plan of a slideshow: which frames each hold and transition take, which
// effects the transitions get, and the list file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "render/catalogue.hpp"
#include "tests/support/decoders.hpp"
#include "render/slideshow.hpp"

namespace StandardEffects::render {
namespace {

std::vector<ShowPicture> three() { return {{"a.png", {}, {}}, {"b.png", {}, {}}, {"c.png", {}, {}}}; }

struct ShowPart {
  int picture, next;
  std::int64_t first, frames;
  friend bool operator==(const ShowPart&, const ShowPart&) = default;
};
std::vector<ShowPart> parts(const std::vector<ShowSegment>& plan) {
  std::vector<ShowPart> out;
  for (const ShowSegment& s : plan) out.push_back({s.picture, s.next, s.first_frame, s.frames});
  return out;
}

TEST(SlideshowPlan, HoldsAndTransitionsFallOnTheirFrames) {
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1;
  timing.duration = 0.5;
  EXPECT_EQ(parts(plan_show(three(), timing, {})),
            (std::vector<ShowPart>{{0, -1, 0, 10}, {0, 1, 10, 5}, {1, -1, 15, 10}, {1, 2, 25, 5}, {2, -1, 30, 10}}));
  timing.loop = true;
  const auto looped = plan_show(three(), timing, {});
  EXPECT_EQ(parts(looped).back(), (ShowPart{2, 0, 40, 5}));
  EXPECT_EQ(frame_count(looped), 45);

  // One picture: a hold, with nothing to loop back from.
  EXPECT_EQ(parts(plan_show({{"a.png", {}, {}}}, timing, {})), (std::vector<ShowPart>{{0, -1, 0, 10}}));
}

// Playing the plan: each hold reaches the sink once, with its frame periods,
// each transition frame with one; the pictures are loaded as they are needed.
TEST(SlideshowPlay, AHoldIsOneFrameWithItsPeriods) {
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1;
  timing.duration = 0.5;
  const std::vector<ShowPicture> pictures = three();
  const auto plan = plan_show(pictures, timing, {});
  ShowLook look;
  look.size = {8, 6};
  const auto colour_of = [](const std::filesystem::path& file) {
    return file == "a.png"   ? picture::Rgba8{255, 0, 0, 255}
           : file == "b.png" ? picture::Rgba8{0, 255, 0, 255}
                             : picture::Rgba8{0, 0, 255, 255};
  };
  std::vector<std::filesystem::path> loaded;
  std::vector<std::int64_t> periods;
  std::vector<picture::Rgba8> first_pixels;
  play_show(
      plan, pictures, look,
      [&](const std::filesystem::path& file) {
        loaded.push_back(file);
        return picture::RgbaImage::filled(4, 3, colour_of(file));
      },
      [&](const picture::RgbaImage& frame, std::int64_t n) {
        periods.push_back(n);
        first_pixels.push_back(frame.at(0, 0));
      });
  EXPECT_EQ(periods, (std::vector<std::int64_t>{10, 1, 1, 1, 1, 1, 10, 1, 1, 1, 1, 1, 10}));
  std::int64_t total = 0;
  for (const std::int64_t n : periods) total += n;
  EXPECT_EQ(total, frame_count(plan));
  EXPECT_EQ(first_pixels.front(), colour_of("a.png"));
  EXPECT_EQ(first_pixels[5], colour_of("b.png"));  // the transition's last frame: the whole new picture
  EXPECT_EQ(first_pixels.back(), colour_of("c.png"));
  EXPECT_EQ(loaded, (std::vector<std::filesystem::path>{"a.png", "b.png", "c.png"}));
}

// Ken Burns: u runs from 0 on a picture's first frame (its transition in) to
// 1 on its last (its transition out), one step a frame, and a show that
// loops back carries the first picture on from the closing transition.
TEST(SlideshowMotion, EachPictureDriftsFromItsTransitionInToItsTransitionOut) {
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1;
  timing.duration = 0.5;
  // Holds of 10 frames, transitions of 5: a 0-14, b 10-29, c 25-39.
  const DriftClock clock(plan_show(three(), timing, {}), 3);
  EXPECT_EQ(clock.at(0, 0), 0);
  EXPECT_EQ(clock.at(0, 14), 1);
  EXPECT_EQ(clock.at(1, 10), 0);
  EXPECT_DOUBLE_EQ(clock.at(1, 11), 1.0 / 19);
  EXPECT_EQ(clock.at(1, 29), 1);
  EXPECT_EQ(clock.at(2, 25), 0);
  EXPECT_EQ(clock.at(2, 39), 1);

  timing.loop = true;  // c to a closes the show on frames 40 to 44
  const DriftClock looped(plan_show(three(), timing, {}), 3);
  EXPECT_EQ(looped.at(0, 40), 0);
  EXPECT_DOUBLE_EQ(looped.at(0, 44) + 1.0 / 19, looped.at(0, 0));  // frame 0 follows frame 44
  EXPECT_EQ(looped.at(0, 14), 1);
  EXPECT_EQ(looped.at(2, 44), 1);
}

TEST(SlideshowMotion, DriftsZoomBetweenOneAndTheScaleInsideThePicture) {
  const std::vector<Drift> drifts = plan_drifts(6, 1.25, 7);
  ASSERT_EQ(drifts.size(), 6u);
  EXPECT_EQ(plan_drifts(6, 1.25, 7).front().x_from, drifts.front().x_from);  // the same seed, the same show
  EXPECT_NE(plan_drifts(6, 1.25, 8).front().x_from, drifts.front().x_from);
  bool ins = false, outs = false;
  for (const Drift& d : drifts) {
    ins = ins || d.zoom_to > d.zoom_from;
    outs = outs || d.zoom_to < d.zoom_from;
    for (double u : {0.0, 0.3, 1.0}) {
      const View v = drift_view(d, {200, 100}, u);
      EXPECT_GE(v.x, 0);
      EXPECT_GE(v.y, 0);
      EXPECT_LE(v.x + v.w, 200 + 1e-9);
      EXPECT_LE(v.y + v.h, 100 + 1e-9);
      EXPECT_NEAR(v.w / 200, v.h / 100, 1e-12);  // the player's proportions
    }
    const double zoom_at_start = 200 / drift_view(d, {200, 100}, 0).w;
    EXPECT_NEAR(zoom_at_start, d.zoom_from, 1e-12);
    EXPECT_NEAR(200 / drift_view(d, {200, 100}, 1).w, d.zoom_to, 1e-12);
  }
  EXPECT_TRUE(ins && outs);  // six coins: both directions come up with this seed
}

// With motion every frame is painted on its own (holds too), each unlike the
// one before; pictures at their own sizes (Fit::None) cannot move.
TEST(SlideshowMotion, EveryMovingFrameIsPaintedOnItsOwn) {
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1;
  timing.duration = 0.5;
  const std::vector<ShowPicture> pictures = three();
  const auto plan = plan_show(pictures, timing, EffectChoice{EffectChoice::Kind::List, {1}, 1});
  ShowLook look;
  look.size = {48, 32};
  look.motion = Motion::KenBurns;
  look.motion_scale = 1.5;
  std::vector<picture::RgbaImage> frames;
  play_show(
      plan, pictures, look,
      [](const std::filesystem::path& file) {
        // A gradient, so that a drift shows.
        picture::RgbaImage image = picture::RgbaImage::filled(48, 32, {});
        const int tint = file == "a.png" ? 0 : file == "b.png" ? 80 : 160;
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 48; ++x)
            image.set(x, y,
                      {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 7),
                       static_cast<std::uint8_t>(tint), 255});
        return image;
      },
      [&](const picture::RgbaImage& frame, std::int64_t n) {
        EXPECT_EQ(n, 1);
        frames.push_back(frame);
      });
  ASSERT_EQ(static_cast<std::int64_t>(frames.size()), frame_count(plan));
  for (std::size_t k = 1; k < frames.size(); ++k) EXPECT_FALSE(testing::same_pixels(frames[k - 1], frames[k])) << k;

  ShowLook still = look;
  still.fit = Fit::None;
  EXPECT_THROW(play_show(
                   plan, pictures, still, [](const std::filesystem::path&) { return picture::RgbaImage{}; },
                   [](const picture::RgbaImage&, std::int64_t) {}),
               std::invalid_argument);
}

TEST(SlideshowPlan, FramesStartWhereTheirTimeRoundsSoNothingDrifts) {
  // 1/3 s at 10 fps is 3.33 frames: each part starts on round(t * 10).
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1.0 / 3;
  timing.duration = 1.0 / 3;
  std::vector<ShowPicture> many(30, ShowPicture{"p.png", {}, {}});
  const auto plan = plan_show(many, timing, {});
  ASSERT_EQ(plan.size(), 59u);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].first_frame, std::llround(static_cast<double>(i) * 10 / 3)) << "part " << i;
    if (i > 0) {
      EXPECT_EQ(plan[i - 1].first_frame + plan[i - 1].frames, plan[i].first_frame);
    }
  }
  EXPECT_EQ(frame_count(plan), 197);  // 59 thirds of a second
}

TEST(SlideshowPlan, PerPictureHoldsAndEffectsAndZeroLengthParts) {
  ShowTiming timing;
  timing.fps = {10, 1};
  timing.hold = 1;
  timing.duration = 0.5;
  std::vector<ShowPicture> pictures = three();
  pictures[0].hold = 0;  // straight into the first transition
  pictures[1].hold = 2.5;
  pictures[1].effect = 96;  // the transition from b to c
  const auto plan = plan_show(pictures, timing, parse_effect_choice("41"));
  EXPECT_EQ(parts(plan), (std::vector<ShowPart>{{0, 1, 0, 5}, {1, -1, 5, 25}, {1, 2, 30, 5}, {2, -1, 35, 10}}));
  EXPECT_EQ(plan[0].effect, 41);
  EXPECT_EQ(plan[2].effect, 96);

  timing.duration = 0;  // cuts: holds only
  for (const ShowSegment& s : plan_show(three(), timing, {})) EXPECT_TRUE(s.is_hold());
}

TEST(SlideshowPlan, EffectChoices) {
  ShowTiming timing;
  timing.fps = {10, 1};
  std::vector<ShowPicture> many(8, ShowPicture{"p.png", {}, {}});
  const auto effects = [&](const EffectChoice& choice) {
    std::vector<int> out;
    for (const ShowSegment& s : plan_show(many, timing, choice))
      if (!s.is_hold()) out.push_back(s.effect);
    return out;
  };
  EXPECT_EQ(effects(parse_effect_choice("52,41,96")), (std::vector<int>{52, 41, 96, 52, 41, 96, 52}));
  EXPECT_EQ(effects(parse_effect_choice("cycle")), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(effects(parse_effect_choice("push-from-left,41,zoom-through-centre")),
            (std::vector<int>{52, 41, 115, 52, 41, 115, 52}));
  try {
    parse_effect_choice("52,push-from-lft");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "no effect is named 'push-from-lft'; did you mean push-from-left?");
  }
  EffectChoice random = parse_effect_choice("random");
  random.seed = 7;
  const std::vector<int> first = effects(random);
  EXPECT_EQ(effects(random), first);  // the same seed, the same show
  for (int e : first) EXPECT_NE(find_effect(static_cast<std::int16_t>(e)), nullptr);
  random.seed = 8;
  EXPECT_NE(effects(random), first);

  for (const char* bad : {"", "0", "116", "52,", ",52", "52;41", "x", "cycles", "5 2"})
    EXPECT_THROW(parse_effect_choice(bad), std::invalid_argument) << bad;
}

TEST(SlideshowList, OnePictureALineWithOptionalHoldAndEffect) {
  std::istringstream in(
      "# my show\n"
      "first.jpg\n"
      "\n"
      "  holiday photo.png   hold=3.5 effect=41\r\n"
      "/abs/c.webp effect=96\n");
  const auto pictures = read_show_list(in, "/shows");
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].file, "/shows/first.jpg");
  EXPECT_FALSE(pictures[0].hold);
  EXPECT_EQ(pictures[1].file, "/shows/holiday photo.png");
  EXPECT_EQ(pictures[1].hold, 3.5);
  EXPECT_EQ(pictures[1].effect, 41);
  EXPECT_EQ(pictures[2].file, "/abs/c.webp");
  EXPECT_EQ(pictures[2].effect, 96);

  for (const char* bad : {"a.png hold=-1\n", "a.png hold=x\n", "ok.png\na.png effect=200\n"}) {
    std::istringstream text(bad);
    try {
      read_show_list(text, ".");
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace StandardEffects::render
