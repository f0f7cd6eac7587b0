// The tool's help as a reader meets it: laid out to the terminal's width, and
// the same option definitions written out as shell completions and manual
// pages. Everything is read from the CLI11 tree of commands, so a command or
// option added anywhere shows in all of them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace StandardEffects::cli {

/// The width help is laid out to: COLUMNS when set to a number, else the
/// terminal's width when standard output is one, else 80 columns.
std::size_t help_width();

/// Lays `text` out in lines of at most `width` columns without splitting a
/// word: the first line starts with `lead` padded to column `at` (or on a line
/// of its own when `lead` is longer), later lines and each paragraph after a
/// newline at column `hang`. A word longer than a line stays whole.
std::string fill(std::string_view lead, std::string_view text, std::size_t at, std::size_t hang, std::size_t width);

/// Each line of `text` over `width` columns broken at spaces, its
/// continuation indented under the column its text starts in (after a gap of
/// two spaces, as in a two-column list), or under its own indent.
std::string rewrap(std::string_view text, std::size_t width);

/// CLI11's formatter with descriptions wrapped to `width` columns.
std::shared_ptr<CLI::Formatter> help_formatter(std::size_t width);

/// The shell completions of `tool` and its commands: option names, commands,
/// file names after options and positionals that take files, effect names
/// after --effect.
std::string bash_completion(const CLI::App& tool);
std::string zsh_completion(const CLI::App& tool);
std::string fish_completion(const CLI::App& tool);

/// The manual page (man(7)) of `tool` itself when `command` is null, else of
/// one of its commands, named "TOOL-COMMAND".
std::string manual_page(const CLI::App& tool, const CLI::App* command, std::string_view version);

}  // namespace StandardEffects::cli
