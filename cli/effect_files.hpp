// Effect files on the command line: `effects show`, `effects check`, and the
// `--effect-file` option of render, trace and gallery.
#pragma once

#include <string>

#include "component/custom_effect.hpp"

namespace StandardEffects::cli {

/// A numbered effect as an effect file: a comment naming its family, then
/// its effect line, its description from the catalogue and its table.
std::string show_numbered_effect(std::int16_t effect);

/// The effect of `--effect-file FILE` that `--effect NAME` names; with no
/// name, the file must hold exactly one effect. A file that does not parse
/// throws its effect_text::ParseError; a name that is not there, or a
/// missing name where the file holds several, is a UsageError.
CustomEffect effect_from_file(const std::string& file, const std::string& name);

}  // namespace StandardEffects::cli
