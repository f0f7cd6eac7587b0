// `effects render`: every output format read back, and the frames it holds.
#include <gtest/gtest.h>

#include "cli_fixtures.hpp"
#include "tests/support/lossy_tolerances.hpp"
#include "imageio/load.hpp"
#include "encode/y4m.hpp"
#include "render/fit.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::testing {
namespace {

using picture::RgbaImage;
using render::Fit;

// The demo pictures at the size the format tests use.
constexpr int W = 64, H = 40, M = 6;
const RgbaImage demo_old = render::demo_old_picture(W, H);
const RgbaImage demo_new = render::demo_new_picture(W, H);

// Effect 9 uncovers more of the new picture in every frame, so no two frames
// are alike and an encoder has no reason to merge any.
std::vector<std::string> demo_render(const std::string& output, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"render",   "--effect",        "9",  "--size", fmt::format("{}x{}", W, H),
                                   "--frames", std::to_string(M), "-o", output,   "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(RenderFormats, WebpIsALoopingAnimationOfEveryFrame) {
  TempDir dir;
  for (const bool lossless : {false, true}) {
    const auto out = dir / (lossless ? "lossless.webp" : "lossy.webp");
    const RunResult r = run_effects(demo_render(
        out.string(), lossless ? std::vector<std::string>{"--lossless"} : std::vector<std::string>{"--fps", "20"}));
    ASSERT_EQ(r.status, 0) << describe(r);
    const Frames f = decode_webp_animation(read_file(out));
    EXPECT_EQ(f.width, W);
    EXPECT_EQ(f.height, H);
    EXPECT_EQ(f.loop_count, 0);
    ASSERT_EQ(f.frames.size(), static_cast<std::size_t>(M + 1));
    if (lossless) {
      EXPECT_TRUE(same_pixels(f.frames.front(), demo_old));
      EXPECT_TRUE(same_pixels(f.frames.back(), demo_new));
    } else {
      // Lossy, with half-resolution colour: close to its picture, far from the other.
      EXPECT_LT(mean_difference(f.frames.front(), demo_old), tolerance::webp_lossy_mean);
      EXPECT_LT(mean_difference(f.frames.back(), demo_new), tolerance::webp_lossy_mean);
      EXPECT_GT(mean_difference(f.frames.front(), demo_new), tolerance::distinct_pictures);
      for (std::size_t k = 0; k + 1 < f.durations.size(); ++k) EXPECT_EQ(f.durations[k], 50) << k;  // 20 fps
    }
  }
}

TEST(RenderFormats, GifIsALoopingAnimationOfEveryFrame) {
  TempDir dir;
  const auto out = dir / "a.gif";
  const RunResult r = run_effects(demo_render(out.string(), {"--fps", "25"}));
  ASSERT_EQ(r.status, 0) << describe(r);
  const GifFile g = decode_gif(out);
  EXPECT_EQ(g.width, W);
  EXPECT_EQ(g.height, H);
  EXPECT_EQ(g.loop_count, 0);
  // Frames that change nothing lengthen the one before: the running time
  // stays 4 hundredths a frame, and each frame shows when it is due.
  EXPECT_LE(g.image_count, M + 1);
  int total = 0;
  for (int d : g.delays) total += d;
  EXPECT_EQ(total, 4 * (M + 1));
  EXPECT_LT(mean_difference(gif_frame_at(g, 0), demo_old), tolerance::gif_demo_mean);
  EXPECT_LT(mean_difference(gif_frame_at(g, 4 * M), demo_new), tolerance::gif_demo_mean);
  EXPECT_GT(mean_difference(gif_frame_at(g, 0), demo_new), tolerance::distinct_pictures);
}

// Holds, loops, reverse and boomerang: written as frame durations in WebP and
// GIF, as repeated frames in a PNG sequence; --duration sets the frame count.
TEST(RenderTiming, HoldsLoopsAndOrderReadBack) {
  TempDir dir;
  {  // 1 s at 10 fps: frames 0 to 10; 2 s on the old picture before, 2 s on the new one after.
    const auto out = dir / "hold.webp";
    const RunResult r = run_effects({"render", "--effect", "9", "--size", fmt::format("{}x{}", W, H), "--duration", "1",
                                     "--fps", "10", "--hold", "2", "--lossless", "-o", out.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("51 frames, 5.100 s"), std::string::npos) << r.err;  // the summary line
    const Frames f = decode_webp_animation(read_file(out));
    ASSERT_EQ(f.frames.size(), 11u);
    EXPECT_EQ(f.durations.front(), 2100);
    EXPECT_EQ(f.durations.back(), 2100);
    for (std::size_t k = 1; k + 1 < f.durations.size(); ++k) EXPECT_EQ(f.durations[k], 100) << k;
    EXPECT_EQ(f.loop_count, 0);
    EXPECT_TRUE(same_pixels(f.frames.front(), demo_old));
    EXPECT_TRUE(same_pixels(f.frames.back(), demo_new));
  }
  {  // Played three times, backwards, with a hold on the new picture it starts from.
    const auto out = dir / "reverse.gif";
    const RunResult r =
        run_effects(demo_render(out.string(), {"--fps", "25", "--reverse", "--hold-start", "1", "--loop", "3"}));
    ASSERT_EQ(r.status, 0) << describe(r);
    const GifFile g = decode_gif(out);
    EXPECT_EQ(g.loop_count, 2);  // repeats after the first play
    std::vector<int> delays(M + 1, 4);
    delays.front() = 104;
    EXPECT_EQ(g.delays, delays);
    EXPECT_LT(mean_difference(g.frames.front(), demo_new), tolerance::gif_demo_mean);
    EXPECT_LT(mean_difference(g.frames.back(), demo_old), tolerance::gif_demo_mean);
  }
  {  // A GIF played once has no loop extension.
    const auto out = dir / "once.gif";
    ASSERT_EQ(run_effects(demo_render(out.string(), {"--loop", "1"})).status, 0);
    EXPECT_EQ(decode_gif(out).loop_count, -1);
  }
  {  // There and back as PNG frames: holds repeat frames, the way back repeats the way there.
    const RunResult r =
        run_effects(demo_render(dir.str("boom-f%02d.png"), {"--fps", "10", "--boomerang", "--hold-end", "0.2"}));
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<RgbaImage> frames;
    for (int k = 0; std::filesystem::exists(dir / fmt::format("boom-f{:02}.png", k)); ++k)
      frames.push_back(imageio::load_image(dir / fmt::format("boom-f{:02}.png", k)));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * M + 1 + 2));  // 0..M, held 2 more, M-1..0
    for (int k = 0; k <= M; ++k)
      EXPECT_TRUE(
          same_pixels(frames[static_cast<std::size_t>(k)], frames[frames.size() - 1 - static_cast<std::size_t>(k)]))
          << k;
    EXPECT_TRUE(same_pixels(frames[static_cast<std::size_t>(M)], frames[static_cast<std::size_t>(M + 2)]));
  }
}

