// The plug-ins' core (plugin_frame.h) and the frei0r plug-ins' shared library
// (frei0r_core.h), called as the hosts call them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "component/effect_text.hpp"
#include "frei0r_core.h"
#include "plugin_frame.h"
#include "render/fit.hpp"
#include "render/transition.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace StandardEffects;

// A picture with detail everywhere, so that an offset or a filter shows.
picture::RgbaImage pattern(int w, int h, int seed) {
  // Channels wrap at 256: with seed 1, x = 40 gives red 281, stored as 25. The seed shifts red and
  // green only; blue depends on the position alone, and every pixel is opaque.
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {0, 0, 0, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5 + seed * 3),
                 static_cast<std::uint8_t>((x ^ y) * 3), 255});
  return image;
}

// Copies width * 4 bytes of each row and leaves out any row padding, so that pictures with
// different strides compare as equal when their pixels are.
std::vector<std::uint8_t> packed(const picture::RgbaImage& image) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < image.height; ++y) bytes.insert(bytes.end(), image.row(y), image.row(y) + image.width * 4);
  return bytes;
}

// The expected frame, drawn by the render step without the plug-in layer. The output takes the
// size of `a`, so a `b` of another size is fitted to it by `fit`.
std::vector<std::uint8_t> reference(render::ChosenEffect effect, const picture::RgbaImage& a,
                                    const picture::RgbaImage& b, double progress, render::Fit fit) {
  render::Look options;
  options.fit = fit;
  render::Transition t(std::move(effect), a, b, {a.width, a.height}, options);
  return packed(t.draw(render::FramePoint::at(progress)));
}

// The path is built on the source folder given at compile time, so the tests do not depend on the
// working directory.
std::string example_file() { return std::string(EFFECTS_SOURCE_DIR) + "/examples/effects/four-way-split.effect"; }

