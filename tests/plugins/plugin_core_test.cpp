// The plug-ins' core (plugin_frame.h) and the frei0r plug-ins' shared library
// (frei0r_core.h), called as the hosts call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "component/effect_text.hpp"
#include "frei0r_core.h"
#include "plugin_frame.h"
#include "render/transition.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace StandardEffects;

// A picture with detail everywhere, so that an offset or a filter shows.
picture::RgbaImage pattern(int w, int h, int seed) {
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {0, 0, 0, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5 + seed * 3),
                 static_cast<std::uint8_t>((x ^ y) * 3), 255});
  return image;
}

std::vector<std::uint8_t> packed(const picture::RgbaImage& image) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < image.height; ++y) bytes.insert(bytes.end(), image.row(y), image.row(y) + image.width * 4);
  return bytes;
}

std::vector<std::uint8_t> reference(render::ChosenEffect effect, const picture::RgbaImage& a,
                                    const picture::RgbaImage& b, double progress, render::Fit fit) {
  render::Look options;
  options.fit = fit;
  render::Transition t(std::move(effect), a, b, {a.width, a.height}, options);
  return packed(t.draw(render::FramePoint::at(progress)));
}

std::string example_file() { return std::string(EFFECTS_SOURCE_DIR) + "/examples/effects/four-way-split.effect"; }

TEST(PluginChoices, NamesOfTheToolAndClearErrors) {
  char error[256];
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
    error[0] = '\0';
    EXPECT_EQ(c.of(c.name, error, sizeof error), c.value);
    if (c.value < 0) {
      EXPECT_NE(std::string(error).find(" or "), std::string::npos) << error;
    }
  }
  plugin_fit_of("sideways", error, sizeof error);
  EXPECT_STREQ(error, "fit 'sideways' is not none, stretch, contain or cover");
  EXPECT_STREQ(plugin_ease_name(PLUGIN_EASE_IN_OUT), "in-out");
  EXPECT_EQ(plugin_filter_name(9), nullptr);
}

TEST(PluginChoices, SecondsAndTheProgressOfATime) {
  char error[256];
  double s = -1;
  for (const auto& [text, value] : {std::pair{"2", 2.0}, {"0.5", 0.5}, {"1.25", 1.25}, {"", 0.0}, {"86400", 86400.0}}) {
    EXPECT_EQ(plugin_seconds_of(text, &s, error, sizeof error), 1) << text;
    EXPECT_EQ(s, value) << text;
  }
  for (const char* text : {"-1", "1e3", "2s", "1.2.3", ".", "nan", "86401", " 2"}) {
    EXPECT_EQ(plugin_seconds_of(text, &s, error, sizeof error), 0) << text;
    EXPECT_NE(std::string(error).find("seconds"), std::string::npos) << error;
  }
  EXPECT_EQ(plugin_progress_of_time(0.5, 0, 2), 0.25);
  EXPECT_EQ(plugin_progress_of_time(3, 1, 4), 0.5);
  EXPECT_EQ(plugin_progress_of_time(0.5, 1, 4), 0);  // before the start
  EXPECT_EQ(plugin_progress_of_time(9, 1, 4), 1);    // held at the end
  EXPECT_EQ(plugin_progress_of_time(1, 0, 0), 0);
}

TEST(PluginEffect, ChosenByNumberNameOrFile) {
  char error[512];
  plugin_effect* e = nullptr;
  for (const char* text : {"41", "zoom-to-centre", "Zoom-To-Centre"}) {
    ASSERT_EQ(plugin_effect_choose(text, nullptr, &e, error, sizeof error), 1) << error;
    EXPECT_STREQ(plugin_effect_name(e), "41");
    plugin_effect_free(e);
  }
  ASSERT_EQ(plugin_effect_choose("", example_file().c_str(), &e, error, sizeof error), 1) << error;
  EXPECT_STREQ(plugin_effect_name(e), "four-way-split");
  plugin_effect_free(e);

  StandardEffects::testing::TempDir dir("plugin-core");
  std::ofstream(dir / "broken.effect") << "effect broken\n  what\n";
  const std::string broken = (dir / "broken.effect").string(), missing = (dir / "none.effect").string();
  struct Case {
    const char* effect;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"999", "", "is outside 1 to 115"},
      {"zoom-to-centr", "", "did you mean"},
      {"", "", "no effect is given"},
      {"", broken, broken + ":2:3: "},
      {"", missing, missing},
      {"no-such", example_file(), "no-such"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect + (" " + c.file));
    e = reinterpret_cast<plugin_effect*>(1);
    EXPECT_EQ(plugin_effect_choose(c.effect, c.file.c_str(), &e, error, sizeof error), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
    EXPECT_EQ(std::string(error).find('\n'), std::string::npos) << error;  // one line for a host's log
  }
  // A message longer than the buffer is cut, NUL-terminated.
  char small[8];
  EXPECT_EQ(plugin_effect_choose("999", nullptr, &e, small, sizeof small), 0);
  EXPECT_EQ(std::strlen(small), 7u);
}

