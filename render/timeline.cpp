/*
 * Lays out a render's frames in the order and for the lengths they are shown, and turns seconds
 * into frame periods.
 */
#include "render/timeline.hpp"
#include "units/frame_rate.hpp"

#include <cmath>
#include <stdexcept>

namespace StandardEffects::render {

std::vector<Shown> make_timeline(int last_frame, const TimelineOptions& options) {
  if (last_frame < 1) throw std::invalid_argument("a timeline needs frames 0 to M with M >= 1");
  if (options.hold_start < 0 || options.hold_end < 0) throw std::invalid_argument("holds cannot be negative");
  const int m = last_frame;
  const auto frame_at = [&](int k) { return options.reverse ? m - k : k; };  // k-th step of the way there

  std::vector<Shown> timeline;
  for (int k = 0; k <= m; ++k) timeline.push_back({frame_at(k), 1});
  if (options.boomerang)
    for (int k = m - 1; k >= 0; --k) timeline.push_back({frame_at(k), 1});
  timeline.front().periods += options.hold_start;
  // Entry m ends the way there with or without a boomerang: for M = 3 a boomerang is 0 1 2 3 2 1
  // 0, and the end hold goes to the 3.
  timeline[static_cast<std::size_t>(m)].periods += options.hold_end;
  return timeline;
}

bool plays_in_order(const std::vector<Shown>& timeline) {
  for (std::size_t i = 0; i < timeline.size(); ++i)
    if (timeline[i].frame != static_cast<int>(i)) return false;
  return true;
}

std::int64_t total_periods(const std::vector<Shown>& timeline) {
  std::int64_t total = 0;
  for (const Shown& s : timeline) total += s.periods;
  return total;
}

// 1.5 seconds at 30000/1001 is 44.96 periods and gives 45; an exact half rounds away from zero.
std::int64_t periods_of(double seconds, units::FrameRate fps) {
  return std::llround(seconds * fps.numerator / fps.denominator);
}

}  // namespace StandardEffects::render