TEST(PluginChoices, NamesOfTheToolAndClearErrors) {
  char error[256];
  // A function pointer in each row lets one table drive the fit, filter and ease parsers, which
  // share a signature and return -1 for a name they do not know.
  struct Case {
    int (*of)(const char*, char*, size_t);
    const char* name;
    int value;
  };
  const Case cases[] = {
      {plugin_fit_of, "none", PLUGIN_FIT_NONE},
      {plugin_fit_of, "cover", PLUGIN_FIT_COVER},
      {plugin_filter_of, "nearest", PLUGIN_FILTER_NEAREST},
      {plugin_filter_of, "smooth", PLUGIN_FILTER_SMOOTH},
      {plugin_ease_of, "in-out", PLUGIN_EASE_IN_OUT},
      {plugin_ease_of, "linear", PLUGIN_EASE_LINEAR},
      {plugin_fit_of, "Cover", -1},
      {plugin_fit_of, "", -1},
      {plugin_filter_of, nullptr, -1},
      {plugin_ease_of, "in_out", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    // Cleared for each row, so that a message left by an earlier row cannot satisfy the check
    // below.
    error[0] = '\0';
    EXPECT_EQ(c.of(c.name, error, sizeof error), c.value);
    if (c.value < 0) {
      // A refusal lists the accepted names, the last one after " or ".
      EXPECT_NE(std::string(error).find(" or "), std::string::npos) << error;
    }
  }
  plugin_fit_of("sideways", error, sizeof error);
  EXPECT_STREQ(error, "fit 'sideways' is not none, stretch, contain or cover");
  EXPECT_STREQ(plugin_ease_name(PLUGIN_EASE_IN_OUT), "in-out");
  // A number outside the list gives a null name, so a caller has to check before printing it.
  EXPECT_EQ(plugin_filter_name(9), nullptr);
}

TEST(PluginChoices, BackgroundsAreColoursOrNone) {
  char error[512];
  struct Case {
    const char* text;
    int ok;
    std::array<int, 4> rgba;
    int none;
  };
  // Three hex digits are doubled, #369 becoming 33 66 99, and eight digits carry alpha last. Names
  // are matched without regard to case, and five digits are refused.
  const Case cases[] = {
      {"black", 1, {0, 0, 0, 255}, 0},
      {"White", 1, {255, 255, 255, 255}, 0},
      {"#336699", 1, {0x33, 0x66, 0x99, 255}, 0},
      {"#33669980", 1, {0x33, 0x66, 0x99, 0x80}, 0},
      {"#369", 1, {0x33, 0x66, 0x99, 255}, 0},
      {"transparent", 1, {0, 0, 0, 0}, 0},
      {"none", 1, {0, 0, 0, 0}, 1},
      {"sideways", 0, {}, 0},
      {"#12345", 0, {}, 0},
      {"", 0, {}, 0},
      {nullptr, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
    plugin_frame_options o = plugin_frame_options_default();
    // Odd starting values make a write by a refused call visible; 7 is neither of the two values a
    // successful call leaves in background_none.
    o.background[0] = 1, o.background[1] = 2, o.background[2] = 3, o.background[3] = 4;
    o.background_none = 7;
    ASSERT_EQ(plugin_background_of(c.text, &o, error, sizeof error), c.ok);
    if (c.ok == 0) {
      EXPECT_NE(std::string(error).find("is not a colour"), std::string::npos) << error;
      EXPECT_EQ(o.background_none, 7);  // untouched
      continue;
    }
    EXPECT_EQ(o.background_none, c.none);
    // For "none" the colour is not compared here, so the zeros in that row mean nothing; the later
    // Backgrounds test pins the colour it leaves.
    if (c.none == 0) {
      EXPECT_EQ((std::array<int, 4>{o.background[0], o.background[1], o.background[2], o.background[3]}), c.rgba);
    }
  }
}

TEST(PluginChoices, SecondsAndTheProgressOfATime) {
  char error[256];
  double s = -1;
  // Empty text counts as 0 seconds, and 86400 is the largest value accepted.
  for (const auto& [text, value] : {std::pair{"2", 2.0}, {"0.5", 0.5}, {"1.25", 1.25}, {"", 0.0}, {"86400", 86400.0}}) {
    EXPECT_EQ(plugin_seconds_of(text, &s, error, sizeof error), 1) << text;
    EXPECT_EQ(s, value) << text;
  }
  // The parser takes plain decimals only: a sign, an exponent, a unit, a second point, a lone
  // point, "nan" and a leading space are all refused, and 86401 is one past the limit.
  for (const char* text : {"-1", "1e3", "2s", "1.2.3", ".", "nan", "86401", " 2"}) {
    EXPECT_EQ(plugin_seconds_of(text, &s, error, sizeof error), 0) << text;
    EXPECT_NE(std::string(error).find("seconds"), std::string::npos) << error;
  }
  // The arguments are time, start and duration: (0.5 - 0) / 2 is 0.25, and (3 - 1) / 4 on the next
  // line is 0.5.
  EXPECT_EQ(plugin_progress_of_time(0.5, 0, 2), 0.25);
  EXPECT_EQ(plugin_progress_of_time(3, 1, 4), 0.5);
  EXPECT_EQ(plugin_progress_of_time(0.5, 1, 4), 0);  // before the start
  EXPECT_EQ(plugin_progress_of_time(9, 1, 4), 1);    // held at the end
  // A duration of 0 gives progress 0 instead of a division by zero.
  EXPECT_EQ(plugin_progress_of_time(1, 0, 0), 0);
}

TEST(PluginEffect, ChosenByNumberNameOrFile) {
  char error[512];
  plugin_effect* e = nullptr;
  // Number and name lead to the same effect, whose reported name is its number. Each successful
  // choice is a new object for the caller to free.
  for (const char* text : {"41", "zoom-to-centre", "Zoom-To-Centre"}) {
    ASSERT_EQ(plugin_effect_choose(text, nullptr, &e, error, sizeof error), 1) << error;
    EXPECT_STREQ(plugin_effect_name(e), "41");
    plugin_effect_free(e);
  }
  // Empty effect text hands the choice to the file, and the name then comes from the effect inside
  // it.
  ASSERT_EQ(plugin_effect_choose("", example_file().c_str(), &e, error, sizeof error), 1) << error;
  EXPECT_STREQ(plugin_effect_name(e), "four-way-split");
  plugin_effect_free(e);

  StandardEffects::testing::TempDir dir("plugin-core");
  std::ofstream(dir / "broken.effect") << "effect broken\n  what\n";
  const std::string broken = (dir / "broken.effect").string(), missing = (dir / "none.effect").string();
  const std::string fifo = (dir / "fifo.effect").string();
  // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a chooser
  // that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* effect;
    std::string file;
    std::string message;
  };
  // The last row pairs an unknown effect with a good file and still fails: effect text that is not
  // empty is not passed over in favour of the file. An empty file path counts as no file.
  const Case cases[] = {
      {"999", "", "is outside 1 to 115"},
      {"zoom-to-centr", "", "did you mean"},
      {"", "", "no effect is given"},
      {"", broken, broken + ":2:3: "},
      {"", missing, missing},
      {"", fifo, fifo + ": cannot be read: it is a pipe (FIFO), not a regular file"},
      {"no-such", example_file(), "no-such"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect + (" " + c.file));
    // Starts as a non-null junk pointer, so the next check proves that a failed choice sets the
    // result to null; it is never dereferenced.
    e = reinterpret_cast<plugin_effect*>(1);
    EXPECT_EQ(plugin_effect_choose(c.effect, c.file.c_str(), &e, error, sizeof error), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
    EXPECT_EQ(std::string(error).find('\n'), std::string::npos) << error;  // one line for a host's log
  }
  // A message longer than the buffer is cut, NUL-terminated.
  char small[8];
  EXPECT_EQ(plugin_effect_choose("999", nullptr, &e, small, sizeof small), 0);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_EQ(std::strlen(small), 7u);
}

// Frames of the host's buffers (rows padded past the width) are the render
// step's frames of the same pictures.
TEST(PluginDraw, EqualsTheRenderStep) {
  const int w = 64, h = 36;
  const picture::RgbaImage a = pattern(w, h, 1), b = pattern(w, h, 90);
  // 64 * 4 + 12 makes rows of 268 bytes, of which the last 12 are padding. The pictures are copied
  // in row by row because their own stride is different.
  const std::size_t stride = w * 4 + 12;
  // The output starts as 0xee throughout, so a write into the padding can be seen.
  std::vector<std::uint8_t> pa(stride * h), pb(stride * h), out(stride * h, 0xee);
  for (int y = 0; y < h; ++y) {
    std::memcpy(&pa[y * stride], a.row(y), w * 4);
    std::memcpy(&pb[y * stride], b.row(y), w * 4);
  }
  const plugin_picture old_picture{pa.data(), w, h, stride}, new_picture{pb.data(), w, h, stride};
  const plugin_output output{out.data(), w, h, stride};
  char error[512];
  plugin_effect* file_effect = nullptr;
  ASSERT_EQ(plugin_effect_choose("", example_file().c_str(), &file_effect, error, sizeof error), 1) << error;
  // A file may hold several effects; the first is taken, as the expected side for the "file" rows
  // below.
  const render::ChosenEffect custom = render::ChosenEffect(effect_text::read_file(example_file()).front());
  // 1 and 115 are the two ends of the range of effect numbers.
  for (const char* number : {"1", "25", "41", "72", "96", "115", "file"}) {
    // Starts as the shared file effect and is replaced only for a numbered one, which is why the
    // free at the end of the loop body skips file_effect; that one serves until after the loop.
    plugin_effect* e = file_effect;
    if (std::string(number) != "file") {
      ASSERT_EQ(plugin_effect_choose(number, nullptr, &e, error, sizeof error), 1);
    }
    for (double progress : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      SCOPED_TRACE(std::string(number) + " at " + std::to_string(progress));
      plugin_frame_options options = plugin_frame_options_default();
      options.fit = PLUGIN_FIT_STRETCH;
      ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &options, progress, error, sizeof error), 1)
          << error;
      // Gathers the 256 picture bytes of each row, so the result has the same tight layout as
      // reference().
      std::vector<std::uint8_t> drawn;
      for (int y = 0; y < h; ++y) drawn.insert(drawn.end(), &out[y * stride], &out[y * stride] + w * 4);
      const render::ChosenEffect chosen =
          std::string(number) == "file" ? custom : render::ChosenEffect(static_cast<std::int16_t>(std::stoi(number)));
      EXPECT_TRUE(drawn == reference(chosen, a, b, progress, render::Fit::Stretch));
      // Byte 256 is the first padding byte of the first row.
      EXPECT_EQ(out[w * 4], 0xee);  // the padding past each row is the host's
    }
    if (e != file_effect) plugin_effect_free(e);
  }
  plugin_effect_free(file_effect);
}

