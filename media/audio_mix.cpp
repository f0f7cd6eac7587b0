#include "media/audio_mix.hpp"

#include <algorithm>
#include <cmath>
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
  if (fade_out > 0 && s >= end - fade_out) g *= fade_in_gain(fade, (static_cast<double>(end - s) - 0.5) / fade_out);
  return g;
}

void mix_into(float* mix, const float* source, std::int64_t first, std::int64_t frames, const Envelope& envelope) {
  const std::int64_t plain_from = envelope.start + envelope.fade_in, plain_to = envelope.end - envelope.fade_out;
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t s = first + i;
    const float g = s >= plain_from && s < plain_to ? 1.0f : static_cast<float>(envelope.gain(s));
    if (g == 0.0f) continue;
    for (int c = 0; c < audio_channels; ++c) {
      const auto at = static_cast<std::size_t>(i * audio_channels + c);
      mix[at] += g * source[at];
    }
  }
}

}  // namespace StandardEffects::media
