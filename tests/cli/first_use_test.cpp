// The tool as a new user meets it: one background rule in every format,
// options that mean one thing, inputs checked before any frame, and what the
// slideshow prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixtures.hpp"
#include "imageio/load.hpp"
#include "tests/support/video_decoder.hpp"

namespace StandardEffects::testing {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// Pictures with a fully transparent top-left corner, as a PNG with alpha
// brings them.
struct CornerPictures {
  TempDir dir;
  std::filesystem::path old_file = dir / "old.png", new_file = dir / "new.png";
  CornerPictures() {
    for (const auto& [file, picture] : {std::pair{old_file, render::demo_old_picture(24, 16)},
                                        std::pair{new_file, render::demo_new_picture(24, 16)}}) {
      RgbaImage p = picture;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) p.set(x, y, {200, 10, 10, 0});
      imageio::save_png(file, p);
    }
  }
};

// Frame 0 of what `format` wrote at `out`, read back.
RgbaImage first_frame(const std::string& format, const std::filesystem::path& out) {
  if (format == "webp") return decode_webp_animation(read_file(out)).frames.at(0);
  if (format == "gif") return decode_gif(out).frames.at(0);
  if (format == "png") return imageio::load_image(out.parent_path() / "f00.png");
  if (format == "still") return imageio::load_image(out);
  if (format == "rgba") return split_rgba(read_file(out), 24, 16).at(0);
  return decode_video(out).frames.at(0);
}

