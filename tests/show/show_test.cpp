// The plan of a show (which frames each part and transition take, which
// effects the transitions get), Ken Burns, and the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "render/catalogue.hpp"
#include "show/motion.hpp"
#include "show/plan.hpp"
#include "show/player.hpp"
#include "tests/support/decoders.hpp"

namespace StandardEffects::show {
namespace {

ShowPart picture_part(const char* file, double hold) {
  ShowPart p;
  p.entry.file = file;
  p.length = hold;
  return p;
}
std::vector<ShowPart> pictures(std::initializer_list<const char*> files, double hold) {
  std::vector<ShowPart> parts;
  for (const char* f : files) parts.push_back(picture_part(f, hold));
  return parts;
}
std::vector<ShowPart> three(double hold = 1) { return pictures({"a.png", "b.png", "c.png"}, hold); }
std::vector<ShowPart> clips_of(std::initializer_list<double> lengths) {
  std::vector<ShowPart> parts;
  int i = 0;
  for (double length : lengths) {
    ShowPart p;
    p.kind = ShowPart::Kind::Clip;
    p.entry.file = "clip" + std::to_string(++i) + ".mp4";
    p.length = length;
    parts.push_back(p);
  }
  return parts;
}
EffectChoice one_effect(std::int16_t n) { return EffectChoice{EffectChoice::Kind::List, {n}, 1}; }

ShowTiming between(units::FrameRate fps, double duration) { return {fps, duration, false, false}; }
ShowTiming overlapping(units::FrameRate fps, double duration) { return {fps, duration, true, false}; }

// A run as {part or the transition's old part, -1 or its new part, first frame, frames}.
struct Piece {
  int part, next;
  std::int64_t first, frames;
  friend bool operator==(const Piece&, const Piece&) = default;
};
std::vector<Piece> runs(const ShowPlan& plan) {
  std::vector<Piece> out;
  for (const FrameRun& r : frame_runs(plan)) {
    if (r.transition < 0) {
      out.push_back({r.part, -1, r.first, r.frames});
    } else {
      const PlannedTransition& t = plan.transitions[static_cast<std::size_t>(r.transition)];
      out.push_back({t.from, t.to, r.first, r.frames});
    }
  }
  return out;
}

TEST(ShowPlan, ASlideshowsHoldsAndTransitionsFallOnTheirFrames) {
  ShowTiming timing = between({10, 1}, 0.5);
  EXPECT_EQ(runs(plan_show(three(), timing, {})),
            (std::vector<Piece>{{0, -1, 0, 10}, {0, 1, 10, 5}, {1, -1, 15, 10}, {1, 2, 25, 5}, {2, -1, 30, 10}}));
  timing.loop = true;
  const ShowPlan looped = plan_show(three(), timing, {});
  EXPECT_EQ(runs(looped).back(), (Piece{2, 0, 40, 5}));
  EXPECT_EQ(looped.frames, 45);

  // One picture: a hold, with nothing to loop back from.
  EXPECT_EQ(runs(plan_show(pictures({"a.png"}, 1), timing, {})), (std::vector<Piece>{{0, -1, 0, 10}}));
}

TEST(ShowPlan, FramesStartWhereTheirTimeRoundsSoNothingDrifts) {
  // 1/3 s at 10 fps is 3.33 frames: each part starts on round(t * 10).
  std::vector<ShowPart> many(30, picture_part("p.png", 1.0 / 3));
  const ShowPlan plan = plan_show(many, between({10, 1}, 1.0 / 3), {});
  const std::vector<Piece> r = runs(plan);
  ASSERT_EQ(r.size(), 59u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].first, std::llround(static_cast<double>(i) * 10 / 3)) << "part " << i;
    if (i > 0) {
      EXPECT_EQ(r[i - 1].first + r[i - 1].frames, r[i].first);
    }
  }
  EXPECT_EQ(plan.frames, 197);  // 59 thirds of a second
}

