// Joins that copy the clips' streams outside the transitions, run as a user
// runs them on H.264 clips made here with the ffmpeg program (a moving test
// pattern with a tone, B-frames, a keyframe every 2 s in MP4 and every 10 s
// in Matroska, one clip with a white frame and a click at the same moment).
// Each output is decoded by ffmpeg, which must say nothing; its frames
// outside the re-encoded stretches are compared with the sources' decoded
// frames, byte for byte; its frame times must run evenly; its sound must be
// the one the whole re-encode mixes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace StandardEffects::testing {
namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 30, kRate = 48000;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3 / 2;  // 4:2:0, 8 bits

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JoinSpliceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ffmpeg_ = find_on_path("ffmpeg");
    ffprobe_ = find_on_path("ffprobe");
    if (ffmpeg_.empty() || ffprobe_.empty()) return;
    dir_ = std::make_unique<TempDir>("effects-splice");
    const auto clip = [](const std::string& name, const std::string& pattern, double seconds, int hz, int gop,
                         const std::string& extra_video = "", const std::string& audio = "") {
      const std::string video =
          fmt::format("{}=s={}x{}:r={}:d={}{}", pattern, kWidth, kHeight, kFps, seconds, extra_video);
      const std::string sound =
          audio.empty() ? fmt::format("sine=frequency={}:sample_rate={}:duration={}", hz, kRate, seconds) : audio;
      make(name, {"-f",
                  "lavfi",
                  "-i",
                  video,
                  "-f",
                  "lavfi",
                  "-i",
                  sound,
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-bf",
                  "3",
                  "-g",
                  std::to_string(gop),
                  "-keyint_min",
                  std::to_string(gop),
                  "-sc_threshold",
                  "0",
                  "-pix_fmt",
                  "yuv420p",
                  "-colorspace",
                  "bt709",
                  "-color_primaries",
                  "bt709",
                  "-color_trc",
                  "bt709",
                  "-c:a",
                  "aac",
                  "-shortest"});
    };
    clip("a.mp4", "testsrc2", 6, 440, 60);
    // A white frame at 3 s with a click at the same moment.
    clip("flash.mp4", "testsrc", 6, 660, 60, ",drawbox=c=white:t=fill:enable='eq(n\\,90)'",
         fmt::format("aevalsrc='if(between(t\\,3\\,3.002)\\,0.9\\,0)':s={}:d=6", kRate));
    clip("c.mp4", "smptebars", 6, 550, 60);
    clip("long_a.mkv", "testsrc2", 12, 440, 300);
    clip("short_a.mp4", "testsrc2", 2, 440, 15);
    clip("short_b.mp4", "testsrc", 2, 660, 15);
    clip("long_b.mkv", "testsrc", 12, 660, 300);
    // Open groups of pictures: keyframes that later frames see across, none an IDR picture after the first.
    make("open.mkv", {"-f", "lavfi", "-i", fmt::format("testsrc2=s={}x{}:r={}:d=6", kWidth, kHeight, kFps), "-c:v",
                      "libx264", "-preset", "veryfast", "-bf", "3", "-g", "60", "-x264-params", "open-gop=1",
                      "-pix_fmt", "yuv420p", "-colorspace", "bt709"});
    // The same pattern at another size: cannot be copied into a.mp4's join.
    make("small.mp4", {"-f", "lavfi", "-i", fmt::format("testsrc2=s=160x120:r={}:d=4", kFps), "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-colorspace", "bt709"});
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (ffmpeg_.empty() || ffprobe_.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on PATH";
    ASSERT_TRUE(made_) << "making the clips failed: " << failure_;
  }

  static void make(const std::string& name, std::vector<std::string> args) {
    if (!made_) return;
    args.insert(args.begin(), {"-v", "error", "-y"});
    args.push_back(dir_->str(name));
    const RunResult r = run(ffmpeg_, args);
    if (r.status != 0) {
      made_ = false;
      failure_ = name + ": " + r.err;
    }
  }

  static std::string path(const std::string& name) { return dir_->str(name); }

  // The decoded pictures, 4:2:0 as stored, one string a frame.
  static std::vector<std::string> frames_of(const std::string& file) {
    const std::string raw = file + ".yuv";
    EXPECT_EQ(run(ffmpeg_, {"-v", "error", "-y", "-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                            "rawvideo", "-pix_fmt", "yuv420p", raw})
                  .status,
              0);
    const std::string bytes = read_file(raw);
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes)
      frames.push_back(bytes.substr(at, kFrameBytes));
    return frames;
  }

  // The left channel at 48 kHz.
  static std::vector<float> sound_of(const std::string& file) {
    const std::string raw = file + ".f32";
    EXPECT_EQ(
        run(ffmpeg_, {"-v", "error", "-y", "-i", file, "-map", "0:a:0", "-f", "f32le", "-ac", "2", "-ar", "48000", raw})
            .status,
        0);
    const std::string bytes = read_file(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    std::vector<float> left;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) left.push_back(samples[i]);
    return left;
  }

  // What a decoder says of the file: nothing, for a sound stream.
  static std::string decoder_messages(const std::string& file) {
    const RunResult r = run(ffmpeg_, {"-v", "error", "-i", file, "-f", "null", "-"});
    return r.status == 0 ? r.err : "exit status " + std::to_string(r.status) + ": " + r.err;
  }

  // The video frames' presentation times, in frames, in the order shown.
  static std::vector<double> frame_times(const std::string& file) {
    const RunResult r = run(ffprobe_, {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                       "-of", "default=nw=1:nk=1", file});
    std::vector<double> times;
    std::size_t at = 0;
    while (at < r.out.size()) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!line.empty() && line != "N/A") times.push_back(std::stod(line) * kFps);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return times;
  }

  static inline std::filesystem::path ffmpeg_, ffprobe_;
  static inline std::unique_ptr<TempDir> dir_;
  static inline bool made_ = true;
  static inline std::string failure_;
};