TEST(PluginDraw, OtherSizesMissingFramesAndBadArguments) {
  char error[512];
  plugin_effect* e = nullptr;
  ASSERT_EQ(plugin_effect_choose("41", nullptr, &e, error, sizeof error), 1);
  // Contained in 64x36, the 20x30 picture is scaled by 1.2, the smaller of 3.2 and 1.2, to 24x36,
  // which leaves a bar of 20 pixels on each side.
  const picture::RgbaImage a = pattern(64, 36, 1), small = pattern(20, 30, 50);
  std::vector<std::uint8_t> out(64 * 4 * 36);
  const plugin_output output{out.data(), 64, 36, 64 * 4};
  const plugin_picture old_picture{a.pixels.data(), 64, 36, a.stride};
  const plugin_picture new_picture{small.pixels.data(), 20, 30, small.stride};
  plugin_frame_options options = plugin_frame_options_default();  // contain
  ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &options, 0.5, error, sizeof error), 1) << error;
  // The picture `a` gives the output size, so only `small` is fitted.
  EXPECT_TRUE(out == reference(render::ChosenEffect(std::int16_t{41}), a, small, 0.5, render::Fit::Contain));

  // No new frame yet: drawn towards opaque black.
  const plugin_picture none{nullptr, 0, 0, 0};
  // At progress 1 only the new side shows, so the whole frame has to be the black that replaces
  // the absent picture.
  ASSERT_EQ(plugin_draw(e, &old_picture, &none, &output, &options, 1.0, error, sizeof error), 1) << error;
  EXPECT_TRUE(out == packed(picture::RgbaImage::filled(64, 36, {0, 0, 0, 255})));

  // The output may be the old frame's own buffer.
  picture::RgbaImage in_place = a;
  const plugin_picture in_place_old{in_place.pixels.data(), 64, 36, in_place.stride};
  const plugin_output in_place_out{in_place.pixels.data(), 64, 36, in_place.stride};
  // Works only if the old pixels are read before they are overwritten. The expected frame comes
  // from `a`, which the draw leaves alone.
  ASSERT_EQ(plugin_draw(e, &in_place_old, &new_picture, &in_place_out, &options, 0.5, error, sizeof error), 1);
  EXPECT_TRUE(packed(in_place) ==
              reference(render::ChosenEffect(std::int16_t{41}), a, small, 0.5, render::Fit::Contain));

  // Each row spoils one argument and keeps the others good, so the message has to name the one at
  // fault.
  struct Case {
    const char* what;
    plugin_picture old_picture;
    plugin_output output;
    double progress;
    int fit;
    const char* message;
  };
  // A stride of 100 is too short for a row of 64 * 4 = 256 bytes.
  const Case cases[] = {
      {"progress above 1", old_picture, output, 1.5, PLUGIN_FIT_CONTAIN, "progress"},
      {"progress not a number", old_picture, output, std::nan(""), PLUGIN_FIT_CONTAIN, "progress"},
      {"stride below the width", {a.pixels.data(), 64, 36, 100}, output, 0.5, PLUGIN_FIT_CONTAIN, "old frame"},
      {"no output", old_picture, {nullptr, 64, 36, 256}, 0.5, PLUGIN_FIT_CONTAIN, "output"},
      {"fit out of range", old_picture, output, 0.5, 7, "fit 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The options are shared by all rows, so fit is set again for each one.
    options.fit = c.fit;
    EXPECT_EQ(plugin_draw(e, &c.old_picture, &new_picture, &c.output, &options, c.progress, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
  }
  // A null effect is reported as a failure like any other bad argument.
  EXPECT_EQ(plugin_draw(nullptr, &old_picture, &new_picture, &output, nullptr, 0.5, error, sizeof error), 0);
  plugin_effect_free(e);
}

TEST(PluginChoices, Backgrounds) {
  // Unlike the table in BackgroundsAreColoursOrNone, this one also gives the colour that "none"
  // leaves: opaque black, with the flag set beside it.
  struct Case {
    const char* text;
    int ok;
    picture::Rgba8 colour;
    int none;
  } cases[] = {
      {"black", 1, {0, 0, 0, 255}, 0},
      {"White", 1, {255, 255, 255, 255}, 0},
      {"#336699", 1, {0x33, 0x66, 0x99, 255}, 0},
      {"#33669980", 1, {0x33, 0x66, 0x99, 0x80}, 0},
      {"#abc", 1, {0xaa, 0xbb, 0xcc, 255}, 0},
      {"transparent", 1, {0, 0, 0, 0}, 0},
      {"none", 1, {0, 0, 0, 255}, 1},
      {"NONE", 1, {0, 0, 0, 255}, 1},
      {"sideways", 0, {}, 0},
      {"#12345", 0, {}, 0},
      {"#ggg", 0, {}, 0},
      {"", 0, {}, 0},
  };
  char error[512];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plugin_frame_options o = plugin_frame_options_default();
    // The 7 shows both outcomes: a refused text has to leave it, and an accepted one has to
    // replace it, even "none", whose red is 0.
    o.background[0] = 7;
    o.background_none = 0;
    EXPECT_EQ(plugin_background_of(c.text, &o, error, sizeof error), c.ok);
    if (c.ok) {
      EXPECT_EQ((picture::Rgba8{o.background[0], o.background[1], o.background[2], o.background[3]}), c.colour);
      EXPECT_EQ(o.background_none, c.none);
    } else {
      EXPECT_EQ(o.background[0], 7);  // left as it was
      // The message quotes the text exactly as it was given.
      EXPECT_NE(std::string(error).find(std::string("background '") + c.text + "' is not a colour"), std::string::npos)
          << error;
    }
  }
  plugin_frame_options unset = plugin_frame_options_default();
  // Null text and null options both return 0 instead of being dereferenced.
  EXPECT_EQ(plugin_background_of(nullptr, &unset, error, sizeof error), 0);
  EXPECT_EQ(plugin_background_of("black", nullptr, error, sizeof error), 0);
}

// A background colour and blurred bars are the render step's; with none, the
// old picture shows through the new one's transparent pixels, laid over it
// after both are fitted, and through its bars.
TEST(PluginDraw, BackgroundBlurAndNone) {
  char error[512];
  plugin_effect* e = nullptr;
  ASSERT_EQ(plugin_effect_choose("41", nullptr, &e, error, sizeof error), 1);
  const int w = 64, h = 36;
  const picture::RgbaImage a = pattern(w, h, 1);
  picture::RgbaImage small = pattern(20, 30, 50);
  // Rows 5 to 14 fade from alpha 0 at the left edge to 19 * 12 = 228 at the right, so the
  // background shows by every degree, not only in the bars.
  for (int y = 5; y < 15; ++y)
    for (int x = 0; x < 20; ++x) small.set(x, y, {200, 10, 10, static_cast<std::uint8_t>(x * 12)});
  std::vector<std::uint8_t> out(w * 4 * h);
  const plugin_output output{out.data(), w, h, w * 4};
  const plugin_picture old_picture{a.pixels.data(), w, h, a.stride};
  const plugin_picture new_picture{small.pixels.data(), 20, 30, small.stride};
  for (double progress : {0.5, 1.0}) {
    SCOPED_TRACE(progress);
    // One opaque and one half-transparent colour, since the alpha of the background itself counts
    // too.
    for (const char* background : {"#336699", "#33669980"}) {
      plugin_frame_options o = plugin_frame_options_default();
      ASSERT_EQ(plugin_background_of(background, &o, error, sizeof error), 1);
      ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &o, progress, error, sizeof error), 1) << error;
      // Only the background is named; the rest of the Look keeps its defaults, as the plug-in's
      // options do on the other side.
      const render::Look f{
          .background = render::Background::of({o.background[0], o.background[1], o.background[2], o.background[3]})};
      render::Transition t(render::ChosenEffect(std::int16_t{41}), a, small, {w, h}, f);
      EXPECT_TRUE(out == packed(t.draw(render::FramePoint::at(progress)))) << background;
    }
    plugin_frame_options o = plugin_frame_options_default();
    // Blur is a flag of its own beside the background colour, whereas the render step expresses it
    // as a kind of background.
    o.blur = 1;
    ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &o, progress, error, sizeof error), 1) << error;
    const render::Look f{.background = render::Background::blurred()};
    render::Transition blurred(render::ChosenEffect(std::int16_t{41}), a, small, {w, h}, f);
    EXPECT_TRUE(out == packed(blurred.draw(render::FramePoint::at(progress))));
  }

  // None, at the end: the new picture contained, laid over the old.
  plugin_frame_options o = plugin_frame_options_default();
  ASSERT_EQ(plugin_background_of("none", &o, error, sizeof error), 1);
  ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &o, 1.0, error, sizeof error), 1) << error;
  // The bars are filled with full transparency, so that laying the picture over `a` lets the old
  // one through there as well as through the faded rows. lay_over puts its result in its first
  // argument.
  picture::RgbaImage want = render::fit_picture(small, {w, h}, render::Fit::Contain, {0, 0, 0, 0});
  render::lay_over(want, a);
  EXPECT_TRUE(out == packed(want));
  // Pixel (0, 0) lies in the left bar, which covers columns 0 to 19.
  EXPECT_EQ(out[0], a.at(0, 0).r);  // a bar shows the old picture
  // The same with a frame of its own size, from call to call.
  const picture::RgbaImage b = pattern(w, h, 90);
  picture::RgbaImage holed = b;
  // The hole is row 20, columns 10 to 29.
  for (int x = 10; x < 30; ++x) holed.set(x, 20, {0, 0, 0, 0});
  const plugin_picture holed_picture{holed.pixels.data(), w, h, holed.stride};
  ASSERT_EQ(plugin_draw(e, &old_picture, &holed_picture, &output, &o, 1.0, error, sizeof error), 1) << error;
  // Pixel (15, 20) is in the hole and shows the old picture; (15, 21), one row below, shows the
  // new one. Both pictures are as large as the output, so no scaling moves the hole.
  EXPECT_EQ(out[(20 * w + 15) * 4], a.at(15, 20).r);
  EXPECT_EQ(out[(21 * w + 15) * 4], b.at(15, 21).r);

  // The options still hold "none" from above; together with blur and no fitting the draw is
  // refused, with a message that names blur.
  o.blur = 1;
  o.fit = PLUGIN_FIT_NONE;
  EXPECT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &o, 0.5, error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("blur"), std::string::npos) << error;
  plugin_effect_free(e);
}

