// `effects slideshow` run as a user runs it: the frames of a small show and
// when each transition starts and ends, video that ffprobe reads and that a
// browser plays to its end, memory that does not grow with the number of
// pictures, and the errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli_fixtures.hpp"
#include "imageio/save.hpp"
#include "tests/support/video_decoder.hpp"
#include "tests/support/lossy_tolerances.hpp"

namespace StandardEffects::testing {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

constexpr int W = 32, H = 24;
const Rgba8 red{220, 20, 20, 255}, green{20, 200, 40, 255}, blue{20, 40, 220, 255};

struct ShowFiles {
  TempDir dir;
  std::vector<std::string> names;
  ShowFiles() {
    for (const auto& [name, colour] : {std::pair{"a.png", red}, std::pair{"b.png", green}, std::pair{"c.png", blue}}) {
      imageio::save_png(dir / name, RgbaImage::filled(W, H, colour));
      names.push_back(dir.str(name));
    }
  }
};

std::vector<std::string> show_args(const ShowFiles& files, std::vector<std::string> extra) {
  std::vector<std::string> args = {"slideshow"};
  args.insert(args.end(), files.names.begin(), files.names.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Hold 1 s and transitions of 0.5 s at 10 fps: a holds frames 0-9, the
// transition to b paints 10-14 (its last frame the whole of b), b holds
// 15-24, and so on; with --loop a last transition goes back to a.
TEST(SlideshowCommand, FramesOfASmallShowAndWhereEachTransitionStartsAndEnds) {
  const ShowFiles files;
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "no loop");
    std::vector<std::string> extra = {"--hold", "1",  "--duration", "0.5",      "--fps", "10", "--effect",
                                      "9",      "-o", "-",          "--format", "rgba",  "-q"};
    if (loop) extra.push_back("--loop");
    const RunResult r = run_effects(show_args(files, extra));
    ASSERT_EQ(r.status, 0) << describe(r);
    const auto frames = split_rgba(r.out, W, H);
    ASSERT_EQ(frames.size(), loop ? 45u : 40u);
    const auto shows = [&](int k, Rgba8 colour) {
      return same_pixels(frames[static_cast<std::size_t>(k)], RgbaImage::filled(W, H, colour));
    };
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(shows(k, red)) << k;
    for (int k = 10; k < 14; ++k) EXPECT_FALSE(shows(k, red) || shows(k, green)) << k;  // in the middle of it
    for (int k = 14; k < 25; ++k) EXPECT_TRUE(shows(k, green)) << k;
    for (int k = 25; k < 29; ++k) EXPECT_FALSE(shows(k, green) || shows(k, blue)) << k;
    for (int k = 29; k < 40; ++k) EXPECT_TRUE(shows(k, blue)) << k;
    if (loop) {
      for (int k = 40; k < 44; ++k) EXPECT_FALSE(shows(k, blue) || shows(k, red)) << k;
      EXPECT_TRUE(shows(44, red));
    }
  }
}

// In WebP and GIF a hold is one frame with its duration, not a run of copies:
// the same show of 4 s has 3 held frames and 10 transition frames.
TEST(SlideshowCommand, HoldsAreFrameDurationsInWebPAndGif) {
  const ShowFiles files;
  for (const std::string format : {"webp", "gif"}) {
    SCOPED_TRACE(format);
    const std::filesystem::path out = files.dir / ("show." + format);
    const RunResult r = run_effects(show_args(files, {"--hold", "1", "--duration", "0.5", "--fps", "10", "--effect",
                                                      "9", "--lossless", "-o", out.string(), "-q"}));
    ASSERT_EQ(r.status, 0) << describe(r);
    std::vector<int> durations;  // milliseconds
    std::vector<RgbaImage> frames;
    if (format == "webp") {
      const Frames f = decode_webp_animation(read_file(out));
      durations = f.durations;
      frames = f.frames;
    } else {
      const GifFile g = decode_gif(out);
      for (const int d : g.delays) durations.push_back(10 * d);
      frames = g.frames;
    }
    int total = 0;
    for (const int d : durations) total += d;
    EXPECT_EQ(total, 4000);
    EXPECT_LE(frames.size(), 13u);  // 40 frame periods
    ASSERT_FALSE(durations.empty());
    EXPECT_EQ(durations.front(), 1000);
    EXPECT_GE(durations.back(), 1000);  // the last transition's final frame may join the hold after it
    EXPECT_TRUE(same_pixels(frames.front(), RgbaImage::filled(W, H, red)));
    EXPECT_TRUE(same_pixels(frames.back(), RgbaImage::filled(W, H, blue)));
  }
}

// Pictures of other sizes and formats are fitted inside on the background.
TEST(SlideshowCommand, PicturesOfAnySizeAreFittedToTheFirstOnesSize) {
  const ShowFiles files;
  imageio::save_png(files.dir / "tall.png", RgbaImage::filled(8, 24, green));
  const RunResult r =
      run_effects({"slideshow", files.names[0], files.dir.str("tall.png"), "--hold", "0.1", "--duration", "0", "--fps",
                   "10", "--background", "white", "-o", "-", "--format", "rgba", "-q"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const auto frames = split_rgba(r.out, W, H);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].at(W / 2, H / 2), green);
  EXPECT_EQ(frames[1].at(0, 0), (Rgba8{255, 255, 255, 255}));
}

TEST(SlideshowCommand, Mp4ThatFfprobeReads) {
  const std::filesystem::path ffmpeg = find_on_path("ffmpeg"), ffprobe = find_on_path("ffprobe");
  if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on PATH";
  TempDir dir;
  // Photographs as they come: JPEGs of different sizes.
  std::vector<std::string> args = {"slideshow"};
  for (const auto& [name, source] :
       {std::pair{"a.jpg", "testsrc2=size=320x240"}, std::pair{"b.jpg", "mandelbrot=size=200x300"},
        std::pair{"c.jpg", "smptebars=size=400x200"}}) {
    ASSERT_EQ(run_host(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", source, "-frames:v", "1", dir.str(name)}, {},
                       wrote_file(dir / name))
                  .status,
              0);
    args.push_back(dir.str(name));
  }
  args.insert(args.end(), {"-o", dir.str("show.mp4"), "-q"});
  const RunResult r = run_effects(args);
  ASSERT_EQ(r.status, 0) << describe(r);
  const RunResult probe = run_host(ffprobe,
                                   {"-v", "error", "-count_frames", "-show_entries",
                                    "stream=codec_name,width,height,pix_fmt,nb_read_frames:format=duration", "-of",
                                    "default=noprint_wrappers=1", dir.str("show.mp4")},
                                   {}, wrote_output);
  ASSERT_EQ(probe.status, 0) << describe(probe);
  // 3 holds of 2 s and 2 transitions of 1 s at 30 fps, at the first picture's size.
  for (const char* line : {"width=320", "height=240", "pix_fmt=yuv420p", "nb_read_frames=240", "duration=8.0"})
    EXPECT_NE(probe.out.find(line), std::string::npos) << line << " not in\n" << probe.out;
}

// The same show as WebM, and as MP4 where this browser decodes H.264, played
// by a <video> element to its end, the first frame in the picture's colour.
TEST(SlideshowCommand, VideoPlaysToItsEndInABrowser) {
  const std::filesystem::path chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no Chromium found (set EFFECTS_CHROMIUM or put chromium on PATH)";
  const ShowFiles files;
  const TempDir& dir = files.dir;
  write_file(dir / "play.html", R"(<!doctype html><html><body><video id="v" muted playsinline preload="auto"></video>
<canvas id="c"></canvas><script>
const v = document.getElementById('v');
v.src = new URLSearchParams(location.search).get('src');
const mark = (k, value) => document.body.setAttribute('data-' + k, value);
// The first frame is drawn after a seek to the start, before playing: a
// seek completes with its frame ready to draw, while under virtual time a
// frame callback may never come and 'loadeddata' may come before a frame.
// A loaded browser may still draw a seek's frame as black before it has
// decoded it: then it seeks again, four times at most.
let seeks = 0;
const sample = () => {
  const c = document.getElementById('c');
  c.width = v.videoWidth; c.height = v.videoHeight;
  const g = c.getContext('2d');
  g.drawImage(v, 0, 0);
  const p = g.getImageData(v.videoWidth >> 1, v.videoHeight >> 1, 1, 1).data;
  if (p[0] + p[1] + p[2] === 0 && ++seeks < 5) {
    v.currentTime = 0;
    return;
  }
  mark('first', p[0] + ',' + p[1] + ',' + p[2]);
  v.removeEventListener('seeked', sample);
  v.play().catch(e => mark('error', e.name));
};
v.addEventListener('loadeddata', () => {
  v.addEventListener('seeked', sample);
  v.currentTime = 0;
}, {once: true});
v.addEventListener('timeupdate', () => {
  if (v.currentTime >= v.duration - 0.001) mark('end', v.duration.toFixed(2));
});
v.addEventListener('error', () => mark('error', v.error ? v.error.code : 'unknown'));
</script></body></html>)");
  for (const char* name : {"show.webm", "show.mp4"}) {
    SCOPED_TRACE(name);
    const RunResult made = run_effects(
        show_args(files, {"--hold", "0.5", "--duration", "0.5", "--size", "64x48", "-o", dir.str(name), "-q"}));
    ASSERT_EQ(made.status, 0) << describe(made);
    std::vector<std::string> args = headless_browser_args(dir / (std::string("profile-") + name), 10000);
    args.insert(args.end(),
                {"--allow-file-access-from-files", "--autoplay-policy=no-user-gesture-required", "--dump-dom"});
    args.push_back(fmt::format("file://{}?src={}", (dir / "play.html").string(), name));
    RunOptions options;
    options.timeout = std::chrono::seconds(120);
    // On a loaded machine the browser's virtual time may end before the
    // video has shown its first frame or played to its end: two more tries
    // before calling it a failure.
    std::string body;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const RunResult page = run_host(chromium, args, options, wrote_output);
      ASSERT_EQ(page.status, 0) << describe(page);
      const std::size_t at = page.out.find("<body");
      ASSERT_NE(at, std::string::npos) << page.out;
      body = page.out.substr(at, 200);
      const bool played = body.find("data-end=") != std::string::npos && body.find("data-first=") != std::string::npos;
      if (played || body.find("data-error") != std::string::npos) break;
    }
    if (std::string(name) == "show.mp4" && body.find("data-error") != std::string::npos) {
      std::printf("this browser does not play H.264: %s\n", body.c_str());
      continue;
    }
    EXPECT_EQ(body.find("data-error"), std::string::npos) << body;
    // 3 holds and 2 transitions of 0.5 s.
    EXPECT_NE(body.find("data-end=\"2.50\""), std::string::npos) << body;
    int r = 0, g = 0, b = 0;
    const std::size_t at = body.find("data-first=\"");
    ASSERT_NE(at, std::string::npos) << body;
    ASSERT_EQ(std::sscanf(body.c_str() + at, "data-first=\"%d,%d,%d", &r, &g, &b), 3) << body;
    EXPECT_NEAR(r, red.r, tolerance::browser_video_colour);
    EXPECT_NEAR(g, red.g, tolerance::browser_video_colour);
    EXPECT_NEAR(b, red.b, tolerance::browser_video_colour);
  }
}

