// A subcommand of the `effects` tool: registered on the parent app, run
// after parsing when it was the one selected.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace StandardEffects::cli {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;  // the exit status
};

/// Thrown by a command for a usage error found after parsing (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Command add_trace_command(CLI::App& parent);
Command add_render_command(CLI::App& parent);
Command add_list_command(CLI::App& parent);
Command add_gallery_command(CLI::App& parent);

}  // namespace StandardEffects::cli