TEST(RenderTiming, BadTimesAreUsageErrors) {
  TempDir dir;
  const struct {
    std::vector<std::string> more;
    const char* message;
  } cases[] = {
      {{"--duration", "1", "--frames", "3"}, "--duration and --frames both set the number of frames"},
      {{"--duration", "0"}, "--duration: the time must be above 0"},
      {{"--duration", "0.01"}, "less than one frame period"},
      {{"--hold", "-1"}, "--hold: expected a time in seconds"},
      {{"--hold", "1e3"}, "--hold: expected a time in seconds"},
      {{"--loop", "70000"}, "--loop"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "--effect", "9", "--size", "8x8", "-o", dir.str("x.webp")};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(RenderFormats, PngSequenceHasOneExactFramePerName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "frames");
  const RunResult r = run_effects(demo_render(dir.str("frames/f%03d.png")));
  ASSERT_EQ(r.status, 0) << describe(r);
  std::set<std::string> expected;
  for (int k = 0; k <= M; ++k) expected.insert(fmt::format("f{:03}.png", k));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "frames")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, expected);
  const RgbaImage first = imageio::load_image(dir / "frames/f000.png");
  const RgbaImage last = imageio::load_image(dir / fmt::format("frames/f{:03}.png", M));
  EXPECT_TRUE(same_pixels(first, demo_old));
  EXPECT_TRUE(same_pixels(last, demo_new));
  EXPECT_FALSE(same_pixels(imageio::load_image(dir / "frames/f003.png"), first));
}

