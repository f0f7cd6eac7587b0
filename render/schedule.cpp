/*
 * Turns a frame count and a timing curve into the list of indices the component is asked to draw.
 * Linear timing simply counts, while the other curves are sampled through ease_value on a finer
 * scale.
 */
#include "render/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace StandardEffects::render {

double ease_value(Ease ease, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (ease) {
    case Ease::linear: return t;
    case Ease::in: return t * t * t;
    case Ease::out: {
      const double u = 1.0 - t;
      return 1.0 - u * u * u;
    }
    case Ease::in_out: {
      // Both halves give 0.5 at t = 0.5, so the curve has no jump there.
      if (t < 0.5) return 4.0 * t * t * t;
      const double u = 1.0 - t;
      return 1.0 - 4.0 * u * u * u;
    }
  }
  return t;
}

Schedule make_schedule(int frames, Ease ease) {
  if (frames < 1 || frames > max_frames)
    throw std::invalid_argument(fmt::format("--frames: {} is outside 1 to {}", frames, max_frames));
  Schedule s;
  s.values.reserve(static_cast<std::size_t>(frames) + 1);
  if (ease == Ease::linear) {
    s.m = frames;
    for (int k = 0; k <= frames; ++k) s.values.push_back(k);
    return s;
  }
  // Ten frames of Ease::in give m = 80, and k = 5 becomes 0.125 * 80 = 10. The largest m, 800000,
  // fits easily in 32 bits.
  s.m = frames * fine_factor;
  std::int32_t previous = 0;
  for (int k = 0; k <= frames; ++k) {
    std::int32_t v = k == frames ? s.m
                                 : static_cast<std::int32_t>(std::lround(ease_value(ease, static_cast<double>(k) / frames) *
                                                                         static_cast<double>(s.m)));
    v = std::clamp(std::max(v, previous), 0, s.m);  // a guard only: the curves never decrease
    s.values.push_back(v);
    previous = v;
  }
  return s;
}

}  // namespace StandardEffects::render
