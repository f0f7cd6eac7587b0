/*
 * Turns the text of a colour or background into its value, and returns nullopt for text it does
 * not recognise. parse_background tries blur_name first, in exact case, and leaves the rest to
 * parse_colour, which lowers the case and tries colour_names before the hex forms.
 */
#include "render/look.hpp"

#include <algorithm>

namespace StandardEffects::render {

std::optional<picture::Rgba8> parse_colour(std::string_view text) {
  std::string name(text);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (const auto named = value_named<picture::Rgba8>(colour_names, name)) return named;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(1);
  // Checked before any conversion, as hex gives -1 for other characters.
  if (!std::all_of(digits.begin(), digits.end(), [&](char c) { return hex(c) >= 0; })) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 16 + hex(digits[i + 1])); };
  // A single digit is doubled, 16d + d = 17d: `#f80` gives 255, 136, 0.
  const auto nibble = [&](std::size_t i) { return static_cast<std::uint8_t>(hex(digits[i]) * 17); };
  if (digits.size() == 6) return picture::Rgba8{byte(0), byte(2), byte(4), 255};
  if (digits.size() == 8) return picture::Rgba8{byte(0), byte(2), byte(4), byte(6)};
  if (digits.size() == 3) return picture::Rgba8{nibble(0), nibble(1), nibble(2), 255};
  return std::nullopt;
}

std::optional<Background> parse_background(std::string_view text) {
  if (text == blur_name) return Background::blurred();
  if (const auto colour = parse_colour(text)) return Background::of(*colour);
  return std::nullopt;
}

}  // namespace StandardEffects::render