// A missing folder is made; missing folders above it only with --parents;
// a render that fails takes away the folders it made.
TEST(RenderFormats, PngSequenceMakesItsFolder) {
  TempDir dir;
  const RunResult one = run_effects(demo_render(dir.str("frames/f%03d.png")));
  ASSERT_EQ(one.status, 0) << describe(one);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"frames"}));
  EXPECT_TRUE(std::filesystem::exists(dir / fmt::format("frames/f{:03}.png", M)));

  const RunResult deep = run_effects(demo_render(dir.str("a/b/f%03d.png")));
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("--parents"), std::string::npos) << deep.err;
  const std::vector<std::string> parents = {"--parents"};
  const RunResult made = run_effects(demo_render(dir.str("a/b/f%03d.png"), parents));
  ASSERT_EQ(made.status, 0) << describe(made);
  EXPECT_TRUE(std::filesystem::exists(dir / "a/b/f000.png"));

  // An effect that fails at its first frame: the folders made for it go.
  write_file(dir / "bad.effect",
             "effect bad\ndescription Divides by zero.\n\n"
             "| Call | Picture | X1          | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |\n"
             "|------|---------|-------------|----|--------|---------|----|----|--------|---------|\n"
             "| 1    | New     | W / (v - v) | 0  | -      | -       | -  | -  | -      | -       |\n");
  std::vector<std::string> failing = parents;
  failing.insert(failing.end(), {"--effect-file", dir.str("bad.effect")});
  std::vector<std::string> args = demo_render(dir.str("c/d/f%03d.png"), failing);
  args.erase(std::find(args.begin(), args.end(), "--effect"), std::find(args.begin(), args.end(), "--effect") + 2);
  const RunResult failed = run_effects(args);
  EXPECT_EQ(failed.status, 1) << describe(failed);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"frames", "a", "bad.effect"}));
}

// The first and last frames' planes are the old and new pictures converted
// as the encoder documents (BT.709, limited range), within the rounding of
// libswscale's fixed-point arithmetic; the stream is the same on standard
// output and in a file. 4:2:0 by default, 4:4:4 on request.
TEST(RenderFormats, Y4mFileAndStandardOutput) {
  TempDir dir;
  const RunResult to_file = run_effects(demo_render(dir.str("a.y4m"), {"--fps", "30000/1001"}));
  ASSERT_EQ(to_file.status, 0) << describe(to_file);
  const RunResult to_stdout = run_effects(demo_render("-", {"--fps", "30000/1001"}));
  ASSERT_EQ(to_stdout.status, 0) << describe(to_stdout);
  EXPECT_EQ(to_stdout.out, read_file(dir / "a.y4m"));

  const Y4m y = parse_y4m(to_stdout.out);
  EXPECT_EQ(y.header,
            fmt::format("YUV4MPEG2 W{} H{} F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED", W, H));
  EXPECT_EQ(y.chroma_width, (W + 1) / 2);
  EXPECT_EQ(y.chroma_height, (H + 1) / 2);
  ASSERT_EQ(y.frames.size(), static_cast<std::size_t>(M + 1));

  const RunResult full = run_effects(demo_render("-", {"--fps", "30000/1001", "--chroma", "444"}));
  ASSERT_EQ(full.status, 0) << describe(full);
  const Y4m y444 = parse_y4m(full.out);
  EXPECT_EQ(y444.header, fmt::format("YUV4MPEG2 W{} H{} F30000:1001 Ip A1:1 C444 XCOLORRANGE=LIMITED", W, H));
  ASSERT_EQ(y444.frames.size(), static_cast<std::size_t>(M + 1));

  const std::size_t plane = W * H;
  const auto pairs = {std::pair{0, &demo_old}, std::pair{M, &demo_new}};
  for (const auto& [k, picture] : pairs) {
    const std::string& f420 = y.frames[static_cast<std::size_t>(k)];
    const std::string& f444 = y444.frames[static_cast<std::size_t>(k)];
    for (int py = 0; py < H; ++py)
      for (int px = 0; px < W; ++px) {
        const picture::Rgba8 c = picture->at(px, py);
        const auto ycc = encode::rgb_to_ycbcr709(c.r, c.g, c.b);
        const std::size_t i = static_cast<std::size_t>(py * W + px);
        ASSERT_NEAR(static_cast<std::uint8_t>(f420[i]), ycc[0], tolerance::ycbcr_conversion) << px << "," << py;
        ASSERT_NEAR(static_cast<std::uint8_t>(f444[i]), ycc[0], tolerance::ycbcr_conversion) << px << "," << py;
        ASSERT_NEAR(static_cast<std::uint8_t>(f444[plane + i]), ycc[1], tolerance::ycbcr_conversion) << px << "," << py;
        ASSERT_NEAR(static_cast<std::uint8_t>(f444[2 * plane + i]), ycc[2], tolerance::ycbcr_conversion)
            << px << "," << py;
      }
  }
}

