#include "cli/effect_option.hpp"

#include <fmt/format.h>

#include "cli/effect_files.hpp"
#include "cli/parse.hpp"
#include "cli/usage_error.hpp"

namespace StandardEffects::cli {

EffectOption::EffectOption(CLI::App& app, const std::string& effect_help, const std::string& file_help, Numbers numbers)
    : numbers_(numbers) {
  app.add_option("--effect", effect_, effect_help)->type_name("EFFECT");
  app.add_option("--effect-file", effect_file_, file_help + ", or a shader transition FILE.glsl")->type_name("FILE");
  app.add_option("--param", params_,
                 "a parameter of the shader of --effect-file FILE.glsl: KEY=VALUE, a vector as 0.5,0.5, a picture "
                 "as its file (repeat for more)")
      ->type_name("KEY=VALUE");
}

render::ChosenEffect EffectOption::resolve() const {
  if (is_shader_file(effect_file_)) {
    if (!effect_.empty())
      throw UsageError(fmt::format("--effect {}: {} is a shader, one transition of its own; leave out --effect",
                                   effect_, effect_file_));
    return shader_from_file(effect_file_, params_);
  }
  if (!params_.empty()) throw UsageError("--param sets a shader's parameters: give --effect-file NAME.glsl");
  if (!effect_file_.empty()) return effect_from_file(effect_file_, effect_);
  if (effect_.empty()) throw UsageError("give --effect N, or --effect-file FILE");
  return parse_effect(effect_, "--effect", numbers_ == Numbers::Any);
}

}  // namespace StandardEffects::cli
