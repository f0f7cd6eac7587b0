// The frame loop: the stage it sets, the frames it asks for and the player
// that keeps every paint.
#include <gtest/gtest.h>

#include "component/errors.hpp"
#include "tests/support/decoders.hpp"
#include "component/effect_text.hpp"
#include "render/frame_loop.hpp"

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::same_pixels;

// The three colours differ from one another, so comparing a pixel for equality tells which source
// it came from. That holds only while nothing blends them, hence the Nearest filter that `play`
// uses by default.
constexpr Rgba8 old_colour{0, 0, 200, 255}, new_colour{220, 30, 0, 255}, bg{9, 9, 9, 255};

std::vector<RgbaImage> play(const Stage& stage, std::int16_t effect, const Schedule& schedule,
                            raster::Filter filter = raster::Filter::Nearest) {
  std::vector<RgbaImage> frames;
  // The callback fills `frames` by reference and `play` returns it afterwards, so it relies on
  // `run_effect` making its calls before it returns.
  run_effect(stage, effect, schedule, Look{.filter = filter}, [&](int k, const RgbaImage& f) {
    // The size before the push is the index expected next: the first call must bring 0, and a
    // skipped or repeated frame fails here.
    EXPECT_EQ(k, static_cast<int>(frames.size()));
    // Pushing a const reference stores a copy, so each kept frame stays as it was whatever is
    // painted later.
    frames.push_back(f);
  });
  return frames;
}

// Reads row 0 alone, which stands for the whole frame only when an effect uncovers full columns.
// The match is exact, so a blended pixel would not count.
int new_columns(const RgbaImage& frame) {
  int n = 0;
  for (int x = 0; x < frame.width; ++x) n += frame.at(x, 0) == new_colour;
  return n;
}

TEST(MakeStage, FittedPicturesHaveThePlayersSize) {
  // One picture is wider in shape than the 20 x 16 player and the other taller, so Contain is
  // limited by the width for the first (30 to 20) and by the height for the second (40 to 16).
  const RgbaImage old_picture = RgbaImage::filled(30, 10, old_colour),
                  new_picture = RgbaImage::filled(5, 40, new_colour);
  const Stage s = make_stage(old_picture, new_picture, {20, 16}, Fit::Contain, bg);
  for (const RgbaImage* i : {&s.old_holder, &s.new_holder, &s.player}) {
    EXPECT_EQ(i->width, 20);
    EXPECT_EQ(i->height, 16);
  }
  EXPECT_TRUE(same_pixels(s.player, s.old_holder));
}

TEST(MakeStage, NoFitHandsThePicturesOverAtTheirOwnSizes) {
  const RgbaImage old_picture = RgbaImage::filled(30, 10, old_colour),
                  new_picture = RgbaImage::filled(5, 40, new_colour);
  const Stage s = make_stage(old_picture, new_picture, {20, 16}, Fit::None, bg);
  EXPECT_TRUE(same_pixels(s.old_holder, old_picture));
  EXPECT_TRUE(same_pixels(s.new_holder, new_picture));
  EXPECT_EQ(s.player.width, 20);
  // The old picture is 30 x 10, so it covers columns 0 to 19 and rows 0 to 9 of the player; (19,
  // 9) is the last covered pixel and row 10 the first below it.
  EXPECT_EQ(s.player.at(19, 9), old_colour);  // the old picture at the origin, cut to the player
  EXPECT_EQ(s.player.at(0, 10), bg);          // and the background below it
}

TEST(RunEffect, StartsOnThePlayerAndEndsOnTheNewPicture) {
  const Stage s =
      make_stage(RgbaImage::filled(12, 8, old_colour), RgbaImage::filled(12, 8, new_colour), {12, 8}, Fit::Stretch, bg);
  for (const std::int16_t effect : {std::int16_t{1}, std::int16_t{52}, std::int16_t{115}}) {
    const auto frames = play(s, effect, make_schedule(6, Ease::Linear));
    // Six steps give seven frames, since both ends, 0 and 6, are drawn.
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_TRUE(same_pixels(frames.front(), s.player)) << "effect " << effect;
    EXPECT_TRUE(same_pixels(frames.back(), s.new_holder)) << "effect " << effect;
  }
}

// Effect 9 uncovers the new picture from the left: frame v of m shows it in
// the columns whose centres lie left of W * v / m. The player keeps what
// earlier frames painted, so the uncovered part only grows.
TEST(RunEffect, FramesFollowTheSchedule) {
  const int w = 48;
  const Stage s =
      make_stage(RgbaImage::filled(w, 4, old_colour), RgbaImage::filled(w, 4, new_colour), {w, 4}, Fit::Stretch, bg);
  for (const Ease ease : {Ease::Linear, Ease::In, Ease::InOut}) {
    const Schedule schedule = make_schedule(12, ease);
    const auto frames = play(s, 9, schedule);
    // One frame for each scheduled value. This has to be an ASSERT because the loop below indexes
    // `schedule.values` by frame number.
    ASSERT_EQ(frames.size(), schedule.values.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      int expected = 0;
      // Adds 1 for each column that passes the comparison. Both sides are multiplied by m, so
      // nothing is divided. With v / m at 1/12 the limit is 48 / 12 = 4: centres 0.5 to 3.5 pass,
      // 4.5 does not, and 4 columns are expected.
      for (int x = 0; x < w; ++x) expected += (x + 0.5) * schedule.m < static_cast<double>(w) * schedule.values[k];
      EXPECT_EQ(new_columns(frames[k]), expected) << "ease " << static_cast<int>(ease) << ", frame " << k;
    }
  }
}

TEST(RunEffect, AnEffectErrorKeepsItsKindAndNamesTheFrame) {
  const Stage s =
      make_stage(RgbaImage::filled(4, 4, old_colour), RgbaImage::filled(4, 4, new_colour), {4, 4}, Fit::Stretch, bg);
  // Frame 3 of 4 divides by zero (m - v - 1 is 0 there).
  const CustomEffect faulty = effect_text::parse(
                                  "effect faulty\n"
                                  "| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |\n"
                                  "| 1 | New | 0 | 0 | W / (m - v - 1) | — | — | — | — | — |\n",
                                  "faulty.effect")
                                  .front();
  // Caught by hand rather than with EXPECT_THROW, because the kind, the surface code and the text
  // of the error are all checked.
  try {
    run_effect(s, faulty, make_schedule(4, Ease::Linear), Look{.filter = raster::Filter::Nearest},
               [](int, const RgbaImage&) {});
    FAIL() << "no error";
  } catch (const EffectError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::DivisionByZero);
    // The failure arises in working out the width, not in a paint, so there is no surface code to
    // carry.
    EXPECT_FALSE(e.surface_code().has_value());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("effect faulty, frame 3 of 4: ", 0), 0u) << e.what();
  }
}

TEST(RunEffect, ErrorsOfTheSinkPassThrough) {
  const Stage s =
      make_stage(RgbaImage::filled(4, 4, old_colour), RgbaImage::filled(4, 4, new_colour), {4, 4}, Fit::Stretch, bg);
  int calls = 0;
  // The exception has to arrive with its own type, not turned into an EffectError as a fault in
  // the effect is.
  EXPECT_THROW(run_effect(s, 1, make_schedule(5, Ease::Linear), Look{.filter = raster::Filter::Nearest},
                          [&](int k, const RgbaImage&) {
                            ++calls;
                            if (k == 2) throw std::length_error("disk full");
                          }),
               std::length_error);
  // Frames 0, 1 and 2 were delivered. The count goes up before the throw, so the failing call is
  // included, and a further call after it would make this 4.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace StandardEffects::render
