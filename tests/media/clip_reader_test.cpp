// The clip reader whole, on clips made here with the ffmpeg program: read
// from a file, from a pipe or a FIFO (opened once, by its probe), and from
// bytes in memory.
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/clip.hpp"
#include "media/demuxer.hpp"
#include "tests/media/made_clips.hpp"

namespace StandardEffects::media {
namespace {

using imageio::IoError;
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

}  // namespace
}  // namespace StandardEffects::media
