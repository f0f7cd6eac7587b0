// `effects join` and slideshows of clips, run as a user runs them, on clips
// made here with the ffmpeg program: colour fields with tones of known
// pitches, one turned by its display matrix, one without sound, one of a
// variable frame rate, one in 10 bits, an animated WebP, one with a flash frame and a click at
// the same moment. The outputs are read back by ffmpeg: frames as RGB, sound
// as floats at 48 kHz.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/media/made_clips.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace StandardEffects::testing {
namespace {

constexpr int kWidth = 160, kHeight = 120, kRate = 48000;

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

/// An output read back: its frames and its sound (left channel).
struct ReadBack {
  int width = 0, height = 0;
  std::vector<std::string> frames;  // RGB24
  std::vector<float> left, right;
  std::string video_codec, audio_codec;

  Rgb at(std::size_t frame, int x, int y) const {
    const auto* p =
        reinterpret_cast<const unsigned char*>(frames.at(frame).data()) + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
  // The frame shown at time t of a 30 fps output.
  std::size_t frame_at(double t) const { return static_cast<std::size_t>(std::floor(t * 30 + 1e-6)); }
  double rms(double from, double to) const {
    const auto a = static_cast<std::size_t>(from * kRate),
               b = std::min(left.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(left[i]) * left[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
  }
  // The pitch from the zero crossings.
  double pitch(double from, double to) const {
    const auto a = static_cast<std::size_t>(from * kRate),
               b = std::min(left.size(), static_cast<std::size_t>(to * kRate));
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings / 2.0 / (to - from);
  }
  // The largest step from one sample to the next.
  double largest_step(double from, double to) const {
    const auto a = static_cast<std::size_t>(from * kRate),
               b = std::min(left.size(), static_cast<std::size_t>(to * kRate));
    double step = 0;
    for (std::size_t i = a + 1; i < b; ++i) step = std::max(step, std::abs(double(left[i]) - left[i - 1]));
    return step;
  }
};

bool near(Rgb c, Rgb want, int tolerance = 24) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance;
}
std::string text(Rgb c) { return fmt::format("({}, {}, {})", c.r, c.g, c.b); }

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kWhite{255, 255, 255};

class JoinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tool under LeakSanitizer: libx265's own leftovers are not its.
    ::setenv("LSAN_OPTIONS", "suppressions=" EFFECTS_LSAN_SUPPRESSIONS, 0);
    ffmpeg_ = find_on_path("ffmpeg");
    ffprobe_ = find_on_path("ffprobe");
    if (ffmpeg_.empty() || ffprobe_.empty()) return;
    dir_ = std::make_unique<TempDir>("effects-join");
    const std::string size = fmt::format("s={}x{}", kWidth, kHeight);
    const auto tone = [](int hz, int rate, double seconds) {
      return fmt::format("sine=frequency={}:sample_rate={}:duration={}", hz, rate, seconds);
    };
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // Red with 440 Hz, 30 fps; green at twice the size with 880 Hz, 25 fps
    // and 44.1 kHz; blue without sound.
    make("red.mp4",
         {"-f", "lavfi", "-i", "color=c=red:" + size + ":r=30:d=2", "-f", "lavfi", "-i", tone(440, 48000, 2)}, h264,
         {"-c:a", "aac", "-shortest"});
    make("green.mov",
         {"-f", "lavfi", "-i", "color=c=0x00FF00:s=320x240:r=25:d=2", "-f", "lavfi", "-i", tone(880, 44100, 2)}, h264,
         {"-c:a", "aac", "-shortest"});
    make("blue.mkv", {"-f", "lavfi", "-i", "color=c=blue:" + size + ":r=30:d=2"}, h264, {});
    // Yellow on the left, blue on the right, stored turned: the display
    // matrix says to turn it a quarter clockwise (yellow on top).
    make("turned.mp4",
         {"-f", "lavfi", "-i", "color=c=yellow:" + size + ":r=30:d=1,drawbox=x=80:w=80:h=120:c=blue:t=fill"}, h264, {});
    turn_quarter(dir_->path() / "turned.mp4");
    // Stored 80 pixels wide, shown twice as wide: a sample aspect ratio of 2.
    make("wide.mkv",
         {"-f", "lavfi", "-i", "color=c=yellow:s=80x120:r=30:d=1,drawbox=x=40:w=40:h=120:c=blue:t=fill,setsar=2"}, h264,
         {});
    // Red for a second, then white; frames at irregular times.
    make("vfr.mkv",
         {"-f", "lavfi", "-i",
          "color=c=red:" + size + ":r=30:d=1[a];color=c=white:" + size +
              ":r=30:d=1[b];[a][b]concat=n=2:v=1:a=0,"
              "select='lt(mod(n\\,7)\\,3)'"},
         h264, {"-fps_mode", "vfr"});
    // 10 bits, BT.709, limited range: the colour (200, 100, 50).
    make("tenbit.mkv", {"-f", "lavfi", "-i", "color=c=0xC86432:" + size + ":r=30:d=1"},
         {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p10le", "-c:v", "libx264", "-preset",
          "ultrafast", "-colorspace", "bt709", "-color_range", "tv"},
         {});
    // Black with one white frame at 1 s and a click at 1 s.
    make("flash.mp4",
         {"-f", "lavfi", "-i", "color=c=black:" + size + ":r=30:d=2,drawbox=c=white:t=fill:enable='eq(n\\,30)'", "-f",
          "lavfi", "-i", "aevalsrc='if(between(t\\,1\\,1.003)\\,0.9\\,0)':s=48000:d=2"},
         h264, {"-c:a", "aac"});
    // An animated WebP: red for a second, then blue, at 10 fps.
    make("animated.webp",
         {"-f", "lavfi", "-i",
          "color=c=red:" + size + ":r=10:d=1[a];color=c=blue:" + size + ":r=10:d=1[b];[a][b]concat=n=2:v=1:a=0"},
         {"-loop", "0"}, {});
    make("tone.m4a", {"-f", "lavfi", "-i", tone(330, 48000, 3)}, {}, {"-c:a", "aac"});
    make("picture.png", {"-f", "lavfi", "-i", "color=c=0xFF00FF:" + size + ":d=1", "-frames:v", "1"}, {}, {});
    // The flash clip with its second half cut off (its index is at the front).
    make("whole.mp4",
         {"-f", "lavfi", "-i", "color=c=red:" + size + ":r=30:d=4", "-f", "lavfi", "-i", tone(440, 48000, 4)}, h264,
         {"-c:a", "aac", "-movflags", "+faststart"});
    const std::string whole = read_file(dir_->path() / "whole.mp4");
    std::ofstream(dir_->path() / "truncated.mp4", std::ios::binary)
        .write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (ffmpeg_.empty() || ffprobe_.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on PATH";
    ASSERT_TRUE(made_) << "making the clips failed: " << failure_;
  }

  static void make(const std::string& name, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& video, const std::vector<std::string>& audio) {
    if (!made_) return;
    std::vector<std::string> args = {"-v", "error", "-y"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), video.begin(), video.end());
    args.insert(args.end(), audio.begin(), audio.end());
    args.push_back(dir_->str(name));
    const RunResult r = run_host(ffmpeg_, args, {}, wrote_file(dir_->str(name)));
    if (r.status != 0) {
      made_ = false;
      failure_ = name + ": " + r.err;
    }
  }

