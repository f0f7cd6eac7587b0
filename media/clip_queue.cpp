/*
 * Passes frames and sound from a decoding thread to a showing one, under a single mutex and
 * condition variable. Pushed frames and samples wake the reader; wait_for_room tells the decoder
 * whether to read on, pad the sound with silence or stop, and sleeps when there is enough.
 * frame_at and read_sound take from the front, sleep while nothing is there, and wake the decoder
 * once they have made room.
 */
#include "media/clip_queue.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/audio_mix.hpp"

namespace StandardEffects::media {

using picture::RgbaImage;

static_assert(ClipQueue::sound_ahead == audio_rate / 2);

// A stream the clip lacks starts at its end, so frame_at returns a null image and read_sound gives
// silence instead of waiting for a push that never comes.
ClipQueue::ClipQueue(bool video, bool sound) : video_done_(!video), sound_done_(!sound) {}

RgbaImage ClipQueue::spare() {
  const std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  RgbaImage image = std::move(spare_.back());
  spare_.pop_back();
  return image;
}

void ClipQueue::push_frame(double t, RgbaImage image) {
  {
    const std::lock_guard lock(mutex_);
    frames_.push_back({t, std::move(image)});
    last_time_ = t;
  }
  changed_.notify_all();
}

void ClipQueue::push_sound(const float* samples, std::int64_t frames) {
  if (frames <= 0) return;
  {
    const std::lock_guard lock(mutex_);
    if (samples == nullptr)
      sound_.insert(sound_.end(), static_cast<std::size_t>(frames) * audio_channels, 0.0f);
    else
      sound_.insert(sound_.end(), samples, samples + frames * audio_channels);
  }
  changed_.notify_all();
}

void ClipQueue::end_video() {
  {
    const std::lock_guard lock(mutex_);
    video_done_ = true;
  }
  changed_.notify_all();
}

void ClipQueue::end_sound() {
  {
    const std::lock_guard lock(mutex_);
    sound_done_ = true;
  }
  changed_.notify_all();
}

// The readers test error_ before anything else, so they rethrow even while frames or samples are
// still queued.
void ClipQueue::fail(std::exception_ptr error) {
  {
    const std::lock_guard lock(mutex_);
    error_ = std::move(error);
    video_done_ = sound_done_ = true;
  }
  changed_.notify_all();
}

void ClipQueue::stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

// progress runs with the mutex held, so it must not call back into the queue.
ClipQueue::Room ClipQueue::wait_for_room(const std::function<Progress()>& progress) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return {Room::Stop};
    const Progress p = progress();
    const std::size_t queued = frames_.size();
    const bool video_full = p.video_finished || queued >= frames_ahead;
    const bool sound_full = p.sound_finished || sound_.size() / audio_channels - sound_read_ >= sound_ahead;
    if (!video_full || sound_full) {
      if (!video_full || !sound_full) return {Room::Read};
    } else if (queued < frames_ahead + frames_without_sound || p.sound_lag < 1.5) {
      return {Room::Read};  // the sound comes in the file behind the video: read on
    } else {
      // At least 27 frames are queued here, so back() exists. With the last one at 2 s, silence is
      // asked for up to sample frame 96000, unless that much has been written already.
      const auto until = static_cast<std::int64_t>(std::llround(frames_.back().time * audio_rate));
      if (until > p.sound_written) return {Room::Silence, until};
    }
    changed_.wait(lock);
  }
}

ClipQueue::Shown ClipQueue::frame_at(double t) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (error_) std::rethrow_exception(error_);
    if (!frames_.empty()) {
      // The nearest frame: the next one once it starts, or sooner where it is
      // nearer to t than the one shown (times rounded to milliseconds, as
      // Matroska keeps them, or a clip of another rate).
      const double next = frames_.front().time;
      // With frames at 0.00 and 0.04 and t = 0.03, the next is 0.01 away and the current one 0.03,
      // so the next is taken; at a tie the current one stays. The loop repeats, so several frames
      // may be passed over to reach t.
      if (!current_ || next <= t + 1e-6 || next - t < t - current_->time) {
        // The frame let go is painted over by a later one.
        if (current_ && spare_.size() < 2) spare_.push_back(std::move(current_->image));
        current_ = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        continue;
      }
      break;
    }
    if (video_done_) break;
    changed_.wait(lock);
  }
  // current_ is replaced only in this method, so the pointer stays good after the lock is
  // released, until the next call.
  return {current_ ? &current_->image : nullptr, frames_.empty() && video_done_, last_time_};
}

std::int64_t ClipQueue::read_sound(float* out, std::int64_t frames) {
  std::unique_lock lock(mutex_);
  std::int64_t copied = 0;
  while (copied < frames) {
    if (error_) std::rethrow_exception(error_);
    const auto ready = static_cast<std::int64_t>(sound_.size() / audio_channels - sound_read_);
    if (ready > 0) {
      const std::int64_t n = std::min(ready, frames - copied);
      std::memcpy(out + copied * audio_channels, sound_.data() + sound_read_ * audio_channels,
                  static_cast<std::size_t>(n) * audio_channels * sizeof(float));
      sound_read_ += static_cast<std::size_t>(n);
      copied += n;
      // Waiting until half the buffer has been read means an erase never moves more samples than
      // it drops.
      if (sound_read_ * 2 >= sound_.size() / audio_channels) {
        sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(sound_read_ * audio_channels));
        sound_read_ = 0;
      }
      changed_.notify_all();
      continue;
    }
    // Tested only when nothing is ready, so sound queued before the end is delivered before the
    // silence.
    if (sound_done_) {
      std::fill(out + copied * audio_channels, out + frames * audio_channels, 0.0f);
      return copied;
    }
    changed_.wait(lock);
  }
  return copied;
}

}  // namespace StandardEffects::media
