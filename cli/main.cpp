// effects: the command-line tool of the transition-effects library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "cli/usage_error.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "gl/shader.hpp"

namespace {

// A message about an exceeded limit ("... more than the limit picture-side =
// 16384 pixels a side") says how to raise it.
std::string with_limit_hint(std::string message) {
  constexpr std::string_view marker = "more than the limit ";
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return message;
  const std::size_t name = at + marker.size();
  const std::size_t equals = message.find(" = ", name);
  if (equals == std::string::npos) return message;
  return message + "; raise it with --limits " + message.substr(name, equals - name) + "=N";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace StandardEffects::cli;
  CLI::App app{"effects: " + std::to_string(StandardEffects::last_effect) +
               " numbered picture-transition effects, and effects of your own"};
  app.set_version_flag("--version", "effects " EFFECTS_VERSION, "print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Examples (each command has its own --help):\n"
      "  effects list                      every effect's number, name and what happens\n"
      "  effects render old.jpg new.jpg --effect push-from-left --duration 1 --hold 2 -o push.webp\n"
      "                                    one second of transition, two on each picture, looping\n"
      "  effects still old.jpg new.jpg --effect push-from-left --at 0.5 -o half.png\n"
      "                                    the frame half way through\n"
      "  effects join a.mp4 b.mov c.mkv --effect 52 -o joined.mp4\n"
      "                                    clips joined by one-second transitions, with their sound\n"
      "  effects gallery -o gallery        a web page of every effect, to search and browse");
  const std::vector<Command> commands = {
      add_trace_command(app), add_render_command(app),    add_still_command(app),
      add_list_command(app),  add_gallery_command(app),   add_show_command(app),
      add_check_command(app), add_slideshow_command(app), add_join_command(app),
  };

  // A word where the command goes that names none: the closest commands.
  std::vector<std::string_view> command_names;
  for (const Command& c : commands) command_names.push_back(c.app->get_name());
  if (argc > 1 && argv[1][0] != '-' &&
      std::find(command_names.begin(), command_names.end(), std::string_view(argv[1])) == command_names.end()) {
    const std::vector<std::string_view> close = closest_names(argv[1], command_names);
    std::string line = fmt::format("{} is not a command", StandardEffects::cli::quoted(argv[1]));
    line += close.empty() ? fmt::format(" (commands: {})", list_or(command_names))
                          : fmt::format("; did you mean {}?", list_or(close));
    std::fprintf(stderr, "effects: %s (see --help)\n", line.c_str());
    return 2;
  }

  // --loop takes a count only when a number follows it.
  static constexpr OptionalValue optional_values[] = {{"--loop", "0"}};
  std::vector<std::string> args =
      bind_optional_values(std::vector<std::string>(argv + 1, argv + argc), optional_values);
  std::reverse(args.begin(), args.end());  // CLI11 takes the words last first
  try {
    app.parse(args);
  } catch (const CLI::Success& e) {  // --help, --version
    errno = 0;
    const int status = app.exit(e);
    try {
      flush_stdout();
    } catch (const OutputLost& lost) {
      std::fprintf(stderr, "effects: %s\n", lost.what());
      return 1;
    }
    return status;
  } catch (const CLI::ParseError& e) {
    // A usage error: one line, status 2. A mistyped option gets the
    // command's closest options.
    std::string line = e.what();
    for (const Command& c : commands) {
      if (!c.app->parsed() || dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) continue;
      std::vector<std::string> names;
      for (const CLI::Option* option : c.app->get_options()) {
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
      }
      const std::vector<std::string_view> views(names.begin(), names.end());
      for (const std::string& extra : c.app->remaining()) {
        if (!extra.starts_with("-")) continue;
        const std::string word = extra.substr(0, extra.find('='));
        const std::vector<std::string_view> close = closest_names(word, views);
        line = fmt::format("{}: {} is not an option", c.app->get_name(), StandardEffects::cli::quoted(word));
        if (!close.empty()) line += fmt::format("; did you mean {}?", list_or(close));
        break;
      }
    }
    std::fprintf(stderr, "effects: %s (see --help)\n", printable(line).c_str());
    return 2;
  }
  try {
    for (const Command& c : commands)
      if (c.app->parsed()) {
        const int status = c.run();
        flush_stdout();
        return status;
      }
  } catch (const OutputLost& e) {  // quiet when the reader went away
    if (!e.quiet()) std::fprintf(stderr, "effects: %s\n", e.what());
    return 1;
  } catch (const UsageError& e) {  // an option value found bad after parsing
    std::fprintf(stderr, "effects: %s\n", printable(with_limit_hint(e.what())).c_str());
    return 2;
  } catch (const StandardEffects::effect_text::ParseError& e) {
    // FILE:LINE:COLUMN: message, the line and a caret, as compilers write
    // them, so that editors can jump to the place.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const StandardEffects::gl::ShaderError& e) {  // FILE:LINE:COLUMN: as a compiler writes it
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "effects: %s\n", printable(with_limit_hint(e.what())).c_str());
    return 1;
  }
  return 2;
}
