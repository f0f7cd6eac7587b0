// The `effects` tool's tree of commands, built in one place for the program
// and for what is made from its definitions (completions, manual pages).
#pragma once

#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command.hpp"

namespace StandardEffects::cli {

struct Tool {
  CLI::App app;
  std::vector<Command> commands;  // every command, `help` among them
};

/// The tool with every command; its help laid out to help_width() columns.
std::unique_ptr<Tool> make_tool();

}  // namespace StandardEffects::cli
