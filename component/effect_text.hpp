// Effect files: drawing sequences written as text that reads like the family
// tables, parsed into the same `notation::Row` data, and printed back.
//
//   # Effect 1: the new picture squeezed into a band that widens from the left.
//   effect 1
//   description The whole new picture, squashed into a strip on the left, widens to the right.
//
//   | Call | Picture | X1 | Y1 | Width1    | Height1 | X2 | Y2 | Width2 | Height2 |
//   |------|---------|----|----|-----------|---------|----|----|--------|---------|
//   | 1    | New     | 0  | 0  | W / m * v | —       | —  | —  | —      | —       |
//
// The format is described in docs/effect-files.md. The parser accepts only the
// notation: numerals 0 to 255, the symbols W, H, W1, H1, v, m and vp (also
// written v'), + - * /, unary minus and parentheses, grouped and ordered as
// the tables and the C++ notation group them; a cell is a formula, — or - for
// an omitted argument, single(formula) or int16(n). Every input is bounded by
// the limits below, and every mistake is a `ParseError` naming the file, line
// and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "component/custom_effect.hpp"
#include "notation/drawing_sequence.hpp"

namespace StandardEffects::effect_text {

/// The bounds of an effect file. Anything beyond them is a ParseError.
namespace limits {
inline constexpr std::size_t file_bytes = 256 * 1024;
inline constexpr std::size_t line_bytes = 4096;
inline constexpr std::size_t effects_per_file = 128;
inline constexpr std::size_t rows_per_effect = 16;
/// Symbols, numerals and operators in one formula: what a Formula holds.
inline constexpr std::size_t formula_terms = notation::Formula::capacity;
/// Parentheses inside one another in one formula.
inline constexpr std::size_t nesting_depth = 16;
inline constexpr std::size_t name_length = 48;
}  // namespace limits

/// A mistake in an effect file, or a file that cannot be read.
///
/// `what()` is "FILE:LINE:COLUMN: message", then the offending line and a
/// caret under the column; a file that cannot be read gives "FILE: message".
/// Lines and columns count from 1; a column counts characters, not bytes.
class ParseError : public std::runtime_error {
 public:
  ParseError(std::string file, std::size_t line, std::size_t column, std::string message, std::string excerpt);

  const std::string& file() const { return file_; }
  std::size_t line() const { return line_; }      // 0 for a file that cannot be read
  std::size_t column() const { return column_; }  // 0 for a file that cannot be read
  /// What is wrong, without the position: "unknown symbol `x`".
  const std::string& message() const { return message_; }
  /// The offending line and the caret under it (two lines), or empty.
  const std::string& excerpt() const { return excerpt_; }

 private:
  std::string file_;
  std::size_t line_, column_;
  std::string message_, excerpt_;
};

/// The effects of an effect file's text, in the file's order (one at least).
/// `file` names the text in error messages.
std::vector<CustomEffect> parse(std::string_view text, std::string_view file);

/// Reads and parses an effect file, reading no more than limits::file_bytes.
std::vector<CustomEffect> read_file(const std::filesystem::path& path);

/// The effect as text of an effect file: its `effect` line, its description
/// and its table with the columns aligned. `parse` reads it back to the same
/// rows, cell for cell.
std::string show(const CustomEffect& effect);

/// Several effects, separated by a blank line.
std::string show(const std::vector<CustomEffect>& effects);

/// A numbered effect as a custom effect: its number as its name, the rows of
/// its family table. Throws std::out_of_range outside the numbered effects.
CustomEffect builtin_effect(std::int16_t effect, std::string description = {});

}  // namespace StandardEffects::effect_text
