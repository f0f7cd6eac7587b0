/*
 * Reads a colour by lowering the text to ASCII lower case, trying the name table and then
 * hexadecimal digits after '#'. Text that fits neither gives nullopt, so callers can tell it from
 * transparent, which is a real colour with alpha 0.
 */
#include "render/colour_text.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace StandardEffects::render {

std::optional<picture::Rgba8> colour_from_text(std::string_view text) {
  static constexpr std::pair<std::string_view, picture::Rgba8> names[] = {
      {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}}, {"grey", {128, 128, 128, 255}},
      {"gray", {128, 128, 128, 255}},  {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},
      {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},  {"cyan", {0, 255, 255, 255}},
      {"magenta", {255, 0, 255, 255}}, {"transparent", {0, 0, 0, 0}},   {"none", {0, 0, 0, 0}},
  };
  std::string name(text);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const auto& [n, c] : names)
    if (name == n) return c;
  // Upper case needs no branch because name is already lowered. The -1 must be ruled out by the
  // all_of check before byte or nibble does arithmetic with it.
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (name.size() >= 2 && name[0] == '#') {
    const std::string_view digits = std::string_view(name).substr(1);
    if (std::all_of(digits.begin(), digits.end(), [&](char c) { return hex(c) >= 0; })) {
      const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(hex(digits[i]) * 16 + hex(digits[i + 1]));
      };
      // Times 17 repeats the digit: 'f' gives 15 * 17 = 255 and '8' gives 136, the same as "88".
      const auto nibble = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 17); };
      // Any other number of digits falls through to nullopt.
      if (digits.size() == 6) return picture::Rgba8{byte(0), byte(2), byte(4), 255};
      if (digits.size() == 8) return picture::Rgba8{byte(0), byte(2), byte(4), byte(6)};
      if (digits.size() == 3) return picture::Rgba8{nibble(0), nibble(1), nibble(2), 255};
    }
  }
  return std::nullopt;
}

}  // namespace StandardEffects::render