// One effect keeps its transition from call to call: each frame is still
// the render step's frame of that call's pictures, sizes and options.
TEST(PluginDraw, FramesThatChangeFromCallToCall) {
  char error[512];
  plugin_effect* e = nullptr;
  ASSERT_EQ(plugin_effect_choose("41", nullptr, &e, error, sizeof error), 1);
  picture::RgbaImage see_through = pattern(48, 27, 60);
  // One pixel in every fifth column gets alpha equal to its x, from 0 to 45, so reuse of the
  // effect is also tried with a picture that is not opaque.
  for (int x = 0; x < 48; x += 5) see_through.set(x, x % 27, {200, 0, 0, static_cast<std::uint8_t>(x)});
  // Stands for the absent new picture in the expected frame.
  const picture::RgbaImage black = picture::RgbaImage::filled(48, 27, {0, 0, 0, 255});
  const picture::RgbaImage a = pattern(48, 27, 1), b = pattern(48, 27, 90), c = pattern(48, 27, 30),
                           small = pattern(20, 30, 50);
  // The pictures are pointers so that rows can share them; size is that of the output, and each
  // picture brings its own.
  struct Call {
    const char* what;
    const picture::RgbaImage* old_picture;
    const picture::RgbaImage* new_picture;  // nullptr: no frame yet
    units::Size size;
    int fit, filter;
    double progress;
  };
  // The order matters, because each row changes something the previous call may have left in the
  // effect. The second changes only the pictures: a transition reused because size, options and
  // progress match would repeat the first frame. The last returns to the first row's arguments
  // after all the others.
  const Call calls[] = {
      {"first", &a, &b, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.5},
      {"new frames, same progress", &c, &see_through, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.5},
      {"later", &c, &a, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.75},
      {"no new frame", &a, nullptr, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.25},
      {"a smaller new frame", &a, &small, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.25},
      {"unfitted", &a, &small, {48, 27}, PLUGIN_FIT_NONE, PLUGIN_FILTER_SMOOTH, 0.5},
      {"another filter", &b, &c, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_NEAREST, 0.5},
      {"another output size", &b, &c, {32, 18}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_NEAREST, 0.5},
      {"back again", &a, &b, {48, 27}, PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, 0.5},
  };
  // The same effect object serves every row and is not chosen anew, while the expected transition
  // is built fresh each time.
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    const plugin_picture old_picture{call.old_picture->pixels.data(), call.old_picture->width, call.old_picture->height,
                                     call.old_picture->stride};
    const plugin_picture new_picture = call.new_picture == nullptr
                                           ? plugin_picture{nullptr, 0, 0, 0}
                                           : plugin_picture{call.new_picture->pixels.data(), call.new_picture->width,
                                                            call.new_picture->height, call.new_picture->stride};
    // A new zeroed buffer for each call, so a frame left from the call before cannot pass for this
    // one.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(call.size.width * call.size.height) * 4);
    const plugin_output output{out.data(), call.size.width, call.size.height,
                               static_cast<std::size_t>(call.size.width) * 4};
    plugin_frame_options options = plugin_frame_options_default();
    options.fit = call.fit;
    options.filter = call.filter;
    ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &options, call.progress, error, sizeof error), 1)
        << error;
    render::Look f;
    // The rows use only two fits and two filters, so a choice between two is enough; a row with
    // another value needs this mapping extended.
    f.fit = call.fit == PLUGIN_FIT_NONE ? render::Fit::None : render::Fit::Contain;
    f.filter = call.filter == PLUGIN_FILTER_NEAREST ? raster::Filter::Nearest : raster::Filter::Smooth;
    render::Transition want(render::ChosenEffect(std::int16_t{41}), *call.old_picture,
                            call.new_picture == nullptr ? black : *call.new_picture, call.size, f);
    EXPECT_TRUE(out == packed(want.draw(render::FramePoint::at(call.progress))));
  }
  // A bad call in between leaves the next one sound.
  const plugin_picture bad{a.pixels.data(), 48, 27, 10};
  // The bad picture above has a stride of 10, far below the 48 * 4 = 192 bytes of a row; this one
  // has the same pixels with their true stride.
  const plugin_picture good{a.pixels.data(), 48, 27, a.stride}, other{b.pixels.data(), 48, 27, b.stride};
  std::vector<std::uint8_t> out(48 * 27 * 4);
  const plugin_output output{out.data(), 48, 27, 48 * 4};
  // Null options are accepted and mean the defaults, which is why the good call below is compared
  // with Contain.
  EXPECT_EQ(plugin_draw(e, &bad, &other, &output, nullptr, 0.5, error, sizeof error), 0);
  ASSERT_EQ(plugin_draw(e, &good, &other, &output, nullptr, 0.5, error, sizeof error), 1) << error;
  EXPECT_TRUE(out == reference(render::ChosenEffect(std::int16_t{41}), a, b, 0.5, render::Fit::Contain));
  plugin_effect_free(e);
}

