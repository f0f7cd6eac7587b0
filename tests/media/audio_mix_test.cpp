/*
 * Checks the sound arithmetic on short made signals: fade curves, envelopes on a timeline, mixing,
 * limiting, ducking and loudness. Sound is interleaved stereo, so a buffer holds two floats for
 * each sample time, while the lengths passed to the functions count sample times. The mixing test
 * takes its expected values from the envelope itself, so it relies on the envelope test for their
 * correctness. The limiter, ducker and meter are objects, and the limiter and meter are fed
 * several blocks in turn.
 */
#include "media/audio_mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace StandardEffects::media {
namespace {

TEST(FadeGains, TheTwoSidesOfACrossfadeKeepTheirPowerOrTheirSum) {
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    const double in = fade_in_gain(AudioFade::EqualPower, x), out = fade_in_gain(AudioFade::EqualPower, 1 - x);
    EXPECT_NEAR(in * in + out * out, 1.0, 1e-12) << x;
    EXPECT_NEAR(fade_in_gain(AudioFade::Linear, x) + fade_in_gain(AudioFade::Linear, 1 - x), 1.0, 1e-12) << x;
  }
  for (AudioFade fade : {AudioFade::EqualPower, AudioFade::Linear}) {
    EXPECT_EQ(fade_in_gain(fade, 0), 0);
    EXPECT_EQ(fade_in_gain(fade, 1), 1);
    // Positions outside 0 to 1 are held at the nearer end, so a caller may ask before or after the
    // fade.
    EXPECT_EQ(fade_in_gain(fade, -3), 0);
    EXPECT_EQ(fade_in_gain(fade, 7), 1);
  }
  // Halfway through, each side has a gain of about 0.707, and 0.5 + 0.5 gives the full power.
  EXPECT_NEAR(fade_in_gain(AudioFade::EqualPower, 0.5), std::sqrt(0.5), 1e-12);
}

// Part A plays samples 0 .. 100 and part B from 60, crossing over 60 .. 100.
TEST(Envelope, CrossfadedNeighboursAddUpAtEverySampleAndRiseSmoothly) {
  for (AudioFade fade : {AudioFade::EqualPower, AudioFade::Linear}) {
    // The numbers are start, end, fade-in length and fade-out length in samples. The fade out of a
    // covers 60 to 100, the same stretch as the fade in of b.
    const Envelope a{0, 100, 0, 40, fade}, b{60, 200, 40, 0, fade};
    double last_b = 0;
    for (std::int64_t s = 0; s < 200; ++s) {
      const double ga = a.gain(s), gb = b.gain(s);
      if (s < 60) {
        EXPECT_EQ(ga, 1);
        EXPECT_EQ(gb, 0);
      } else if (s < 100) {
        EXPECT_GT(ga, 0);
        EXPECT_LT(ga, 1);
        // At sample 60 last_b is still 0, so b must be heard from its very first sample. In the
        // same way a is still above 0 at sample 99.
        EXPECT_GT(gb, last_b);
        const double sum = fade == AudioFade::Linear ? ga + gb : ga * ga + gb * gb;
        EXPECT_NEAR(sum, 1.0, 1e-12) << s;
      } else {
        EXPECT_EQ(ga, 0);
        EXPECT_EQ(gb, 1);
      }
      last_b = gb;
    }
    // The end is exclusive: sample 199 is the last one b plays, at full gain as it has no fade
    // out.
    EXPECT_EQ(b.gain(200), 0);
    EXPECT_EQ(a.gain(-1), 0);
  }
}

TEST(MixInto, AddsEachSampleScaledByItsGainAtItsPlaceOnTheTimeline) {
  // A constant source mixed over silence shows the gain it was given; mixed
  // a second time it adds to what is there.
  const Envelope e{10, 30, 5, 5, AudioFade::Linear};
  std::vector<float> source(40 * audio_channels, 1.0f), mix(40 * audio_channels, 0.0f);
  mix_into(mix.data(), source.data(), 0, 40, e);
  for (std::int64_t s = 0; s < 40; ++s)
    for (int c = 0; c < audio_channels; ++c)
      EXPECT_FLOAT_EQ(mix[static_cast<std::size_t>(s * audio_channels + c)], static_cast<float>(e.gain(s))) << s;
  // Half of it again, starting at sample 20 of the timeline.
  mix_into(mix.data() + 20 * audio_channels, source.data(), 20, 20, e);
  // Sample 20 lies on the plateau from 15 to 25, so the two passes give 1 + 1. Sample 27 is in the
  // fade out, and 35 is past the envelope's end and stays silent.
  EXPECT_FLOAT_EQ(mix[20 * audio_channels], 2.0f);
  EXPECT_FLOAT_EQ(mix[27 * audio_channels], static_cast<float>(2 * e.gain(27)));
  EXPECT_FLOAT_EQ(mix[35 * audio_channels], 0.0f);
}

