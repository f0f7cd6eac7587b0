// Choosing the effect to play: `--effect EFFECT` and `--effect-file FILE`,
// declared once here for every command that plays one effect (render, still,
// trace) and resolved once into a render::ChosenEffect.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "render/chosen_effect.hpp"

namespace StandardEffects::cli {

class EffectOption {
 public:
  /// Which numbers --effect takes: the catalogue's, or any 16-bit number
  /// (trace: those outside the catalogue draw nothing).
  enum class Numbers { catalogue, any };

  /// Adds --effect (described by `effect_help`) and --effect-file
  /// (described by `file_help`) to `app`.
  EffectOption(CLI::App& app, const std::string& effect_help, const std::string& file_help,
               Numbers numbers = Numbers::catalogue);

  /// The effect chosen: with --effect-file, the effect of the file that
  /// --effect names (or its only one); otherwise the numbered effect
  /// --effect names. A UsageError when neither is given or a name is not
  /// there; a file that does not parse throws its effect_text::ParseError.
  render::ChosenEffect resolve() const;

 private:
  std::string effect_, effect_file_;
  Numbers numbers_;
};

}  // namespace StandardEffects::cli