// Pictures are loaded as they are needed: a show of 200 pictures (each a
// 400 x 300 file, 0.47 MB decoded, 94 MB for all of them) peaks at the same
// memory as a show of 10.
TEST(SlideshowCommand, MemoryDoesNotGrowWithTheNumberOfPictures) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so peak memory grows with what was freed";
#endif
  constexpr long allowed_growth_kib = 8 * 1024;
  TempDir dir;
  for (int i = 0; i < 200; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    RgbaImage picture = RgbaImage::filled(400, 300, {c, static_cast<std::uint8_t>(255 - c), 128, 255});
    for (int x = 0; x < 400; ++x) picture.set(x, i % 300, {255, 255, 255, 255});
    imageio::save_png(dir / fmt::format("p{:03}.png", i), picture);
  }
  const auto peak = [&](int count) {
    std::ofstream list(dir / "list.txt", std::ios::trunc);
    for (int i = 0; i < count; ++i) list << fmt::format("p{:03}.png\n", i);
    list.close();
    const RunResult r = run_effects({"slideshow", "--list-file", dir.str("list.txt"), "--hold", "0.1", "--duration",
                                     "0.1", "--fps", "20", "--effect", "random", "--preset", "ultrafast", "-o",
                                     dir.str(fmt::format("show{}.mp4", count)), "-q"});
    EXPECT_EQ(r.status, 0) << describe(r);
    return r.peak_memory_kib;
  };
  const long few = peak(10), many = peak(200);
  EXPECT_LT(many - few, allowed_growth_kib) << "10 pictures: " << few << " KiB, 200 pictures: " << many << " KiB";
}

