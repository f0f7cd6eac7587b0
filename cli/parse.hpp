// Strict parsing of command-line values: the whole word must be a number of
// the asked type, in range, or it is a usage error.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.hpp"

namespace StandardEffects::cli {

template <class Int>
Int parse_integer(std::string_view text, std::string_view what) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || text.empty())
    throw UsageError(std::string(what) + ": '" + std::string(text) + "' is not an integer");
  if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
    throw UsageError(std::string(what) + ": " + std::string(text) + " is outside " +
                     std::to_string(std::numeric_limits<Int>::min()) + " to " +
                     std::to_string(std::numeric_limits<Int>::max()));
  return static_cast<Int>(value);
}

inline float parse_finite_float(std::string_view text, std::string_view what) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || p != end || text.empty() || !std::isfinite(value))
    throw UsageError(std::string(what) + ": '" + std::string(text) + "' is not a finite number");
  return value;
}

/// "W,H" as two finite single-precision numbers.
inline std::pair<float, float> parse_size_pair(std::string_view text, std::string_view what) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos)
    throw UsageError(std::string(what) + ": expected W,H, got '" + std::string(text) + "'");
  return {parse_finite_float(text.substr(0, comma), what), parse_finite_float(text.substr(comma + 1), what)};
}

}  // namespace StandardEffects::cli