// Two clips joined by a transition of `duration` frames; each clip's copied
// frames are those from its first keyframe after the transition (or its
// start) to its last keyframe before it (or its end).
struct SpliceCase {
  std::string first, second, output;
  int first_frames, second_frames, gop, duration;
};

TEST_F(JoinSpliceTest, FramesOutsideTheTransitionAreTheSourcesOwnAndTheStreamDecodesCleanly) {
  const SpliceCase cases[] = {
      {"a.mp4", "flash.mp4", "two_seconds.mp4", 180, 180, 60, 30},
      {"a.mp4", "flash.mp4", "two_seconds.mkv", 180, 180, 60, 30},
      {"a.mp4", "flash.mp4", "half_second.mp4", 180, 180, 60, 15},
      {"long_a.mkv", "long_b.mkv", "ten_seconds.mkv", 360, 360, 300, 30},
      {"long_a.mkv", "long_b.mkv", "ten_seconds.mp4", 360, 360, 300, 30},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = path(c.output);
    const RunResult r = run_effects({"join", path(c.first), path(c.second), "--duration",
                                     fmt::format("{}", double(c.duration) / kFps), "--effect", "52", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const int total = c.first_frames + c.second_frames - c.duration;
    const int transition = c.first_frames - c.duration;  // the output frame it starts on
    const int first_copied = transition / c.gop * c.gop;
    const int second_from = (c.duration + c.gop - 1) / c.gop * c.gop;  // the second clip's first frame copied
    EXPECT_NE(r.err.find(fmt::format("{} frames copied from the clips, {} encoded again",
                                     first_copied + (c.second_frames - second_from),
                                     total - first_copied - (c.second_frames - second_from))),
              std::string::npos)
        << r.err;
    EXPECT_EQ(decoder_messages(out), "");

    const std::vector<std::string> frames = frames_of(out), a = frames_of(path(c.first)), b = frames_of(path(c.second));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(total));
    int differing = 0;
    for (int k = 0; k < first_copied; ++k) differing += frames[k] != a[k];
    for (int f = second_from; f < c.second_frames; ++f) differing += frames[transition + f] != b[f];
    EXPECT_EQ(differing, 0) << "copied frames that differ from the sources'";
    // The transition itself is drawn: its middle frame is neither clip's.
    const int middle = transition + c.duration / 2;
    EXPECT_NE(frames[middle], a[middle]);
    EXPECT_NE(frames[middle], b[c.duration / 2]);

    // One frame a period, in order, none missing or repeated (Matroska
    // starts the pictures after the sound's priming, as every join does).
    const std::vector<double> times = frame_times(out);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(total));
    for (std::size_t k = 0; k < times.size(); ++k) ASSERT_NEAR(times[k] - times[0], double(k), 0.05) << "frame " << k;
    EXPECT_LT(times[0], 1.0);
  }
}