// Frames of the host's buffers (rows padded past the width) are the render
// step's frames of the same pictures.
TEST(PluginDraw, EqualsTheRenderStep) {
  const int w = 64, h = 36;
  const picture::RgbaImage a = pattern(w, h, 1), b = pattern(w, h, 90);
  const std::size_t stride = w * 4 + 12;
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
  const render::ChosenEffect custom = render::ChosenEffect(effect_text::read_file(example_file()).front());
  for (const char* number : {"1", "25", "41", "72", "96", "115", "file"}) {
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
      std::vector<std::uint8_t> drawn;
      for (int y = 0; y < h; ++y) drawn.insert(drawn.end(), &out[y * stride], &out[y * stride] + w * 4);
      const render::ChosenEffect chosen =
          std::string(number) == "file" ? custom : render::ChosenEffect(static_cast<std::int16_t>(std::stoi(number)));
      EXPECT_TRUE(drawn == reference(chosen, a, b, progress, render::Fit::Stretch));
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
  const picture::RgbaImage a = pattern(64, 36, 1), small = pattern(20, 30, 50);
  std::vector<std::uint8_t> out(64 * 4 * 36);
  const plugin_output output{out.data(), 64, 36, 64 * 4};
  const plugin_picture old_picture{a.pixels.data(), 64, 36, a.stride};
  const plugin_picture new_picture{small.pixels.data(), 20, 30, small.stride};
  plugin_frame_options options = plugin_frame_options_default();  // contain
  ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &options, 0.5, error, sizeof error), 1) << error;
  EXPECT_TRUE(out == reference(render::ChosenEffect(std::int16_t{41}), a, small, 0.5, render::Fit::Contain));

  // No new frame yet: drawn towards opaque black.
  const plugin_picture none{nullptr, 0, 0, 0};
  ASSERT_EQ(plugin_draw(e, &old_picture, &none, &output, &options, 1.0, error, sizeof error), 1) << error;
  EXPECT_TRUE(out == packed(picture::RgbaImage::filled(64, 36, {0, 0, 0, 255})));

  // The output may be the old frame's own buffer.
  picture::RgbaImage in_place = a;
  const plugin_picture in_place_old{in_place.pixels.data(), 64, 36, in_place.stride};
  const plugin_output in_place_out{in_place.pixels.data(), 64, 36, in_place.stride};
  ASSERT_EQ(plugin_draw(e, &in_place_old, &new_picture, &in_place_out, &options, 0.5, error, sizeof error), 1);
  EXPECT_TRUE(packed(in_place) ==
              reference(render::ChosenEffect(std::int16_t{41}), a, small, 0.5, render::Fit::Contain));

  struct Case {
    const char* what;
    plugin_picture old_picture;
    plugin_output output;
    double progress;
    int fit;
    const char* message;
  };
  const Case cases[] = {
      {"progress above 1", old_picture, output, 1.5, PLUGIN_FIT_CONTAIN, "progress"},
      {"progress not a number", old_picture, output, std::nan(""), PLUGIN_FIT_CONTAIN, "progress"},
      {"stride below the width", {a.pixels.data(), 64, 36, 100}, output, 0.5, PLUGIN_FIT_CONTAIN, "old frame"},
      {"no output", old_picture, {nullptr, 64, 36, 256}, 0.5, PLUGIN_FIT_CONTAIN, "output"},
      {"fit out of range", old_picture, output, 0.5, 7, "fit 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options.fit = c.fit;
    EXPECT_EQ(plugin_draw(e, &c.old_picture, &new_picture, &c.output, &options, c.progress, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
  }
  EXPECT_EQ(plugin_draw(nullptr, &old_picture, &new_picture, &output, nullptr, 0.5, error, sizeof error), 0);
  plugin_effect_free(e);
}

// One effect keeps its transition from call to call: each frame is still
// the render step's frame of that call's pictures, sizes and options.
TEST(PluginDraw, FramesThatChangeFromCallToCall) {
  char error[512];
  plugin_effect* e = nullptr;
  ASSERT_EQ(plugin_effect_choose("41", nullptr, &e, error, sizeof error), 1);
  picture::RgbaImage see_through = pattern(48, 27, 60);
  for (int x = 0; x < 48; x += 5) see_through.set(x, x % 27, {200, 0, 0, static_cast<std::uint8_t>(x)});
  const picture::RgbaImage black = picture::RgbaImage::filled(48, 27, {0, 0, 0, 255});
  const picture::RgbaImage a = pattern(48, 27, 1), b = pattern(48, 27, 90), c = pattern(48, 27, 30),
                           small = pattern(20, 30, 50);
  struct Call {
    const char* what;
    const picture::RgbaImage* old_picture;
    const picture::RgbaImage* new_picture;  // nullptr: no frame yet
    units::Size size;
    int fit, filter;
    double progress;
  };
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
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    const plugin_picture old_picture{call.old_picture->pixels.data(), call.old_picture->width, call.old_picture->height,
                                     call.old_picture->stride};
    const plugin_picture new_picture = call.new_picture == nullptr
                                           ? plugin_picture{nullptr, 0, 0, 0}
                                           : plugin_picture{call.new_picture->pixels.data(), call.new_picture->width,
                                                            call.new_picture->height, call.new_picture->stride};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(call.size.width * call.size.height) * 4);
    const plugin_output output{out.data(), call.size.width, call.size.height,
                               static_cast<std::size_t>(call.size.width) * 4};
    plugin_frame_options options = plugin_frame_options_default();
    options.fit = call.fit;
    options.filter = call.filter;
    ASSERT_EQ(plugin_draw(e, &old_picture, &new_picture, &output, &options, call.progress, error, sizeof error), 1)
        << error;
    render::Look f;
    f.fit = call.fit == PLUGIN_FIT_NONE ? render::Fit::None : render::Fit::Contain;
    f.filter = call.filter == PLUGIN_FILTER_NEAREST ? raster::Filter::Nearest : raster::Filter::Smooth;
    render::Transition want(render::ChosenEffect(std::int16_t{41}), *call.old_picture,
                            call.new_picture == nullptr ? black : *call.new_picture, call.size, f);
    EXPECT_TRUE(out == packed(want.draw(render::FramePoint::at(call.progress))));
  }
  // A bad call in between leaves the next one sound.
  const plugin_picture bad{a.pixels.data(), 48, 27, 10};
  const plugin_picture good{a.pixels.data(), 48, 27, a.stride}, other{b.pixels.data(), 48, 27, b.stride};
  std::vector<std::uint8_t> out(48 * 27 * 4);
  const plugin_output output{out.data(), 48, 27, 48 * 4};
  EXPECT_EQ(plugin_draw(e, &bad, &other, &output, nullptr, 0.5, error, sizeof error), 0);
  ASSERT_EQ(plugin_draw(e, &good, &other, &output, nullptr, 0.5, error, sizeof error), 1) << error;
  EXPECT_TRUE(out == reference(render::ChosenEffect(std::int16_t{41}), a, b, 0.5, render::Fit::Contain));
  plugin_effect_free(e);
}