// The frei0r shared library as a host drives it.
class Frei0r : public ::testing::Test {
 protected:
  // The size of one frame, and in the band tests the size of one band, since the instance is
  // constructed with it.
  static constexpr int w = 32, h = 18;
  picture::RgbaImage a = pattern(w, h, 1), b = pattern(w, h, 90);
  // frei0r passes pixels as 32-bit words, one for each pixel.
  std::vector<std::uint32_t> out = std::vector<std::uint32_t>(w * h);

  // frei0r takes a pointer to the parameter's value. For text the value is itself a char pointer,
  // hence the address of `s`; the cast only drops const to fit that type.
  static void set_text(f0r_instance_t i, int index, const char* text) {
    f0r_param_string s = const_cast<char*>(text);
    standard_effects_f0r_set_param(i, &s, index);
  }
  // The plug-in stores a pointer to its text in `s`; returning std::string copies it, so the
  // result outlives later changes to the parameter. Nothing is freed here.
  static std::string text(f0r_instance_t i, int index) {
    f0r_param_string s = nullptr;
    standard_effects_f0r_get_param(i, &s, index);
    return s;
  }
  // Takes void pointers so that tests can pass picture bytes and word buffers alike; the casts to
  // frei0r's words are made here once.
  void update(f0r_instance_t i, double time, const void* old_frame, const void* new_frame, void* output) {
    standard_effects_f0r_update2(i, time, static_cast<const std::uint32_t*>(old_frame),
                                 static_cast<const std::uint32_t*>(new_frame), static_cast<std::uint32_t*>(output));
  }
  // The bytes of `out` in memory order, as a copy, so a later update does not change a result
  // already taken.
  std::vector<std::uint8_t> drawn() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
    return {p, p + out.size() * 4};
  }
};

