/*
 * Gives clips and pictures one interface of frames and sound for the player. ClipPart converts
 * part time to clip time by its speed and runs the sound through a tempo filter when needed.
 * PictureReader loads on its own thread from construction, and the first request for its picture
 * waits for that thread.
 */
#include "show/readers.hpp"

#include <algorithm>

#include <pthread.h>
#include <signal.h>

#include "media/audio_mix.hpp"
#include "render/fit.hpp"

namespace StandardEffects::show {

ClipPart::ClipPart(std::unique_ptr<media::PartReader> clip, double speed, bool mute)
    : clip_(std::move(clip)), speed_(speed), mute_(mute) {
  if (speed_ != 1 && !mute_) tempo_ = std::make_unique<media::Tempo>(speed_);
}

ClipPart::~ClipPart() = default;

// Each call continues where the last one stopped, so callers read in order. With a tempo filter
// the count returned is always `frames`, whatever the clip itself gave.
std::int64_t ClipPart::read_audio(float* out, std::int64_t frames) {
  if (mute_) {
    std::fill(out, out + frames * media::audio_channels, 0.0f);
    return 0;
  }
  if (!tempo_) return clip_->read_audio(out, frames);
  // The clip's own sound, read ahead as far as the stretch needs, through
  // the tempo filter.
  const auto want = static_cast<std::size_t>(frames) * media::audio_channels;
  while (stretched_.size() < want) {
    // About as much input as 1024 stretched frames need: 2049 at speed 2, 513 at speed 0.5. The
    // added 1 keeps the chunk from being empty at a tiny speed.
    const auto chunk = static_cast<std::int64_t>(1024 * speed_) + 1;
    read_.resize(static_cast<std::size_t>(chunk) * media::audio_channels);
    clip_->read_audio(read_.data(), chunk);
    tempo_->process(read_.data(), chunk, stretched_);
  }
  std::copy(stretched_.begin(), stretched_.begin() + static_cast<std::ptrdiff_t>(want), out);
  // What the filter made beyond this request stays for the next call; dropping it would leave a
  // gap.
  stretched_.erase(stretched_.begin(), stretched_.begin() + static_cast<std::ptrdiff_t>(want));
  return frames;
}

// A view, not a copy: it holds only while the picture and its pixels stay in place.
render::PictureRows rows_of(const picture::RgbaImage& picture) {
  return {picture.pixels.data(), picture.width, picture.height, picture.stride};
}

render::PictureRows PartReader::transition_picture(const Moment& moment) { return rows_of(frame_at(moment)); }

PictureReader::PictureReader(std::filesystem::path file, units::Size size, const render::Look& look, PictureLoader load)
    : unscaled_(look.fit == render::Fit::None) {
  // The thread takes no signal: they reach the thread that handles them.
  sigset_t all, before;
  // A new thread inherits its creator's signal mask, so signals are blocked before it starts and
  // the old mask is put back afterwards.
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this, file = std::move(file), size, look, load = std::move(load)] {
    try {
      picture::RgbaImage image = load(file);
      // Copied before the image is moved into the fitting below.
      if (unscaled_) own_ = image;
      shown_ = render::fit_to_look(std::move(image), size, look);
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is kept for wait()
      // to throw on the caller's thread.
      error_ = std::current_exception();
    }
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PictureReader::~PictureReader() {
  // Destroying a thread not yet joined ends the program, so a picture dropped before it was shown
  // still waits for its load.
  if (!joined_) thread_.join();
}

void PictureReader::wait() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  // Joining comes first, since it makes the loader's writes visible here. A failed load throws
  // again on each later call.
  if (error_) std::rethrow_exception(error_);
}

const picture::RgbaImage& PictureReader::frame_at(const Moment&) {
  wait();
  return shown_;
}

render::PictureRows PictureReader::transition_picture(const Moment&) {
  wait();
  return rows_of(unscaled_ ? own_ : shown_);
}

std::int64_t PictureReader::read_audio(float* out, std::int64_t frames) {
  std::fill(out, out + frames * media::audio_channels, 0.0f);
  return 0;
}

}  // namespace StandardEffects::show
