// The frame interface's checks, each failure an Error with the front end's
// field names, and the transition a host keeps between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames/frame.hpp"
#include "render/transition.hpp"

namespace {

using namespace StandardEffects;

// Runs `f`, which must throw an Error with EFFECTS_E_INVALID_ARGUMENT; its message.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const frames::Error& e) {
    // The checks here are non-fatal because an ASSERT_ macro returns void and would not compile in
    // a function that returns a string. With a wrong status the message still goes back to be
    // compared.
    EXPECT_EQ(e.status(), EFFECTS_E_INVALID_ARGUMENT);
    return e.what();
  }
  // Reached when f returns normally. The empty message then differs from the expected one too, so
  // the caller's comparison fails under its trace. An exception of another type passes through
  // refusal uncaught.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// Red and green carry the position and blue the tag, so two pictures of one size with different
// tags differ in blue alone. The casts wrap modulo 256: at x = 30 red is 270 - 256 = 14.
picture::RgbaImage pattern(int width, int height, std::uint8_t tag) {
  picture::RgbaImage image = picture::RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, {static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 5), tag, 255});
  return image;
}

// Hands over a pointer into image.pixels, so the image must stay alive and its buffer unresized
// while the rows are in use.
render::PictureRows rows(const picture::RgbaImage& image) {
  return {image.pixels.data(), image.width, image.height, image.stride};
}

TEST(FrameChecks, EachRefusalNamesTheFieldAsTheFrontEndCallsIt) {
  // look_of puts the prefix before the field names in its messages. The plug-in case passes {}
  // instead and expects a bare "fit 9".
  const frames::LookFields c{.prefix = "options->"};
  const frames::PointFields c_point{.frame = "options->frame", .frames = "options->frames"};
  // One pixel of four bytes stands behind calls that claim far larger pictures, so those cases
  // count on the refusal coming before a pixel is read.
  const std::uint8_t pixel[4] = {};
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // The lambdas hold c, c_point and pixel by reference and run in the loop below, so those must
  // outlive the array. 4294967297 is 2^32 + 1 and would become a valid 1 if it were cut to 32 bits
  // before the range check. A stride of max / 1000 over 16384 rows exceeds what size_t holds, as
  // 16384 is more than 1000. 2.5 lies within 0 to 10 and is refused for not being whole.
  const Case cases[] = {
      {"fit", [&] { frames::look_of({.fit = 7}, c); }, "options->fit 7 is outside 0 to 3"},
      {"filter", [&] { frames::look_of({.filter = -1}, c); }, "options->filter -1 is outside 0 to 3"},
      {"ease", [&] { frames::look_of({.ease = 4}, c); }, "options->ease 4 is outside 0 to 3"},
      {"threads", [&] { frames::look_of({.threads = -2}, c); }, "options->threads -2 is outside 0 to 64"},
      {"blur", [&] { frames::look_of({.blur = 2}, c); }, "options->blur_background 2 is neither 0 nor 1"},
      {"blur with no bars", [&] { frames::look_of({.fit = EFFECTS_FIT_NONE, .blur = 1}, c); },
       "options->blur_background 1 fills the bars a fit leaves, and options->fit 0 (none) leaves none"},
      {"a plug-in's fit", [&] { frames::look_of({.fit = 9}, {}); }, "fit 9 is outside 0 to 3"},
      {"frames", [&] { frames::frame_point(0, 200000, 0, c_point); }, "options->frames: 200000 is outside 1 to 100000"},
      {"frame past frames", [&] { frames::frame_point(31, 30, 0, c_point); }, "options->frame: 31 is outside 0 to 30"},
      {"negative frames", [&] { frames::frame_point(0, -1, 0, c_point); },
       "options->frames: -1 is outside 1 to 100000"},
      {"negative progress", [&] { frames::frame_point(0, 0, -0.25, {}); }, "progress: -0.25 is outside 0 to 1"},
      {"progress NaN", [&] { frames::frame_point(0, 0, std::nan(""), {}); }, "progress: nan is outside 0 to 1"},
      {"m past int32 before narrowing", [&] { frames::frame_point(1, 4294967297.0, 0, {.frames = "m"}); },
       "m: 4294967297 is outside 1 to 100000"},
      {"v not whole", [&] { frames::frame_point(2.5, 10, 0, {.frame = "v"}); },
       "v: 2.5 is outside 0 to 10 or not whole"},
      {"stride", [&] { frames::picture_rows(pixel, 64, 2, 100, "old_picture"); },
       "old_picture's stride 100 is below width * 4 = 256"},
      {"side", [&] { frames::picture_rows(pixel, 0, 5, 0, "new_picture"); },
       "new_picture is 0 x 5 pixels, outside 1 .. 16777216 a side"},
      {"rows past the address space",
       [&] { frames::picture_rows(pixel, 2, 16384, std::numeric_limits<std::size_t>::max() / 1000, "old_picture"); },
       "old_picture's rows run past the address space"},
      {"pixels", [&] { frames::picture_rows(nullptr, 2, 2, 8, "old_picture"); }, "old_picture->pixels is null"},
      {"output size",
       [&] {
         // The const is cast away because output_rows takes a writable pointer. Writing to the
         // const array would be undefined, so the case relies on the refusal. The 1 x 1 picture
         // and its stride of 4 agree with each other; what does not fit is the player's width of
         // 2.
         frames::output_rows(const_cast<std::uint8_t*>(pixel), 1, 1, 4, "output", {2, 1});
       },
       "output is 1 x 1, the player 2 x 1"},
      {"player", [&] { frames::player_size(3, 20000000, "the player"); },
       "the player is 3 x 20000000 pixels, outside 1 .. 16777216 a side"},
      {"no effect", [&] { frames::choose_effect(nullptr, nullptr); }, "effect is null"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to failures raised inside refusal as well as to a message that differs.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.call), c.message);
  }
}

