// `effects show`: numbered effects as effect files. `effects check`: an
// effect file validated and printed back normalised.
#include "cli/effect_files.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/effect_option.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "render/catalogue.hpp"

namespace StandardEffects::cli {
namespace {

int print(const std::string& text) {
  print_stdout(text);
  return 0;
}

std::string names_of(const std::vector<CustomEffect>& effects) {
  std::string names;
  for (const CustomEffect& e : effects) {
    if (!names.empty()) names += ", ";
    names += e.name;
  }
  return names;
}

}  // namespace

std::string show_numbered_effect(std::int16_t effect) {
  const render::EffectInfo* info = render::find_effect(effect);
  const std::string description = info != nullptr ? std::string(info->description) : std::string();
  const std::string family = info != nullptr ? std::string(family_name(info->family)) : std::string("unknown");
  const std::string name = info != nullptr ? fmt::format(" ({})", info->name) : std::string();
  return fmt::format("# Effect {}{}, of the {} family.\n", effect, name, family) +
         effect_text::show(effect_text::builtin_effect(effect, description));
}

CustomEffect effect_from_file(const std::string& file, const std::string& name) {
  std::vector<CustomEffect> effects = effect_text::read_file(file);
  if (name.empty()) {
    if (effects.size() == 1) return std::move(effects.front());
    throw UsageError(fmt::format("{} holds {} effects ({}): choose one with --effect NAME", file, effects.size(),
                                 names_of(effects)));
  }
  for (CustomEffect& e : effects)
    if (e.name == name) return std::move(e);
  throw UsageError(fmt::format("--effect: {} holds no effect '{}'; it holds {}", file, name, names_of(effects)));
}

Command add_show_command(CLI::App& parent) {
  struct Options {
    std::string effect;
    bool all = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* app = parent.add_subcommand("show", "Print a numbered effect's drawing sequence as an effect file");
  CLI::Option* effect =
      app->add_option("effect", o->effect, fmt::format("the effect, by number (1 to {}) or name", last_effect))
          ->type_name("EFFECT");
  app->add_flag("--all", o->all, fmt::format("every effect, 1 to {}, as one file", last_effect))->excludes(effect);
  return {app, [o]() -> int {
            if (o->all) {
              std::string out;
              for (std::int16_t n = first_effect; n <= last_effect; ++n) {
                if (n != first_effect) out += '\n';
                out += show_numbered_effect(n);
              }
              return print(out);
            }
            if (o->effect.empty()) throw UsageError("give an effect by number or name, or --all");
            const render::ChosenEffect chosen = chosen_effect(o->effect, "effect");
            if (chosen.named() != nullptr)
              throw UsageError(
                  fmt::format("effect: {} is a named transition, drawn by the render step rather than "
                              "from a table of paints; `effects list {}` describes it and its settings",
                              chosen.named()->text, chosen.named()->text.substr(0, chosen.named()->text.find(':'))));
            if (chosen.reversed())
              throw UsageError("effect: reverse=1 is the render step's; `effects show` prints the table as written");
            return print(show_numbered_effect(*chosen.number()));
          }};
}

Command add_check_command(CLI::App& parent) {
  auto file = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "check", "Validate an effect file and print it back normalised (status 1 and the mistake when it is bad)");
  app->add_option("file", *file, "the effect file")->type_name("FILE")->required();
  return {app, [file]() { return print(effect_text::show(effect_text::read_file(*file))); }};
}

}  // namespace StandardEffects::cli
