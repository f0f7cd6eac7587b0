// The frame functions of the C interface refuse what a caller hands over in
// the caller's own terms: the messages name the C fields and arguments
// (options->frames, old_picture's stride), never the tool's options; and the
// names of statuses and choices are the library's one list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "standard_effects.h"

namespace {

// The two inputs and the output are 64 x 36 pixels at four bytes each, so a full row is 64 * 4 =
// 256 bytes. The images hold bare pointers into the vectors, so the vectors must stay declared
// first: members are initialized in declaration order, and data() needs a constructed vector. A
// copy of this struct would still point at the pixels of the one it was copied from.
struct Pictures {
  std::vector<std::uint8_t> old_pixels = std::vector<std::uint8_t>(64 * 4 * 36, 40);
  std::vector<std::uint8_t> new_pixels = std::vector<std::uint8_t>(64 * 4 * 36, 255);
  std::vector<std::uint8_t> out_pixels = std::vector<std::uint8_t>(64 * 4 * 36);
  effects_image old_picture{old_pixels.data(), 64, 36, 64 * 4};
  effects_image new_picture{new_pixels.data(), 64, 36, 64 * 4};
  effects_output output{out_pixels.data(), 64, 36, 64 * 4};
};

// EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot be
// used in a function that returns one.
effects_frame_options defaults() {
  effects_frame_options o;
  EXPECT_EQ(effects_frame_options_init(&o), EFFECTS_OK);
  return o;
}

TEST(FrameFunctions, RefusalsNameTheCFields) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; what they alter
    // comes in by reference.
    void (*change)(effects_frame_options&, Pictures&);
    const char* message;
  };
  // Each row spoils one thing and leaves the rest acceptable, so the message can only be about
  // that. The frame row also sets frames to 30, which fixes the upper bound its message quotes.
  const Case cases[] = {
      {"frames", [](effects_frame_options& o, Pictures&) { o.frames = 200000; },
       "effects_render_frame: options->frames: 200000 is outside 1 to 100000"},
      {"frame", [](effects_frame_options& o, Pictures&) { o.frames = 30, o.frame = -1; },
       "effects_render_frame: options->frame: -1 is outside 0 to 30"},
      {"negative progress", [](effects_frame_options& o, Pictures&) { o.progress = -0.5; },
       "effects_render_frame: options->progress: -0.5 is outside 0 to 1"},
      {"fit", [](effects_frame_options& o, Pictures&) { o.fit = 7; },
       "effects_render_frame: options->fit 7 is outside 0 to 3"},
      {"ease", [](effects_frame_options& o, Pictures&) { o.ease = -1; },
       "effects_render_frame: options->ease -1 is outside 0 to 3"},
      {"blur without bars",
       [](effects_frame_options& o, Pictures&) { o.fit = EFFECTS_FIT_NONE, o.blur_background = 1; },
       "effects_render_frame: options->blur_background 1 fills the bars a fit leaves, and options->fit 0 (none) "
       "leaves none"},
      {"stride", [](effects_frame_options&, Pictures& p) { p.old_picture.stride = 100; },
       "effects_render_frame: old_picture's stride 100 is below width * 4 = 256"},
      {"pixels", [](effects_frame_options&, Pictures& p) { p.new_picture.pixels = nullptr; },
       "effects_render_frame: new_picture->pixels is null"},
      {"output", [](effects_frame_options&, Pictures& p) { p.output.stride = 8; },
       "effects_render_frame: output's stride 8 is below width * 4 = 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pictures and options are made anew for each case, so that one row's bad stride or null
    // pointer can't cause the next row's refusal.
    Pictures p;
    effects_frame_options o = defaults();
    c.change(o, p);
    EXPECT_EQ(effects_render_frame("41", &p.old_picture, &p.new_picture, &p.output, &o), EFFECTS_E_INVALID_ARGUMENT);
    EXPECT_STREQ(effects_last_error_message(), c.message);
    EXPECT_EQ(std::string(effects_last_error_message()).find("--"), std::string::npos);
  }
}

