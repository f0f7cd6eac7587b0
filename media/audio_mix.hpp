// Sound of a show: every part's samples laid on one timeline at one rate and
// channel layout, each scaled by its envelope (rising over the transition
// into the part, falling over the transition out of it), and added up.
//
//   Envelope e{.start = 0, .end = 96000, .fade_in = 0, .fade_out = 24000, .fade = AudioFade::EqualPower};
//   mix_into(mix, part_samples, first, frames, e);
//
// Standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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
/// into `mix` scaled by the envelope's gain at each sample and by `level`
/// (the part's own volume).
void mix_into(float* mix, const float* source, std::int64_t first, std::int64_t frames, const Envelope& envelope,
              float level = 1.0f);

/// A gain in decibels as a factor: -6 dB is about 0.5.
inline double decibels(double db) { return std::pow(10.0, db / 20.0); }

/// Keeps a mix from clipping: where sample frames pass the knee, the gain
/// rides down over the attack to what keeps them at it, and rises back to 1
/// over the release; what passes the knee before the gain is down bends
/// smoothly towards the ceiling, never reaching it (no flat tops). Both
/// channels take the same gain. Sound that stays under the knee passes
/// unchanged, sample for sample.
class Limiter {
 public:
  explicit Limiter(float knee = 0.9f, float ceiling = 0.98f, double attack_seconds = 0.002,
                   double release_seconds = 0.2);
  /// `frames` interleaved sample frames, in place, the next of the stream.
  void apply(float* samples, std::int64_t frames);

 private:
  float knee_, ceiling_;
  double gain_ = 1, attack_, release_;
};

/// Lowers one sound (a soundtrack) while another (the clips' own) is heard:
/// a side-chain compressor whose key is the clips' sound. Where the key's
/// level passes the threshold the gain falls to `depth` over the attack, and
/// rises back to 1 over the release once the key is quiet.
struct DuckSettings {
  double depth_db = -12;      // the gain under speech
  double threshold_db = -36;  // the key's level that counts as sound
  double attack_seconds = 0.08, release_seconds = 0.6;
};
class Ducker {
 public:
  explicit Ducker(DuckSettings settings = {});
  /// The gain of each of the next `frames` sample frames, from the key's
  /// sound (interleaved) over them, into `gains`.
  void gains(const float* key, std::int64_t frames, float* gains);

 private:
  DuckSettings settings_;
  double level_ = 0, gain_ = 1;
  double level_fall_, attack_, release_, depth_, threshold_;
};

/// The integrated loudness of a sound (EBU R128, ITU-R BS.1770): the
/// K-weighted mean square over blocks of 400 ms every 100 ms, gated at
/// -70 LUFS and at 10 LU under the mean of the blocks above that.
class LoudnessMeter {
 public:
  /// The next `frames` interleaved sample frames (audio_rate, audio_channels).
  void add(const float* samples, std::int64_t frames);
  /// The loudness in LUFS; -infinity for silence.
  double integrated() const;

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  // The K-weighting at 48 kHz: a high shelf, then a high pass.
  Biquad shelf_[audio_channels] = {
      {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
      {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585}};
  Biquad pass_[audio_channels] = {{1, -2, 1, -1.99004745483398, 0.99007225036621},
                                  {1, -2, 1, -1.99004745483398, 0.99007225036621}};
  double quarter_ = 0;            // the sum of squares of the 100 ms under way
  std::int64_t in_quarter_ = 0;   // its sample frames
  std::vector<double> quarters_;  // each 100 ms's mean square, summed over the channels
};

}  // namespace StandardEffects::media