// A slideshow and a join take one list grammar and one time syntax, and
// refuse a bad line in the same words.
TEST(SlideshowCommand, SlideshowsAndJoinsTakeOneGrammarAndOneTimeSyntax) {
  const ShowFiles files;
  const TempDir& dir = files.dir;
  for (const char* command : {"slideshow", "join"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command};
    args.insert(args.end(), files.names.begin(), files.names.end());
    args.insert(args.end(), {"--hold", "00:00:01", "--duration", "0:00.5", "--fps", "10", "--effect", "9", "-o", "-",
                             "--format", "rgba", "-q"});
    const RunResult r = run_effects(args);
    ASSERT_EQ(r.status, 0) << describe(r);
    // Between the parts: 3 s of holds and 1 s of transitions; over their ends: 3 s less 1 s.
    EXPECT_EQ(split_rgba(r.out, W, H).size(), std::string(command) == "join" ? 20u : 40u);

    for (const auto& [line, message] : {std::pair{"a.png hold=1 hold=2\n", "line 1: hold= is given twice"},
                                        std::pair{"a.png\nb.png foo=1\n", "line 2: foo= is not a setting"},
                                        std::pair{"a.png hold=soon\n", "line 1: hold=soon: 'soon' is not a time"}}) {
      write_file(dir / "bad.txt", line);
      const RunResult bad = run_effects({command, "--list-file", dir.str("bad.txt"), "-o", dir.str("x.mp4")});
      EXPECT_EQ(bad.status, 1);
      EXPECT_NE(bad.err.find(dir.str("bad.txt") + ": " + message), std::string::npos) << bad.err;
    }
  }
  // A quoted name may hold what an unquoted one cannot.
  imageio::save_png(dir / "size=large.png", RgbaImage::filled(W, H, green));
  write_file(dir / "quoted.txt", "a.png hold=0.5\n\"size=large.png\" hold=0.5\n");
  const RunResult quoted = run_effects({"slideshow", "--list-file", dir.str("quoted.txt"), "--fps", "10", "--duration",
                                        "0", "-o", "-", "--format", "rgba", "-q"});
  ASSERT_EQ(quoted.status, 0) << describe(quoted);
  const auto frames = split_rgba(quoted.out, W, H);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_TRUE(same_pixels(frames.back(), RgbaImage::filled(W, H, green)));
}

