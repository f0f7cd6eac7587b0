/*
 * Mixes the parts' sound and an optional soundtrack into one block of samples at a time, and
 * measures how loud the whole show is. The constructor gives each part an envelope on the show's
 * sample timeline. mix() then reads, fades and adds whatever falls in the range asked for,
 * followed by ducking, soundtrack, gain and limiting. Ranges must follow one another without gaps,
 * because the readers, ducker and limiters carry on from the previous call. measure_loudness runs
 * the same mix without pictures, and loudness_gain turns its result into a factor.
 */
#include "show/sound_mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "show/readers.hpp"

namespace StandardEffects::show {

using media::audio_channels;
using media::audio_rate;

SoundMix::SoundMix(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowSound& sound)
    : plan_(plan), sound_(sound), audible_(sound.enabled || sound.soundtrack.has_value()), ducker_(sound.ducking) {
  const auto sample_of = [](double t) { return static_cast<std::int64_t>(std::llround(t * audio_rate)); };
  const auto count = static_cast<int>(parts.size());
  envelopes_.resize(parts.size());
  for (const ShowPart& part : parts) levels_.push_back(static_cast<float>(part.entry.volume.value_or(1.0)));
  for (int i = 0; i < count; ++i) {
    media::Envelope& e = envelopes_[static_cast<std::size_t>(i)];
    e.fade = sound.fade;
    e.start = sample_of(plan.starts[static_cast<std::size_t>(i)]);
    // The end is rounded from an absolute time, like the start, so rounding does not add up over
    // many parts. The short fades below take at most half the part each, so they cannot cross in a
    // very short one.
    e.end = sample_of(plan.starts[static_cast<std::size_t>(i)] + parts[static_cast<std::size_t>(i)].length);
    // A short fade at ends that no crossfade covers keeps a cut from clicking.
    e.fade_in = e.fade_out = std::min<std::int64_t>(audio_rate / 200, (e.end - e.start) / 2);
  }
  // Only overlapping parts sound together. The next part's start and this one's end bound the
  // shared stretch: a 3 s part with a 1 s transition crossfades from 2 s to 3 s. A transition that
  // rounded to no frames is not in the plan and keeps the short fades.
  if (plan.timing.overlap) {
    for (const PlannedTransition& t : plan.transitions) {
      media::Envelope& out = envelopes_[static_cast<std::size_t>(t.from)];
      media::Envelope& in = envelopes_[static_cast<std::size_t>(t.to)];
      // Both sides of the crossfade span the same samples.
      const std::int64_t from = in.start, to = out.end;
      out.fade_out = to - from;
      in.fade_in = to - from;
    }
  }
  // No part precedes the first, so its sound starts at full level.
  if (!envelopes_.empty()) envelopes_.front().fade_in = 0;
  // The end of the last output frame, in samples. The soundtrack fades out over 2 s or a quarter
  // of the show, whichever is less: 1 s for a show of 4 s.
  const std::int64_t show_samples = first_sample(plan.frames);
  // The show's length is rounded to whole frames, which can end it slightly before the last part
  // does.
  if (!envelopes_.empty()) envelopes_.back().end = std::min(envelopes_.back().end, show_samples);
  // The soundtrack: from the start, cut at the end with a fade-out (or looped).
  soundtrack_envelope_ = {0, show_samples, 0, std::min<std::int64_t>(2 * audio_rate, show_samples / 4),
                          media::AudioFade::Linear};
  if (sound.soundtrack) {
    soundtrack_info_ = media::probe_sound(*sound.soundtrack);
    soundtrack_ =
        std::make_unique<media::ClipReader>(soundtrack_info_, media::ClipSpan{}, media::FrameShape{}, true, false);
    if (!sound.loop_soundtrack) {
      // A track shorter than the show ends by itself, so its envelope stops there and needs no
      // fade.
      const std::int64_t own = sample_of(soundtrack_info_.duration);
      if (own < show_samples) soundtrack_envelope_ = {0, own, 0, 0, media::AudioFade::Linear};
    }
  }
}

SoundMix::~SoundMix() = default;

std::int64_t SoundMix::first_sample(std::int64_t k) const { return plan_.timing.fps.start_of(k, audio_rate); }

const float* SoundMix::mix(std::int64_t s0, std::int64_t s1, int oldest,
                           const std::function<PartReader*(int)>& reader) {
  const std::int64_t n = s1 - s0;
  const auto count = static_cast<int>(envelopes_.size());
  mix_.assign(static_cast<std::size_t>(n) * audio_channels, 0.0f);
  // Reaches one part back, for an outgoing part still sounding, and two ahead, for short parts
  // that start within the range.
  for (int i = std::max(0, oldest - 1); sound_.enabled && i < std::min(count, oldest + 3); ++i) {
    const media::Envelope& e = envelopes_[static_cast<std::size_t>(i)];
    // The part's share of the range. For samples 1000 to 1800 and a part starting at 1600, 200
    // frames are read and added 600 frames into the block.
    const std::int64_t from = std::max(s0, e.start), to = std::min(s1, e.end);
    PartReader* part = reader(i);
    // A part without a reader is passed over as silence.
    if (to <= from || part == nullptr) continue;
    part_sound_.resize(static_cast<std::size_t>(to - from) * audio_channels);
    part->read_audio(part_sound_.data(), to - from);
    media::mix_into(mix_.data() + (from - s0) * audio_channels, part_sound_.data(), from, to - from, e,
                    levels_[static_cast<std::size_t>(i)]);
  }
  // The soundtrack's gain under the clips' sound, keyed by their mix.
  if (soundtrack_ && sound_.duck) {
    // The gains are taken while the block holds only the parts' sound; once the soundtrack is
    // added it would duck itself.
    duck_gains_.resize(static_cast<std::size_t>(n));
    ducker_.gains(mix_.data(), n, duck_gains_.data());
  }
  if (soundtrack_) {
    std::int64_t done = 0;
    int empty_reads = 0;
    while (done < n) {
      const std::int64_t want = n - done;
      part_sound_.resize(static_cast<std::size_t>(want) * audio_channels);
      const std::int64_t got = soundtrack_->read_audio(part_sound_.data(), want);
      if (sound_.duck)
        for (std::int64_t j = 0; j < want; ++j)
          for (int c = 0; c < audio_channels; ++c)
            part_sound_[static_cast<std::size_t>(j * audio_channels + c)] *=
                duck_gains_[static_cast<std::size_t>(done + j)];
      // The envelope is placed by show time, so a looped track does not fade again on each round.
      // All of `want` is mixed even after a short read, so the tail past `got` has to be silent.
      media::mix_into(mix_.data() + done * audio_channels, part_sound_.data(), s0 + done, want, soundtrack_envelope_,
                      static_cast<float>(sound_.soundtrack_volume));
      // When looping, a short read restarts the track for the rest: with 800 wanted and 300 got,
      // the next round reads 500.
      if (got == want || !sound_.loop_soundtrack) break;
      // Looped: the sound starts again where it ended.
      done += got;
      soundtrack_ =
          std::make_unique<media::ClipReader>(soundtrack_info_, media::ClipSpan{}, media::FrameShape{}, true, false);
      // One empty read is normal when the last block ended exactly at the track's end. A second in
      // the same call stops a track with no sound from looping forever.
      if (got == 0 && ++empty_reads > 1) break;
    }
  }
  // Applied before the limiters, so they see the peaks the gain has raised.
  if (sound_.gain != 1)
    for (float& v : mix_) v = static_cast<float>(v * sound_.gain);
  // Normalised to a loudness, the peaks stay under -1 dBFS; else under 0.98.
  if (sound_.loudness)
    peak_limiter_.apply(mix_.data(), n);
  else if (sound_.limit)
    limiter_.apply(mix_.data(), n);
  // The buffer belongs to the mixer and is overwritten by the next call.
  return mix_.data();
}

double measure_loudness(const ShowPlan& plan, const std::vector<ShowPart>& parts, ShowSound sound,
                        const media::Decoding& decoding) {
  // `sound` is a copy, so these changes stay here. The measurement needs the mix before gain and
  // limiting, since the gain is worked out from it.
  sound.limit = false;
  sound.loudness.reset();
  sound.gain = 1;
  SoundMix mix(plan, parts, sound);
  if (!mix.audible()) return -std::numeric_limits<double>::infinity();
  const auto count = static_cast<int>(parts.size());
  std::vector<std::unique_ptr<PartReader>> readers(parts.size());
  // Marks parts already finished. The window opened below reaches back to oldest - 1, and without
  // this mark a finished clip would be opened again from its start.
  std::vector<bool> closed(parts.size(), false);
  const auto open = [&](int i) {
    if (i < 0 || i >= count || readers[static_cast<std::size_t>(i)] || closed[static_cast<std::size_t>(i)]) return;
    const ShowPart& part = parts[static_cast<std::size_t>(i)];
    // Everything else would add only silence, so it gets no reader and the mix skips it.
    if (part.kind != ShowPart::Kind::Clip || !part.info.has_audio || !sound.enabled || part.entry.speed_mute) return;
    readers[static_cast<std::size_t>(i)] = std::make_unique<ClipPart>(
        std::make_unique<media::ClipReader>(part.info, part.span, media::FrameShape{}, true, false, decoding),
        part.entry.speed.value_or(1.0));
  };
  media::LoudnessMeter meter;
  int oldest = 0;
  const std::int64_t step = 16;  // frames at a time
  for (std::int64_t k = 0; k < plan.frames; k += step) {
    // The last step is cut at the show's end: 150 frames make nine steps of 16 and one of 6.
    const std::int64_t s0 = mix.first_sample(k), s1 = mix.first_sample(std::min(plan.frames, k + step));
    // Moves to the last part that has started by s0. Several can be passed in one step when parts
    // are shorter than the step.
    while (oldest + 1 < count &&
           mix.first_sample(0) + static_cast<std::int64_t>(
                                     std::llround(plan.starts[static_cast<std::size_t>(oldest + 1)] * audio_rate)) <=
               s0)
      ++oldest;
    for (int i = 0; i < oldest; ++i)
      if (mix.heard_until(i) <= s0 && readers[static_cast<std::size_t>(i)]) {
        readers[static_cast<std::size_t>(i)].reset();
        closed[static_cast<std::size_t>(i)] = true;
      }
    // The same four parts mix() looks at, opened first so that none starting within this step is
    // missed.
    for (int i = oldest - 1; i <= oldest + 2; ++i) open(i);
    const float* sound_of = mix.mix(s0, s1, oldest, [&](int i) { return readers[static_cast<std::size_t>(i)].get(); });
    meter.add(sound_of, s1 - s0);
  }
  return meter.integrated();
}

double loudness_gain(double measured, double target) {
  // A silent show measures as minus infinity, which no gain can bring to the target, so the level
  // is left as it is.
  if (!std::isfinite(measured)) return 1;
  // Measured -20 with a target of -14 asks for a rise of 6 dB.
  return media::decibels(target - measured);
}

}  // namespace StandardEffects::show
