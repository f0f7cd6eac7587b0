/*
 * Turns the three options registered on a CLI::App into one render::ChosenEffect. CLI11 fills the
 * members while it parses, so resolve() has something to work on only after that. It tries a
 * shader file first, then an effect file, then --effect itself, whose text is read and whose matte
 * picture is loaded if it names one.
 */
#include "cli/effect_option.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "cli/effect_files.hpp"
#include "cli/parse.hpp"
#include "cli/usage_error.hpp"
#include "imageio/load.hpp"
#include "render/effect_grammar.hpp"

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

render::ChosenEffect chosen_effect(std::string_view text, std::string_view what, bool any_number) {
  // A number alone keeps the number's own messages ("outside 1 to 115").
  const bool number = !text.empty() && std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  // The test also passes for "-" alone, since all_of is true for an empty range, so parse_effect
  // gets that text too.
  if (number) return parse_effect(text, what, any_number);
  try {
    return render::read_effect(text, any_number);
  } catch (const std::invalid_argument& e) {  // NoSuchEffect, BadEffectSetting
    throw UsageError(fmt::format("{}: {}", what, printable(e.what())));
  }
}

void load_matte(render::ChosenEffect& effect, const picture::Limits& limits) {
  const render::NamedTransition* named = effect.named();
  if (named == nullptr || named->matte_file.empty() || named->matte) return;
  // named() gives a const view into effect, so the matte goes into a copy, which then replaces the
  // effect.
  render::NamedTransition with = *named;
  with.matte = std::make_shared<const picture::GreyImage>(imageio::load_grey_image(with.matte_file, limits));
  // Read before the assignment below: the new effect is built from the transition alone, so its
  // direction has to be set again.
  const bool reversed = effect.reversed();
  effect = render::ChosenEffect(std::move(with));
  effect.set_reversed(reversed);
}

render::ChosenEffect EffectOption::resolve() const {
  if (is_shader_file(effect_file_)) {
    if (!effect_.empty())
      throw UsageError(fmt::format("--effect {}: {} is a shader, one transition of its own; leave out --effect",
                                   effect_, effect_file_));
    return shader_from_file(effect_file_, params_);
  }
  // The shader case has returned by now, so values left in params_ have nothing to set.
  if (!params_.empty()) throw UsageError("--param sets a shader's parameters: give --effect-file NAME.glsl");
  if (!effect_file_.empty()) return effect_from_file(effect_file_, effect_);
  if (effect_.empty()) throw UsageError("give --effect N, or --effect-file FILE");
  render::ChosenEffect chosen = chosen_effect(effect_, "--effect", numbers_ == Numbers::Any);
  load_matte(chosen, {});
  return chosen;
}

}  // namespace StandardEffects::cli