// The frei0r shared library as a host drives it.
class Frei0r : public ::testing::Test {
 protected:
  static constexpr int w = 32, h = 18;
  picture::RgbaImage a = pattern(w, h, 1), b = pattern(w, h, 90);
  std::vector<std::uint32_t> out = std::vector<std::uint32_t>(w * h);

  static void set_text(f0r_instance_t i, int index, const char* text) {
    f0r_param_string s = const_cast<char*>(text);
    standard_effects_f0r_set_param(i, &s, index);
  }
  static std::string text(f0r_instance_t i, int index) {
    f0r_param_string s = nullptr;
    standard_effects_f0r_get_param(i, &s, index);
    return s;
  }
  void update(f0r_instance_t i, double time, const void* old_frame, const void* new_frame, void* output) {
    standard_effects_f0r_update2(i, time, static_cast<const std::uint32_t*>(old_frame),
                                 static_cast<const std::uint32_t*>(new_frame), static_cast<std::uint32_t*>(output));
  }
  std::vector<std::uint8_t> drawn() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
    return {p, p + out.size() * 4};
  }
};

TEST_F(Frei0r, InfoParametersAndFrames) {
  f0r_plugin_info_t info{};
  standard_effects_f0r_plugin_info(41, &info);
  EXPECT_STREQ(info.name, "standard-effects-041-zoom-to-centre");
  EXPECT_EQ(info.num_params, 5);
  standard_effects_f0r_plugin_info(0, &info);
  EXPECT_STREQ(info.name, "standard-effects-file");
  EXPECT_EQ(info.num_params, 7);
  EXPECT_EQ(standard_effects_f0r_construct(116, w, h), nullptr);
  EXPECT_EQ(standard_effects_f0r_construct(41, 0, h), nullptr);

  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  ASSERT_NE(i, nullptr);
  set_text(i, 2, "stretch");
  set_text(i, 4, "sideways");  // not an ease: the one before stays
  EXPECT_EQ(text(i, 4), "linear");
  f0r_param_double position = 0.25;
  standard_effects_f0r_set_param(i, &position, 0);
  update(i, 99, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.25, render::Fit::Stretch));
  // With a duration, the host's time drives the progress.
  set_text(i, 1, "2");
  update(i, 1.5, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.75, render::Fit::Stretch));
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
  set_text(i, 5, (dir / "broken.effect").c_str());
  f0r_param_double position = 0.5;
  standard_effects_f0r_set_param(i, &position, 0);
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == packed(a));
  set_text(i, 5, example_file().c_str());
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  const render::ChosenEffect custom(effect_text::read_file(example_file()).front());
  EXPECT_TRUE(drawn() == reference(custom, a, b, 0.5, render::Fit::Contain));
  standard_effects_f0r_destruct(i);
}