TEST(Limiter, LeavesSoundUnderTheCeilingAloneAndHoldsLouderSoundAtIt) {
  // Two sines of 0.7 added: peaks of 1.4, which would clip.
  std::vector<float> quiet(2 * 4800), loud(2 * 48000);
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = 0.89f * std::sin(0.01f * static_cast<float>(i));
  for (std::size_t i = 0; i < loud.size() / 2; ++i) {
    const double t = static_cast<double>(i) / audio_rate;
    loud[2 * i] = loud[2 * i + 1] =
        static_cast<float>(0.7 * std::sin(2 * 3.14159265 * 440 * t) + 0.7 * std::sin(2 * 3.14159265 * 660 * t));
  }
  Limiter limiter;
  std::vector<float> out = quiet;
  limiter.apply(out.data(), static_cast<std::int64_t>(out.size() / 2));
  // Compared exactly: sound peaking at 0.89 must come out bit for bit, not merely close.
  EXPECT_EQ(out, quiet);
  // The same limiter goes on from the quiet block to the loud one.
  limiter.apply(loud.data(), static_cast<std::int64_t>(loud.size() / 2));
  float peak = 0;
  std::size_t run = 0, longest = 0;
  for (std::size_t i = 0; i < loud.size(); i += 2) {
    peak = std::max(peak, std::abs(loud[i]));
    // Steps of 2 follow the left channel. Three equal samples in a row make a run of 2, which is
    // what hard clipping would leave at the peaks; a single equal pair is allowed.
    run = i >= 2 && loud[i] == loud[i - 2] ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(peak, 0.98f);
  EXPECT_GT(peak, 0.85f);
  EXPECT_LT(longest, 2u);  // no flat tops
}

TEST(Ducker, LowersTheSoundUnderTheKeyAndLetsItRiseBackAfter) {
  Ducker ducker;  // -12 dB over 0.08 s, back over 0.6 s
  std::vector<float> key(2 * 3 * audio_rate, 0.0f), gains(3 * audio_rate);
  // Floats 2 * audio_rate to 4 * audio_rate are the second from 1 s to 2 s. The key is a square
  // wave that changes sign every 40 floats, or 20 stereo samples.
  for (std::size_t i = 2 * audio_rate; i < 4 * audio_rate; ++i) key[i] = 0.3f * ((i / 40) % 2 ? 1.0f : -1.0f);
  ducker.gains(key.data(), 3 * audio_rate, gains.data());  // speech from 1 s to 2 s
  const auto at = [&](double t) { return gains[static_cast<std::size_t>(t * audio_rate)]; };
  EXPECT_EQ(at(0.5), 1.0f);
  // By 0.6 s into the speech the gain has settled at about 0.251.
  EXPECT_NEAR(at(1.6), decibels(-12), 0.01);
  EXPECT_LT(at(1.05), 1.0f);
  EXPECT_GT(at(2.3), decibels(-12) + 0.05);  // rising
  EXPECT_GT(at(2.99), 0.75);
}

TEST(LoudnessMeter, MeasuresASineAsTheReferenceSaysAndGatesSilenceOut) {
  // A 1 kHz sine at -23 dBFS in both channels is -23 LUFS; silence after it
  // is gated out, and one channel alone is 3 LU less.
  const auto measure = [](double amplitude, bool both, double silence_seconds) {
    LoudnessMeter meter;
    std::vector<float> sound(2 * audio_rate);
    for (int second = 0; second < 10; ++second) {
      for (int i = 0; i < audio_rate; ++i) {
        // Time runs on from one block to the next, so the sine has no jump where blocks meet.
        const double t = second + double(i) / audio_rate;
        const auto v = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979 * 1000 * t));
        sound[2 * static_cast<std::size_t>(i)] = v;
        sound[2 * static_cast<std::size_t>(i) + 1] = both ? v : 0.0f;
      }
      meter.add(sound.data(), audio_rate);
    }
    std::fill(sound.begin(), sound.end(), 0.0f);
    for (int second = 0; second < silence_seconds; ++second) meter.add(sound.data(), audio_rate);
    return meter.integrated();
  };
  const double reference = std::pow(10.0, -23.0 / 20);
  EXPECT_NEAR(measure(reference, true, 0), -23, 0.1);
  // Without gating, ten silent seconds after ten loud ones would halve the mean power and read
  // about -26.
  EXPECT_NEAR(measure(reference, true, 10), -23, 0.1);
  // One channel carries half the power: 10 * log10(0.5) is -3.01. Doubling the amplitude, as
  // below, adds 20 * log10(2), or 6.02.
  EXPECT_NEAR(measure(reference, false, 0), -26.01, 0.1);
  EXPECT_NEAR(measure(reference * 2, true, 0), -23 + 6.02, 0.1);
  // With nothing but silence no block passes the gate, and the result is minus infinity rather
  // than NaN.
  EXPECT_EQ(measure(0, true, 0), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace StandardEffects::media