// The pictures' transparent pixels show --background in every format;
// --background none keeps them transparent where the format can, and is
// refused (status 2, before anything is written) where it cannot.
TEST(FirstUse, OneBackgroundRuleInEveryFormat) {
  const CornerPictures pictures;
  struct Format {
    const char* name;
    const char* output;
    bool transparency;  // keeps --background none
    int tolerance;      // lossy formats
  } formats[] = {
      {"webp", "a.webp", true, 8},   {"png", "f%02d.png", true, 0}, {"rgba", "a.rgba", true, 0},
      {"still", "a.png", true, 0},   {"gif", "a.gif", true, 8},     {"mp4", "a.mp4", false, 16},
      {"webm", "a.webm", false, 16}, {"y4m", "a.y4m", false, 0},
  };
  struct Background {
    const char* text;
    Rgba8 shown;
  } backgrounds[] = {{"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}}, {"none", {0, 0, 0, 0}}};
  for (const Format& f : formats) {
    for (const Background& b : backgrounds) {
      SCOPED_TRACE(fmt::format("{} --background {}", f.name, b.text));
      TempDir out;
      const std::filesystem::path file = out / f.output;
      const bool still = std::string_view(f.name) == "still";
      std::vector<std::string> args = {still ? "still" : "render",
                                       pictures.old_file.string(),
                                       pictures.new_file.string(),
                                       "--effect",
                                       "52",
                                       "--frames",
                                       "4",
                                       "--background",
                                       b.text,
                                       "-o",
                                       file.string(),
                                       "-q"};
      if (still) args.insert(args.end(), {"--at", "0"});
      const RunResult r = run_effects(args);
      if (b.shown.a == 0 && !f.transparency) {
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find("cannot be transparent"), std::string::npos) << r.err;
        EXPECT_TRUE(out.entries().empty());
        continue;
      }
      ASSERT_EQ(r.status, 0) << describe(r);
      if (std::string_view(f.name) == "y4m") continue;  // Y'CbCr: the video row reads the same conversion
      const RgbaImage frame = first_frame(f.name, file);
      const Rgba8 corner = frame.at(1, 1);
      EXPECT_EQ(corner.a, b.shown.a);
      if (b.shown.a == 255) {  // the colour under full transparency is anyone's
        EXPECT_NEAR(corner.r, b.shown.r, f.tolerance);
        EXPECT_NEAR(corner.g, b.shown.g, f.tolerance);
        EXPECT_NEAR(corner.b, b.shown.b, f.tolerance);
      }
      EXPECT_EQ(frame.at(20, 12).a, 255);       // the opaque part stays opaque
      if (std::string_view(f.name) == "gif") {  // the last frame (the new picture), drawn on a cleared canvas
        EXPECT_EQ(decode_gif(file).frames.back().at(1, 1).a, b.shown.a);
      }
    }
  }
}

// Each option means one thing in every command, an optional value takes
// only a number, and a mistyped option or command gets the closest names.
TEST(FirstUse, OptionsMeanOneThing) {
  const PictureFiles pictures;
  const std::string a = pictures.old_file.string(), b = pictures.new_file.string();
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUT/ in the output folder
    int status;
    std::string err;      // a part of standard error
    int loop_count = -1;  // of OUT/s.webp, when >= 0
  } cases[] = {
      {"slideshow --loop 3", {"slideshow", a, b, "--loop", "3", "--size", "24x16", "-o", "OUT/s.webp"}, 0, "wrote", 3},
      {"slideshow --loop", {"slideshow", a, b, "--loop", "--size", "24x16", "-o", "OUT/s.webp"}, 0, "wrote", 0},
      {"render --loop before -o",
       {"render", a, b, "--effect", "1", "--frames", "2", "--loop", "-o", "OUT/s.webp"},
       0,
       "wrote",
       0},
      {"render --loop 2",
       {"render", a, b, "--effect", "1", "--frames", "2", "--loop", "2", "-o", "OUT/s.webp"},
       0,
       "wrote",
       2},
      {"render --loop before a picture",
       {"render", a, "--loop", b, "--effect", "1", "--frames", "2", "-o", "OUT/s.webp"},
       0,
       "wrote",
       0},
      {"render --loop=4",
       {"render", a, b, "--effect", "1", "--frames", "2", "--loop=4", "-o", "OUT/s.webp"},
       0,
       "wrote",
       4},
      {"still --no-auto-orient", {"still", a, b, "--effect", "1", "--no-auto-orient", "-o", "OUT/s.png"}, 0, "wrote"},
      {"gallery -y", {"gallery", "-y", "--size", "0x1", "-o", "OUT/g"}, 2, "--size"},
      {"mistyped option", {"render", "--efect", "41", "-o", "OUT/s.webp"}, 2, "did you mean --effect?"},
      {"mistyped slideshow option",
       {"slideshow", a, "--motoin", "kenburns", "-o", "OUT/s.webp"},
       2,
       "did you mean --motion?"},
      {"mistyped command", {"rendr", a, b}, 2, "'rendr' is not a command; did you mean render?"},
      {"unknown command", {"xyzzy"}, 2, "commands: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    std::vector<std::string> args;
    for (std::string arg : c.args) args.push_back(arg.starts_with("OUT/") ? (out / arg.substr(4)).string() : arg);
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    if (c.loop_count >= 0) {
      EXPECT_EQ(decode_webp_animation(read_file(out / "s.webp")).loop_count, c.loop_count);
    }
  }
}

// A slideshow reads every picture's header before its first frame: a
// missing or oversized ninth picture stops it with nothing written, not even
// to a pipe. A limit's message says how to raise it; a show that is written
// says so in one line, to a file or a pipe.
TEST(FirstUse, SlideshowChecksEveryPictureFirstAndSaysWhatItWrote) {
  const PictureFiles pictures;
  TempDir dir;
  imageio::save_png(dir / "wide.png", render::demo_new_picture(60, 10));
  std::vector<std::string> show = {"slideshow"};
  for (int i = 0; i < 8; ++i) show.push_back((i % 2 ? pictures.old_file : pictures.new_file).string());
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = show;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<std::string> to_pipe = {"--hold", "0.5",      "--duration", "0.5", "--size",
                                            "24x16",  "--format", "y4m",        "-o",  "-"};
  {
    const RunResult r = run_effects(with({(dir / "missing.png").string(), "--hold", "0.5", "--duration", "0.5",
                                          "--size", "24x16", "--format", "y4m", "-o", "-"}));
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes written before the failure";
  }
  {
    std::vector<std::string> args = with({(dir / "wide.png").string(), "--limits", "picture-side=40"});
    args.insert(args.end(), to_pipe.begin(), to_pipe.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("raise it with --limits picture-side=N"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  {
    std::vector<std::string> args = with({});
    args.insert(args.end(), to_pipe.begin(), to_pipe.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("effects: wrote standard output: 225 frames at 30 fps, 7.500 s, 8 parts, 7 transitions, "
                         "without sound"),
              std::string::npos)
        << r.err;
  }
  {
    const RunResult r = run_effects(with({"--size", "24x16", "-o", (dir / "s.webp").string()}));
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find(fmt::format("effects: wrote '{}' (", (dir / "s.webp").string())), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes): 690 frames at 30 fps, 23.000 s"), std::string::npos) << r.err;
  }
}

// The slideshow's help shows the blurred background and the slow zoom.
TEST(FirstUse, SlideshowHelpShowsTheLookOptions) {
  const RunResult r = run_effects({"slideshow", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"--motion", "kenburns", "--motion-scale", "blur", "--loop [N]"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Blurred bars and moving pictures, through the tool: the bars of a wide
// picture are not black but the picture's own colours, and with kenburns
// the held picture changes from frame to frame.
TEST(FirstUse, SlideshowWithBlurredBarsAndKenBurns) {
  TempDir dir;
  RgbaImage wide = RgbaImage::filled(60, 20, {230, 40, 30, 255});
  for (int y = 0; y < 20; ++y)
    for (int x = 30; x < 60; ++x) wide.set(x, y, {20, 60, 220, 255});
  imageio::save_png(dir / "wide.png", wide);
  imageio::save_png(dir / "other.png", render::demo_new_picture(40, 40));
  const std::filesystem::path out = dir / "show.rgba";
  const RunResult r = run_effects({"slideshow",
                                   (dir / "wide.png").string(),
                                   (dir / "other.png").string(),
                                   "--size",
                                   "40x40",
                                   "--background",
                                   "blur",
                                   "--motion",
                                   "kenburns",
                                   "--hold",
                                   "0.5",
                                   "--duration",
                                   "0.5",
                                   "--fps",
                                   "10",
                                   "--effect",
                                   "52",
                                   "-o",
                                   out.string(),
                                   "-q"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const std::vector<RgbaImage> frames = split_rgba(read_file(out), 40, 40);
  ASSERT_EQ(frames.size(), 15u);
  // The bar above the picture: red on the left, blue on the right.
  const Rgba8 left = frames[0].at(3, 1), right = frames[0].at(36, 1);
  EXPECT_GT(left.r, 120);
  EXPECT_LT(left.b, 120);
  EXPECT_GT(right.b, 120);
  EXPECT_LT(right.r, 120);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_FALSE(same_pixels(frames[k - 1], frames[k])) << k;
}

}  // namespace
}  // namespace StandardEffects::testing
