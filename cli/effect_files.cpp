// `effects show`: numbered effects as effect files. `effects check`: an
// effect file validated and printed back normalised.
#include "cli/effect_files.hpp"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cli/effect_option.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "imageio/load.hpp"
#include "render/catalogue.hpp"

namespace StandardEffects::cli {
namespace {

// Returns the exit status 0, so that a command can end with `return print(...)`.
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

// Builds a heading line and then the effect's own text. A number missing from the catalogue is
// still shown, without a name or description: "# Effect 41, of the unknown family."
std::string show_numbered_effect(std::int16_t effect) {
  const render::EffectInfo* info = render::find_effect(effect);
  const std::string description = info != nullptr ? std::string(info->description) : std::string();
  const std::string family = info != nullptr ? std::string(family_name(info->family)) : std::string("unknown");
  const std::string name = info != nullptr ? fmt::format(" ({})", info->name) : std::string();
  return fmt::format("# Effect {}{}, of the {} family.\n", effect, name, family) +
         effect_text::show(effect_text::builtin_effect(effect, description));
}

// Without a name the file must hold exactly one effect, as picking one of several would be a
// guess; the error lists the names to choose from. With a name the first match is taken. The
// chosen effect is moved out of the local vector, which is discarded anyway.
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

bool is_shader_file(const std::string& file) {
  // Shorter names must go first: size() - 5 is unsigned and would wrap round, making substr throw.
  // The comparison ignores case, so "WAVE.GLSL" counts.
  if (file.size() < 5) return false;
  std::string tail = file.substr(file.size() - 5);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of non-ASCII names can be.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".glsl";
}

gl::Shader shader_from_file(const std::string& file, const std::vector<std::string>& params) {
  gl::Shader shader = gl::Shader::read_file(file);
  for (const std::string& param : params) {
    // Splits at the first '=', so a value may contain more of them, as a file name might. "=80"
    // has no key and is refused; "amplitude=" passes with an empty value on to the shader.
    const std::size_t equals = param.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError(fmt::format("--param {}: give KEY=VALUE, as amplitude=80 or center=0.5,0.5", param));
    const std::string key = param.substr(0, equals), value = param.substr(equals + 1);
    try {
      // The parameter's declared type decides what the value means: for a sampler it is the path
      // of a picture to load, otherwise text for the shader to parse. An unknown key takes the
      // second way too.
      const gl::Parameter* p = shader.find(key);
      if (p != nullptr && p->type == gl::ParamType::Sampler2D)
        shader.set_picture(key, imageio::load_image(value));
      else
        shader.set(key, value);
    } catch (const std::invalid_argument& e) {
      throw UsageError(fmt::format("--param {}: {}", param, e.what()));
    }
  }
  // Checked once the parameters have been applied, whatever their order: a sampler that still has
  // no picture cannot be drawn with, and the message says which option to add.
  for (const gl::Parameter& p : shader.parameters())
    if (p.type == gl::ParamType::Sampler2D && !p.picture)
      throw UsageError(fmt::format("{}: parameter '{}' is a picture: give --param {}=FILE", file, p.name, p.name));
  return shader;
}

// Reads the shaders in a folder and returns the listing as text, JSON or a table. Files that fail
// to parse are reported on standard error and counted in `unreadable`, which is reset here, while
// the rest are still listed.
std::string list_shaders(const std::string& folder, bool json, int& unreadable) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) throw UsageError(fmt::format("--glsl: {} cannot be read ({})", cli::quoted(folder), error.message()));
  // Stepping with an error code does not throw. A failure part-way ends the walk, and the files
  // found up to then are listed.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (is_shader_file(entries->path().string()) && entries->is_regular_file(error)) files.push_back(entries->path());
  }
  // Directory order is unspecified; sorting makes the listing the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<gl::Shader> shaders;
  unreadable = 0;
  for (const std::filesystem::path& file : files) {
    try {
      shaders.push_back(gl::Shader::read_file(file.string()));
    } catch (const gl::ShaderError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ++unreadable;
    }
  }
  if (json) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const gl::Shader& s : shaders) {
      nlohmann::ordered_json params = nlohmann::ordered_json::array();
      for (const gl::Parameter& p : s.parameters()) {
        // The default stays null for a type with no components. One component is written bare and
        // several as an array, so a vec2 of halves becomes [0.5, 0.5].
        nlohmann::ordered_json value = nullptr;
        const int n = gl::component_count(p.type);
        const auto component = [&](int i) -> nlohmann::ordered_json {
          const double v = p.value[static_cast<std::size_t>(i)];
          if (p.type == gl::ParamType::Bool) return v != 0;
          if (p.type == gl::ParamType::Float || p.type == gl::ParamType::Vec2 || p.type == gl::ParamType::Vec3 ||
              p.type == gl::ParamType::Vec4)
            return v;
          // Values are held as doubles whatever their type. Integers are converted back so that
          // JSON shows 3 and not 3.0.
          return static_cast<long long>(v);
        };
        if (n == 1) value = component(0);
        if (n > 1) {
          value = nlohmann::ordered_json::array();
          for (int i = 0; i < n; ++i) value.push_back(component(i));
        }
        params.push_back({{"name", p.name},
                          {"type", std::string(gl::type_name(p.type))},
                          {"default", value},
                          {"has_default", p.has_default}});
      }
      all.push_back({{"name", s.name()}, {"file", s.file()}, {"parameters", params}});
    }
    return fmt::format("{}\n", all.dump(2));
  }
  // Starts at 4, the length of "NAME", so the heading fits even when the shader names are shorter
  // or there are none. The inner braces in the formats below take this width.
  std::size_t width = 4;
  for (const gl::Shader& s : shaders) width = std::max(width, s.name().size());
  std::string out = fmt::format("{:<{}}  {}\n", "NAME", width, "PARAMETERS (TYPE = DEFAULT)");
  for (const gl::Shader& s : shaders) {
    std::string params;
    for (const gl::Parameter& p : s.parameters()) {
      if (!params.empty()) params += "; ";
      params += fmt::format("{} {}", p.name, gl::type_name(p.type));
      if (p.type == gl::ParamType::Sampler2D)
        params += " (a picture file)";
      else
        params += fmt::format(" = {}{}", p.value_text(), p.has_default ? "" : " (no default)");
    }
    out += fmt::format("{:<{}}  {}\n", s.name(), width, params.empty() ? "-" : params);
  }
  out += fmt::format("{} shaders in {}; play one with: effects render --effect-file FILE.glsl --param KEY=VALUE\n",
                     shaders.size(), folder);
  return out;
}

Command add_show_command(CLI::App& parent) {
  struct Options {
    std::string effect;
    bool all = false;
  };
  // Shared with the lambda, because CLI11 writes into these fields at parsing and the command
  // reads them later still, both after this function has returned.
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
                // A blank line goes between effects, not before the first.
                if (n != first_effect) out += '\n';
                out += show_numbered_effect(n);
              }
              return print(out);
            }
            if (o->effect.empty()) throw UsageError("give an effect by number or name, or --all");
            const render::ChosenEffect chosen = chosen_effect(o->effect, "effect");
            // Named transitions must be turned away before the number is dereferenced below. The
            // hint keeps the part before the colon, so "wipe:angle=30" would point to `effects
            // list wipe`; without a colon find gives npos and the whole text is used.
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
  // The file is read in full before anything is printed. A mistake leaves read_file as an
  // exception, so no half-written effect appears and status 0 is returned just for a file that was
  // read.
  return {app, [file]() { return print(effect_text::show(effect_text::read_file(*file))); }};
}

}  // namespace StandardEffects::cli
