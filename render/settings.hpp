// The values that describe a render: the player's size, the frame rate, how
// the pictures are brought to the player and the timing curve. Reading them
// from a user's text is the command line's business (cli/parse.hpp).
#pragma once

#include <cstdint>

#include "render/ease.hpp"

namespace StandardEffects::render {

inline constexpr int max_frames = 100'000;  // the largest M of frames 0 to M

struct Size {
  int width = 0, height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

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
};

/// How a picture is brought to the player's size (see fit_picture).
enum class Fit { None, Stretch, Contain, Cover };

// The timing curve of a render, Ease, is in render/ease.hpp (see make_schedule).

}  // namespace StandardEffects::render
