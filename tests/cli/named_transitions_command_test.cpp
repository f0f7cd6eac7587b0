// The named transitions and the effect grammar in the tool: `still` is the
// frame `render` writes, the dissolve's frames are its formula, a matte file
// is read before any work, the curves of --ease, and the dissolve beside
// FFmpeg's fade.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli_fixtures.hpp"
#include "imageio/load.hpp"
#include "render/fit.hpp"

namespace StandardEffects::testing {
namespace {

using picture::RgbaImage;

// Renders the whole sequence and the single still with the same options, then compares the still
// with the matching file of the sequence.
TEST(NamedTransitionsCommand, StillIsTheFrameThatRenderWrites) {
  const PictureFiles pictures;
  const std::vector<std::string> files = {pictures.old_file.string(), pictures.new_file.string()};
  struct Case {
    std::vector<std::string> options;
    std::string at;
    int frame;
  };
  // In each case `at` is `frame` divided by the `--frames` value: 2 / 8 = 0.25 in the first, 16 /
  // 20 = 0.8 in the last. A new case must keep this relation, or the still would be compared with
  // another moment.
  const Case cases[] = {
      {{"--effect", "dissolve", "--frames", "8"}, "0.25", 2},
      {{"--effect", "crossfade:light=linear", "--frames", "8", "--fit", "cover"}, "0.5", 4},
      {{"--effect", "dip:colour=white", "--frames", "6", "--ease", "sine-in-out"}, "0.5", 3},
      {{"--effect", "luma:shape=clock:softness=0.2:border=2", "--frames", "10"}, "0.3", 3},
      {{"--effect", "52:reverse=1", "--frames", "5", "--ease", "cubic-bezier(0.25,0.1,0.25,1)"}, "0.4", 2},
      {{"--effect", "push-from-left:reverse=1", "--frames", "4", "--fit", "none"}, "0.75", 3},
      // A curve that goes back, where strips of earlier frames stay (--fit none, pictures of other sizes).
      {{"--effect", "12", "--frames", "20", "--fit", "none", "--ease", "bounce-out"}, "0.8", 16},
  };
  for (const Case& c : cases) {
    // Works because each case begins with `--effect`, which puts the effect's text at index 1.
    SCOPED_TRACE(c.options[1]);
    // A new directory for each case, so that files left by an earlier one cannot stand in for
    // frames that were not written.
    TempDir dir;
    std::vector<std::string> render = {"render", files[0], files[1], "-o", dir.str("f%02d.png"), "--quiet"};
    std::vector<std::string> still = {"still", files[0], files[1], "-o", dir.str("s.png"), "--quiet", "--at", c.at};
    // Both commands get the same options at the end, so they differ only in the subcommand, the
    // output name and `--at`.
    render.insert(render.end(), c.options.begin(), c.options.end());
    still.insert(still.end(), c.options.begin(), c.options.end());
    const RunResult r = run_effects(render), s = run_effects(still);
    ASSERT_EQ(r.status, 0) << describe(r);
    ASSERT_EQ(s.status, 0) << describe(s);
    const RgbaImage want = imageio::load_image(dir / fmt::format("f{:02}.png", c.frame));
    EXPECT_TRUE(same_pixels(imageio::load_image(dir / "s.png"), want));
    // The frame before must look different; otherwise a still taken one frame early would pass
    // too. This needs `frame` to be at least 1.
    EXPECT_FALSE(same_pixels(imageio::load_image(dir / fmt::format("f{:02}.png", c.frame - 1)), want));
  }
}

TEST(NamedTransitionsCommand, DissolveFramesAreTheFormula) {
  const PictureFiles pictures;
  const RunResult r =
      run_effects({"render", pictures.old_file.string(), pictures.new_file.string(), "--effect", "fade", "--size",
                   "24x16", "--fit", "stretch", "--frames", "6", "-o", "-", "--format", "rgba"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // The expected bytes start from the same fit that the command line asks for, done here in
  // process, so that only the mixing is left to compare.
  const RgbaImage a = render::fit_picture(pictures.old_picture, {24, 16}, render::Fit::Stretch, {0, 0, 0, 255});
  const RgbaImage b = render::fit_picture(pictures.new_picture, {24, 16}, render::Fit::Stretch, {0, 0, 0, 255});
  const auto frames = split_rgba(r.out, 24, 16);
  // `--frames 6` counts steps, not pictures: frames 0 to 6 are written, the first being all old
  // and the last all new.
  ASSERT_EQ(frames.size(), 7u);
  // The expected value is the mean weighted in sixths, rounded to nearest in whole numbers with
  // halves going up. For old 10, new 20 and k = 1: (2 * (50 + 20) + 6) / 12 = 146 / 12 = 12, for
  // an exact 11.67.
  for (int k = 0; k <= 6; ++k)
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
      ASSERT_EQ(frames[static_cast<std::size_t>(k)].pixels[i], (2 * (a.pixels[i] * (6 - k) + b.pixels[i] * k) + 6) / 12)
          << "frame " << k << " byte " << i;
}

TEST(NamedTransitionsCommand, AMatteFileIsReadBeforeAnyWork) {
  const PictureFiles pictures;
  TempDir dir;
  // A matte dark on the left, light on the right: a wipe to the right.
  RgbaImage matte = RgbaImage::filled(8, 2, {});
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 2; ++y) {
      // Eight columns in steps of 32 run from 0 to 224, which fits a byte.
      const auto v = static_cast<std::uint8_t>(x * 32);
      matte.set(x, y, {v, v, v, 255});
    }
  imageio::save_png(dir / "m.png", matte);
  const RunResult ok = run_effects({"still", "--effect", "luma:matte=" + dir.str("m.png"), "--size", "32x8", "--at",
                                    "0.5", "-o", dir.str("s.png"), "--quiet"});
  ASSERT_EQ(ok.status, 0) << describe(ok);
  const RgbaImage still = imageio::load_image(dir / "s.png");
  EXPECT_NE(still.at(1, 4), still.at(30, 4));  // one side changed, the other not yet

  struct Bad {
    std::string effect, message;
  };
  // Two mattes that cannot be read, a setting out of range, a misspelt setting and a misspelt
  // effect. The last two must come back with a suggestion.
  const Bad bad[] = {{"luma:matte=" + dir.str("missing.png"), "missing.png"},
                     {"luma:matte=" + pictures.dir.str("none"), "none"},
                     {"luma:softness=2", "--effect: 'luma: softness=2' is outside 0 to 1"},
                     {"dip:color=red", "did you mean colour?"},
                     {"disolve", "did you mean dissolve?"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.effect);
    const RunResult r = run_effects({"still", "--effect", b.effect, "-o", dir.str("bad.png")});
    // The exact status is left open here. An unreadable matte gives 1 in the slideshow test below,
    // and a curve out of range gives 2 just after this loop.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    // All the cases and the curve below share this output name, which works because none of them
    // may create it.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.png"));
  }
  // The four numbers are x1, y1, x2, y2, so 1.2 is y1, and the message must name that one.
  const RunResult curve =
      run_effects({"still", "--effect", "dissolve", "--ease", "cubic-bezier(0,1.2,1,1)", "-o", dir.str("bad.png")});
  EXPECT_EQ(curve.status, 2);
  EXPECT_NE(curve.err.find("--ease: cubic-bezier: y1 1.2 is outside 0 to 1"), std::string::npos) << curve.err;
}

// trace and show read the component's calls and tables, which the render
// step's transitions do not have: both refuse them instead of showing
// something else.
TEST(NamedTransitionsCommand, TraceAndShowRefuseWhatTheComponentDoesNotDraw) {
  // 52 is a numbered effect, yet with `reverse=1` it is refused like the dissolve, so the setting
  // counts as well as the name.
  for (const char* effect : {"dissolve", "52:reverse=1"}) {
    const RunResult r =
        run_effects({"trace", "--effect", effect, "--frame", "3", "--frames", "10", "--player", "80,60"});
    // Status 2 with empty standard output: the refusal comes before any part of the trace is
    // printed.
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--effect:"), std::string::npos) << r.err;
    const RunResult s = run_effects({"show", effect});
    EXPECT_EQ(s.status, 2) << describe(s);
    EXPECT_EQ(s.out, "");
  }
  // The hint uses the main name, dissolve, although crossfade was asked for.
  EXPECT_NE(run_effects({"show", "crossfade"}).err.find("`effects list dissolve` describes it"), std::string::npos);
}

// A show's --effect list and a list file's effect= take the grammar; join
// dissolves unless told otherwise, a slideshow still cycles.
TEST(NamedTransitionsCommand, ShowsTakeTheGrammarAndJoinDissolves) {
  const PictureFiles pictures;
  TempDir dir;
  const std::string a = pictures.old_file.string(), b = pictures.new_file.string();
  // Three pictures make two transitions, one for each entry of the comma-separated list.
  const RunResult listed = run_effects({"slideshow", a, b, a, "--effect", "dissolve,52:reverse=1", "--hold", "0.1",
                                        "--duration", "0.2", "--size", "32x20", "-o", dir.str("s%03d.png"), "--quiet"});
  ASSERT_EQ(listed.status, 0) << describe(listed);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // list before the next command reads it.
  std::ofstream(dir / "list.txt") << a << " effect=luma:shape=clock\n" << b << "\n";
  const RunResult from_file = run_effects({"slideshow", "--list-file", dir.str("list.txt"), "--hold", "0.1",
                                           "--duration", "0.2", "--size", "32x20", "-o", dir.str("l.webp"), "--quiet"});
  ASSERT_EQ(from_file.status, 0) << describe(from_file);
  const RunResult bad =
      run_effects({"slideshow", a, b, "--effect", "luma:matte=" + dir.str("none.png"), "-o", dir.str("bad.webp")});
  // Status 1, not the 2 of a malformed argument: the effect's text is well formed, but the file it
  // names cannot be read.
  EXPECT_EQ(bad.status, 1) << describe(bad);
  EXPECT_NE(bad.err.find("none.png"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.webp"));
  // The defaults are checked in each subcommand's help text.
  EXPECT_NE(run_effects({"join", "--help"}).out.find("(default dissolve)"), std::string::npos);
  EXPECT_NE(run_effects({"slideshow", "--help"}).out.find("(default cycle)"), std::string::npos);
}

// FFmpeg's xfade with transition=fade truncates where we round: every byte
// of every frame within one level of ours.
TEST(NamedTransitionsCommand, DissolveIsWithinOneLevelOfFfmpegsFade) {
  const std::filesystem::path ffmpeg = find_on_path("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  TempDir dir;
  // PNG keeps the pixels exactly, so both programs start from the same bytes, and at this size
  // neither has to scale.
  const RgbaImage a = render::demo_old_picture(64, 36), b = render::demo_new_picture(64, 36);
  imageio::save_png(dir / "a.png", a);
  imageio::save_png(dir / "b.png", b);
  const RunResult ours = run_effects({"render", dir.str("a.png"), dir.str("b.png"), "--effect", "dissolve", "--frames",
                                      "10", "--format", "rgba", "-o", "-", "--quiet"});
  ASSERT_EQ(ours.status, 0) << describe(ours);
  // Each still is looped into 2 s at 10 frames a second. A 1 s fade from offset 0 then spans ten
  // steps, so its first 11 frames are at 0, 0.1 and so on to 1, the same points as `--frames 10`
  // above.
  const RunResult theirs = run(ffmpeg, {"-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-loop",
                                        "1",
                                        "-framerate",
                                        "10",
                                        "-t",
                                        "2",
                                        "-i",
                                        dir.str("a.png"),
                                        "-loop",
                                        "1",
                                        "-framerate",
                                        "10",
                                        "-t",
                                        "2",
                                        "-i",
                                        dir.str("b.png"),
                                        "-filter_complex",
                                        "[0][1]xfade=transition=fade:duration=1:offset=0,format=rgba",
                                        "-frames:v",
                                        "11",
                                        "-f",
                                        "rawvideo",
                                        "-pix_fmt",
                                        "rgba",
                                        dir.str("fade.raw")});
  ASSERT_EQ(theirs.status, 0) << describe(theirs);
  const auto mine = split_rgba(ours.out, 64, 36), fade = split_rgba(read_file(dir / "fade.raw"), 64, 36);
  ASSERT_EQ(mine.size(), 11u);
  ASSERT_EQ(fade.size(), 11u);
  int largest = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference does not wrap
  // and `abs` gives its true size.
  for (std::size_t k = 0; k < 11; ++k)
    for (std::size_t i = 0; i < mine[k].pixels.size(); ++i)
      largest = std::max(largest, std::abs(mine[k].pixels[i] - fade[k].pixels[i]));
  // One level is what rounding against truncating can cost: old 10 and new 13 at step 2 of 10 mix
  // to 10.6, which is 11 rounded and 10 truncated.
  EXPECT_LE(largest, 1);
}

}  // namespace
}  // namespace StandardEffects::testing