TEST(RenderFormats, RgbaFileAndStandardOutput) {
  TempDir dir;
  const RunResult to_file = run_effects(demo_render(dir.str("a.rgba")));
  ASSERT_EQ(to_file.status, 0) << describe(to_file);
  const RunResult to_stdout = run_effects(demo_render("-", {"--format", "rgba"}));
  ASSERT_EQ(to_stdout.status, 0) << describe(to_stdout);
  EXPECT_EQ(to_stdout.out, read_file(dir / "a.rgba"));
  const auto frames = split_rgba(to_stdout.out, W, H);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(M + 1));
  EXPECT_TRUE(same_pixels(frames.front(), demo_old));
  EXPECT_TRUE(same_pixels(frames.back(), demo_new));
}

TEST(RenderFormats, AFfmpegCanReadTheY4mStream) {
  const std::filesystem::path ffmpeg = find_on_path("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on PATH; skipping the check that it reads the y4m stream";
  TempDir dir;
  const RunResult r = run_effects(demo_render(dir.str("a.y4m")));
  ASSERT_EQ(r.status, 0) << describe(r);
  const RunResult probe = run_host(ffmpeg,
                                   {"-hide_banner", "-loglevel", "error", "-i", dir.str("a.y4m"), "-f", "rawvideo",
                                    "-pix_fmt", "rgb24", dir.str("out.raw")},
                                   {}, wrote_file(dir / "out.raw"));
  ASSERT_EQ(probe.status, 0) << describe(probe);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.raw"), static_cast<std::uintmax_t>((M + 1) * W * H * 3));
}

// Every effect starts on the old picture and ends on the new one: run once per
// effect (EveryEffect/RenderedEffect.*/Effect041).
class RenderedEffect : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { pictures = new PictureFiles; }
  static void TearDownTestSuite() { delete pictures; }
  static const PictureFiles* pictures;
};
const PictureFiles* RenderedEffect::pictures = nullptr;
INSTANTIATE_TEST_SUITE_P(EveryEffect, RenderedEffect, every_effect(), effect_test_name);

TEST_P(RenderedEffect, GoesFromTheOldPictureToTheNewOne) {
  const RgbaImage expected_old = render::fit_picture(pictures->old_picture, {24, 16}, Fit::Stretch, {0, 0, 0, 255});
  const RgbaImage expected_new = render::fit_picture(pictures->new_picture, {24, 16}, Fit::Stretch, {0, 0, 0, 255});
  const RunResult r = run_effects({"render", pictures->old_file.string(), pictures->new_file.string(), "--effect",
                                   std::to_string(GetParam()), "--size", "24x16", "--fit", "stretch", "--frames", "4",
                                   "-o", "-", "--format", "rgba"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const auto frames = split_rgba(r.out, 24, 16);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(same_pixels(frames.front(), expected_old));
  EXPECT_TRUE(same_pixels(frames.back(), expected_new));
}

// With easing, frames stay evenly spaced in time while the effect's progress
// follows the curve: never backwards, and ending on the new picture.
TEST(RenderEffects, EasingIsMonotoneAndEndsOnTheFinalFrame) {
  TempDir dir;
  const picture::Rgba8 blue{0, 0, 255, 255}, red{255, 0, 0, 255};
  imageio::save_png(dir / "old.png", RgbaImage::filled(40, 4, blue));
  imageio::save_png(dir / "new.png", RgbaImage::filled(40, 4, red));
  const auto revealed = [&](const std::string& ease) {
    const RunResult r = run_effects({"render", dir.str("old.png"), dir.str("new.png"), "--effect", "9", "--frames", "8",
                                     "--ease", ease, "-o", "-", "--format", "rgba"});
    EXPECT_EQ(r.status, 0) << describe(r);
    std::vector<int> columns;
    for (const RgbaImage& f : split_rgba(r.out, 40, 4)) {
      int n = 0;
      for (int x = 0; x < 40; ++x) n += f.at(x, 0) == red;
      columns.push_back(n);
    }
    return columns;
  };
  const std::vector<int> linear = revealed("linear");
  EXPECT_EQ(linear, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40}));
  for (const char* ease : {"in", "out", "in-out"}) {
    const std::vector<int> c = revealed(ease);
    ASSERT_EQ(c.size(), 9u) << ease;
    EXPECT_EQ(c.front(), 0) << ease;
    EXPECT_EQ(c.back(), 40) << ease;
    for (std::size_t k = 1; k < c.size(); ++k) EXPECT_LE(c[k - 1], c[k]) << ease << " frame " << k;
    if (std::string(ease) == "in") {
      EXPECT_LT(c[2], linear[2]);
    }
    if (std::string(ease) == "out") {
      EXPECT_GT(c[2], linear[2]);
    }
  }
}

