// Choosing the effect to play: `--effect EFFECT` and `--effect-file FILE`
// (an effect file, or a shader FILE.glsl with its `--param KEY=VALUE`),
// declared once here for every command that plays one effect (render, still,
// trace) and resolved once into a render::ChosenEffect.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "picture/limits.hpp"
#include "render/chosen_effect.hpp"

namespace StandardEffects::cli {

/// An effect in the effect grammar (render::read_effect): a number, a name,
/// or NAME:KEY=VALUE...; a UsageError naming `what` for one it refuses.
render::ChosenEffect chosen_effect(std::string_view text, std::string_view what, bool any_number = false);

/// A luma wipe's matte=FILE read into the effect, once, before any work (an
/// IoError naming the file when it is not a picture); other effects stay.
void load_matte(render::ChosenEffect& effect, const picture::Limits& limits);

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
  /// --effect takes the effect grammar (dissolve, dip:colour=white,
  /// 52:reverse=1); a luma wipe's matte file is read here.
  render::ChosenEffect resolve() const;

 private:
  std::string effect_, effect_file_;
  std::vector<std::string> params_;
  Numbers numbers_;
};

}  // namespace StandardEffects::cli
