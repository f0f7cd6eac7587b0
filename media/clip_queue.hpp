// What a clip's decoding thread hands to the show: frames at the player's
// size and sound at the show's rate, a few frames and half a second of sound
// ahead of what was asked, so memory does not grow with the clip. The
// decoding thread pushes and waits for room; the show takes frames by time
// and sound by count, waiting for what is not there yet. Thread-safe.
//
//   ClipQueue queue(true, true);
//   queue.push_frame(0.04, std::move(image));   // decoding thread
//   const ClipQueue::Shown s = queue.frame_at(0.05);  // show thread: the frame at 0.04
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::media {

class ClipQueue {
 public:
  static constexpr std::size_t frames_ahead = 3;
  static constexpr std::size_t sound_ahead = 24000;  // sample frames: half a second
  /// Frames more that may be queued while the sound lags behind the video.
  static constexpr std::size_t frames_without_sound = 24;

  struct QueuedFrame {
    double time = 0;  // seconds from the stretch's start
    picture::RgbaImage image;
  };

  /// `video`, `sound`: false when the clip gives none (they are at their end).
  ClipQueue(bool video, bool sound);

  // --- the decoding thread ---
  /// The pixels of a frame shown and let go, to reuse (empty when none).
  picture::RgbaImage spare();
  void push_frame(double t, picture::RgbaImage image);
  /// `frames` sample frames (interleaved stereo); null: silence.
  void push_sound(const float* samples, std::int64_t frames);
  void end_video();
  void end_sound();
  /// The decoding failed: frame_at and read_sound throw `error` from now on.
  void fail(std::exception_ptr error);

  /// Where the decoder stands, asked while waiting for room.
  struct Progress {
    bool video_finished = false, sound_finished = false;
    double sound_lag = 0;            // seconds the file's video is ahead of its sound
    std::int64_t sound_written = 0;  // sample frames pushed
  };
  /// What to do next: read on, stop (the show let the clip go), or fill with
  /// silence up to `silence_until` (the sound lags far behind the video).
  struct Room {
    enum Kind { Read, Stop, Silence } kind = Read;
    std::int64_t silence_until = 0;
  };
  /// Waits while enough is queued. Sound that does not come while the video
  /// runs more than 1.5 s ahead in the file (a sound track that ends early,
  /// or sparse) is silence up to the last frame queued, so the queue stays
  /// short.
  Room wait_for_room(const std::function<Progress()>& progress);
  /// Ends every wait of the decoding thread (wait_for_room returns Stop).
  void stop();

  // --- the show ---
  struct Shown {
    const picture::RgbaImage* image = nullptr;  // null: no frame has come
    bool ended = false;                         // no frame is queued and none will come
    double last_time = -1;                      // of the last frame pushed
  };
  /// The frame shown at `t`: the one whose time is nearest to it (the
  /// earlier of two as near; the first, before that), waiting for it to be
  /// decoded. Valid until the next
  /// call. Rethrows the decoder's error.
  Shown frame_at(double t);
  /// The next `frames` sample frames into `out`, silence past the end;
  /// returns how many were sound. Rethrows the decoder's error.
  std::int64_t read_sound(float* out, std::int64_t frames);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<QueuedFrame> frames_;
  std::vector<picture::RgbaImage> spare_;  // frames shown, their pixels to reuse
  std::vector<float> sound_;               // sample frames ready, from sound_read_
  std::size_t sound_read_ = 0;
  bool video_done_, sound_done_, stop_ = false;
  double last_time_ = -1;  // of the last frame pushed
  std::exception_ptr error_;
  std::optional<QueuedFrame> current_;
};

}  // namespace StandardEffects::media