TEST(FrameFunctions, ATransitionsDrawNamesItsArguments) {
  Pictures p;
  const effects_frame_options o = defaults();
  effects_transition* t = nullptr;
  // ASSERT, since everything below draws with t.
  ASSERT_EQ(effects_transition_create("41", &p.old_picture, &p.new_picture, 64, 36, &o, &t), EFFECTS_OK)
      << effects_last_error_message();
  struct Case {
    std::int32_t frame, frames;
    double progress;
    const char* message;
  };
  // The last two rows pass 0 frames, and there the progress is what gets judged. NaN has its own
  // row because it compares false with both bounds: a check written as below 0 or above 1 would
  // let it through.
  const Case cases[] = {
      {0, 200000, 0, "effects_transition_draw: frames: 200000 is outside 1 to 100000"},
      {31, 30, 0, "effects_transition_draw: frame: 31 is outside 0 to 30"},
      {0, 0, -0.25, "effects_transition_draw: progress: -0.25 is outside 0 to 1"},
      {0, 0, std::nan(""), "effects_transition_draw: progress: nan is outside 0 to 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effects_transition_draw(t, c.frame, c.frames, c.progress, &p.output), EFFECTS_E_INVALID_ARGUMENT);
    EXPECT_STREQ(effects_last_error_message(), c.message);
  }
  // The transition still draws after a refusal.
  EXPECT_EQ(effects_transition_draw(t, 0, 0, 1, &p.output), EFFECTS_OK) << effects_last_error_message();
  // Progress 1 must give the new picture byte for byte. The output began as zeros and the new
  // picture is all 255, so a draw that wrote nothing would fail here.
  EXPECT_EQ(p.out_pixels, p.new_pixels);
  // Released before t is handed to the create call below, which could otherwise overwrite the only
  // pointer to it.
  EXPECT_EQ(effects_release(t), EFFECTS_OK);

  EXPECT_EQ(effects_transition_create("41", &p.old_picture, &p.new_picture, 0, 36, &o, &t), EFFECTS_E_INVALID_ARGUMENT);
  EXPECT_STREQ(effects_last_error_message(),
               "effects_transition_create: the player is 0 x 36 pixels, outside 1 .. 16777216 a side");
}

// effects_choice_name is the one list the bindings read: every status
// effects_status_name knows is on it, from EFFECTS_FALSE down without a gap,
// and the fits, filters and eases are those the options number.
TEST(FrameFunctions, TheChoicesAreTheLibrarysOneList) {
  int named = 0;
  // Walks downward past both ends of the named statuses, so the unnamed values around them are
  // compared too.
  for (effects_status s = 64; s >= -256; --s) {
    const std::string name = effects_status_name(s);
    const char* choice = effects_choice_name(EFFECTS_CHOICE_STATUS, s);
    if (name == "unknown") {
      EXPECT_EQ(choice, nullptr) << s;
      continue;
    }
    ++named;
    // Must stop the test on null, as the next line compares a std::string with this pointer.
    ASSERT_NE(choice, nullptr) << s;
    EXPECT_EQ(name, choice);
    if (s < EFFECTS_FALSE) {
      EXPECT_NE(effects_choice_name(EFFECTS_CHOICE_STATUS, s + 1), nullptr) << "a gap above " << s;
    }
  }
  // Counts the whole numbers from 1 down to the lowest status, both ends included: a lowest of -3
  // would give 1 + 3 + 1 = 5. A status named outside that range breaks the count.
  EXPECT_EQ(named, 1 - EFFECTS_E_BAD_EFFECT_TEXT + 1);
  EXPECT_STREQ(effects_choice_name(EFFECTS_CHOICE_FIT, EFFECTS_FIT_COVER), "cover");
  EXPECT_STREQ(effects_choice_name(EFFECTS_CHOICE_FILTER, EFFECTS_FILTER_AREA), "area");
  EXPECT_STREQ(effects_choice_name(EFFECTS_CHOICE_EASE, EFFECTS_EASE_IN), "in");
  // One past the last fit, and below it one past the last kind of choice, give null rather than a
  // placeholder name.
  EXPECT_EQ(effects_choice_name(EFFECTS_CHOICE_FIT, EFFECTS_FIT_COVER + 1), nullptr);
  EXPECT_EQ(effects_choice_name(EFFECTS_CHOICE_STATUS + 1, 0), nullptr);
}

}  // namespace