TEST(ShowPlan, PerPartHoldsAndEffectsAndZeroLengthParts) {
  std::vector<ShowPart> parts = three();
  parts[0].length = 0;  // straight into the first transition
  parts[1].length = 2.5;
  parts[1].entry.effect = 96;  // the transition from b to c
  const ShowPlan plan = plan_show(parts, between({10, 1}, 0.5), parse_effect_choice("41"));
  EXPECT_EQ(runs(plan), (std::vector<Piece>{{0, 1, 0, 5}, {1, -1, 5, 25}, {1, 2, 30, 5}, {2, -1, 35, 10}}));
  EXPECT_EQ(plan.transitions[0].effect, 41);
  EXPECT_EQ(plan.transitions[1].effect, 96);

  // Cuts: holds only.
  EXPECT_TRUE(plan_show(three(), between({10, 1}, 0), {}).transitions.empty());
}

TEST(ShowPlan, EffectChoices) {
  std::vector<ShowPart> many(8, picture_part("p.png", 2));
  const auto effects = [&](const EffectChoice& choice) {
    std::vector<int> out;
    for (const PlannedTransition& t : plan_show(many, between({10, 1}, 1), choice).transitions) out.push_back(t.effect);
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
  for (int e : first) EXPECT_NE(render::find_effect(static_cast<std::int16_t>(e)), nullptr);
  random.seed = 8;
  EXPECT_NE(effects(random), first);
  // A part's own effect takes its turn in a list but draws nothing at random.
  many[1].entry.effect = 96;
  EXPECT_EQ(effects(parse_effect_choice("52,41,1")), (std::vector<int>{52, 96, 1, 52, 41, 1, 52}));
  random.seed = 7;
  std::vector<int> drawn = effects(random);
  EXPECT_EQ(drawn[1], 96);
  EXPECT_EQ(drawn[2], first[1]);

  for (const char* bad : {"", "0", "116", "52,", ",52", "52;41", "x", "cycles", "5 2"})
    EXPECT_THROW(parse_effect_choice(bad), std::invalid_argument) << bad;
}

TEST(ShowPlan, AJoinLastsThePartsLessTheTransitionsWhichLieOverTheirEnds) {
  const ShowPlan plan = plan_show(clips_of({2, 2, 2}), overlapping({30, 1}, 0.5), one_effect(5));
  ASSERT_EQ(plan.starts.size(), 3u);
  EXPECT_DOUBLE_EQ(plan.starts[1], 1.5);
  EXPECT_DOUBLE_EQ(plan.starts[2], 3.0);
  ASSERT_EQ(plan.transitions.size(), 2u);
  EXPECT_EQ(plan.transitions[0].first_frame, 45);
  EXPECT_EQ(plan.transitions[0].frames, 15);
  EXPECT_EQ(plan.transitions[1].first_frame, 90);
  EXPECT_EQ(plan.transitions[1].effect, 5);
  EXPECT_DOUBLE_EQ(plan.length, 5);
  EXPECT_EQ(plan.frames, 150);
  EXPECT_EQ(runs(plan),
            (std::vector<Piece>{{0, -1, 0, 45}, {0, 1, 45, 15}, {1, -1, 60, 30}, {1, 2, 90, 15}, {2, -1, 105, 45}}));

  // Each part's own transition, and the frame counts of a rate in thousandths.
  std::vector<ShowPart> parts = clips_of({10, 5, 7});
  parts[0].entry.duration = 2;
  parts[0].entry.effect = 41;
  const ShowPlan ntsc = plan_show(parts, overlapping({30000, 1001}, 1), one_effect(5));
  EXPECT_DOUBLE_EQ(ntsc.length, 19);
  EXPECT_EQ(ntsc.frames, std::llround(19 * 30000 / 1001.0));
  EXPECT_EQ(ntsc.transitions[0].effect, 41);
  EXPECT_EQ(ntsc.transitions[1].effect, 5);
  EXPECT_DOUBLE_EQ(ntsc.starts[1], 8);
  EXPECT_DOUBLE_EQ(ntsc.starts[2], 12);
}

TEST(ShowPlan, ASlideshowOfClipsPutsTransitionsBetweenTheParts) {
  const ShowPlan plan = plan_show(clips_of({2, 1, 2}), between({25, 1}, 0.5), one_effect(5));
  EXPECT_DOUBLE_EQ(plan.starts[1], 2.5);
  EXPECT_DOUBLE_EQ(plan.starts[2], 4.0);
  EXPECT_DOUBLE_EQ(plan.transitions[0].start, 2.0);
  EXPECT_EQ(plan.transitions[1].first_frame, 88);  // 3.5 s at 25 fps
  EXPECT_DOUBLE_EQ(plan.length, 6);
  EXPECT_EQ(plan.frames, 150);
  // Between parts a transition may be longer than either.
  EXPECT_NO_THROW(plan_show(clips_of({1, 1}), between({25, 1}, 3), one_effect(5)));
}

TEST(ShowPlan, ATransitionLongerThanAPartItOverlapsIsRefusedWithTheNumbers) {
  const auto message = [](std::initializer_list<double> lengths, double d) {
    try {
      plan_show(clips_of(lengths), overlapping({30, 1}, d), one_effect(5));
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message({5, 1.5, 5}, 2),
            "the transition from clip1.mp4 to clip2.mp4 lasts 2.000 s, longer than clip2.mp4, which plays 1.500 s");
  EXPECT_EQ(message({0.5, 5}, 1),
            "the transition from clip1.mp4 to clip2.mp4 lasts 1.000 s, longer than clip1.mp4, which plays 0.500 s");
  // The transitions into and out of a part would overlap.
  const std::string both = message({5, 1.5, 5}, 1);
  EXPECT_NE(both.find("clip2.mp4 plays 1.500 s, less than the 1.000 s and 1.000 s"), std::string::npos) << both;
  EXPECT_EQ(message({5, 2, 5}, 1), "no error");
}

// Ken Burns: u runs from 0 on a part's first frame (its transition in) to
// 1 on its last (its transition out), one step a frame, and a show that
// loops back carries the first part on from the closing transition.
TEST(ShowMotion, EachPartDriftsFromItsTransitionInToItsTransitionOut) {
  ShowTiming timing = between({10, 1}, 0.5);
  // Holds of 10 frames, transitions of 5: a 0-14, b 10-29, c 25-39.
  const DriftClock clock(plan_show(three(), timing, {}));
  EXPECT_EQ(clock.at(0, 0), 0);
  EXPECT_EQ(clock.at(0, 14), 1);
  EXPECT_EQ(clock.at(1, 10), 0);
  EXPECT_DOUBLE_EQ(clock.at(1, 11), 1.0 / 19);
  EXPECT_EQ(clock.at(1, 29), 1);
  EXPECT_EQ(clock.at(2, 25), 0);
  EXPECT_EQ(clock.at(2, 39), 1);

  timing.loop = true;  // c to a closes the show on frames 40 to 44
  const DriftClock looped(plan_show(three(), timing, {}));
  EXPECT_EQ(looped.at(0, 40), 0);
  EXPECT_DOUBLE_EQ(looped.at(0, 44) + 1.0 / 19, looped.at(0, 0));  // frame 0 follows frame 44
  EXPECT_EQ(looped.at(0, 14), 1);
  EXPECT_EQ(looped.at(2, 44), 1);

  // A join: each clip from the first frame of the transition into it.
  const DriftClock join(plan_show(clips_of({2, 2}), overlapping({10, 1}, 0.5), one_effect(5)));
  EXPECT_EQ(join.at(0, 0), 0);
  EXPECT_EQ(join.at(0, 19), 1);
  EXPECT_EQ(join.at(1, 15), 0);
  EXPECT_EQ(join.at(1, 34), 1);
}

TEST(ShowMotion, DriftsZoomBetweenOneAndTheScaleInsideThePicture) {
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

// Playing the plan: each hold reaches the sink once, with its frame periods,
// each transition frame with one; each picture is loaded once.
TEST(ShowPlay, AHoldIsOneFrameWithItsPeriods) {
  const std::vector<ShowPart> parts = three();
  const ShowPlan plan = plan_show(parts, between({10, 1}, 0.5), {});
  ShowLook look;
  look.size = {8, 6};
  const auto colour_of = [](const std::filesystem::path& file) {
    return file == "a.png"   ? picture::Rgba8{255, 0, 0, 255}
           : file == "b.png" ? picture::Rgba8{0, 255, 0, 255}
                             : picture::Rgba8{0, 0, 255, 255};
  };
  std::mutex mutex;
  std::vector<std::filesystem::path> loaded;
  std::vector<std::int64_t> periods;
  std::vector<picture::Rgba8> first_pixels;
  play_show(
      plan, parts, look, ShowSound{.enabled = false},
      [&](const std::filesystem::path& file) {
        const std::lock_guard lock(mutex);  // pictures load on threads of their own
        loaded.push_back(file);
        return picture::RgbaImage::filled(4, 3, colour_of(file));
      },
      [&](const picture::RgbaImage& frame, std::int64_t n, const float* audio, std::int64_t) {
        EXPECT_EQ(audio, nullptr);
        periods.push_back(n);
        first_pixels.push_back(frame.at(0, 0));
      });
  EXPECT_EQ(periods, (std::vector<std::int64_t>{10, 1, 1, 1, 1, 1, 10, 1, 1, 1, 1, 1, 10}));
  std::int64_t total = 0;
  for (const std::int64_t n : periods) total += n;
  EXPECT_EQ(total, plan.frames);
  EXPECT_EQ(first_pixels.front(), colour_of("a.png"));
  EXPECT_EQ(first_pixels[5], colour_of("b.png"));  // the transition's last frame: the whole new picture
  EXPECT_EQ(first_pixels.back(), colour_of("c.png"));
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::filesystem::path>{"a.png", "b.png", "c.png"}));
  const FrameCount count = count_frames(plan, parts, look);
  EXPECT_EQ(count.periods, plan.frames);
  EXPECT_EQ(count.stored, static_cast<std::int64_t>(periods.size()));
  EXPECT_EQ(count.longest, 10);
}

// With motion every frame is painted on its own (holds too), each unlike the
// one before; pictures at their own sizes (Fit::None) cannot move.
TEST(ShowMotion, EveryMovingFrameIsPaintedOnItsOwn) {
  const std::vector<ShowPart> parts = three();
  const ShowPlan plan = plan_show(parts, between({10, 1}, 0.5), one_effect(1));
  ShowLook look;
  look.size = {48, 32};
  look.motion = Motion::KenBurns;
  look.motion_scale = 1.5;
  std::vector<picture::RgbaImage> frames;
  const PictureLoader gradient = [](const std::filesystem::path& file) {
    // A gradient, so that a drift shows.
    picture::RgbaImage image = picture::RgbaImage::filled(48, 32, {});
    const int tint = file == "a.png" ? 0 : file == "b.png" ? 80 : 160;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        image.set(
            x, y,
            {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 7), static_cast<std::uint8_t>(tint), 255});
    return image;
  };
  play_show(plan, parts, look, ShowSound{.enabled = false}, gradient,
            [&](const picture::RgbaImage& frame, std::int64_t n, const float*, std::int64_t) {
              EXPECT_EQ(n, 1);
              frames.push_back(frame);
            });
  ASSERT_EQ(static_cast<std::int64_t>(frames.size()), plan.frames);
  for (std::size_t k = 1; k < frames.size(); ++k) EXPECT_FALSE(testing::same_pixels(frames[k - 1], frames[k])) << k;
  EXPECT_EQ(count_frames(plan, parts, look).stored, plan.frames);

  ShowLook still = look;
  still.look.fit = render::Fit::None;
  EXPECT_THROW(play_show(plan, parts, still, ShowSound{.enabled = false}, gradient,
                         [](const picture::RgbaImage&, std::int64_t, const float*, std::int64_t) {}),
               std::invalid_argument);
}

}  // namespace
}  // namespace StandardEffects::show
