// The frame indices the component is asked for, one per output frame.
#pragma once

#include <cstdint>
#include <vector>

#include "render/look.hpp"

namespace StandardEffects::render {

/// Output frames are evenly spaced in time. With linear easing, output frame k
/// is v = k of m = frames. With another curve, v = round(ease(k / frames) * m)
/// of a finer count m = frames * `fine_factor`, the last frame being v = m, so
/// v never decreases and the sequence ends on the whole new picture.
struct Schedule {
  std::int32_t m = 0;                // the count the component is given (lngMax)
  std::vector<std::int32_t> values;  // v for output frames 0 .. frames
};
inline constexpr int fine_factor = 8;
inline constexpr int max_frames = 100'000;  // the largest M of frames 0 to M

double ease_value(Ease ease, double t);  // maps [0, 1] onto [0, 1], never decreasing

/// Throws std::invalid_argument unless 1 <= frames <= max_frames.
Schedule make_schedule(int frames, Ease ease);

}  // namespace StandardEffects::render
