// The sound of a show as one object: each part's sound laid on the output
// timeline, whole while the part plays and crossed with its neighbours' over
// the transitions of a join, a short fade at the ends no crossfade covers,
// and a soundtrack under the whole show (cut at the show's end with a
// fade-out, or looped).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "media/audio_mix.hpp"
#include "media/clip.hpp"
#include "show/plan.hpp"

namespace StandardEffects::show {

struct ShowSound {
  bool enabled = true;  // the clips' sound
  media::AudioFade fade = media::AudioFade::EqualPower;
  std::optional<std::filesystem::path> soundtrack;  // laid under the whole show
  bool loop_soundtrack = false;                     // else cut at the show's end with a fade-out
  double soundtrack_volume = 1;                     // a factor
  bool duck = false;                                // the soundtrack lowered under the clips' sound
  media::DuckSettings ducking;
  bool limit = true;  // a limiter keeps the mix from clipping
  /// The whole mix normalised to this integrated loudness (LUFS, EBU R128),
  /// peaks held under -1 dBFS; none: as mixed.
  std::optional<double> loudness;
  double gain = 1;  // of the whole mix (what the loudness asks, once measured)
};

/// The integrated loudness (LUFS) of the show's sound as mixed (no limiter,
/// no gain): one pass over the parts' sound alone, their pictures not
/// decoded. -infinity for silence.
double measure_loudness(const ShowPlan& plan, const std::vector<ShowPart>& parts, ShowSound sound,
                        const media::Decoding& decoding);

/// The gain that brings `measured` LUFS to `target` (1 for silence).
double loudness_gain(double measured, double target);

class PartReader;

class SoundMix {
 public:
  SoundMix(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowSound& sound);
  ~SoundMix();

  /// True when the show has sound at all.
  bool audible() const { return audible_; }
  /// The output samples of frames k .. k + periods (at media::audio_rate).
  std::int64_t first_sample(std::int64_t k) const;
  /// The part's sound is heard up to this sample; its reader may go after.
  std::int64_t heard_until(int part) const { return envelopes_[static_cast<std::size_t>(part)].end; }

  /// The mix of output samples s0 .. s1, read from the parts' readers
  /// (`reader(i)`, null for a part not open) and the soundtrack. Valid until
  /// the next call.
  const float* mix(std::int64_t s0, std::int64_t s1, int oldest, const std::function<PartReader*(int)>& reader);

 private:
  const ShowPlan& plan_;
  ShowSound sound_;
  bool audible_ = false;
  std::vector<media::Envelope> envelopes_;
  std::vector<float> levels_;  // each part's volume
  media::Limiter limiter_, peak_limiter_;
  media::Ducker ducker_;
  std::vector<float> duck_gains_;
  std::unique_ptr<media::ClipReader> soundtrack_;
  media::ClipInfo soundtrack_info_;
  media::Envelope soundtrack_envelope_;
  std::vector<float> mix_, part_sound_;
};

}  // namespace StandardEffects::show
