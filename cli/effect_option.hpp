// Choosing the effect to play: `--effect EFFECT` and `--effect-file FILE`
// (an effect file, or a shader FILE.glsl with its `--param KEY=VALUE`),
// declared once here for every command that plays one effect (render, still,
// trace) and resolved once into a render::ChosenEffect.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "render/chosen_effect.hpp"

namespace StandardEffects::cli {

class EffectOption {
 public:
  /// Which numbers --effect takes: the catalogue's, or any 16-bit number
  /// (trace: those outside the catalogue draw nothing).
  enum class Numbers { Catalogue, Any };

  /// Adds --effect (described by `effect_help`) and --effect-file
  /// (described by `file_help`) to `app`.
  EffectOption(CLI::App& app, const std::string& effect_help, const std::string& file_help,
               Numbers numbers = Numbers::Catalogue);

  /// The effect chosen: with --effect-file, the shader of a .glsl file with
  /// the --param values, or the effect of an effect file that --effect names
  /// (or its only one); otherwise the numbered effect --effect names. A
  /// UsageError when neither is given, a name is not there, or --param comes
  /// without a shader; a file that does not parse throws its
  /// effect_text::ParseError or gl::ShaderError.
  render::ChosenEffect resolve() const;

 private:
  std::string effect_, effect_file_;
  std::vector<std::string> params_;
  Numbers numbers_;
};

}  // namespace StandardEffects::cli
