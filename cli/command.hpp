// A subcommand of the `effects` tool: registered on the parent app, run
// after parsing when it was the one selected.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

#include "cli/usage_error.hpp"

namespace StandardEffects::cli {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;  // the exit status
};

Command add_trace_command(CLI::App& parent);
Command add_render_command(CLI::App& parent);
Command add_still_command(CLI::App& parent);
Command add_list_command(CLI::App& parent);
Command add_gallery_command(CLI::App& parent);
Command add_show_command(CLI::App& parent);
Command add_check_command(CLI::App& parent);
Command add_slideshow_command(CLI::App& parent);
Command add_join_command(CLI::App& parent);

}  // namespace StandardEffects::cli