TEST(FrameChecks, TheLookAndThePointAsTheNumbersSay) {
  const render::Look look = frames::look_of({.fit = EFFECTS_FIT_COVER,
                                             .filter = EFFECTS_FILTER_AREA,
                                             .ease = EFFECTS_EASE_OUT,
                                             .threads = 3,
                                             .background = {1, 2, 3, 4}},
                                            {});
  // Compares the whole Look, so a value that lands in the wrong field, or a field left at its
  // default, shows up here.
  EXPECT_EQ(look, (render::Look{.fit = render::Fit::Cover,
                                .background = render::Background::of({1, 2, 3, 4}),
                                .filter = raster::Filter::Area,
                                .ease = render::Ease::Out,
                                .threads = 3}));
  // With the fit left at its default, blur is accepted; the same flag with EFFECTS_FIT_NONE is
  // refused in the test above.
  EXPECT_EQ(frames::look_of({.blur = 1}, {}).background, render::Background::blurred());
  EXPECT_EQ(frames::look_of({}, {}), render::Look{});  // threads 0: the default

  const render::FramePoint k = frames::frame_point(15, 30, 0.9, {});  // frames > 0: progress unread
  EXPECT_EQ(k.k, 15);
  EXPECT_EQ(k.frames, 30);
  EXPECT_FALSE(k.by_progress);
  EXPECT_EQ(frames::frame_point(7, 0, 1, {}).progress, 1);  // frames 0: frame unread
  // Both upper limits are inclusive: the largest number of frames, and a frame equal to it.
  EXPECT_EQ(frames::frame_point(100000, 100000, 0, {}).k, 100000);
}

TEST(Statuses, OneNameEachFromFalseDownAndTheChoicesInTheirNumbersOrder) {
  EXPECT_STREQ(frames::status_name(EFFECTS_E_INVALID_ARGUMENT), "invalid-argument");
  EXPECT_STREQ(frames::status_name(EFFECTS_E_BAD_EFFECT_TEXT), "bad-effect-text");
  // The error codes descend and this is the last one with a name, so the next number down gives
  // null rather than a string.
  EXPECT_EQ(frames::status_name(EFFECTS_E_BAD_EFFECT_TEXT - 1), nullptr);
  EXPECT_EQ(frames::status_name(2), nullptr);
  EXPECT_STREQ(frames::choice_name(EFFECTS_CHOICE_STATUS, EFFECTS_OK), "ok");
  EXPECT_STREQ(frames::choice_name(EFFECTS_CHOICE_FIT, EFFECTS_FIT_CONTAIN), "contain");
  EXPECT_STREQ(frames::choice_name(EFFECTS_CHOICE_FILTER, EFFECTS_FILTER_SMOOTH), "smooth");
  EXPECT_STREQ(frames::choice_name(EFFECTS_CHOICE_EASE, EFFECTS_EASE_IN_OUT), "in-out");
  // Fits and eases are numbered 0 to 3, so 4 and -1 are the nearest numbers outside on either
  // side.
  EXPECT_EQ(frames::choice_name(EFFECTS_CHOICE_FIT, 4), nullptr);
  EXPECT_EQ(frames::choice_name(EFFECTS_CHOICE_EASE, -1), nullptr);
  EXPECT_EQ(frames::choice_name(9, 0), nullptr);
}

