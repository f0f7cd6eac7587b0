#include "render/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "render/transition.hpp"

namespace StandardEffects::render {

double ease_value(Ease ease, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::In: return t * t * t;
    case Ease::Out: {
      const double u = 1.0 - t;
      return 1.0 - u * u * u;
    }
    case Ease::InOut: {
      if (t < 0.5) return 4.0 * t * t * t;
      const double u = 1.0 - t;
      return 1.0 - 4.0 * u * u * u;
    }
  }
  return t;
}

Schedule make_schedule(int frames, Ease ease) {
  Schedule s;
  s.m = component_frame(FramePoint::of(0, frames), ease).m;  // checks the count
  s.values.reserve(static_cast<std::size_t>(frames) + 1);
  for (int k = 0; k <= frames; ++k) s.values.push_back(component_frame(FramePoint::of(k, frames), ease).v);
  return s;
}

}  // namespace StandardEffects::render
