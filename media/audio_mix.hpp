// Sound of a show: every part's samples laid on one timeline at one rate and
// channel layout, each scaled by its envelope (rising over the transition
// into the part, falling over the transition out of it), and added up.
//
//   Envelope e{.start = 0, .end = 96000, .fade_in = 0, .fade_out = 24000, .fade = AudioFade::EqualPower};
//   mix_into(mix, part_samples, first, frames, e);
//
// Standard library only.
#pragma once

#include <cstdint>

namespace StandardEffects::media {

/// The sound of every output: 48 kHz, two channels, interleaved floats.
inline constexpr int audio_rate = 48000;
inline constexpr int audio_channels = 2;

/// How the sound of two parts crosses over a transition.
///   equal_power  the gains are sin and cos of the way across: two unrelated
///                sounds keep their combined loudness through the middle;
///   linear       the gains are the way across and what is left of it.
enum class AudioFade { EqualPower, Linear };

/// The gain of the sound coming in at `x` of the way across (0 to 1; outside
/// that, clamped); the sound going out has the gain of 1 - x.
double fade_in_gain(AudioFade fade, double x);

/// Where a part's sound is heard, in samples of the output timeline: from
/// `start` to `end`, rising from 0 over the first `fade_in` samples and
/// falling to 0 over the last `fade_out`.
struct Envelope {
  std::int64_t start = 0, end = 0;
  std::int64_t fade_in = 0, fade_out = 0;
  AudioFade fade = AudioFade::EqualPower;

  /// The gain at output sample `s` (0 outside start .. end).
  double gain(std::int64_t s) const;
};

/// Adds `frames` sample frames of `source` (interleaved, audio_channels
/// each), which the part plays at output samples first .. first + frames,
/// into `mix` scaled by the envelope's gain at each sample.
void mix_into(float* mix, const float* source, std::int64_t first, std::int64_t frames, const Envelope& envelope);

}  // namespace StandardEffects::media
