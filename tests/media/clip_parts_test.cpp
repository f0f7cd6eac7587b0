// The parts of the clip reader on their own, on clips made here with the
// ffmpeg program: the demuxer, the video and the sound decoders, and the
// queue between the decoding thread and the show.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/clip_queue.hpp"
#include "media/decoding.hpp"
#include "media/demuxer.hpp"
#include "media/sound_decoder.hpp"
#include "media/video_decoder.hpp"
#include "tests/media/made_clips.hpp"

namespace StandardEffects::media {
namespace {

using files::IoError;
using picture::RgbaImage;
using testing::made_clip;
using testing::numbered_clip_args;

#define SKIP_WITHOUT(clip) \
  if ((clip).empty()) GTEST_SKIP() << "ffmpeg is not on PATH"

std::filesystem::path numbered() { return made_clip("numbered.mkv", numbered_clip_args); }

// The frame number the numbered clip's luma says.
int frame_number(const AVFrame& f) { return (f.data[0][f.linesize[0] * 10 + 10] - 16) / 3; }

struct ShownFrame {
  double t;
  int number;
};

// The video of `clip` from `in` for `length` seconds, as the reader drives
// the decoder: a seek to the in point, every video packet, the end.
std::vector<ShownFrame> video_of(Demuxer& in, double from, double length) {
  const int v = in.video_stream();
  std::vector<ShownFrame> shown;
  VideoDecoder video(in.file(), in.stream(v),
                     {.origin = in.origin(), .in = from, .length = length, .frame_period = 1 / 30.0}, 2,
                     [&](double t, const AVFrame& f) {
                       shown.push_back({t, frame_number(f)});
                     });
  if (from > 0) in.seek(from);
  const Packet packet = new_packet();
  while (!video.finished() && in.read(packet.get(), 0)) {
    if (packet->stream_index == v) video.send(packet.get(), 0);
    ffmpeg::decode_libraries().av_packet_unref(packet.get());
  }
  if (!video.finished()) video.send(nullptr, 0);
  video.finish();
  return shown;
}

std::vector<float> sound_of(Demuxer& in, double from, double length) {
  const int a = in.audio_stream();
  std::vector<float> out;
  SoundDecoder sound(in.file(), in.stream(a), {.origin = in.origin(), .in = from, .length = length},
                     [&](const float* s, std::int64_t n) {
                       if (s == nullptr)
                         out.insert(out.end(), static_cast<std::size_t>(n) * audio_channels, 0.0f);
                       else
                         out.insert(out.end(), s, s + n * audio_channels);
                     });
  if (from > 0) in.seek(from);
  const Packet packet = new_packet();
  while (!sound.finished() && in.read(packet.get(), 0)) {
    if (packet->stream_index == a) sound.send(packet.get(), 0);
    ffmpeg::decode_libraries().av_packet_unref(packet.get());
  }
  sound.end(from + length);
  EXPECT_LE(sound.written(), sound.length());
  out.resize(static_cast<std::size_t>(sound.length()) * audio_channels);  // silence after the end, as the queue gives
  return out;
}

// --- demuxer ---------------------------------------------------------------------

TEST(Demuxer, FindsTheStreamsAndReadsTheSamePacketsFromAFileAndFromMemory) {
  const std::filesystem::path clip = numbered();
  SKIP_WITHOUT(clip);
  const std::string bytes = testing::file_bytes(clip);
  Demuxer from_file(clip);
  Demuxer from_memory("in memory", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  for (Demuxer* in : {&from_file, &from_memory}) {
    ASSERT_GE(in->video_stream(), 0);
    ASSERT_GE(in->audio_stream(), 0);
    EXPECT_NE(in->video_stream(), in->audio_stream());
    EXPECT_DOUBLE_EQ(in->origin(), 0);
    EXPECT_TRUE(in->seekable());
  }
  EXPECT_EQ(from_memory.file(), "in memory");
  const Packet a = new_packet(), b = new_packet();
  int video_packets = 0;
  for (;;) {
    const bool more = from_file.read(a.get(), 0);
    ASSERT_EQ(from_memory.read(b.get(), 0), more);
    if (!more) break;
    EXPECT_EQ(a->stream_index, b->stream_index);
    EXPECT_EQ(a->pts, b->pts);
    ASSERT_EQ(a->size, b->size);
    EXPECT_EQ(std::memcmp(a->data, b->data, static_cast<std::size_t>(a->size)), 0);
    video_packets += a->stream_index == from_file.video_stream();
    ffmpeg::decode_libraries().av_packet_unref(a.get());
    ffmpeg::decode_libraries().av_packet_unref(b.get());
  }
  EXPECT_EQ(video_packets, 60);
}

TEST(Demuxer, RefusesWhatIsNoClipNamingIt) {
  const std::filesystem::path clip = numbered();
  SKIP_WITHOUT(clip);
  const std::string text = "this is not a clip, only words that go on for a while\n";
  const std::string head = testing::file_bytes(clip).substr(0, 40);
  const std::string_view cases[] = {"", text, head};
  for (std::string_view bytes : cases) {
    try {
      Demuxer in("words.mp4", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ADD_FAILURE() << "opened " << bytes.size() << " bytes";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("words.mp4"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Demuxer(clip.parent_path() / "missing.mkv"), IoError);
}

TEST(Demuxer, TimesCountFromTheFirstFramesTime) {
  // An MPEG-TS stream starts 1.4 s in, as a broadcast's does.
  const std::filesystem::path clip =
      made_clip("late.ts", {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=1", "-output_ts_offset", "1.4", "-c:v",
                            "libx264", "-preset", "ultrafast"});
  SKIP_WITHOUT(clip);
  Demuxer in(clip);
  EXPECT_GT(in.origin(), 1.4);  // and the muxer's own delay on top
  const std::vector<ShownFrame> shown = video_of(in, 0, 0.4);
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_DOUBLE_EQ(shown[0].t, 0);
}

// --- video decoder ---------------------------------------------------------------

TEST(VideoDecoder, GivesTheFramesOfTheStretchFromTheFrameAtItsStart) {
  const std::filesystem::path clip = numbered();
  SKIP_WITHOUT(clip);
  struct Case {
    double in, length;
    int first, count;  // the frame shown at the start, how many are shown
  } cases[] = {
      {0, 2, 0, 60},        // the whole clip
      {0, 0.5, 0, 15},      // a frame at the length ends it
      {0.5, 1, 15, 30},     // a frame at the in point: from there
      {0.51, 0.3, 15, 10},  // between frames: the one before shows at the start
      {1.2, 0.8, 36, 24},   // past a key frame, up to the end
      {1.99, 1, 59, 1},     // the last frame, the clip ending first
  };
  for (const Case& c : cases) {
    Demuxer in(clip);
    const std::vector<ShownFrame> shown = video_of(in, c.in, c.length);
    ASSERT_EQ(static_cast<int>(shown.size()), c.count) << "in " << c.in;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(shown[i].number, c.first + i) << "in " << c.in << ", frame " << i;
      const double expected = i == 0 ? 0 : (c.first + i) / 30.0 - c.in;
      EXPECT_NEAR(shown[i].t, expected, 1e-3) << "in " << c.in << ", frame " << i;
    }
  }
}

TEST(VideoDecoder, RefusesAStreamWithoutADecoderNamingItsCodec) {
  const std::filesystem::path clip = numbered();
  SKIP_WITHOUT(clip);
  Demuxer in(clip);
  AVStream* stream = in.stream(in.video_stream());
  const AVCodecID real = stream->codecpar->codec_id;
  stream->codecpar->codec_id = AV_CODEC_ID_NONE;
  try {
    VideoDecoder video(in.file(), stream, {.length = 1}, 1, [](double, const AVFrame&) {});
    ADD_FAILURE() << "opened a decoder for no codec";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("no decoder for its video"), std::string::npos) << e.what();
  }
  stream->codecpar->codec_id = real;
}

// --- sound decoder ---------------------------------------------------------------

TEST(SoundDecoder, GivesExactlyTheStretchsSamplesFromItsStart) {
  const std::filesystem::path clip = numbered();
  SKIP_WITHOUT(clip);
  for (const double in_point : {0.0, 0.25, 1.5}) {
    Demuxer in(clip);
    const double length = in_point == 1.5 ? 1.0 : 0.5;  // past the end of the sound: silence
    const std::vector<float> sound = sound_of(in, in_point, length);
    ASSERT_EQ(sound.size(), static_cast<std::size_t>(std::llround(length * audio_rate)) * audio_channels);
    for (std::size_t i = 0; i < sound.size() / 2; i += 997) {
      const double t = in_point + static_cast<double>(i) / audio_rate;
      const float expected = t < 2 ? static_cast<float>(t / 10) : 0.0f;
      EXPECT_NEAR(sound[2 * i], expected, 1e-4) << "in " << in_point << ", sample " << i;
      EXPECT_EQ(sound[2 * i + 1], -sound[2 * i]);
    }
  }
}

TEST(SoundDecoder, LaysSoundWhereItsTimesSayAndResamplesIt) {
  // The sound starts 0.25 s after the picture, at 44.1 kHz.
  const std::filesystem::path clip =
      made_clip("late-sound.mkv",
                {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=30:d=1", "-itsoffset", "0.25", "-f", "lavfi", "-i",
                 "aevalsrc='0.5|0.5':s=44100:d=0.5", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
  SKIP_WITHOUT(clip);
  Demuxer in(clip);
  const std::vector<float> sound = sound_of(in, 0, 1);
  ASSERT_EQ(sound.size(), std::size_t{audio_rate} * audio_channels);
  const auto at = [&](double t) { return sound[2 * static_cast<std::size_t>(t * audio_rate)]; };
  EXPECT_EQ(at(0.1), 0.0f);
  EXPECT_EQ(at(0.24), 0.0f);
  EXPECT_NEAR(at(0.26), 0.5f, 1e-3);
  EXPECT_NEAR(at(0.74), 0.5f, 1e-3);
  EXPECT_NEAR(at(0.76), 0.0f, 1e-3);
  std::size_t first = 0;
  while (first < sound.size() / 2 && std::abs(sound[2 * first]) < 0.25f) ++first;
  EXPECT_NEAR(static_cast<double>(first) / audio_rate, 0.25, 0.002);
}

// --- queue -------------------------------------------------------------------------

RgbaImage painted(std::uint8_t value) { return RgbaImage::filled(4, 2, {value, value, value, 255}); }

TEST(ClipQueue, ShowsTheNearestFrameAndGivesTheFramesLetGoBack) {
  ClipQueue queue(true, false);
  for (int i = 0; i < 3; ++i) queue.push_frame(i * 0.1, painted(static_cast<std::uint8_t>(i)));
  queue.end_video();
  const auto shown_at = [&](double t) {
    const ClipQueue::Shown s = queue.frame_at(t);
    return s.image != nullptr ? int(s.image->at(0, 0).r) : -1;
  };
  EXPECT_EQ(shown_at(0), 0);
  EXPECT_EQ(shown_at(0.04), 0);
  EXPECT_EQ(shown_at(0.0667), 1);  // nearer to the frame at 0.1 than to the one at 0
  EXPECT_EQ(shown_at(0.14), 1);
  EXPECT_EQ(queue.spare().width, 4);  // frame 0's pixels, to reuse
  EXPECT_EQ(queue.spare().width, 0);
  const ClipQueue::Shown last = queue.frame_at(5);
  EXPECT_EQ(last.image->at(0, 0).r, 2);
  EXPECT_TRUE(last.ended);
  EXPECT_DOUBLE_EQ(last.last_time, 0.2);
}

TEST(ClipQueue, WaitsForWhatIsNotDecodedYetAndPassesTheDecodersErrorOn) {
  ClipQueue queue(true, true);
  std::thread decoder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push_frame(0, painted(7));
    queue.push_frame(0.1, painted(8));  // the one at 0 is shown until this one starts
    const std::vector<float> samples(200, 0.25f);
    queue.push_sound(samples.data(), 100);
    queue.push_sound(nullptr, 50);
    queue.end_sound();
  });
  EXPECT_EQ(queue.frame_at(0).image->at(0, 0).r, 7);
  std::vector<float> out(400, -1.0f);
  EXPECT_EQ(queue.read_sound(out.data(), 200), 150);  // then silence to the count asked
  decoder.join();
  EXPECT_EQ(out[199], 0.25f);
  EXPECT_EQ(out[200], 0.0f);
  EXPECT_EQ(out[399], 0.0f);
  queue.fail(std::make_exception_ptr(IoError("a.mp4", "cannot decode its video at 1.000 s")));
  EXPECT_THROW(queue.frame_at(1), IoError);
  EXPECT_THROW(queue.read_sound(out.data(), 1), IoError);
}

TEST(ClipQueue, KeepsTheDecoderAFewFramesAheadAndFillsSilenceWhenTheSoundLags) {
  ClipQueue queue(true, true);
  ClipQueue::Progress progress;
  const auto now = [&] { return progress; };
  EXPECT_EQ(queue.wait_for_room(now).kind, ClipQueue::Room::Read);
  for (std::size_t i = 0; i < ClipQueue::frames_ahead; ++i) queue.push_frame(i / 30.0, painted(0));
  // The frames are enough but the sound is not: read on, while the sound
  // comes behind the video in the file.
  progress.sound_lag = 0.5;
  EXPECT_EQ(queue.wait_for_room(now).kind, ClipQueue::Room::Read);
  for (std::size_t i = ClipQueue::frames_ahead; i < ClipQueue::frames_ahead + ClipQueue::frames_without_sound; ++i)
    queue.push_frame(i / 30.0, painted(0));
  // Too far ahead of a sound that does not come: silence to the last frame.
  progress.sound_lag = 2;
  const ClipQueue::Room room = queue.wait_for_room(now);
  EXPECT_EQ(room.kind, ClipQueue::Room::Silence);
  EXPECT_EQ(room.silence_until, std::llround(26 / 30.0 * audio_rate));
  // Both full: the decoder waits until the show takes a frame, or lets the clip go.
  progress.sound_finished = true;
  std::atomic<bool> returned = false;
  ClipQueue::Room after;
  std::thread decoder([&] {
    after = queue.wait_for_room(now);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned);
  queue.stop();
  decoder.join();
  EXPECT_EQ(after.kind, ClipQueue::Room::Stop);
}

}  // namespace
}  // namespace StandardEffects::media