TEST_F(JoinSpliceTest, TheSoundIsMixedAsTheWholeReencodeMixesItAndStaysInStepWithThePictures) {
  for (const std::string ext : {"mp4", "mkv"}) {
    SCOPED_TRACE(ext);
    const std::string spliced = path("sync." + ext), whole = path("sync_whole." + ext);
    ASSERT_EQ(run_effects({"join", path("a.mp4"), path("flash.mp4"), "-o", spliced, "--quiet"}).status, 0);
    ASSERT_EQ(run_effects({"join", path("a.mp4"), path("flash.mp4"), "-o", whole, "--reencode", "--quiet"}).status, 0);
    const std::vector<float> s = sound_of(spliced), w = sound_of(whole);
    ASSERT_GT(s.size(), std::size_t{10 * kRate});
    EXPECT_LE(std::max(s.size(), w.size()) - std::min(s.size(), w.size()), std::size_t{1024});
    // The same mix, encoded in stretches: no tenth of a second differs by
    // more than the encoder's own noise (a linear crossfade instead of an
    // equal-power one differs by 0.018 there).
    double worst = 0;
    constexpr std::size_t window = kRate / 10;
    for (std::size_t at = 0; at + window <= std::min(s.size(), w.size()); at += window) {
      double sum = 0;
      for (std::size_t i = at; i < at + window; ++i) sum += (double(s[i]) - w[i]) * (double(s[i]) - w[i]);
      worst = std::max(worst, std::sqrt(sum / window));
    }
    EXPECT_LT(worst, 0.004) << "the spliced join's sound differs from the whole re-encode's";

    // The flash clip's white frame and click, 3 s into it, come together:
    // the clip starts at 5 s, after a 1 s transition over a.mp4's end.
    const std::vector<std::string> frames = frames_of(spliced);
    int white = -1;
    for (std::size_t k = 0; k < frames.size() && white < 0; ++k) {
      const auto* y = reinterpret_cast<const unsigned char*>(frames[k].data());
      long sum = 0;
      for (int i = 0; i < kWidth * kHeight; i += 97) sum += y[i];
      if (sum / (kWidth * kHeight / 97 + 1) > 220) white = static_cast<int>(k);
    }
    EXPECT_EQ(white, 8 * kFps);
    const std::vector<double> times = frame_times(spliced);
    ASSERT_GT(times.size(), static_cast<std::size_t>(white));
    std::size_t click = 0;
    while (click < s.size() && std::abs(s[click]) < 0.3f) ++click;
    EXPECT_NEAR(double(click) / kRate, times[static_cast<std::size_t>(white)] / kFps, 0.005)
        << "the click is not with its frame";
  }
}