TEST_F(Frei0r, InfoParametersAndFrames) {
  f0r_plugin_info_t info{};
  // Number 41 gives a plug-in bound to that effect, with the number padded to three digits in its
  // name; 0 gives the one that reads its effect from a file and has two parameters more.
  standard_effects_f0r_plugin_info(41, &info);
  EXPECT_STREQ(info.name, "standard-effects-041-zoom-to-centre");
  EXPECT_EQ(info.num_params, 7);
  standard_effects_f0r_plugin_info(0, &info);
  EXPECT_STREQ(info.name, "standard-effects-file");
  EXPECT_EQ(info.num_params, 9);
  // 116 is one past the last effect, and a width of 0 is no frame; both give a null instance.
  EXPECT_EQ(standard_effects_f0r_construct(116, w, h), nullptr);
  EXPECT_EQ(standard_effects_f0r_construct(41, 0, h), nullptr);

  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  ASSERT_NE(i, nullptr);
  // The indices used by the tests are 0 for position, 1 for duration as text, 2 for fit, 3 for
  // filter and 4 for ease.
  set_text(i, 2, "stretch");
  set_text(i, 4, "sideways");  // not an ease: the one before stays
  EXPECT_EQ(text(i, 4), "linear");
  f0r_param_double position = 0.25;
  standard_effects_f0r_set_param(i, &position, 0);
  // No duration is set, so the time of 99 has no influence and the position of 0.25 is the
  // progress.
  update(i, 99, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.25, render::Fit::Stretch));
  // With a duration, the host's time drives the progress.
  set_text(i, 1, "2");
  // 1.5 s of 2 s is 0.75, although the position parameter still says 0.25.
  update(i, 1.5, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.75, render::Fit::Stretch));
  // Text that is no number of seconds is refused and the earlier duration stays.
  set_text(i, 1, "soon");
  EXPECT_EQ(text(i, 1), "2");
  standard_effects_f0r_destruct(i);
}

TEST_F(Frei0r, TheFilePluginReadsTheFileWhenItChanges) {
  f0r_instance_t i = standard_effects_f0r_construct(0, w, h);
  ASSERT_NE(i, nullptr);
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());  // no file yet: the old frame
  EXPECT_TRUE(drawn() == packed(a));
  StandardEffects::testing::TempDir dir("frei0r-file");
  std::ofstream(dir / "broken.effect") << "effect broken\n  what\n";
  // In the file plug-in index 5 is the path; in the numbered ones it is the background.
  set_text(i, 5, (dir / "broken.effect").c_str());
  f0r_param_double position = 0.5;
  standard_effects_f0r_set_param(i, &position, 0);
  // A file that does not parse must not stop the host's video: update has no result to report
  // failure by, so the old frame is the answer.
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == packed(a));
  // A pipe as the file: the draw returns (the old frame), never waits on it.
  const auto fifo = dir / "fifo.effect";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  set_text(i, 5, fifo.c_str());
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == packed(a));
  // The same instance recovers from the two failures as soon as its path names a good file.
  set_text(i, 5, example_file().c_str());
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  const render::ChosenEffect custom(effect_text::read_file(example_file()).front());
  // The fit was never set, so the default, contain, applies.
  EXPECT_TRUE(drawn() == reference(custom, a, b, 0.5, render::Fit::Contain));
  standard_effects_f0r_destruct(i);
}

