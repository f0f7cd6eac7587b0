// Choosing an effect from what a user typed: a number, a name, or one of the
// effects of an effect file. The tool's options, the C interface and the
// bindings all choose here.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "component/custom_effect.hpp"
#include "render/chosen_effect.hpp"

namespace StandardEffects::render {

/// Names no effect: `what()` says why, with the closest names when there are.
class NoSuchEffect : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The numbered effect `text` names: a number from 1 to the last, or a name
/// in any case ("push-from-left", "Push-From-Left"). Throws NoSuchEffect:
/// "no effect is named 'push-form-left'; did you mean push-from-left?".
std::int16_t numbered_effect(std::string_view text);

/// One of the effects of an effect file: the one named `name`, or the only
/// one when `name` is empty. Throws NoSuchEffect naming the effects it holds.
CustomEffect effect_of_file(std::vector<CustomEffect> effects, std::string_view name, std::string_view file);

/// `text` in single quotes for a message, control bytes written as \xNN, a
/// text longer than 64 bytes cut there with its length after it
/// ("'xxxx...' (1048576 bytes)").
std::string quoted_text(std::string_view text);

/// "a", "a or b", "a, b or c".
std::string list_or(const std::vector<std::string_view>& items);

}  // namespace StandardEffects::render
