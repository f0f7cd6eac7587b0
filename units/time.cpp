/*
 * Reads times typed as seconds or as clock fields into a double, and writes seconds back as text.
 * The parser cuts its input at the colons, has each piece checked and converted on its own, and
 * folds the pieces together in base 60. A piece that fails gives an empty result, not an
 * exception.
 */
#include "units/time.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace StandardEffects::units {
namespace {

// A field of digits with at most one point: plain decimal notation only, so
// "1e3", "inf", "+2" and "0x10" are not times.
std::optional<double> decimal(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  bool point = false, digits = false;
  for (const char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // strtod needs a terminating null, which a view into a longer text need not have.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<double> parse_time(std::string_view text) {
  double total = 0;
  int fields = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    const bool last = colon == std::string_view::npos;
    const std::optional<double> value = decimal(text.substr(start, last ? colon : colon - start));
    if (!value) return std::nullopt;
    ++fields;
    if (fields > 1 && *value >= 60) return std::nullopt;
    if (!last && (*value != std::floor(*value) || fields >= 3)) return std::nullopt;
    // "1:02:03.5" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3.5 = 3723.5.
    total = total * 60 + *value;
    if (last) break;
    start = colon + 1;
  }
  if (!(total <= longest_time)) return std::nullopt;
  return total;
}

std::string time_text(double seconds) {
  char text[48];
  // The negated test sends NaN here too, so it never reaches the integer cast below.
  if (!(seconds >= 60)) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
  }
  const auto whole = static_cast<std::int64_t>(seconds);
  std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), seconds - static_cast<double>(whole / 60 * 60));
  return text;
}

}  // namespace StandardEffects::units
