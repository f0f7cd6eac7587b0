#include "cli/effect_option.hpp"

#include "cli/effect_files.hpp"
#include "cli/parse.hpp"
#include "cli/usage_error.hpp"

namespace StandardEffects::cli {

EffectOption::EffectOption(CLI::App& app, const std::string& effect_help, const std::string& file_help, Numbers numbers)
    : numbers_(numbers) {
  app.add_option("--effect", effect_, effect_help)->type_name("EFFECT");
  app.add_option("--effect-file", effect_file_, file_help)->type_name("FILE");
}

render::ChosenEffect EffectOption::resolve() const {
  if (!effect_file_.empty()) return effect_from_file(effect_file_, effect_);
  if (effect_.empty()) throw UsageError("give --effect N, or --effect-file FILE");
  return parse_effect(effect_, "--effect", numbers_ == Numbers::Any);
}

}  // namespace StandardEffects::cli