TEST_F(JoinSpliceTest, TrimsAndThreeClipsCopyWhatLiesBetweenKeyframes) {
  // in= 1 s and out= 5.5 s of a.mp4: encoded again from 1 s to its keyframe
  // at 2 s, copied from 2 s to 4 s; the middle clip between two transitions.
  std::ofstream(path("three.txt")) << path("a.mp4") << " in=1 out=5.5\n"
                                   << path("c.mp4") << "\n"
                                   << path("flash.mp4") << " in=0.5\n";
  const std::string out = path("three.mp4");
  const RunResult r = run_effects({"join", "--list-file", path("three.txt"), "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("frames copied from the clips"), std::string::npos) << r.err;
  EXPECT_EQ(decoder_messages(out), "");
  const std::vector<std::string> frames = frames_of(out), a = frames_of(path("a.mp4")), c = frames_of(path("c.mp4"));
  // 4.5 + 6 + 5.5 s less two transitions of 1 s.
  ASSERT_EQ(frames.size(), std::size_t{14 * kFps});
  int differing = 0;
  for (int k = 30; k < 90; ++k) differing += frames[k] != a[30 + k];  // a.mp4 2 s .. 4 s
  // c.mp4 starts at output 3.5 s; copied from its keyframe at 2 s to the one at 4 s.
  for (int f = 60; f < 120; ++f) differing += frames[105 + f] != c[f];
  EXPECT_EQ(differing, 0);
  const std::vector<double> times = frame_times(out);
  ASSERT_EQ(times.size(), frames.size());
  for (std::size_t k = 0; k < times.size(); ++k) ASSERT_NEAR(times[k] - times[0], double(k), 0.05) << "frame " << k;
}

TEST_F(JoinSpliceTest, JoinsThatCannotBeCopiedAreEncodedWholeWithANoteAndCopyRefusesThem) {
  struct Refused {
    std::vector<std::string> args;
    std::string reason;
  };
  const Refused cases[] = {
      {{path("a.mp4"), path("small.mp4")}, "small.mp4 is 160x120"},
      {{path("a.mp4"), path("flash.mp4"), "--size", "160x120"}, "a.mp4 is 320x240"},
      {{path("a.mp4"), path("flash.mp4"), "--motion", "kenburns"}, "--motion moves the pictures"},
      {{path("a.mp4"), path("long_a.mkv")}, "time base"},
      {{path("open.mkv"), path("open.mkv")}, "no clip has a keyframe outside its transitions"},
  };
  int n = 0;
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string out = path(fmt::format("whole{}.mp4", n++));
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out});
    const RunResult r = run_effects(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("effects: note: every frame is encoded: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frames copied"), std::string::npos) << r.err;
    EXPECT_EQ(decoder_messages(out), "");

    // --copy refuses the same join, and writes nothing.
    const std::string refused = path(fmt::format("refused{}.mp4", n));
    args.back() = refused;
    args.push_back("--copy");
    const RunResult copy = run_effects(args);
    EXPECT_NE(copy.status, 0);
    EXPECT_NE(copy.err.find("--copy: the clips cannot be copied: "), std::string::npos) << copy.err;
    EXPECT_NE(copy.err.find(c.reason), std::string::npos) << copy.err;
    EXPECT_FALSE(std::filesystem::exists(refused));
  }
  // --reencode encodes a join that could be copied, without a note.
  const RunResult whole =
      run_effects({"join", path("a.mp4"), path("flash.mp4"), "-o", path("forced.mp4"), "--reencode"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err.find("note"), std::string::npos) << whole.err;
  EXPECT_EQ(whole.err.find("frames copied"), std::string::npos) << whole.err;
  const RunResult both =
      run_effects({"join", path("a.mp4"), path("flash.mp4"), "-o", path("both.mp4"), "--reencode", "--copy"});
  EXPECT_NE(both.status, 0);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
}

TEST_F(JoinSpliceTest, ABrowserPlaysASplicedMp4ToItsEnd) {
  const std::filesystem::path chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no Chromium found (set EFFECTS_CHROMIUM or put chromium on PATH)";
  // Without sound: under the headless browser's virtual time a video with
  // sound does not reach its end, spliced or not.
  const RunResult made = run_effects(
      {"join", path("short_a.mp4"), path("short_b.mp4"), "--duration", "0.5", "--no-audio", "-o", path("browser.mp4")});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_NE(made.err.find("frames copied"), std::string::npos) << made.err;
  std::ofstream(path("play.html")) << R"(<!doctype html><html><body><video id="v" muted playsinline></video><script>
const v = document.getElementById('v');
const mark = (k, value) => document.body.setAttribute('data-' + k, value);
v.addEventListener('timeupdate', () => { if (v.currentTime >= v.duration - 0.001) mark('end', v.duration.toFixed(2)); });
v.addEventListener('error', () => mark('error', v.error ? v.error.code : 'unknown'));
v.src = 'browser.mp4';
v.play().catch(e => mark('error', e.name));
</script></body></html>)";
  std::vector<std::string> args = headless_browser_args(dir_->path() / "profile", 10000);
  args.insert(args.end(), {"--allow-file-access-from-files", "--autoplay-policy=no-user-gesture-required", "--dump-dom",
                           "file://" + path("play.html")});
  RunOptions options;
  options.timeout = std::chrono::seconds(120);
  std::string body;
  // A loaded machine may end the virtual time early: two more tries.
  for (int attempt = 0; attempt < 3 && body.find("data-end=") == std::string::npos; ++attempt) {
    const RunResult page = run(chromium, args, options);
    ASSERT_EQ(page.status, 0) << page.err;
    const std::size_t at = page.out.find("<body");
    ASSERT_NE(at, std::string::npos) << page.out;
    body = page.out.substr(at, 120);
    ASSERT_EQ(body.find("data-error"), std::string::npos) << body;
  }
  EXPECT_NE(body.find("data-end=\"3.50\""), std::string::npos) << body;
}

}  // namespace
}  // namespace StandardEffects::testing
