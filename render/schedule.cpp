/*
 * Builds the list of component positions for a run by asking component_frame about each output
 * frame.
 */
#include "render/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "render/transition.hpp"

namespace StandardEffects::render {

Schedule make_schedule(int frames, Ease ease) {
  Schedule s;
  // This precedes reserve, where a negative count would become huge.
  s.m = component_frame(FramePoint::of(0, frames), ease).m;  // checks the count
  s.values.reserve(static_cast<std::size_t>(frames) + 1);
  for (int k = 0; k <= frames; ++k) s.values.push_back(component_frame(FramePoint::of(k, frames), ease).v);
  return s;
}

}  // namespace StandardEffects::render
