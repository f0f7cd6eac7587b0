// Colours as users write them: a name (black, white, grey/gray, red, green,
// blue, yellow, cyan, magenta, transparent or none), any case, or hex
// #rrggbb, #rrggbbaa or #rgb. One reading for the tool's --background and
// the plug-ins' background parameter.
#pragma once

#include <optional>
#include <string_view>

#include "picture/rgba_image.hpp"

namespace StandardEffects::picture {

/// What the colour names list says to a user who wrote something else.
inline constexpr std::string_view colour_forms =
    "#rrggbb, #rrggbbaa, #rgb, or black, white, grey, red, green, blue, yellow, cyan, magenta, or none for "
    "transparent";

/// The colour `text` names, or nothing.
inline std::optional<Rgba8> colour_named(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto is = [&](std::string_view name) {
    if (name.size() != text.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (lower(text[i]) != name[i]) return false;
    return true;
  };
  struct Named {
    std::string_view name;
    Rgba8 colour;
  };
  static constexpr Named names[] = {
      {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}}, {"grey", {128, 128, 128, 255}},
      {"gray", {128, 128, 128, 255}},  {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},
      {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},  {"cyan", {0, 255, 255, 255}},
      {"magenta", {255, 0, 255, 255}}, {"transparent", {0, 0, 0, 0}},   {"none", {0, 0, 0, 0}},
  };
  for (const Named& n : names)
    if (is(n.name)) return n.colour;
  const auto hex = [&](char c) -> int {
    c = lower(c);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  const std::string_view digits = text.substr(1);
  for (char c : digits)
    if (hex(c) < 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 16 + hex(digits[i + 1])); };
  const auto nibble = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 17); };
  if (digits.size() == 6) return Rgba8{byte(0), byte(2), byte(4), 255};
  if (digits.size() == 8) return Rgba8{byte(0), byte(2), byte(4), byte(6)};
  if (digits.size() == 3) return Rgba8{nibble(0), nibble(1), nibble(2), 255};
  return std::nullopt;
}

}  // namespace StandardEffects::picture
