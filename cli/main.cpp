// effects: the command-line tool of the transition-effects library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"
#include "cli/parse.hpp"
#include "cli/usage_error.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"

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
      add_trace_command(app),
      add_render_command(app),
      add_still_command(app),
      add_list_command(app),
      add_gallery_command(app),
      add_show_command(app),
      add_check_command(app),
      add_slideshow_command(app),
      add_join_command(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A usage error: one line, status 2.
    std::fprintf(stderr, "effects: %s (see --help)\n", printable(e.what()).c_str());
    return 2;
  }
  try {
    for (const Command& c : commands)
      if (c.app->parsed()) return c.run();
  } catch (const UsageError& e) {  // an option value found bad after parsing
    std::fprintf(stderr, "effects: %s\n", printable(e.what()).c_str());
    return 2;
  } catch (const StandardEffects::effect_text::ParseError& e) {
    // FILE:LINE:COLUMN: message, the line and a caret, as compilers write
    // them, so that editors can jump to the place.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "effects: %s\n", printable(e.what()).c_str());
    return 1;
  }
  return 2;
}