// --fit none hands the pictures over at their own sizes: the player starts as
// the background with the old picture at its corner, and the final frame puts
// the new picture at the corner, leaving the rest as it was.
TEST(RenderEffects, FitNoneKeepsThePicturesOwnSizes) {
  const PictureFiles pictures;  // old 36x20, new 30x26
  const RunResult r =
      run_effects({"render", pictures.old_file.string(), pictures.new_file.string(), "--effect", "1", "--size", "40x30",
                   "--fit", "none", "--background", "#102030", "--frames", "3", "-o", "-", "--format", "rgba"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const auto frames = split_rgba(r.out, 40, 30);
  ASSERT_EQ(frames.size(), 4u);
  const picture::Rgba8 bg{0x10, 0x20, 0x30, 255};
  EXPECT_EQ(frames[0].at(35, 19), pictures.old_picture.at(35, 19));
  EXPECT_EQ(frames[0].at(36, 0), bg);
  EXPECT_EQ(frames[0].at(0, 20), bg);
  EXPECT_EQ(frames[3].at(29, 25), pictures.new_picture.at(29, 25));
  EXPECT_EQ(frames[3].at(0, 0), pictures.new_picture.at(0, 0));
  EXPECT_EQ(frames[3].at(39, 29), bg);  // painted by no frame
}

// Every filter samples the squeezed picture its own way; smooth is the
// default; the final frame is not scaled, so it is the same under all.
TEST(RenderEffects, DefaultSizeIsTheOldPicturesAndTheFilterIsUsed) {
  const PictureFiles pictures;
  const auto render = [&](const std::string& filter) {
    std::vector<std::string> args = {"render",
                                     pictures.old_file.string(),
                                     pictures.new_file.string(),
                                     "--effect",
                                     "1",
                                     "--frames",
                                     "4",
                                     "-o",
                                     "-",
                                     "--format",
                                     "rgba"};
    if (!filter.empty()) args.insert(args.end(), {"--filter", filter});
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 0) << describe(r);
    const auto frames = split_rgba(r.out, 36, 20);  // the old picture's size
    EXPECT_EQ(frames.size(), 5u);
    return frames;
  };
  const auto nearest = render("nearest"), bilinear = render("bilinear"), area = render("area"),
             smooth = render("smooth"), fallback = render("");
  ASSERT_EQ(fallback.size(), 5u);
  for (const auto* frames : {&nearest, &bilinear, &area, &smooth}) {
    ASSERT_EQ(frames->size(), 5u);
    EXPECT_TRUE(same_pixels((*frames)[4], nearest[4]));
  }
  EXPECT_FALSE(same_pixels(nearest[2], bilinear[2]));
  EXPECT_FALSE(same_pixels(nearest[2], area[2]));
  EXPECT_FALSE(same_pixels(bilinear[1], area[1]));  // a fourfold squeeze (at twofold the two agree)
  // Effect 1 squeezes the new picture across and keeps its height: smooth
  // shrinks by area across, and the rows are not scaled.
  EXPECT_TRUE(same_pixels(smooth[1], area[1]));
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(same_pixels(fallback[static_cast<std::size_t>(k)], smooth[static_cast<std::size_t>(k)])) << k;
}

// Paints large enough to be spread over threads (each at least 512 x 512
// box pixels at 1280x720 and --frames 3) give the same frames, byte for
// byte, on one thread as on several: squeezes (60) nearest and smooth, and a
// bilinear zoom (41).
TEST(RenderEffects, FramesAreTheSameForEveryThreadCount) {
  struct Case {
    const char* effect;
    const char* filter;
  } cases[] = {{"60", "nearest"}, {"60", "smooth"}, {"41", "smooth"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("effect {}, {}", c.effect, c.filter));
    const auto render = [&](const char* threads) {
      const RunResult r = run_effects({"render", "--effect", c.effect, "--filter", c.filter, "--size", "1280x720",
                                       "--frames", "3", "--threads", threads, "-o", "-", "--format", "rgba"});
      EXPECT_EQ(r.status, 0) << describe(r);
      EXPECT_EQ(r.out.size(), std::size_t{4} * 1280 * 720 * 4);
      return r.out;
    };
    const std::string one = render("1");
    EXPECT_TRUE(one == render("4"));
    EXPECT_TRUE(one == render("3"));
  }
}

}  // namespace
}  // namespace StandardEffects::testing
