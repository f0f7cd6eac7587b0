// Strict parsing of the trace command's sizes: the whole word must be a
// finite single-precision number, or it is a usage error. (Integers are
// parsed by render::parse_int_in_range, shared by every command.)
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.hpp"

namespace StandardEffects::cli {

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
