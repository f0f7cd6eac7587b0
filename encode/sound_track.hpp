// Sound in the video files: a sink that takes, besides the frames, the sound
// that plays with them, and the audio stream that the video writer adds for
// it. MP4 and Matroska get AAC (FFmpeg's own encoder), WebM Opus (libopus).
// The sound comes as interleaved float samples, 48 kHz, two channels.
//
//   auto sink = make_video_sink_with_sound(file, VideoContainer::Mp4, options);
//   sink->add(frame); sink->add_sound(samples, 1600);  // in step, frame by frame
//   sink->finish();
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "encode/frame_sink.hpp"
#include "encode/video.hpp"

extern "C" {
struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

namespace StandardEffects::encode {

inline constexpr int sound_rate = 48000;
inline constexpr int sound_channels = 2;

class SoundSink : public FrameSink {
 public:
  /// The next `frames` sample frames (sound_channels interleaved floats).
  virtual void add_sound(const float* samples, std::int64_t frames) = 0;
};

/// The encoder the container's sound gets: "aac" or "libopus".
std::string_view sound_encoder(VideoContainer container);

/// The sound codecs --audio-codec names.
inline constexpr std::string_view sound_codec_names[] = {"aac", "opus", "pcm"};
/// The encoder of the sound codec `name` in `container` (empty: the
/// container's own). Throws std::invalid_argument saying why a codec cannot
/// be had: one the container cannot hold, or one this FFmpeg has no encoder for.
std::string sound_encoder(VideoContainer container, std::string_view name);

/// A video file with a sound track (see video.hpp for the video).
std::unique_ptr<SoundSink> make_video_sink_with_sound(const std::filesystem::path& file, VideoContainer container,
                                                      const SinkOptions& options);

/// The audio stream of a file being muxed: opened before the header is
/// written, fed samples, its packets written interleaved with the video's.
class SoundTrack {
 public:
  /// Adds the stream to `format`. Throws files::IoError naming `file`.
  SoundTrack(AVFormatContext* format, VideoContainer container, const std::filesystem::path& file,
             std::string_view codec = {}, int bitrate = 0);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  void add(const float* samples, std::int64_t frames);
  /// What the encoder still holds, before the trailer.
  void finish();

 private:
  void encode(bool last);
  void drain();

  AVFormatContext* format_;
  std::filesystem::path file_;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool planar_ = true;
  std::vector<float> pending_;  // interleaved, not yet a whole encoder frame
  std::int64_t next_pts_ = 0;
};

}  // namespace StandardEffects::encode
