/*
 * Builds the sound of a show in steps over interleaved sample frames: parts are added into a mix
 * under their envelopes, a key sound can yield gains that lower another sound, and peaks are held
 * under a ceiling. The envelope functions hold no state, so a stretch can be mixed at whatever
 * position is given. The limiter, the ducker and the meter carry their state from call to call:
 * each object serves one stream, fed in order, in blocks of whatever size.
 */
#include "media/audio_mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace StandardEffects::media {

double fade_in_gain(AudioFade fade, double x) {
  x = std::clamp(x, 0.0, 1.0);
  if (fade == AudioFade::Linear) return x;
  return std::sin(x * std::numbers::pi / 2);
}

double Envelope::gain(std::int64_t s) const {
  if (s < start || s >= end) return 0;
  double g = 1;
  // The gain of sample s is taken at its middle, so a fade of n samples rises
  // through n values strictly between 0 and 1 and the two sides of a
  // crossfade add up the same at every sample.
  if (fade_in > 0 && s < start + fade_in) g *= fade_in_gain(fade, (static_cast<double>(s - start) + 0.5) / fade_in);
  // Mirrors the rise: with end = 100 and fade_out = 4, sample 96 is at 3.5 / 4 = 0.875 and sample
  // 99 at 0.5 / 4 = 0.125. Where the two fades overlap, their gains multiply.
  if (fade_out > 0 && s >= end - fade_out) g *= fade_in_gain(fade, (static_cast<double>(end - s) - 0.5) / fade_out);
  return g;
}

void mix_into(float* mix, const float* source, std::int64_t first, std::int64_t frames, const Envelope& envelope,
              float level) {
  // Between the fades the gain is 1 without a call to gain(). Overlapping fades leave this range
  // empty, and every sample then goes through gain().
  const std::int64_t plain_from = envelope.start + envelope.fade_in, plain_to = envelope.end - envelope.fade_out;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t s = first + i;
    float g = s >= plain_from && s < plain_to ? 1.0f : static_cast<float>(envelope.gain(s));
    if (level != 1.0f) g *= level;
    if (g == 0.0f) continue;
    for (int c = 0; c < audio_channels; ++c) {
      const auto at = static_cast<std::size_t>(i * audio_channels + c);
      mix[at] += g * source[at];
    }
  }
}

// Each coefficient is the share of the distance to the target left after one frame, so after the
// given time 1/e, about 37 %, remains. An attack of 0.002 s is 96 frames: exp(-1/96), about
// 0.9896.
Limiter::Limiter(float knee, float ceiling, double attack_seconds, double release_seconds)
    : knee_(knee),
      ceiling_(ceiling),
      attack_(std::exp(-1.0 / (attack_seconds * audio_rate))),
      release_(std::exp(-1.0 / (release_seconds * audio_rate))) {}

void Limiter::apply(float* samples, std::int64_t frames) {
  // A divisor below, so the ceiling has to lie above the knee.
  const double room = ceiling_ - knee_;
  for (std::int64_t i = 0; i < frames; ++i) {
    float* frame = samples + i * audio_channels;
    float peak = 0;
    for (int c = 0; c < audio_channels; ++c) peak = std::max(peak, std::abs(frame[c]));
    // The gain rides down towards what keeps the peaks at the knee, and back.
    const double needed = peak > knee_ ? knee_ / peak : 1.0;
    gain_ = needed < gain_ ? needed + (gain_ - needed) * attack_ : 1 - (1 - gain_) * release_;
    // The release only approaches 1; the snap ends it, so that later samples under the knee are
    // not rewritten.
    if (gain_ > 1 - 1e-7) gain_ = 1;
    for (int c = 0; c < audio_channels; ++c) {
      double x = frame[c];
      if (gain_ < 1) x *= gain_;
      // What passes the knee before the gain is down bends towards the ceiling.
      const double a = std::abs(x);
      // With knee 0.9 and ceiling 0.98, a sample still at 1.0 becomes 0.9 + 0.08 * tanh(1.25),
      // about 0.968.
      if (a > knee_) x = std::copysign(knee_ + room * std::tanh((a - knee_) / room), x);
      if (gain_ < 1 || a > knee_) frame[c] = static_cast<float>(x);
    }
  }
}

Ducker::Ducker(DuckSettings settings)
    : settings_(settings),
      level_fall_(std::exp(-1.0 / (0.05 * audio_rate))),
      attack_(std::exp(-1.0 / (settings.attack_seconds * audio_rate))),
      release_(std::exp(-1.0 / (settings.release_seconds * audio_rate))),
      depth_(decibels(settings.depth_db)),
      threshold_(decibels(settings.threshold_db)) {}

void Ducker::gains(const float* key, std::int64_t frames, float* gains) {
  for (std::int64_t i = 0; i < frames; ++i) {
    double peak = 0;
    for (int c = 0; c < audio_channels; ++c) peak = std::max(peak, double(std::abs(key[i * audio_channels + c])));
    // The key's level: its peaks, falling away over 50 ms.
    level_ = std::max(peak, level_ * level_fall_);
    const double target = level_ > threshold_ ? depth_ : 1.0;
    const double rate = target < gain_ ? attack_ : release_;
    gain_ = target + (gain_ - target) * rate;
    gains[i] = static_cast<float>(gain_);
  }
}

void LoudnessMeter::add(const float* samples, std::int64_t frames) {
  constexpr std::int64_t quarter_frames = audio_rate / 10;
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < audio_channels; ++c) {
      const double y = pass_[c].run(shelf_[c].run(samples[i * audio_channels + c]));
      quarter_ += y * y;
    }
    if (++in_quarter_ == quarter_frames) {
      // Divided by frames, not by samples, so the channels' powers add up instead of being
      // averaged.
      quarters_.push_back(quarter_ / quarter_frames);
      quarter_ = 0;
      in_quarter_ = 0;
    }
  }
}

double LoudnessMeter::integrated() const {
  const auto loudness = [](double mean_square) { return -0.691 + 10 * std::log10(mean_square); };
  std::vector<double> blocks;  // 400 ms, every 100 ms
  // A block needs four whole quarters: sound shorter than 400 ms gives none and measures
  // -infinity, and an unfinished quarter is not counted.
  for (std::size_t i = 3; i < quarters_.size(); ++i)
    blocks.push_back((quarters_[i - 3] + quarters_[i - 2] + quarters_[i - 1] + quarters_[i]) / 4);
  // Averages the mean squares, not their decibels; b > 0 keeps digital silence out of the
  // logarithm.
  const auto gated_mean = [&](double threshold) {
    double sum = 0;
    std::size_t n = 0;
    for (const double b : blocks)
      if (b > 0 && loudness(b) > threshold) sum += b, ++n;
    return n > 0 ? sum / double(n) : 0.0;
  };
  const double absolute = gated_mean(-70);
  if (absolute <= 0) return -std::numeric_limits<double>::infinity();
  const double relative = gated_mean(loudness(absolute) - 10);
  return relative > 0 ? loudness(relative) : -std::numeric_limits<double>::infinity();
}

}  // namespace StandardEffects::media