  // The first track's matrix in an MP4 set to a quarter turn clockwise.
  static void turn_quarter(const std::filesystem::path& file) {
    std::string bytes = read_file(file);
    const auto be = [](std::initializer_list<std::int32_t> values) {
      std::string out;
      for (std::int32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
          out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF));
      return out;
    };
    const std::string identity = be({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
    const std::string quarter = be({0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000});
    const std::size_t at = bytes.find(identity, bytes.find("tkhd"));
    if (at == std::string::npos) {
      made_ = false;
      failure_ = "no track matrix in turned.mp4";
      return;
    }
    bytes.replace(at, identity.size(), quarter);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string path(const std::string& name) { return dir_->str(name); }

  static RunResult effects(std::vector<std::string> args) {
    args.push_back("--quiet");
    return run_effects(args);
  }

  static std::string probe(const std::string& file, const std::string& stream, const std::string& entry) {
    // A probe of a stream the file lacks rightly prints nothing: only a hang is tried again.
    const RunResult r = run_host(ffprobe_,
                                 {"-v", "error", "-select_streams", stream, "-show_entries", "stream=" + entry, "-of",
                                  "default=nw=1:nk=1", file},
                                 {}, [](const RunResult&) { return true; });
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  static ReadBack read_back(const std::string& file) {
    ReadBack back;
    back.width = std::stoi(probe(file, "v:0", "width"));
    back.height = std::stoi(probe(file, "v:0", "height"));
    back.video_codec = probe(file, "v:0", "codec_name");
    back.audio_codec = probe(file, "a:0", "codec_name");
    const std::string frames = file + ".rgb", sound = file + ".f32";
    EXPECT_EQ(run_host(ffmpeg_,
                       {"-v", "error", "-y", "-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", frames},
                       {}, wrote_file(frames))
                  .status,
              0);
    const std::string rgb = read_file(frames);
    const std::size_t frame_bytes = static_cast<std::size_t>(back.width) * back.height * 3;
    for (std::size_t at = 0; at + frame_bytes <= rgb.size(); at += frame_bytes)
      back.frames.push_back(rgb.substr(at, frame_bytes));
    if (!back.audio_codec.empty()) {
      EXPECT_EQ(
          run_host(ffmpeg_,
                   {"-v", "error", "-y", "-i", file, "-map", "0:a:0", "-f", "f32le", "-ac", "2", "-ar", "48000", sound},
                   {}, wrote_file(sound))
              .status,
          0);
      const std::string raw = read_file(sound);
      std::vector<float> samples(raw.size() / sizeof(float));
      std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
      for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        back.left.push_back(samples[i]);
        back.right.push_back(samples[i + 1]);
      }
    }
    return back;
  }

  static inline std::filesystem::path ffmpeg_, ffprobe_;
  static inline std::unique_ptr<TempDir> dir_;
  static inline bool made_ = true;
  static inline std::string failure_;
};

TEST_F(JoinTest, ClipsOfOtherSizesAndRatesJoinWithTheirOffsetsComputedAndTheirSoundCrossfaded) {
  // 2 + 2 + 2 s less two transitions of 0.5 s: 5 s, 150 frames at the first
  // clip's 30 fps, at its size.
  const std::string out = path("joined.mp4");
  const RunResult r = effects({"join", path("red.mp4"), path("green.mov"), path("blue.mkv"), "--effect",
                               "slide-from-left", "--duration", "0.5", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack back = read_back(out);
  EXPECT_EQ(back.width, kWidth);
  EXPECT_EQ(back.height, kHeight);
  EXPECT_EQ(back.video_codec, "h264");
  EXPECT_EQ(back.audio_codec, "aac");
  ASSERT_EQ(back.frames.size(), 150u);
  // Which clip each frame comes from.
  const struct {
    double t;
    Rgb left, right;
  } expected[] = {
      {0.0, kRed, kRed},     {1.4, kRed, kRed},    {1.75, kGreen, kRed},  // half way: the new clip has slid half in
      {2.2, kGreen, kGreen}, {3.2, kBlue, kGreen}, {3.6, kBlue, kBlue},  {4.96, kBlue, kBlue},
  };
  for (const auto& e : expected) {
    const std::size_t f = back.frame_at(e.t);
    EXPECT_TRUE(near(back.at(f, 10, 60), e.left)) << e.t << " s: " << text(back.at(f, 10, 60));
    EXPECT_TRUE(near(back.at(f, 150, 60), e.right)) << e.t << " s: " << text(back.at(f, 150, 60));
  }
  // The frame before the transition is all red, the one after it all green.
  EXPECT_TRUE(near(back.at(44, 10, 60), kRed));
  EXPECT_TRUE(near(back.at(60, 150, 60), kGreen));

  // The sound: each clip's tone in its part at its level (lavfi's tones are
  // mono at 1/8: RMS 0.088, and 0.0625 on each side of a centred stereo),
  // silence in the blue clip's, and through each crossfade no gap and no
  // click.
  ASSERT_GE(back.left.size(), static_cast<std::size_t>(4.95 * kRate));
  EXPECT_NEAR(back.pitch(0.2, 1.4), 440, 10);
  EXPECT_NEAR(back.pitch(2.1, 2.9), 880, 10);
  EXPECT_NEAR(back.rms(0.2, 1.4), 0.0625, 0.006);
  EXPECT_NEAR(back.rms(2.1, 2.9), 0.0625, 0.006);
  EXPECT_LT(back.rms(3.6, 4.9), 0.002);
  for (double t = 1.45; t < 2.05; t += 0.01) EXPECT_GT(back.rms(t, t + 0.01), 0.045) << "a gap at " << t << " s";
  // A tone of 880 Hz at 1/8 steps at most 0.0145 a sample.
  EXPECT_LT(back.largest_step(0.1, 4.9), 0.03);
}

TEST_F(JoinTest, EqualPowerKeepsTheLoudnessThroughACrossfadeAndLinearDipsInTheMiddle) {
  for (const char* fade : {"equal-power", "linear"}) {
    const std::string out = path(std::string("fade-") + fade + ".mkv");
    const RunResult r = effects({"join", path("red.mp4"), path("green.mov"), "--effect", "5", "--duration", "1",
                                 "--audio-fade", fade, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_EQ(back.frames.size(), 90u);
    // Two unrelated tones at gains of cos and sin add up to the loudness of
    // one; at a half each, to 0.71 of it.
    const double middle = back.rms(1.45, 1.55), steady = back.rms(0.2, 0.8);
    if (std::string(fade) == "linear")
      EXPECT_NEAR(middle / steady, std::sqrt(0.5), 0.06) << fade;
    else
      EXPECT_NEAR(middle / steady, 1.0, 0.06) << fade;
  }
}

TEST_F(JoinTest, InputsAreTurnedUprightShownAtTheirAspectTheirColoursConvertedAndTheirFramesPlayedAtTheirTimes) {
  // Upright the turned clip is 120x160: yellow above blue.
  {
    const std::string out = path("upright.mp4");
    const RunResult r = effects({"join", path("turned.mp4"), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_EQ(back.width, 120);
    EXPECT_EQ(back.height, 160);
    EXPECT_TRUE(near(back.at(10, 60, 20), kYellow)) << text(back.at(10, 60, 20));
    EXPECT_TRUE(near(back.at(10, 60, 140), kBlue)) << text(back.at(10, 60, 140));
  }
  // --no-auto-orient keeps it as stored, as it does pictures.
  {
    const std::string out = path("stored.mp4");
    const RunResult r = effects({"join", path("turned.mp4"), "--no-auto-orient", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_EQ(back.width, 160);
    EXPECT_EQ(back.height, 120);
    EXPECT_TRUE(near(back.at(10, 20, 60), kYellow)) << text(back.at(10, 20, 60));
  }
  // Pixels twice as wide as high are shown so.
  {
    const std::string out = path("wide.mp4");
    const RunResult r = effects({"join", path("wide.mkv"), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_EQ(back.width, 160);
    EXPECT_EQ(back.height, 120);
    EXPECT_EQ(probe(out, "v:0", "sample_aspect_ratio"), "1:1");
    EXPECT_TRUE(near(back.at(10, 70, 60), kYellow)) << text(back.at(10, 70, 60));
    EXPECT_TRUE(near(back.at(10, 90, 60), kBlue)) << text(back.at(10, 90, 60));
  }
  // In a landscape join it is fitted inside, between bars of the background.
  {
    const std::string out = path("fitted.mp4");
    const RunResult r = effects(
        {"join", path("red.mp4"), path("turned.mp4"), "--duration", "0.2", "--background", "#00ff00", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    const std::size_t f = back.frame_at(2.5);
    EXPECT_TRUE(near(back.at(f, 5, 60), kGreen)) << text(back.at(f, 5, 60));
    EXPECT_TRUE(near(back.at(f, 80, 10), kYellow)) << text(back.at(f, 80, 10));
    EXPECT_TRUE(near(back.at(f, 80, 110), kBlue)) << text(back.at(f, 80, 110));
  }
  // With --background blur the bars show the clip itself, enlarged and
  // blurred: yellow beside its yellow top, blue beside its blue bottom.
  {
    const std::string out = path("blurred.mp4");
    const RunResult r =
        effects({"join", path("red.mp4"), path("turned.mp4"), "--duration", "0.2", "--background", "blur", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    const std::size_t f = back.frame_at(2.5);
    for (const int x : {5, 155}) {
      EXPECT_TRUE(near(back.at(f, x, 10), kYellow, 60)) << x << ": " << text(back.at(f, x, 10));
      EXPECT_TRUE(near(back.at(f, x, 110), kBlue, 60)) << x << ": " << text(back.at(f, x, 110));
    }
    EXPECT_TRUE(near(back.at(f, 80, 10), kYellow)) << text(back.at(f, 80, 10));
    // The red clip fills the player: no bars to fill.
    EXPECT_TRUE(near(back.at(back.frame_at(0.5), 5, 60), kRed)) << text(back.at(back.frame_at(0.5), 5, 60));
  }
  // An animated WebP plays as a clip: red, then blue a second in.
  {
    const std::string out = path("animated.mp4");
    const RunResult r = effects({"join", path("red.mp4"), path("animated.webp"), "--duration", "0.5", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_EQ(back.frames.size(), 105u);
    EXPECT_TRUE(near(back.at(back.frame_at(2.3), 80, 60), kRed)) << text(back.at(back.frame_at(2.3), 80, 60));
    EXPECT_TRUE(near(back.at(back.frame_at(2.7), 80, 60), kBlue)) << text(back.at(back.frame_at(2.7), 80, 60));
  }
  // 10 bits in BT.709 come out as the colour they hold; the variable-rate
  // clip turns white at its own second.
  {
    const std::string out = path("converted.mp4");
    const RunResult r = effects({"join", path("tenbit.mkv"), path("vfr.mkv"), "--duration", "0.2", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    EXPECT_TRUE(near(back.at(back.frame_at(0.5), 80, 60), {200, 100, 50}, 8))
        << text(back.at(back.frame_at(0.5), 80, 60));
    // The second part starts at 0.8 s: red until 1.8 s, white after.
    EXPECT_TRUE(near(back.at(back.frame_at(1.7), 80, 60), kRed)) << text(back.at(back.frame_at(1.7), 80, 60));
    EXPECT_TRUE(near(back.at(back.frame_at(1.9), 80, 60), kWhite)) << text(back.at(back.frame_at(1.9), 80, 60));
  }
}

// The flash frame and the click, after a clip and a transition: where they
// were put, and within a frame of each other.
void expect_flash_and_click_at(const ReadBack& back, double when) {
  std::size_t brightest = 0;
  int best = -1;
  for (std::size_t f = 0; f < back.frames.size(); ++f) {
    const Rgb c = back.at(f, 80, 60);
    if (c.r + c.g + c.b > best) {
      best = c.r + c.g + c.b;
      brightest = f;
    }
  }
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < back.left.size(); ++i)
    if (std::abs(back.left[i]) > std::abs(back.left[loudest])) loudest = i;
  const double flash = brightest / 30.0, click = double(loudest) / kRate;
  EXPECT_NEAR(flash, when, 1 / 30.0 + 1e-9);
  EXPECT_NEAR(click, when, 1 / 30.0);
  EXPECT_NEAR(flash, click, 1 / 30.0) << "flash at " << flash << " s, click at " << click << " s";
}

TEST_F(JoinTest, PicturesAndSoundStayInSyncAfterTransitions) {
  // The flash clip starts at 1.5 s: its flash at 2.5 s.
  const std::string out = path("sync.mp4");
  const RunResult r =
      effects({"join", path("red.mp4"), path("flash.mp4"), "--duration", "0.5", "--effect", "5", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_flash_and_click_at(read_back(out), 2.5);
}

// Both clips play on through a transition: the old clip turns from red to
// white at 1 s, in the middle of a transition from 0.5 to 2 s, and the part
// it still shows turns white with it.
TEST_F(JoinTest, TheOldClipPlaysOnThroughALongTransition) {
  const std::string out = path("long-transition.mp4");
  const RunResult r = effects(
      {"join", path("vfr.mkv"), path("blue.mkv"), "--effect", "slide-from-left", "--duration", "1.5", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack back = read_back(out);
  ASSERT_GE(back.frames.size(), 74u);  // 2 + 2 - 1.5 s at 30 fps, less the last frame's time of the first clip
  const struct {
    double t;
    Rgb left, right;
  } expected[] = {{0.75, kBlue, kRed}, {1.3, kBlue, kWhite}, {1.6, kBlue, kWhite}, {2.2, kBlue, kBlue}};
  for (const auto& e : expected) {
    const std::size_t f = back.frame_at(e.t);
    EXPECT_TRUE(near(back.at(f, 150, 60), e.right)) << e.t << " s: " << text(back.at(f, 150, 60));
    EXPECT_TRUE(near(back.at(f, 10, 60), e.left)) << e.t << " s: " << text(back.at(f, 10, 60));
  }
}

TEST_F(JoinTest, AListFileTakesPartsOfClipsAndATransitionForEachJoin) {
  // red 0 .. 1.5 (1.5 s), flash 0.5 .. 1.5 (1 s), green from 0.5 (1.5 s),
  // joined by 0.5 s and 0.25 s: 3.25 s; the flash at 1.0 + 0.5 = 1.5 s.
  const std::filesystem::path list = dir_->path() / "show.txt";
  std::ofstream(list) << "# the show\n"
                      << "red.mp4 out=1.5 effect=slide-from-left duration=0.5\n"
                      << "flash.mp4 in=0.5 out=00:00:01.500 duration=0.25 effect=5\n"
                      << "green.mov in=0.5\n";
  const std::string out = path("listed.mp4");
  const RunResult r = effects({"join", "--list-file", list.string(), "--fps", "30", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack back = read_back(out);
  EXPECT_EQ(back.frames.size(), static_cast<std::size_t>(std::llround(3.25 * 30)));
  expect_flash_and_click_at(back, 1.5);
  EXPECT_TRUE(near(back.at(back.frame_at(0.5), 80, 60), kRed));
  EXPECT_TRUE(near(back.at(back.frame_at(3.0), 80, 60), kGreen));
}

TEST_F(JoinTest, ASlideshowMixesClipsAndPicturesAndFormatsWithoutSoundSaySo) {
  // The picture held 1 s, a transition of 0.5 s, the red clip's 2 s.
  const std::string out = path("show.webm");
  RunResult r = run_effects({"slideshow", path("picture.png"), path("red.mp4"), "--hold", "1", "--duration", "0.5",
                             "--effect", "5", "--fps", "30", "-o", out, "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack back = read_back(out);
  EXPECT_EQ(back.audio_codec, "opus");
  EXPECT_EQ(back.frames.size(), 105u);
  EXPECT_TRUE(near(back.at(back.frame_at(0.5), 80, 60), {255, 0, 255})) << text(back.at(back.frame_at(0.5), 80, 60));
  EXPECT_TRUE(near(back.at(back.frame_at(2.5), 80, 60), kRed));
  EXPECT_LT(back.rms(0.1, 1.4), 0.002);  // the picture is silent
  EXPECT_NEAR(back.pitch(1.7, 3.3), 440, 10);

  r = run_effects({"join", path("red.mp4"), path("blue.mkv"), "--duration", "0.5", "-o", path("joined.gif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("GIF has no sound: the sound was left out"), std::string::npos) << r.err;
  // A soundtrack under a show of pictures, looped to its end.
  r = effects({"slideshow", path("picture.png"), path("picture.png"), "--hold", "2", "--duration", "0.5", "--audio",
               path("tone.m4a"), "--audio-loop", "--effect", "5", "-o", path("scored.mp4")});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadBack scored = read_back(path("scored.mp4"));
  EXPECT_EQ(scored.frames.size(), 135u);
  EXPECT_NEAR(scored.pitch(0.2, 2.8), 330, 10);
  EXPECT_NEAR(scored.pitch(3.1, 3.9), 330, 10);  // past the tone's own 3 s: looped
}

TEST_F(JoinTest, BadInputsGetAClearErrorAndLeaveNothingBehind) {
  const std::filesystem::path list = dir_->path() / "late.txt";
  std::ofstream(list) << "red.mp4 in=5\nblue.mkv\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{path("red.mp4"), path("tone.m4a")}, "tone.m4a: has no video stream"},
      {{path("red.mp4"), path("truncated.mp4")}, "truncated.mp4"},
      {{"--list-file", list.string()}, "in=5.000 s is past the clip's end at 2.000 s"},
      {{path("red.mp4"), path("blue.mkv"), "--duration", "3"},
       "the transition from red.mp4 to blue.mkv lasts 3.000 s, longer than red.mp4, which plays 2.000 s"},
      {{path("red.mp4"), path("no-such.mp4")}, "no-such.mp4"},
      {{path("red.mp4"), path("blue.mkv"), "--audio-fade", "sudden"}, "--audio-fade"},
      {{path("red.mp4"), path("blue.mkv"), "--background", "blur", "--fit", "none"},
       "--background blur fills the bars"},
  };
  const std::set<std::string> before = dir_->entries();
  for (const auto& c : cases) {
    const std::filesystem::path out = dir_->path() / "bad.mp4";
    std::vector<std::string> args = {"join"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", out.string()});
    const RunResult r = effects(args);
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    EXPECT_EQ(dir_->entries(), before) << c.message;
  }
}

// --motion kenburns moves clips as it moves pictures: the edge between the
// wide clip's yellow and blue halves drifts across the player, in a
// slideshow and in a join alike.
TEST_F(JoinTest, KenBurnsMovesClipsAsItMovesPictures) {
  for (const char* command : {"slideshow", "join"}) {
    const std::string out = path(std::string(command) + "-moving.mp4");
    const RunResult r = effects({command, path("wide.mkv"), path("turned.mp4"), "--motion", "kenburns",
                                 "--motion-scale", "1.5", "--duration", "0.2", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    ASSERT_GE(back.frames.size(), 20u);
    const auto edge = [&](std::size_t frame) {
      int x = 0;
      while (x < back.width && !near(back.at(frame, x, 60), kBlue)) ++x;
      return x;
    };
    EXPECT_NE(edge(0), edge(20)) << command;
    EXPECT_LT(edge(0), back.width) << command;
  }
}

TEST_F(JoinTest, PeakMemoryDoesNotGrowWithTheClipsLengths) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so peak memory grows with what was freed";
#endif
  // Two clips of 5 s and two of 30 s at 640x360: the longer join keeps no
  // more in memory (the decoders keep a few frames each, whatever the length).
  for (int seconds : {5, 30}) {
    const std::string name = fmt::format("long{}.mp4", seconds);
    make(name,
         {"-f", "lavfi", "-i", fmt::format("testsrc2=s=640x360:r=30:d={}", seconds), "-f", "lavfi", "-i",
          fmt::format("sine=frequency=440:duration={}", seconds)},
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, {"-c:a", "aac"});
  }
  // And 30 s whose sound stops after one: the frames decoded ahead of sound
  // that does not come are not kept.
  make("mute30.mp4",
       {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=30", "-f", "lavfi", "-i", "sine=frequency=440:duration=1"},
       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, {"-c:a", "aac"});
  ASSERT_TRUE(made_) << failure_;
  long peak[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::string clip = path(i == 0 ? "long5.mp4" : i == 1 ? "long30.mp4" : "mute30.mp4");
    const RunResult r =
        effects({"join", clip, clip, "--preset", "ultrafast", "--effect", "5", "-o", path("long.mp4"), "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    peak[i] = r.peak_memory_kib;
  }
  RecordProperty("peak_kib_10s", std::to_string(peak[0]));
  RecordProperty("peak_kib_60s", std::to_string(peak[1]));
  RecordProperty("peak_kib_60s_short_sound", std::to_string(peak[2]));
  EXPECT_LT(static_cast<double>(peak[1]), 1.15 * static_cast<double>(peak[0]))
      << "10 s of input: " << peak[0] << " KiB at most, 60 s: " << peak[1] << " KiB";
  EXPECT_LT(static_cast<double>(peak[2]), 1.25 * static_cast<double>(peak[0]))
      << "10 s of input: " << peak[0] << " KiB at most, 60 s with 2 s of sound: " << peak[2] << " KiB";
  const ReadBack mute = read_back(path("long.mp4"));
  EXPECT_NEAR(mute.pitch(0.2, 0.8), 440, 10);
  EXPECT_LT(mute.rms(2, 28), 0.002);
}

TEST_F(JoinTest, ClipsAndASoundtrackFromFifosAndPipesAreReadOnceAsFromTheirFiles) {
  // The soundtrack with its index at the front, as a pipe needs it.
  ASSERT_EQ(run(ffmpeg_, {"-v", "error", "-y", "-i", path("tone.m4a"), "-c", "copy", "-movflags", "+faststart",
                          path("front.m4a")})
                .status,
            0);
  const std::vector<std::string> tail = {"--effect", "52", "--duration", "0.5"};
  const auto join = [&](const std::string& second, const std::string& sound, const std::string& out) {
    std::vector<std::string> args = {"join", path("red.mp4"), second, "--audio", sound, "-o", out};
    args.insert(args.end(), tail.begin(), tail.end());
    args.push_back("--quiet");
    RunOptions options;
    options.timeout = std::chrono::seconds(120);
    return run_effects(args, options);
  };
  const RunResult from_files = join(path("green.mov"), path("front.m4a"), path("files.mkv"));
  ASSERT_EQ(from_files.status, 0) << from_files.err;
  std::filesystem::remove(path("green-fifo.mov"));
  std::filesystem::remove(path("sound-fifo.m4a"));
  RunResult from_fifos;
  {
    FifoWriter clip(path("green-fifo.mov"), read_file(path("green.mov")));
    FifoWriter sound(path("sound-fifo.m4a"), read_file(path("front.m4a")));
    from_fifos = join(path("green-fifo.mov"), path("sound-fifo.m4a"), path("fifos.mkv"));
  }
  ASSERT_FALSE(from_fifos.timed_out);
  ASSERT_EQ(from_fifos.status, 0) << from_fifos.err;
  const ReadBack a = read_back(path("files.mkv")), b = read_back(path("fifos.mkv"));
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

TEST_F(JoinTest, MatroskaAndMp4CopiesOfTheSameClipsGiveTheSameFramesAndSound) {
  // Two 6 s clips with a flash and a beep at 2 s, with B-frames and AAC (whose
  // start, delay and priming MP4 keeps in its edit list and Matroska in the
  // packets' times), as Matroska and remuxed to MP4.
  for (const char* name : {"flash-a", "flash-b"}) {
    make(std::string(name) + ".mkv",
         {"-f", "lavfi", "-i",
          "color=c=black:" + fmt::format("s={}x{}", kWidth, kHeight) +
              ":r=30:d=6,drawbox=c=white:t=fill:enable='eq(n\\,60)'",
          "-f", "lavfi", "-i", "aevalsrc='if(between(t\\,2\\,2.01)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=6"},
         {"-c:v", "libx264", "-preset", "ultrafast", "-g", "300", "-bf", "2"}, {"-c:a", "aac"});
    ASSERT_TRUE(made_) << failure_;
    ASSERT_EQ(run(ffmpeg_, {"-v", "error", "-y", "-i", path(std::string(name) + ".mkv"), "-c", "copy",
                            path(std::string(name) + ".mp4")})
                  .status,
              0);
  }
  struct Seen {
    std::size_t frames = 0;
    std::vector<std::size_t> flashes;
    std::vector<double> beeps;
  };
  const auto join = [&](const std::string& x) {
    const std::string out = path("flashes-" + x + ".mkv");
    const RunResult r =
        effects({"join", path("flash-a." + x), path("flash-b." + x), "--effect", "52", "--duration", "1", "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    const ReadBack back = read_back(out);
    Seen seen;
    seen.frames = back.frames.size();
    for (std::size_t f = 0; f < back.frames.size(); ++f)
      if (back.at(f, kWidth - 10, kHeight / 2).r > 128) seen.flashes.push_back(f);
    for (std::size_t i = 0; i < back.left.size(); ++i)
      if (std::abs(back.left[i]) > 0.3f && (seen.beeps.empty() || i > seen.beeps.back() * kRate + kRate))
        seen.beeps.push_back(static_cast<double>(i) / kRate);
    return seen;
  };
  const Seen mp4 = join("mp4"), mkv = join("mkv");
  // 6 + 6 s less the second of the transition.
  EXPECT_EQ(mp4.frames, 330u);
  EXPECT_EQ(mkv.frames, mp4.frames);
  EXPECT_EQ(mp4.flashes, (std::vector<std::size_t>{60, 210}));
  EXPECT_EQ(mkv.flashes, mp4.flashes);
  ASSERT_EQ(mp4.beeps.size(), 2u);
  ASSERT_EQ(mkv.beeps.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(mkv.beeps[k], mp4.beeps[k], 0.001) << "beep " << k;
  EXPECT_NEAR(mp4.beeps[1] - mp4.beeps[0], 5.0, 0.001);
}

TEST_F(JoinTest, AClipWithADamagedStretchStopsTheJoinNamingTheTimeUnlessToldToKeepGoing) {
  make("damaged.mp4",
       {"-f", "lavfi", "-i", "testsrc=" + fmt::format("s={}x{}", kWidth, kHeight) + ":r=30:d=4", "-f", "lavfi", "-i",
        "sine=f=440:d=4"},
       {"-c:v", "libx264", "-preset", "ultrafast"}, {"-ac", "2", "-c:a", "aac"});
  ASSERT_TRUE(made_) << failure_;
  std::string bytes = read_file(path("damaged.mp4"));
  std::uint32_t seed = 3;
  for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 3000; ++at) {
    seed = seed * 1664525u + 1013904223u;
    bytes[at] = static_cast<char>(seed >> 24);
  }
  std::ofstream(path("damaged.mp4"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const RunResult stopped =
      effects({"join", path("damaged.mp4"), path("red.mp4"), "--duration", "0.5", "-o", path("damaged-out.mp4")});
  EXPECT_NE(stopped.status, 0);
  EXPECT_NE(stopped.err.find("damaged.mp4: cannot decode its"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find(" s: "), std::string::npos) << stopped.err;  // the time
  EXPECT_FALSE(std::filesystem::exists(path("damaged-out.mp4")));
  const RunResult through = run_effects({"join", path("damaged.mp4"), path("red.mp4"), "--duration", "0.5",
                                         "--keep-going", "-o", path("damaged-out.mp4")});
  ASSERT_EQ(through.status, 0) << through.err;
  EXPECT_NE(through.err.find("decoded through"), std::string::npos) << through.err;
  const ReadBack back = read_back(path("damaged-out.mp4"));
  EXPECT_EQ(back.frames.size(), 165u);  // 4 + 2 - 0.5 s: nothing lost
}

TEST_F(JoinTest, LoudSoundUnderLoudMusicDoesNotClipAndVolumesAndDuckingSetTheLevels) {
  // A stereo clip and stereo music each at 0.7: summed, peaks of 1.4.
  make("loud.mkv",
       {"-f", "lavfi", "-i", "color=c=gray:" + fmt::format("s={}x{}", kWidth, kHeight) + ":r=30:d=3", "-f", "lavfi",
        "-i", "aevalsrc='0.7*sin(2*PI*440*t)|0.7*sin(2*PI*440*t)':s=48000:d=3"},
       {"-c:v", "libx264", "-preset", "ultrafast"}, {"-c:a", "pcm_s16le"});
  make("music.mka", {"-f", "lavfi", "-i", "aevalsrc='0.7*sin(2*PI*660*t)|0.7*sin(2*PI*660*t)':s=48000:d=6"}, {},
       {"-c:a", "pcm_s16le"});
  ASSERT_TRUE(made_) << failure_;
  const auto join = [&](std::vector<std::string> extra, const std::string& list) {
    std::ofstream(path("loud.txt")) << list;
    std::vector<std::string> args = {
        "join", "--list-file", path("loud.txt"),     "--audio", path("music.mka"), "--duration",
        "0.5",  "-o",          path("loud-out.mkv"), "-y"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = effects(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_back(path("loud-out.mkv"));
  };
  const std::string two = path("loud.mkv") + "\n" + path("loud.mkv") + "\n";
  {
    const ReadBack back = join({}, two);
    float peak = 0;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 0; i < back.left.size(); ++i) {
      peak = std::max(peak, std::abs(back.left[i]));
      run = i > 0 && std::abs(back.left[i]) > 0.5f && back.left[i] == back.left[i - 1] ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_LT(longest, 3u) << "a flat top";
  }
  // The music muted, then the clips at -6 dB: a tone of 0.35.
  EXPECT_LT(join({"--audio-volume", "mute"}, path("loud.mkv") + " volume=mute\n" + path("loud.mkv") + " volume=mute\n")
                .rms(0.2, 5),
            0.001);
  EXPECT_NEAR(
      join({"--audio-volume", "mute"}, path("loud.mkv") + " volume=-6dB\n" + path("loud.mkv") + " volume=-6dB\n")
          .rms(0.2, 2),
      0.35 / std::sqrt(2.0), 0.02);
  // Ducked, the music (0.7 / sqrt 2) falls by 12 dB under the clips.
  const ReadBack music_only =
      join({"--duck"}, path("loud.mkv") + " volume=mute\n" + path("loud.mkv") + " volume=mute\n");
  EXPECT_NEAR(music_only.rms(0.5, 2), 0.7 / std::sqrt(2.0), 0.03);  // nothing heard from the clips: no ducking
  // Quiet enough for the limiter to stay out: the clips at 0.35 and the
  // music at 0.21 make an RMS of 0.289; the music ducked, one of 0.250.
  const std::string halves = path("loud.mkv") + " volume=0.5\n" + path("loud.mkv") + " volume=0.5\n";
  const ReadBack ducked = join({"--duck", "--audio-volume", "0.3"}, halves);
  const ReadBack plain = join({"--audio-volume", "0.3"}, halves);
  EXPECT_NEAR(plain.rms(0.5, 2), 0.289, 0.01);
  EXPECT_NEAR(ducked.rms(0.5, 2), 0.250, 0.01);
}

TEST_F(JoinTest, CodecsAreChosenByNameAndOnesTheOutputCannotTakeAreRefusedSayingWhy) {
  const struct {
    const char* output;
    std::vector<std::string> options;
    const char* video;
    const char* audio;
  } written[] = {
      {"codec.mp4", {"--codec", "hevc"}, "hevc", "aac"},
      {"codec-av1.mkv", {"--codec", "av1", "--audio-codec", "opus", "--audio-bitrate", "96k"}, "av1", "opus"},
      {"codec-vp9.mp4", {"--codec", "vp9"}, "vp9", "aac"},
      {"codec-pcm.mkv", {"--audio-codec", "pcm"}, "h264", "pcm_f32le"},
      {"codec.webm", {"--codec", "av1"}, "av1", "opus"},
      {"codec-rate.mp4", {"--audio-bitrate", "96k"}, "h264", "aac"},
  };
  for (const auto& w : written) {
    std::vector<std::string> args = {"join", path("red.mp4"), path("green.mov"), "--duration", "0.5",
                                     "-o",   path(w.output)};
    args.insert(args.end(), w.options.begin(), w.options.end());
    const RunResult r = effects(args);
    ASSERT_EQ(r.status, 0) << w.output << ": " << r.err;
    EXPECT_EQ(probe(path(w.output), "v:0", "codec_name"), w.video) << w.output;
    EXPECT_EQ(probe(path(w.output), "a:0", "codec_name"), w.audio) << w.output;
    EXPECT_EQ(read_back(path(w.output)).frames.size(), 105u) << w.output;
  }
  EXPECT_EQ(probe(path("codec.mp4"), "v:0", "codec_tag_string"), "hvc1");
  EXPECT_NEAR(std::stod(probe(path("codec-rate.mp4"), "a:0", "bit_rate")), 96000, 20000);
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--codec", "prores", "-o", path("x.mp4")}, "--codec: 'prores' is not a video codec"},
      {{"--codec", "hevc", "-o", path("x.webm")}, "--codec: WebM holds VP9 or AV1, not HEVC"},
      {{"--audio-codec", "pcm", "-o", path("x.mp4")}, "--audio-codec: MP4 does not hold PCM sound"},
      {{"--audio-codec", "aac", "-o", path("x.webm")}, "--audio-codec: WebM holds Opus sound"},
      {{"--audio-bitrate", "5", "-o", path("x.mkv")}, "--audio-bitrate: '5' is not a bitrate"},
      {{"--codec", "h264", "-o", path("x.gif")}, "are for MP4, WebM and Matroska output"},
      {{"--deinterlace", "sometimes", "-o", path("x.mkv")}, "--deinterlace: 'sometimes' is not"},
      {{"--audio-volume", "loud", "-o", path("x.mkv")}, "--audio-volume: 'loud': give a factor"},
  };
  for (const auto& [options, message] : refused) {
    std::vector<std::string> args = {"join", path("red.mp4"), path("green.mov")};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = effects(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

// How combed the frames look: the rows' difference from their neighbours
// against their difference from the rows two away (1 for even detail, more
// where alternate rows come from other moments).
double combing(const ReadBack& back) {
  double sum = 0;
  int frames = 0;
  for (std::size_t f = 5; f + 5 < back.frames.size(); f += 7, ++frames) {
    double near_rows = 0, far_rows = 0;
    for (int y = 2; y < back.height - 2; ++y)
      for (int x = 0; x < back.width; x += 2) {
        const auto g = [&](int yy) { return double(back.at(f, x, yy).g); };
        near_rows += std::abs(g(y) - (g(y - 1) + g(y + 1)) / 2);
        far_rows += std::abs(g(y) - (g(y - 2) + g(y + 2)) / 2);
      }
    sum += near_rows / std::max(far_rows, 1.0);
  }
  return frames > 0 ? sum / frames : 0;
}

TEST_F(JoinTest, InterlacedClipsAreDeinterlacedAndKeepTheirFieldRateAtTwiceTheirFrameRate) {
  // 25 interlaced frames a second (top field first) of a moving picture.
  make("interlaced.mp4", {"-f", "lavfi", "-i", "testsrc2=s=" + fmt::format("{}x{}", kWidth, 2 * kHeight) + ":r=50:d=2"},
       {"-vf", "tinterlace=interleave_top,fieldorder=tff", "-c:v", "libx264", "-preset", "ultrafast", "-flags",
        "+ildct+ilme", "-x264-params", "tff=1"},
       {});
  ASSERT_TRUE(made_) << failure_;
  ASSERT_EQ(probe(path("interlaced.mp4"), "v:0", "field_order"), "tt");
  const auto join = [&](std::vector<std::string> options, const std::string& out) {
    std::vector<std::string> args = {
        "join", path("interlaced.mp4"), path("interlaced.mp4"), "--duration", "0.5", "-o", path(out)};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = effects(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_back(path(out));
  };
  const ReadBack off = join({"--deinterlace", "off"}, "combed.mkv");
  const ReadBack automatic = join({}, "deinterlaced.mkv");
  const ReadBack on = join({"--deinterlace", "on"}, "deinterlaced-on.mkv");
  EXPECT_EQ(off.frames.size(), 88u);  // 3.5 s at 25 fps
  EXPECT_EQ(automatic.frames.size(), off.frames.size());
  EXPECT_LT(combing(automatic), 0.8 * combing(off)) << combing(automatic) << " against " << combing(off);
  EXPECT_LT(combing(on), 0.8 * combing(off));
  // At 50 fps each field is a frame of its own: no frame repeats the one before.
  const ReadBack fields = join({"--fps", "50"}, "fields.mkv");
  ASSERT_EQ(fields.frames.size(), 175u);
  int repeated = 0;
  for (std::size_t f = 1; f < fields.frames.size(); ++f) repeated += fields.frames[f] == fields.frames[f - 1];
  EXPECT_LT(repeated, 5);
}

TEST_F(JoinTest, HdrClipsAreToneMappedToSdrWithANote) {
  // White at 100 nits in PQ, BT.2020, 10 bits, tagged as HDR.
  make("pq.mkv",
       {"-f", "lavfi", "-i", "color=c=white:" + fmt::format("s={}x{}", kWidth, kHeight) + ":r=30:d=1,format=gbrpf32le"},
       {"-vf",
        "zscale=tin=linear:pin=bt709:min=gbr:rin=full:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=100,"
        "format=yuv420p10le",
        "-color_trc", "smpte2084", "-color_primaries", "bt2020", "-colorspace", "bt2020nc", "-c:v", "libx264",
        "-preset", "ultrafast"},
       {});
  ASSERT_TRUE(made_) << failure_;
  const auto join = [&](std::vector<std::string> options, const std::string& out) {
    std::vector<std::string> args = {"join", path("pq.mkv"), path("pq.mkv"), "--duration", "0.5", "-o", path(out)};
    args.insert(args.end(), options.begin(), options.end());
    return run_effects(args);
  };
  const RunResult mapped = join({}, "tonemapped.mkv");
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_NE(mapped.err.find("its HDR pictures are tone-mapped to SDR (BT.709)"), std::string::npos) << mapped.err;
  const RunResult converted = join({"--hdr", "convert"}, "converted.mkv");
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.err.find("tone-mapped"), std::string::npos) << converted.err;
  // PQ's code for 100 nits read as SDR is a dull grey; tone-mapped, it is near white.
  const Rgb white = read_back(path("tonemapped.mkv")).at(10, kWidth / 2, kHeight / 2);
  const Rgb grey = read_back(path("converted.mkv")).at(10, kWidth / 2, kHeight / 2);
  EXPECT_GT(white.r, 200) << text(white);
  EXPECT_LT(grey.r, 150) << text(grey);
  EXPECT_EQ(join({"--hdr", "keep"}, "kept.mkv").status, 2);
}

TEST_F(JoinTest, LoudnessNormalisesTheWholeSoundAndIsRefusedForPipes) {
  // The flash clip's click and the tones: measured once, then brought to
  // the loudness asked for (ffmpeg's own meter reads it back).
  for (const char* lufs : {"-16", "-30"}) {
    const std::string out = path(std::string("loudness") + lufs + ".mkv");
    const RunResult r = run_effects({"join", path("red.mp4"), path("green.mov"), "--audio", path("tone.m4a"),
                                     "--duration", "0.5", "--loudness", lufs, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("LUFS, brought to ") + lufs + ".0 LUFS"), std::string::npos) << r.err;
    const RunResult meter = run(ffmpeg_, {"-nostats", "-i", out, "-af", "ebur128=peak=sample", "-f", "null", "-"});
    const std::size_t at = meter.err.rfind("I:");
    ASSERT_NE(at, std::string::npos) << meter.err;
    EXPECT_NEAR(std::stod(meter.err.substr(at + 2)), std::stod(lufs), 0.5) << meter.err.substr(at, 40);
    const ReadBack back = read_back(out);
    float peak = 0;
    for (const float v : back.left) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 0.95f);  // under -1 dBFS before encoding, a little over it after
  }
  std::filesystem::remove(path("loud-fifo.mov"));
  FifoWriter writer(path("loud-fifo.mov"), read_file(path("green.mov")));
  const RunResult piped = effects({"join", path("red.mp4"), path("loud-fifo.mov"), "--duration", "0.5", "--loudness",
                                   "-16", "-o", path("loudness-pipe.mkv")});
  EXPECT_EQ(piped.status, 2);
  EXPECT_NE(piped.err.find("--loudness reads the sound twice"), std::string::npos) << piped.err;
  // The writer gives up on a FIFO nobody opens; open and close it so it ends now.
  const int fd = ::open(path("loud-fifo.mov").c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

TEST_F(JoinTest, ASpeedPlaysAClipFasterOrSlowerWithItsPitchKeptOrItsSoundLeftOut) {
  // The flash clip (2 s, a white frame and a click at 1 s) and the red one
  // (2 s of 440 Hz), each at a speed, then the blue one: cut together
  // (a transition of one frame's length).
  const auto join = [&](const std::string& list) {
    std::ofstream(path("speed.txt")) << list;
    const RunResult r =
        effects({"join", "--list-file", path("speed.txt"), "--duration", "0.0333", "-o", path("speed.mkv"), "-y"});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_back(path("speed.mkv"));
  };
  const auto flash_frame = [](const ReadBack& back) {
    for (std::size_t f = 0; f < back.frames.size(); ++f)
      if (back.at(f, 10, 10).r > 200 && back.at(f, 10, 10).b > 200) return static_cast<int>(f);
    return -1;
  };
  {
    const ReadBack back =
        join(path("flash.mp4") + " speed=2\n" + path("red.mp4") + " speed=2\n" + path("blue.mkv") + "\n");
    EXPECT_NEAR(static_cast<double>(back.frames.size()), 30 * (1 + 1 + 2), 2);
    EXPECT_NEAR(flash_frame(back), 15, 1);
    EXPECT_NEAR(back.pitch(1.1, 1.9), 440, 15);  // twice as fast, the same pitch
  }
  {
    const ReadBack back =
        join(path("flash.mp4") + " speed=0.5\n" + path("red.mp4") + " speed=2:mute\n" + path("blue.mkv") + "\n");
    EXPECT_NEAR(static_cast<double>(back.frames.size()), 30 * (4 + 1 + 2), 2);
    EXPECT_NEAR(flash_frame(back), 60, 1);
    EXPECT_LT(back.rms(4.1, 4.9), 0.001);  // the red clip's sound left out
  }
  std::ofstream(path("speed.txt")) << path("red.mp4") << " speed=10\n";
  const RunResult bad = effects({"join", "--list-file", path("speed.txt"), "-o", path("speed.mkv"), "-y"});
  EXPECT_NE(bad.err.find("speed=10: give a factor from 0.5 to 4"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace StandardEffects::testing
