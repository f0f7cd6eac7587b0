// The effect table: every effect number 1 to the last and its drawing
// sequence, derived from the family files listed in effects/families.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "notation/drawing_sequence.hpp"
#include "effects/families.hpp"

namespace StandardEffects {

using effects::Family;
using effects::first_effect;
using effects::last_effect;

namespace detail {
// The family of every number 0 to the last; 0 has none.
inline constexpr auto family_of_number = [] {
  std::array<std::optional<Family>, last_effect + 1> index{};
  for (const effects::FamilyEntry& f : effects::families)
    for (const effects::Effect& e : f.table.effects) index[static_cast<std::size_t>(e.number)] = f.family;
  return index;
}();
}  // namespace detail

/// The family of an effect number; empty outside 1 to the last.
constexpr std::optional<Family> family_of(std::int16_t effect) {
  if (effect < first_effect || effect > last_effect) return std::nullopt;
  return detail::family_of_number[static_cast<std::size_t>(effect)];
}

/// The table of a family's file; null for a value that names no family.
constexpr const effects::FamilyTable* family_table(Family family) {
  const auto f = static_cast<std::size_t>(family);
  return f < effects::families.size() ? &effects::families[f].table : nullptr;
}

/// "single-edge", "tenfold-zoom", ...
constexpr std::string_view family_name(Family family) {
  const effects::FamilyTable* table = family_table(family);
  return table != nullptr ? table->name : "unknown";
}

/// The rows of an effect's drawing sequence, in call order (for effect 115,
/// the rows of both phases); empty for a number outside 1 to the last.
std::span<const notation::Row> drawing_sequence(std::int16_t effect);

}  // namespace StandardEffects