// A list from a pipe is read once: from standard input ("-") and from a
// named pipe alike.
TEST(SlideshowCommand, AListFromAPipeIsReadOnce) {
  const ShowFiles files;
  const std::string list = "printf '%s\\n%s\\n' '" + files.names[0] + "' '" + files.names[1] + "'";
  const std::string tail = " --hold 1 --duration 0.5 --fps 10 -o - --format rgba -q";
  const std::string program = effects_binary().string();
  for (const std::string& command : {list + " | '" + program + "' slideshow --list-file -" + tail,
                                     "'" + program + "' slideshow --list-file <(" + list + ")" + tail,
                                     list + " | '" + program + "' join --list-file /dev/stdin" + tail}) {
    const RunResult r = run("/bin/bash", {"-c", command});
    ASSERT_EQ(r.status, 0) << command << "\n" << describe(r);
    EXPECT_EQ(split_rgba(r.out, W, H).size(), command.find(" join ") == std::string::npos ? 25u : 15u) << command;
  }
}

TEST(SlideshowCommand, Errors) {
  const ShowFiles files;
  const TempDir& dir = files.dir;
  const auto status = [&](std::vector<std::string> args) { return run_effects(args).status; };
  EXPECT_EQ(status({"slideshow", "-o", dir.str("x.mp4")}), 2);  // no pictures
  write_file(dir / "list.txt", "a.png\n");
  EXPECT_EQ(status({"slideshow", files.names[0], "--list-file", dir.str("list.txt"), "-o", dir.str("x.mp4")}), 2);
  EXPECT_EQ(status(show_args(files, {"--effect", "116", "-o", dir.str("x.mp4")})), 2);
  EXPECT_EQ(status(show_args(files, {"--hold", "-1", "-o", dir.str("x.mp4")})), 2);
  EXPECT_EQ(status(show_args(files, {"--hold", "0", "--duration", "0", "-o", dir.str("x.mp4")})), 2);
  EXPECT_EQ(status(show_args(files, {"-o", dir.str("x.unknown")})), 2);

  write_file(dir / "bad.txt", "a.png\nb.png effect=0\n");
  const RunResult bad_line = run_effects({"slideshow", "--list-file", dir.str("bad.txt"), "-o", dir.str("x.mp4")});
  EXPECT_EQ(bad_line.status, 1);
  EXPECT_NE(bad_line.err.find("line 2"), std::string::npos) << bad_line.err;

  write_file(dir / "missing.txt", "a.png\nnot-there.png\n");
  const RunResult missing =
      run_effects({"slideshow", "--list-file", dir.str("missing.txt"), "-o", dir.str("x.mp4"), "-q"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("not-there.png"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));  // nothing half-written
}

}  // namespace
}  // namespace StandardEffects::testing
