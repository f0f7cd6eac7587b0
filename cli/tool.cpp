/*
 * Builds the root app of the `effects` tool and hangs its commands on it. make_tool() sets the
 * name, version and help formatter, then calls one add function per command; each gets the root
 * and returns a Command, which is kept in the list next to the app. The help command holds a
 * reference to the root and searches its subcommands when it runs, so it also finds commands added
 * after it. A name it cannot find becomes a UsageError.
 */
#include "cli/tool.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "component/effect_table.hpp"

namespace StandardEffects::cli {

namespace {

// `effects help [COMMAND]`: the same help as `effects COMMAND --help`.
Command add_help_command(CLI::App& parent) {
  auto name = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand("help", "Show the help of a command, or of the tool");
  app->add_option("command", *name, "the command whose help to show (default: the tool's)")->type_name("COMMAND");
  // The action runs after this function has returned, so the option's text lives in a shared_ptr
  // that the lambda copies. The parent is captured by reference and must outlive the command; here
  // it is the app inside the Tool.
  return {app, [&parent, name]() {
            const CLI::App* shown = &parent;
            if (!name->empty()) {
              std::vector<std::string_view> names;
              // The filter matters: without one, CLI11's get_subcommands() returns the subcommands
              // parsed from this command line, not all those defined.
              for (const CLI::App* c : parent.get_subcommands([](const CLI::App*) { return true; }))
                names.push_back(c->get_name());
              shown = nullptr;
              for (const CLI::App* c : parent.get_subcommands([](const CLI::App*) { return true; }))
                if (c->get_name() == *name) shown = c;
              if (shown == nullptr) {
                const std::vector<std::string_view> close = closest_names(*name, names);
                std::string line = fmt::format("help: {} is not a command", StandardEffects::cli::quoted(*name));
                // Near matches are offered alone; the full list of commands appears when nothing
                // is close.
                line += close.empty() ? fmt::format(" (commands: {})", list_or(names))
                                      : fmt::format("; did you mean {}?", list_or(close));
                throw UsageError(line);
              }
            }
            // The formatter itself: the tool's help() would show this command's.
            const std::string name = shown == &parent ? parent.get_name() : parent.get_name() + " " + shown->get_name();
            print_stdout(shown->get_formatter()->make_help(shown, name, CLI::AppFormatMode::Normal));
            return 0;
          }};
}

}  // namespace

std::unique_ptr<Tool> make_tool() {
  // The commands keep pointers to subcommands of this app, and help keeps a reference to it. On
  // the heap the app stays at one address while the unique_ptr is moved about.
  auto tool = std::make_unique<Tool>();
  CLI::App& app = tool->app;
  app.name("effects");
  app.description("effects: " + std::to_string(StandardEffects::last_effect) +
                  " numbered picture-transition effects, and effects of your own");
  app.formatter(help_formatter(help_width()));  // before the commands, which take it over
  app.set_version_flag("--version", "effects " EFFECTS_VERSION, "print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Examples (each command has its own --help, or `effects help COMMAND`):\n"
      "  effects list                      every effect's number, name and what happens\n"
      "  effects render old.jpg new.jpg --effect push-from-left --duration 1 --hold 2 -o push.webp\n"
      "                                    one second of transition, two on each picture, looping\n"
      "  effects still old.jpg new.jpg --effect push-from-left --at 0.5 -o half.png\n"
      "                                    the frame half way through\n"
      "  effects join a.mp4 b.mov c.mkv --effect 52 -o joined.mp4\n"
      "                                    clips joined by one-second transitions, with their sound\n"
      "  effects gallery -o gallery        a web page of every effect, to search and browse");
  tool->commands = {
      add_trace_command(app),   add_render_command(app), add_still_command(app), add_list_command(app),
      add_gallery_command(app), add_show_command(app),   add_check_command(app), add_slideshow_command(app),
      add_join_command(app),    add_help_command(app),
  };
  // Done once the list is complete, so that help is put under the same heading as the others.
  for (const Command& c : tool->commands) c.app->group("Commands");
  return tool;
}

}  // namespace StandardEffects::cli
