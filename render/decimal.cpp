/*
 * Converts between decimal text and double without depending on the locale. decimal_text tests its
 * candidates with parse_decimal, so a change to what the parser accepts also changes what is
 * written.
 */
#include "render/decimal.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace StandardEffects::render {

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      // Zeros after the point do count: "0.05" has 2 digits and 2 decimals, giving 5 / 100.
      if (mantissa == 0 && c == '0' && !point) continue;  // leading zeros
      if (++digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      if (point) ++decimals;
    } else {
      return std::nullopt;
    }
  }
  // "000" also leaves digits at 0 but is a valid zero, hence the search for a digit.
  if (text.empty() || text == "." || (digits == 0 && text.find_first_of("0123456789") == std::string_view::npos))
    return std::nullopt;
  // Both below 2^53 and 10^22: one correctly rounded division.
  double value = static_cast<double>(mantissa);
  if (decimals > 0) value /= std::pow(10.0, decimals);
  return negative ? -value : value;
}

std::string decimal_text(double value) {
  char buffer[64];
  // For 0.25, one decimal does not read back as the value and two do, so "0.25" is returned.
  for (int precision = 1; precision <= 15; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    std::string text(buffer);
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    // "10.0" has become "10." by now and ends as "10".
    if (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
    for (char& c : text)
      if (c == ',') c = '.';
    if (const std::optional<double> back = parse_decimal(text); back && *back == value) return text;
  }
  // Reached by values that never read back equal, among them infinity and NaN.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

}  // namespace StandardEffects::render
