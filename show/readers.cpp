#include "show/readers.hpp"

#include <algorithm>

#include <pthread.h>
#include <signal.h>

#include "media/audio_mix.hpp"
#include "render/fit.hpp"

namespace StandardEffects::show {

render::PictureRows rows_of(const picture::RgbaImage& picture) {
  return {picture.pixels.data(), picture.width, picture.height, picture.stride};
}

render::PictureRows PartReader::transition_picture(const Moment& moment) { return rows_of(frame_at(moment)); }

PictureReader::PictureReader(std::filesystem::path file, units::Size size, const render::Look& look, PictureLoader load)
    : unscaled_(look.fit == render::Fit::None) {
  // The thread takes no signal: they reach the thread that handles them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this, file = std::move(file), size, look, load = std::move(load)] {
    try {
      picture::RgbaImage image = load(file);
      if (unscaled_) own_ = image;
      shown_ = render::fit_to_look(std::move(image), size, look);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PictureReader::~PictureReader() {
  if (!joined_) thread_.join();
}

void PictureReader::wait() {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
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
