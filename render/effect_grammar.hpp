// The effect grammar: one effect with its settings, NAME[:KEY=VALUE]...
//
//   dissolve                       crossfade, fade: the same
//   dip:colour=white
//   luma:matte=clock.png:softness=0.1
//   52:reverse=1                   push-from-left:reverse=1
//
// NAME is a numbered effect (1 to the last, or its name), or a named
// transition or its alias; names are read in any case, keys as written. A
// ':' starts the next setting when KEY= follows it, so a value may hold a
// ':' of its own (matte=C:/mattes/clock.png). A list of effects separates
// them with commas before this grammar reads each; an effect holds none.
// The tool, list files and every host read effects here. Pure: it reads no
// file (a matte is loaded later, see load_matte_of).
#pragma once

#include <stdexcept>
#include <string_view>

#include "render/choose_effect.hpp"
#include "render/chosen_effect.hpp"

namespace StandardEffects::render {

/// A setting the effect does not take, or a value it cannot have: `what()`
/// names the effect and the key ("dip: no setting 'color'; did you mean
/// colour? (dip takes colour, reverse)").
class BadEffectSetting : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The effect `text` writes. Throws NoSuchEffect for a name that is none
/// (with the closest names), BadEffectSetting for a setting it refuses.
/// `any_number` takes every 16-bit number as a numbered effect too (those
/// outside the catalogue draw nothing).
ChosenEffect read_effect(std::string_view text, bool any_number = false);

}  // namespace StandardEffects::render
