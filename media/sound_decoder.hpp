// A clip's sound decoded for a stretch of it and brought to the show's rate
// and layout (audio_mix.hpp) by libswresample: the packets of its stream in,
// interleaved float sample frames out, laid where their times say.
//
//   SoundDecoder sound(file, stream, {.origin = 0, .in = 2, .length = 5},
//                      [&](const float* samples, std::int64_t frames) { ... });  // null: silence
//   sound.send(packet, at);  // each packet of the stream
//   sound.end(at);           // what the decoder and the resampler hold
//
// At most the stretch's length comes out (round(length × rate) sample
// frames), from its start; a sound that ends first leaves the rest to the
// queue, which gives silence. Sound before the start (a seek lands on the
// packet before) is dropped, a gap or a late start is silence. Samples are placed
// by their times where those are further than a little jitter (1/25 s)
// from where the samples before them ended, and follow them otherwise.
#pragma once

extern "C" {
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "media/decoding.hpp"
#include "media/video_decoder.hpp"

namespace StandardEffects::media {

class SoundDecoder {
 public:
  /// Called with sample frames in order, `samples` null for silence.
  using Output = std::function<void(const float* samples, std::int64_t frames)>;

  /// Throws files::IoError naming `file` when the stream has no decoder or
  /// its sound cannot be resampled.
  SoundDecoder(const std::filesystem::path& file, const AVStream* stream, Stretch stretch, Output out);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  /// One packet of the stream. Throws IoError naming the time (`at`, seconds
  /// from the origin) when it cannot be decoded.
  void send(const AVPacket* packet, double at);
  /// The end of the stream: what the decoder and the resampler hold comes
  /// out; the stretch has ended (finished()).
  void end(double at);
  /// Silence up to `position` sample frames from the stretch's start, where
  /// less has been written (the sound lags behind the video in the file).
  void silence_until(std::int64_t position);

  /// Where the stream says its sound ends, in seconds from the stretch's
  /// start (past the length where it does not say).
  double sound_end() const { return sound_end_; }
  /// Where damage goes when it does not stop the decoding (null: it stops
  /// it, as an error naming the time).
  void record_damage(Damage* damage) { damage_ = damage; }
  /// Sample frames written, from the stretch's start.
  std::int64_t written() const { return written_; }
  std::int64_t length() const { return length_; }
  /// The whole length has been written, or the sound has ended.
  bool finished() const { return finished_; }

 private:
  void receive(double at);
  void convert(const AVFrame* frame);
  void write(const float* samples, std::int64_t count);

  std::filesystem::path file_;
  const AVStream* stream_;
  Stretch stretch_;
  Output out_;
  Codec codec_;
  Damage* damage_ = nullptr;
  Frame frame_;
  SwrContext* resampler_ = nullptr;
  std::int64_t length_, written_ = 0;
  std::int64_t to_drop_ = 0;  // sample frames coming that were heard already or lie before the start
  bool started_ = false, finished_ = false;
  double sound_end_;
  std::vector<float> converted_;
};

}  // namespace StandardEffects::media
