// The order in which a render's frames are shown and for how long: holds on
// the first and last picture, played backwards, or there and back.
#pragma once

#include <cstdint>
#include <vector>

#include "render/look.hpp"
#include "units/frame_rate.hpp"

namespace StandardEffects::render {

/// One entry of the output: frame `frame` of the render (0 to M), shown for
/// `periods` frame periods (1 / fps each).
struct Shown {
  int frame = 0;
  std::int64_t periods = 1;
  friend constexpr bool operator==(const Shown&, const Shown&) = default;
};

struct TimelineOptions {
  std::int64_t hold_start = 0;  // extra periods on the first picture shown
  std::int64_t hold_end = 0;    // extra periods on the last picture of the transition
  bool reverse = false;         // frames M down to 0: from the new picture to the old one
  bool boomerang = false;       // there and back: 0 to M, then M - 1 down to 0
};

/// The output of frames 0 to `last_frame` (M >= 1):
///   forward    0, 1, ..., M
///   reverse    M, M - 1, ..., 0
///   boomerang  0, ..., M, ..., 1, 0 (or from M with reverse)
/// The first entry is held `hold_start` periods longer and the turning point
/// (the last entry, or M of a boomerang) `hold_end` longer. A boomerang ends
/// on its first picture for one period, so that in a loop the first entry's
/// hold follows it.
std::vector<Shown> make_timeline(int last_frame, const TimelineOptions& options);

/// True when every frame appears once, in increasing order (the frames can
/// go to the output as they are painted, none kept).
bool plays_in_order(const std::vector<Shown>& timeline);

/// The whole output's length in frame periods.
std::int64_t total_periods(const std::vector<Shown>& timeline);

/// `seconds` as a whole number of frame periods, rounded to nearest.
std::int64_t periods_of(double seconds, units::FrameRate fps);

}  // namespace StandardEffects::render