// MLT's bands: one instance of the band's size, called for each band with
// pointers one band apart into one frame, at the frame's time, with no
// parameter set between the bands. Every band shows the old frame, the first
// one too; the frames after are judged afresh.
TEST_F(Frei0r, BandsOfAFrameAreRefused) {
  const int bands = 3;
  // Three bands of 18 rows make whole pictures 54 rows high, while the instance below is
  // constructed for 18.
  const picture::RgbaImage whole_a = pattern(w, h * bands, 1), whole_b = pattern(w, h * bands, 90);
  std::vector<std::uint32_t> whole_out(w * h * bands);
  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  f0r_param_double position = 0.5;
  // 32 * 4 * 18 = 2304 bytes, the step between the pointers of neighbouring bands.
  const std::size_t band = static_cast<std::size_t>(w) * 4 * h;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(whole_out.data());
  // Two frames through one instance: the second shows that the judgement made in the first does
  // not upset the next.
  for (double time : {0.0, 0.25}) {
    SCOPED_TRACE(time);
    // Cleared for each frame, so old pixels left from the first cannot satisfy the check for the
    // second.
    std::fill(whole_out.begin(), whole_out.end(), 0u);
    // Set once before the bands, never between them; a changed position between calls would mark
    // them as separate frames.
    standard_effects_f0r_set_param(i, &position, 0);
    // In order, then as threads may take them.
    for (int k : time == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{2, 0, 1})
      update(i, time, whole_a.pixels.data() + k * band, whole_b.pixels.data() + k * band,
             reinterpret_cast<std::uint8_t*>(whole_out.data()) + k * band);
    // Compared only after all three calls. The first call alone looks like that of a whole frame,
    // so its band may have to be put right by a later one.
    EXPECT_TRUE(std::equal(bytes, bytes + bands * band, whole_a.pixels.data()));
  }
  // A whole frame after, at its own time, is drawn: nothing stays refused.
  update(i, 0.5, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.5, render::Fit::Contain));
  standard_effects_f0r_destruct(i);

  // Whole frames that come and go in other buffers are drawn.
  i = standard_effects_f0r_construct(41, w, h);
  standard_effects_f0r_set_param(i, &position, 0);
  std::vector<std::uint32_t> other(w * h);
  // Two calls at the same time and position, but with the same input pointers both times. Those do
  // not step by one band, so the second call is a redraw and not a second band.
  update(i, 0, a.pixels.data(), b.pixels.data(), other.data());
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.5, render::Fit::Contain));
  standard_effects_f0r_destruct(i);
}

// A host that keeps its frames in one array each (frame k at a + k * S,
// b + k * S, into o + k * S) draws every frame, moved by time or by position.
TEST_F(Frei0r, FramesOneAfterAnotherInOneArrayAreFrames) {
  // The pointers advance exactly as they do for bands; only a time or position that moves between
  // the calls tells the two cases apart.
  const int frames = 4;
  std::vector<std::uint8_t> olds, news, outs(static_cast<std::size_t>(w) * 4 * h * frames);
  std::vector<picture::RgbaImage> old_frames, new_frames;
  for (int k = 0; k < frames; ++k) {
    // Each frame has its own seed, so a frame drawn from a neighbour's pixels would differ.
    old_frames.push_back(pattern(w, h, 1 + k));
    new_frames.push_back(pattern(w, h, 90 + k));
    const auto o = packed(old_frames.back()), n = packed(new_frames.back());
    olds.insert(olds.end(), o.begin(), o.end());
    news.insert(news.end(), n.begin(), n.end());
  }
  const std::size_t frame = static_cast<std::size_t>(w) * 4 * h;
  for (bool by_time : {true, false}) {
    SCOPED_TRACE(by_time ? "the time moves" : "the position moves");
    f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
    // With a duration of 1 s the time equals the progress, so both ways expect the same frames.
    if (by_time) set_text(i, 1, "1");
    for (int k = 0; k < frames; ++k) {
      double progress = 0.25 * k;
      if (!by_time) standard_effects_f0r_set_param(i, &progress, 0);
      // When the position moves, the time stays 0 for every call, which leaves the position as the
      // only sign of a new frame.
      update(i, by_time ? progress : 0, olds.data() + k * frame, news.data() + k * frame, outs.data() + k * frame);
      // Each frame is checked right after its call, before the next one is made.
      const std::vector<std::uint8_t> got(outs.begin() + static_cast<std::ptrdiff_t>(k * frame),
                                          outs.begin() + static_cast<std::ptrdiff_t>((k + 1) * frame));
      EXPECT_TRUE(got == reference(std::int16_t{41}, old_frames[k], new_frames[k], progress, render::Fit::Contain))
          << "frame " << k;
    }
    standard_effects_f0r_destruct(i);
  }
}

// What a host that sets every parameter every frame (MLT) sees on stderr:
// each problem once, whatever else goes wrong between; again once it was
// set well in between. Numbers are printed as short as they read back.
TEST_F(Frei0r, EachProblemIsSaidOnce) {
  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  ::testing::internal::CaptureStderr();
  // 21 frames take the position from 0 to 20 / 20 = 1, both ends included, so the position itself
  // gives no cause for a message in this loop.
  for (int frame = 0; frame < 21; ++frame) {
    f0r_param_double position = frame / 20.0;
    standard_effects_f0r_set_param(i, &position, 0);
    // Two bad settings with a good one between them, repeated every frame: remembering only the
    // latest message would let the two alternate and print 42 lines.
    set_text(i, 2, "sideways");
    set_text(i, 3, "smooth");
    set_text(i, 4, "wobbly");
    update(i, frame, a.pixels.data(), b.pixels.data(), out.data());
  }
  f0r_param_double huge = 1e300, slightly = 1.0000001;
  // The same bad number twice is one problem; the slightly different one after it is another, and
  // gets its own line.
  standard_effects_f0r_set_param(i, &huge, 0);
  standard_effects_f0r_set_param(i, &huge, 0);
  standard_effects_f0r_set_param(i, &slightly, 0);
  // A good value in between ends the old problem, so the same bad text after it is reported once
  // more.
  set_text(i, 2, "stretch");
  set_text(i, 2, "sideways");
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string name = "standard-effects-041-zoom-to-centre: ";
  // Five lines in all. 1.0000001 has to keep its digits: rounded to six it would read as 1, which
  // is inside the range.
  EXPECT_EQ(said, name + "fit 'sideways' is not none, stretch, contain or cover\n" + name +
                      "ease 'wobbly' is not linear, in, out or in-out\n" + name +
                      "position 1e+300 is outside 0 to 1\n" + name + "position 1.0000001 is outside 0 to 1\n" + name +
                      "fit 'sideways' is not none, stretch, contain or cover\n");
  standard_effects_f0r_destruct(i);
}