// MLT's bands: one instance of the band's size, called with pointers one
// band apart into whole frames. The second band gives it away; from then on
// the old frame passes through.
TEST_F(Frei0r, BandsOfAFrameAreRefused) {
  const int bands = 3;
  const picture::RgbaImage whole_a = pattern(w, h * bands, 1), whole_b = pattern(w, h * bands, 90);
  std::vector<std::uint32_t> whole_out(w * h * bands);
  f0r_instance_t i = standard_effects_f0r_construct(41, w, h);
  f0r_param_double position = 0.5;
  standard_effects_f0r_set_param(i, &position, 0);
  const std::size_t band = static_cast<std::size_t>(w) * 4 * h;
  for (int k = 0; k < bands; ++k)
    update(i, 0, whole_a.pixels.data() + k * band, whole_b.pixels.data() + k * band,
           reinterpret_cast<std::uint8_t*>(whole_out.data()) + k * band);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(whole_out.data());
  EXPECT_TRUE(std::equal(bytes + band, bytes + 3 * band, whole_a.pixels.data() + band));
  // And frames after, too.
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == packed(a));
  standard_effects_f0r_destruct(i);

  // Whole frames that come and go in other buffers are drawn.
  i = standard_effects_f0r_construct(41, w, h);
  standard_effects_f0r_set_param(i, &position, 0);
  std::vector<std::uint32_t> other(w * h);
  update(i, 0, a.pixels.data(), b.pixels.data(), other.data());
  update(i, 0, a.pixels.data(), b.pixels.data(), out.data());
  EXPECT_TRUE(drawn() == reference(std::int16_t{41}, a, b, 0.5, render::Fit::Contain));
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
  standard_effects_f0r_set_param(i, &position, 0);
  const std::size_t band = static_cast<std::size_t>(w) * 4 * h;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::thread> threads;
    for (int k = 0; k < bands; ++k)
      threads.emplace_back([&, k] {
        update(i, r, whole_a.pixels.data() + k * band, whole_b.pixels.data() + k * band, whole_out.data() + k * band);
      });
    for (std::thread& t : threads) t.join();
  }
  EXPECT_TRUE(whole_out == packed(whole_a));
  standard_effects_f0r_destruct(i);
}

}  // namespace
