// What each effect looks like, for the `list` command, the gallery captions
// and anyone choosing an effect: one entry per effect number, in order,
// gathered at compile time from the effects tables of the family files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "component/effect_table.hpp"

namespace StandardEffects::render {

using effects::Entry;
using effects::OldPicture;

struct EffectInfo {
  std::int16_t number;
  std::string_view name;  // "push-from-left": unique, lower case, stable
  Family family;
  Entry entry;
  std::string_view from;  // where the new picture enters: "left edge", "centre", ...
  OldPicture old_picture;
  std::string_view description;  // one line, a full sentence
};

/// "stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through", "mixed".
std::string_view entry_name(Entry entry);
/// "stays", "pushed", "squeezed", "grows".
std::string_view old_picture_name(OldPicture old_picture);

/// A heading for a family: "Single edge", "Tenfold zoom", ...
constexpr std::string_view family_title(Family family) {
  const effects::FamilyTable* table = family_table(family);
  return table != nullptr ? table->title : "Other";
}

constexpr bool old_picture_moves(const EffectInfo& e) { return e.old_picture != OldPicture::stays; }

/// Every effect, in the order of its number.
inline constexpr auto catalogue = [] {
  std::array<EffectInfo, last_effect> all{};
  for (const effects::FamilyEntry& f : effects::families)
    for (const effects::Effect& e : f.table.effects)
      all[static_cast<std::size_t>(e.number - first_effect)] = {e.number, e.name,        f.family,     e.entry,
                                                                e.from,   e.old_picture, e.description};
  return all;
}();

/// The entry of an effect number; null outside 1 to the last.
constexpr const EffectInfo* find_effect(std::int16_t number) {
  if (number < first_effect || number > last_effect) return nullptr;
  return &catalogue[static_cast<std::size_t>(number - first_effect)];
}

/// The entry of an effect name ("push-from-left", exactly); null for none.
constexpr const EffectInfo* find_effect(std::string_view name) {
  for (const EffectInfo& e : catalogue)
    if (e.name == name) return &e;
  return nullptr;
}

/// Letters inserted, removed or changed to turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

/// Up to `count` names closest to `text`: the names that contain it, by
/// number; when none does, the names that hold each of its words in order
/// ("push-right": push-from-right first, then names with more words besides);
/// else those fewest edits away (letters inserted, removed or changed),
/// closest first and at most one edit further than the closest, none further
/// than a third of its length (or 2).
std::vector<std::string_view> closest_effect_names(std::string_view text, std::size_t count = 3);

/// A few words on what an effect looks like, at most 43 characters:
/// "slides in from left edge, old pushed".
std::string short_description(const EffectInfo& effect);

}  // namespace StandardEffects::render