TEST(Statuses, WhatIsThrownBecomesItsStatus) {
  struct Case {
    std::function<void()> raise;
    effects_status status;
    std::int32_t surface_code;
  };
  // std::invalid_argument derives from std::logic_error, so the narrower type has to be told apart
  // first: one is the caller's mistake, the other an internal failure. The thrown int shows that a
  // type outside std::exception gets a status as well. The surface code is 0 except in the
  // SurfaceFailure case, which carries its 77 through.
  const Case cases[] = {
      {[] { throw frames::Error(EFFECTS_E_BUSY, "in use"); }, EFFECTS_E_BUSY, 0},
      {[] { throw EffectError(ErrorKind::SurfaceFailure, "painted", 77); }, EFFECTS_E_SURFACE_FAILURE, 77},
      {[] { throw EffectError(ErrorKind::DivisionByZero, "x / 0"); }, EFFECTS_E_DIVISION_BY_ZERO, 0},
      {[] { frames::choose_effect("x", "effect x\n  bogus\n"); }, EFFECTS_E_BAD_EFFECT_TEXT, 0},
      {[] { throw std::bad_alloc(); }, EFFECTS_E_OUT_OF_MEMORY, 0},
      {[] { throw std::invalid_argument("no"); }, EFFECTS_E_INVALID_ARGUMENT, 0},
      {[] { throw std::logic_error("ours"); }, EFFECTS_E_INTERNAL, 0},
      {[] { throw 5; }, EFFECTS_E_INTERNAL, 0},
  };
  for (const Case& c : cases) {
    // None of the cases expects -1, so a callback that was not run shows in the code as well as in
    // the empty message.
    std::int32_t code = -1;
    std::string message;
    effects_status status = EFFECTS_OK;
    try {
      c.raise();
    } catch (...) {
      // report_current is handed no exception and works from the one being handled, so it has to
      // be called inside the catch block. A case that threw nothing would leave EFFECTS_OK, which
      // no case expects.
      status = frames::report_current([&](effects_status, const char* m, std::int32_t s) {
        message = m;
        code = s;
      });
    }
    EXPECT_EQ(status, c.status) << message;
    EXPECT_EQ(code, c.surface_code) << message;
    EXPECT_FALSE(message.empty());
  }
}

// A kept transition draws each frame as a transition made for that frame's
// pictures and look draws it, whether it took them into the transition of
// the frame before or made a new one.
TEST(KeptTransition, EachFrameIsTheFrameOfItsOwnPicturesAndLook) {
  const render::ChosenEffect effect(std::int16_t{41});
  const picture::RgbaImage a = pattern(48, 32, 1), b = pattern(48, 32, 200), small = pattern(20, 30, 90);
  // Lives across the steps, so each step starts from what the one before left, and the order of
  // the steps is part of the check.
  frames::KeptTransition kept;
  struct Step {
    const picture::RgbaImage *old_picture, *new_picture;
    render::Look look;
    units::Size player;
    double progress;
  };
  const render::Look cover{.fit = render::Fit::Cover, .background = {}, .threads = 1};
  const render::Look contain{.background = {}, .threads = 1};
  const Step steps[] = {
      {&a, &b, contain, {48, 32}, 0.25},     {&b, &a, contain, {48, 32}, 0.5},  // the same size and look: taken in
      {&a, &small, contain, {48, 32}, 0.75},                                    // a picture of another size
      {&a, &b, cover, {48, 32}, 0.5},                                           // another look: a new transition
      {&a, &b, cover, {24, 16}, 0.5},                                           // another player
  };
  for (const Step& s : steps) {
    // The cast comes first so that the product is computed in size_t rather than int. The rows are
    // packed, matching the stride of width * 4 given below.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(s.player.width) * s.player.height * 4);
    const frames::OutputRows output{out.data(), s.player.width, s.player.height,
                                    static_cast<std::size_t>(s.player.width) * 4};
    kept.draw(effect, rows(*s.old_picture), rows(*s.new_picture), s.look, render::FramePoint::at(s.progress), output);
    // The reference is built anew in each step from the same pictures, player, look and progress,
    // so it shares no state with kept.
    render::Transition fresh(effect, *s.old_picture, *s.new_picture, s.player, s.look);
    const picture::RgbaImage& want = fresh.draw(render::FramePoint::at(s.progress));
    EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), out.begin())) << s.progress;
  }
  // A failure drops the transition; the next frame is drawn anew.
  std::vector<std::uint8_t> out(48 * 32 * 4);
  const frames::OutputRows output{out.data(), 48, 32, 48 * 4};
  // Progress ends at 1, so 2 is refused. The out buffer is used again for the next frame, and the
  // final comparison covers every byte of the reference, so leftovers in it would show.
  EXPECT_THROW(kept.draw(effect, rows(a), rows(b), contain, render::FramePoint::at(2), output), std::invalid_argument);
  kept.draw(effect, rows(a), rows(b), contain, render::FramePoint::at(0.5), output);
  render::Transition fresh(effect, a, b, {48, 32}, contain);
  const picture::RgbaImage& want = fresh.draw(render::FramePoint::at(0.5));
  EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), out.begin()));
}

}  // namespace