// background and blur: a colour behind the new picture's transparent pixels,
// or none, where the old frame shows through them.
TEST_F(Frei0r, BackgroundAndBlur) {
  // Rows 3 to 8 get a patch: columns 4 to 11 are fully transparent and columns 12 to 19 have alpha
  // 128.
  picture::RgbaImage holed = b;
  for (int y = 3; y < 9; ++y)
    for (int x = 4; x < 20; ++x) holed.set(x, y, {200, 10, 10, static_cast<std::uint8_t>(x < 12 ? 0 : 128)});
  // Draws one frame through a new instance, so no parameter carries over from one check to the
  // next. A null background leaves the parameter at its default.
  const auto frame_with = [&](const char* background, double blur, double progress) {
    f0r_instance_t i = standard_effects_f0r_construct(48, w, h);
    if (background != nullptr) set_text(i, 5, background);
    standard_effects_f0r_set_param(i, &blur, 6);
    standard_effects_f0r_set_param(i, &progress, 0);
    update(i, 0, a.pixels.data(), holed.pixels.data(), out.data());
    standard_effects_f0r_destruct(i);
    return drawn();
  };
  // The same frame from the render step. Blur takes the place of the colour, so `background` is
  // ignored when blur is set.
  const auto still = [&](picture::Rgba8 background, bool blur, double progress) {
    render::Look options;
    options.background = blur ? render::Background::blurred() : render::Background::of(background);
    render::Transition t(render::ChosenEffect(std::int16_t{48}), a, holed, {w, h}, options);
    return packed(t.draw(render::FramePoint::at(progress)));
  };
  // A background that was never set equals opaque black.
  EXPECT_TRUE(frame_with(nullptr, 0, 0.5) == still({0, 0, 0, 255}, false, 0.5));
  EXPECT_TRUE(frame_with("#336699", 0, 0.5) == still({0x33, 0x66, 0x99, 255}, false, 0.5));
  EXPECT_TRUE(frame_with(nullptr, 1, 0.5) == still({0, 0, 0, 255}, true, 0.5));
  // Shows that blur reaches the picture at all.
  EXPECT_FALSE(frame_with(nullptr, 1, 0.5) == frame_with(nullptr, 0, 0.5));

  // With none, at the end of the way: the old frame through the holes, half
  // of it through the half-transparent ones, the new picture elsewhere.
  const std::vector<std::uint8_t> through = frame_with("none", 0, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = through.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      const picture::Rgba8 got{p[0], p[1], p[2], p[3]}, old = a.at(x, y), fresh = holed.at(x, y);
      // Opaque pixels must be the new picture's exactly and clear ones the old frame's exactly;
      // only the blended ones are allowed a rounding error.
      if (fresh.a == 255) {
        ASSERT_EQ(got, fresh) << x << "," << y;
      } else if (fresh.a == 0) {
        ASSERT_EQ(got, old) << x << "," << y;
      } else {
        ASSERT_EQ(got.a, 255) << x << "," << y;
        // Alpha 128 weighs the new red by 128 and the old by 127 out of 255: over an old red of
        // 100 that is (25600 + 12700) / 255, about 150. The old frame is opaque, so the result is
        // as well.
        ASSERT_NEAR(got.r, (200 * 128 + old.r * 127) / 255.0, 1) << x << "," << y;
        ASSERT_NEAR(got.g, (10 * 128 + old.g * 127) / 255.0, 1) << x << "," << y;
      }
    }
  // A bad background is said and the one before stays.
  f0r_instance_t i = standard_effects_f0r_construct(48, w, h);
  // No background was set on this new instance, so the value that stays is the default, "black".
  set_text(i, 5, "sideways");
  EXPECT_EQ(text(i, 5), "black");
  standard_effects_f0r_destruct(i);
}

// MLT calls one instance from several threads at once, a band each: the
// calls take turns, and once the bands show, every band is the old frame's.
TEST_F(Frei0r, BandsFromSeveralThreadsTakeTurns) {
  const int bands = 4, rounds = 10;
  const picture::RgbaImage whole_a = pattern(w, h * bands, 1), whole_b = pattern(w, h * bands, 90);
  std::vector<std::uint8_t> whole_out(static_cast<std::size_t>(w) * 4 * h * bands);
  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  f0r_param_double position = 0.5;
  // Set once for all the rounds; from here on only the time, which is the round's number, tells
  // one frame from the next.
  standard_effects_f0r_set_param(i, &position, 0);
  const std::size_t band = static_cast<std::size_t>(w) * 4 * h;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::thread> threads;
    for (int k = 0; k < bands; ++k)
      threads.emplace_back([&, k] {
        // The band number is captured by value because the loop changes it while the threads run;
        // everything else is captured by reference and lives until the join.
        update(i, r, whole_a.pixels.data() + k * band, whole_b.pixels.data() + k * band, whole_out.data() + k * band);
      });
    // All four bands finish before the next round starts, so calls with different times never
    // overlap.
    for (std::thread& t : threads) t.join();
  }
  // Checked after the last round only, on the last write to each band. Within a round the threads
  // may arrive in any order.
  EXPECT_TRUE(whole_out == packed(whole_a));
  standard_effects_f0r_destruct(i);
}

}  // namespace
