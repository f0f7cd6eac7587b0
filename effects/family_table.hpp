// What a family file in effects/ defines: the family's name and title, one
// row per effect giving its name and saying what it looks like, and the drawing rows that make
// it. Every other table of the effects (the numbers 1 to the last, the family
// of a number, the `list` catalogue, the gallery's grouping) is derived from
// the family files listed in effects/families.hpp and checked at compile time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "notation/drawing_sequence.hpp"

namespace StandardEffects::effects {

/// How the new picture comes onto the player.
enum class Entry : std::uint8_t {
  stretch_in,    // the whole picture (or one part of it) squashed into a growing region
  slide_in,      // the picture at its own size, moving in from beyond an edge or corner
  reveal,        // the picture stands still and a growing window uncovers it
  crop,          // a growing box shows the picture's top-left part, riding along with the box
  zoom,          // the picture starts ten times too large and shrinks to fit
  zoom_through,  // the old picture swells, then the new one shrinks in from ten times
  mixed,         // several regions, each entering its own way
};

/// What happens to the old picture while the new one comes in.
enum class OldPicture : std::uint8_t {
  stays,     // it stays where it is and is painted over
  pushed,    // it is shoved out at its own size
  squeezed,  // it is compressed into the shrinking rest of the player
  grows,     // it swells out of the centre (the first half of effect 115)
};

// The family files name these without their enum, as their tables do.
using enum Entry;
using enum OldPicture;

/// One effect of a family, as a viewer sees it.
struct Effect {
  std::int16_t number;
  // A short lower-case name, accepted wherever a number is (`--effect
  // push-from-left`): words joined by "-", saying what happens and where the
  // new picture comes from. Unique; once given, never changed.
  std::string_view name;
  Entry entry;
  std::string_view from;  // where the new picture enters: "left edge", "centre", ...
  OldPicture old_picture;
  std::string_view description;  // one line, a full sentence
};

/// A family file's contents.
struct FamilyTable {
  std::string_view name;   // "single-edge": lower case, for listings and page anchors
  std::string_view title;  // "Single edge": a heading
  std::span<const Effect> effects;
  std::span<const notation::Row> rows;
};

}  // namespace StandardEffects::effects
