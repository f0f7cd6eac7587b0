// A frame rate, and the time at which each frame starts.
#pragma once

#include <cstdint>

namespace StandardEffects::units {

/// A frame rate as a fraction in lowest terms, e.g. 30000/1001.
struct FrameRate {
  std::uint32_t numerator = 30, denominator = 1;
  double value() const { return static_cast<double>(numerator) / denominator; }
  /// The time at which frame `k` starts, in the given units per second, rounded to nearest.
  std::int64_t start_of(std::int64_t k, std::int64_t units_per_second) const {
    // k * units * den / num, rounded to nearest, in integers (k is at most a
    // few hundred thousand, so the product stays far inside 64 bits).
    const std::int64_t scaled = k * units_per_second * denominator;
    return (scaled * 2 + numerator) / (2 * static_cast<std::int64_t>(numerator));
  }
  /// The time frame `k` starts, in seconds.
  double seconds_of(std::int64_t k) const { return static_cast<double>(k) * denominator / numerator; }
  friend constexpr bool operator==(FrameRate, FrameRate) = default;
};

}  // namespace StandardEffects::units
