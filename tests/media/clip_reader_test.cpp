// The clip reader whole, on clips made here with the ffmpeg program: read
// from a file, from a pipe or a FIFO (opened once, by its probe), and from
// bytes in memory.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/clip.hpp"
#include "media/demuxer.hpp"
#include "tests/media/made_clips.hpp"

namespace StandardEffects::media {
namespace {

using files::IoError;
using testing::FifoWriter;
using testing::made_clip;

struct Read {
  std::vector<picture::RgbaImage> frames;
  std::vector<float> sound;
};

// Frames every 0.1 s over a second from `in`, and the second's sound.
Read read(ClipReader& reader) {
  Read r;
  for (int i = 0; i <= 10; ++i) r.frames.push_back(reader.frame_at(i / 10.0));
  r.sound.resize(std::size_t{audio_rate} * audio_channels);
  reader.read_audio(r.sound.data(), audio_rate);
  return r;
}

void expect_same(const Read& a, const Read& b) {
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (std::size_t i = 0; i < a.frames.size(); ++i) EXPECT_EQ(a.frames[i].pixels, b.frames[i].pixels) << "frame " << i;
  EXPECT_EQ(a.sound, b.sound);
}

const FrameShape shape{{64, 48}};

TEST(ClipReader, ReadsAClipFromAFifoOnceAsFromItsFile) {
  const std::filesystem::path clip = made_clip("numbered.mkv", testing::numbered_clip_args);
  if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const std::filesystem::path fifo = clip.parent_path() / "fifo.mkv";
  std::filesystem::remove(fifo);
  ClipReader from_file(probe_clip(clip), {.in = 0.5}, shape, true);
  const Read expected = read(from_file);
  {
    FifoWriter writer(fifo, testing::file_bytes(clip));
    EXPECT_TRUE(is_pipe(fifo));
    const ClipInfo info = probe_clip(fifo);
    const ClipInfo again = probe_clip(fifo);  // a command that checks first, then plays: the same bytes
    EXPECT_DOUBLE_EQ(again.duration, info.duration);
    EXPECT_EQ(info.coded.width, 64);
    ClipReader from_fifo(info, {.in = 0.5}, shape, true);
    expect_same(read(from_fifo), expected);
  }
  // Its bytes are gone: a second reader is told why.
  ClipReader twice(probe_clip(clip), {}, shape, true);
  twice.frame_at(0);
  try {
    ClipInfo info;
    info.file = fifo;
    info.duration = 2;
    ClipReader second(info, {}, shape, true);
    second.frame_at(0);
    ADD_FAILURE() << "read a FIFO twice";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("can be read only once"), std::string::npos) << e.what();
  }
  EXPECT_THROW(probe_clip(fifo), IoError);
}

TEST(ClipReader, AnMp4WithItsIndexAtTheEndFromAPipeIsRefusedSayingItIsAPipe) {
  const std::filesystem::path clip = made_clip(
      "index-at-end.mp4",
      {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=3", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "10"});
  if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const std::filesystem::path fifo = clip.parent_path() / "fifo.mp4";
  std::filesystem::remove(fifo);
  FifoWriter writer(fifo, testing::file_bytes(clip));
  try {
    ClipReader reader(probe_clip(fifo), {}, shape, false);
    reader.frame_at(0);
    ADD_FAILURE() << "read an MP4 with its index at the end from a pipe";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("is a pipe"), std::string::npos) << e.what();
  }
}

TEST(ClipReader, ReadsAClipInMemoryAsFromItsFile) {
  const std::filesystem::path clip = made_clip("numbered.mkv", testing::numbered_clip_args);
  if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  ClipReader from_file(probe_clip(clip), {.in = 0.5}, shape, true);
  const std::string bytes = testing::file_bytes(clip);
  auto demuxer = std::make_shared<Demuxer>(
      "numbered.mkv", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ClipReader from_memory(demuxer, probe_clip(*demuxer), {.in = 0.5}, shape, true);
  expect_same(read(from_memory), read(from_file));
}

// The mean of a patch of `frame` in the rectangle's interior.
std::array<double, 3> mean(const picture::RgbaImage& frame, int x0, int y0, int x1, int y1) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += frame.row(y)[x * 4 + c];
  const double n = double(x1 - x0) * (y1 - y0);
  for (double& s : sum) s /= n;
  return sum;
}

// RGB of BT.709 limited-range Y'CbCr codes of `bits` bits, unrounded.
std::array<double, 3> bt709_rgb(double y, double cb, double cr, int bits) {
  const double s = 1 << (bits - 8);
  const double l = (y - 16 * s) / (219 * s), b = (cb - 128 * s) / (224 * s), r = (cr - 128 * s) / (224 * s);
  return {255 * (l + 1.5748 * r), 255 * (l - 0.187324 * b - 0.468124 * r), 255 * (l + 1.8556 * b)};
}

TEST(ClipReader, ColoursOfTenBitAndResizedClipsComeThroughWithinAThirdOfACode) {
  // Flat patches of known codes, BT.709 limited range: white, a grey and an
  // orange, in 10 bits at 128x64 shown at 96x48, and in 8 bits shown at
  // 200x100 and at its own size.
  struct Patch {
    int y, cb, cr;
  };
  struct Case {
    const char* name;
    int bits;
    Patch patches[3];
    Size shown;
  } cases[] = {{"patches10.mkv", 10, {{940, 512, 512}, {504, 512, 512}, {468, 384, 696}}, {96, 48}},
               {"patches8.mkv", 8, {{235, 128, 128}, {126, 128, 128}, {117, 96, 174}}, {200, 100}},
               {"patches8.mkv", 8, {{235, 128, 128}, {126, 128, 128}, {117, 96, 174}}, {128, 64}}};
  for (const Case& c : cases) {
    const Patch* p = c.patches;
    const auto pick = [&](auto field) {
      return fmt::format("if(lt(X/SW\\,64)\\,{}\\,if(lt(X/SW\\,96)\\,{}\\,{}))", p[0].*field, p[1].*field, p[2].*field);
    };
    const std::string filter =
        fmt::format("color=c=black:s=128x64:d=0.2,format={},geq=lum='{}':cb='{}':cr='{}'",
                    c.bits == 10 ? "yuv420p10le" : "yuv420p", pick(&Patch::y), pick(&Patch::cb), pick(&Patch::cr));
    const std::filesystem::path clip =
        made_clip(c.name, {"-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                           "-colorspace", "bt709", "-color_range", "tv"});
    if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
    ClipReader reader(probe_clip(clip), {}, FrameShape{c.shown, render::Look{.fit = render::Fit::Stretch}}, false);
    const picture::RgbaImage& frame = reader.frame_at(0);
    const int w = c.shown.width, h = c.shown.height;
    const int columns[3][2] = {{w / 16, w * 7 / 16}, {w * 9 / 16, w * 11 / 16}, {w * 13 / 16, w * 15 / 16}};
    for (int i = 0; i < 3; ++i) {
      const std::array<double, 3> got = mean(frame, columns[i][0], h / 4, columns[i][1], h * 3 / 4);
      const std::array<double, 3> want = bt709_rgb(p[i].y, p[i].cb, p[i].cr, c.bits);
      for (std::size_t k = 0; k < 3; ++k) {
        // Within a third of a code of the nearest code there is.
        const double nearest = std::clamp(std::round(want[k]), 0.0, 255.0);
        EXPECT_NEAR(got[k], nearest, 0.3 + std::abs(std::clamp(want[k], 0.0, 255.0) - nearest))
            << c.name << ", patch " << i << ", channel " << k << ": " << want[k];
      }
    }
  }
}

// The numbered clip's frames as the reader shows them from `in`, every
// frame for `count` frames.
std::vector<picture::RgbaImage> frames_from(const std::filesystem::path& clip, double in, int count) {
  ClipReader reader(probe_clip(clip), {.in = in}, shape, false);
  std::vector<picture::RgbaImage> frames;
  for (int i = 0; i < count; ++i) frames.push_back(reader.frame_at(i / 30.0));
  return frames;
}

TEST(ClipReader, ATrimOfAClipWithLongKeyFrameIntervalsDecodesFromTheKeyFrameBefore) {
  // One key frame in ten seconds, in MPEG-TS (no index of key frames to seek
  // by) and in Matroska made from it with its times kept (a start of 1.4 s).
  std::vector<std::string> args = {
      "-f",      "lavfi",
      "-i",      "color=c=black:s=64x48:r=30:d=10,format=yuv420p,geq=lum='16+mod(3*N\\,219)':cb=128:cr=128",
      "-c:v",    "libx264",
      "-preset", "ultrafast",
      "-qp",     "0",
      "-g",      "300",
      "-bf",     "0"};
  const std::filesystem::path ts = made_clip("long-gop.ts", args);
  if (ts.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const std::filesystem::path mkv = made_clip("long-gop.mkv", {"-i", ts.string(), "-c", "copy", "-copyts"});
  const std::vector<picture::RgbaImage> whole = frames_from(ts, 0, 150);
  for (const auto& clip : {ts, mkv}) {
    const ClipInfo info = probe_clip(clip);
    EXPECT_NEAR(info.duration, 10, 0.05) << clip;  // not the end time of the Matroska copy
    for (const double in : {2.0, 4.5}) {
      const std::vector<picture::RgbaImage> trimmed = frames_from(clip, in, 6);
      for (int i = 0; i < 6; ++i) {
        const auto at = static_cast<std::size_t>(std::lround(in * 30)) + static_cast<std::size_t>(i);
        EXPECT_EQ(trimmed[static_cast<std::size_t>(i)].pixels, whole[at].pixels)
            << clip.filename() << " in " << in << ", frame " << i;
      }
    }
  }
  // The Matroska copy plays to its end without being taken for cut short.
  ClipReader reader(probe_clip(mkv), {.in = 9}, shape, false);
  EXPECT_NO_THROW(reader.frame_at(0.99));
}

TEST(ClipReader, AVariableRateNearAUsualOneIsTakenAsIt) {
  // 30 fps with one frame in thirty dropped: an average of 29 fps.
  const std::filesystem::path clip =
      made_clip("vfr.mp4", {"-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=4,select='not(eq(mod(n\\,30)\\,7))'",
                            "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast"});
  if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  const ClipInfo info = probe_clip(clip);
  EXPECT_EQ(info.fps.numerator, 30u);
  EXPECT_EQ(info.fps.denominator, 1u);
}

}  // namespace
}  // namespace StandardEffects::media
