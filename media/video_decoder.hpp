// A clip's video decoded for a stretch of it: the packets of its stream in,
// the frames to show out, each with its time from the stretch's start.
//
//   VideoDecoder video(file, stream, {.origin = 0, .in = 2, .length = 5, .frame_period = 1 / 30.0}, 4,
//                      [&](double t, const AVFrame& frame) { ... });
//   video.send(packet, at);  // for each packet of the stream; nullptr at the end of the file
//   video.finish();
//
// The frames before the stretch's start are decoded (a seek lands on the
// key frame before it) and dropped, but for the last of them, which is the
// one shown at the start (time 0) unless a frame starts exactly there.
// Times only go forward: a frame without a time, or one not after the one
// before, is placed just after it. The first frame at or past the length
// ends the stretch.
#pragma once

extern "C" {
struct AVFrame;
struct AVPacket;
struct AVStream;
}

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/decoding.hpp"
#include "media/deinterlacer.hpp"

namespace StandardEffects::media {

/// The stretch decoded, in seconds.
struct Stretch {
  double origin = 0;        // the stream time the clip's times count from (Demuxer::origin)
  double in = 0;            // where the stretch starts, from the origin
  double length = 0;        // how long it lasts
  double frame_period = 0;  // for a frame without a time: after the one before
};

class VideoDecoder {
 public:
  /// Called with each frame to show and its time (from the stretch's start,
  /// 0 to below its length), in order.
  using Output = std::function<void(double t, const AVFrame& frame)>;

  /// Throws files::IoError naming `file` when the stream has no decoder.
  VideoDecoder(const std::filesystem::path& file, const AVStream* stream, Stretch stretch, int threads, Output out);

  /// One packet of the stream (nullptr: the end, what the decoder holds
  /// comes out). Throws IoError naming the time (`at`, seconds from the
  /// origin, for the message) when it cannot be decoded.
  void send(const AVPacket* packet, double at);
  /// Ends the stretch: a frame held from before the start is shown.
  void finish();
  /// True once the stretch has ended (by finish or by a frame past it).
  bool finished() const { return finished_; }
  /// Where damage goes when it does not stop the decoding (null: it stops
  /// it, as an error naming the time).
  void record_damage(Damage* damage) { damage_ = damage; }
  /// Runs the frames through a chain of filters (deinterlacer.hpp) before
  /// they are shown.
  void filter(std::string chain);
  /// The time of the last frame decoded, from the stretch's start (-1: none yet).
  double last_time() const { return last_time_; }

 private:
  void receive();
  void on_frame(AVFrame& frame, std::optional<double> seconds);  // none: the frame has no time

  std::filesystem::path file_;
  const AVStream* stream_;
  Stretch stretch_;
  Output out_;
  Codec codec_;
  Damage* damage_ = nullptr;
  std::unique_ptr<Deinterlacer> deinterlacer_;
  Frame frame_, before_;
  bool have_before_ = false, finished_ = false;
  double last_time_ = -1;
};

}  // namespace StandardEffects::media
