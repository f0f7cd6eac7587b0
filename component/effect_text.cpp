/*
 * Turns effect files into CustomEffect values and prints such values back in the same notation.
 * read_file() loads a bounded amount of text and passes it to parse(), which runs a Parser line by
 * line: an `effect` line opens a block, description and table lines fill it, and the next `effect`
 * line or the end of the text closes it. Cells go through a small recursive parser that builds
 * notation formulas. The first error stops the parse with a ParseError that holds the line, the
 * column in characters and an excerpt. show() writes aligned tables whose cells follow the forms
 * the parser accepts.
 */
#include "component/effect_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "component/effect_table.hpp"

namespace StandardEffects::effect_text {
namespace {

using notation::Cell;
using notation::Formula;
using notation::Phase;
using notation::Row;
using notation::Source;
using notation::Symbol;

// The order is shared by three places: header() compares against it, row() picks its cells by
// these positions, and show() prints in it. A change here must be made in all of them.
constexpr std::array<std::string_view, 10> column_names = {"Call",    "Picture", "X1", "Y1",     "Width1",
                                                           "Height1", "X2",      "Y2", "Width2", "Height2"};
constexpr std::string_view columns_text = "Call, Picture, X1, Y1, Width1, Height1, X2, Y2, Width2, Height2";
constexpr std::string_view em_dash = "\xE2\x80\x94";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------
// Characters

bool is_space(char c) { return c == ' ' || c == '\t'; }
// These tests cover ASCII alone and do not depend on the locale. Bytes of a longer UTF-8 sequence
// are neither digits, letters nor spaces.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// The length of the valid UTF-8 sequence at s[i] (1 to 4), or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // The lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80 in
  // two bytes. That is why the overlong test further down needs no case for n == 2.
  if (b >= 0xC2 && b <= 0xDF)
    n = 2, cp = b & 0x1Fu;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3, cp = b & 0x0Fu;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4, cp = b & 0x07u;
  else
    return 0;
  // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
  // from reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  // Rejects a value written with more bytes than it needs: E0 80 80 decodes to 0, which is below
  // 0x800.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  // UTF-8 does not allow the UTF-16 surrogate range; ED A0 80, for instance, decodes to 0xD800.
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF) return 0;
  return n;
}

// Tab is let through as ordinary spacing. A line feed counts as a control character, which
// one_line() relies on.
bool is_control(unsigned char b) { return (b < 0x20 && b != '\t') || b == 0x7F; }

// The characters of a line as shown in a message, one column each: a control
// character or a byte that is not UTF-8 shows as '?'.
struct Unit {
  std::size_t offset;  // where it starts in the line
  std::string_view shown;
};

// Splits a line so that the number of units equals the number of columns shown. The views point
// into the line or at a literal, so the line must outlive the result.
std::vector<Unit> units_of(std::string_view line) {
  std::vector<Unit> units;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t n = utf8_length(line, i);
    if (n == 0 || (n == 1 && is_control(static_cast<unsigned char>(line[i])) && line[i] != '\t')) {
      units.push_back({i, "?"});
      // A bad byte is skipped alone, so a valid character right after it is still recognised.
      i += 1;
    } else {
      units.push_back({i, line.substr(i, n)});
      i += n;
    }
  }
  return units;
}

// The 1-based column of a byte offset in a line, in characters.
std::size_t column_of(std::string_view line, std::size_t offset) {
  const std::vector<Unit> units = units_of(line);
  // Counts the units that start before the offset. In a line holding é and then |, the bar is at
  // byte 2 but in column 2. An offset at the end of the line gives one column past the last
  // character.
  std::size_t column = 1;
  while (column - 1 < units.size() && units[column - 1].offset < offset) ++column;
  return column;
}

// The line and a caret under the column. A long line is cut to a window of
// `width` characters around the column.
std::string excerpt_of(std::string_view line, std::size_t column) {
  constexpr std::size_t width = 120;
  const std::vector<Unit> units = units_of(line);
  std::size_t first = 0, last = units.size();  // the units shown: [first, last)
  if (units.size() > width) {
    // Centres the window on the column and holds it inside the line. With 300 units, column 200
    // gives min(140, 180) = 140, so units 140 to 259 are shown; column 290 gives min(230, 180) =
    // 180, the last full window. The test before the subtraction keeps a small column from
    // wrapping below zero.
    first = std::min(column > width / 2 ? column - width / 2 : 0, units.size() - width);
    last = first + width;
  }
  std::string out = first > 0 ? "..." : "";
  for (std::size_t u = first; u < last; ++u) out += units[u].shown;
  if (last < units.size()) out += "...";
  out += '\n';
  // Makes room for the three dots that precede a cut line, so the caret still falls under its
  // character.
  if (first > 0) out += "   ";
  // A tab in the line is repeated as a tab, so both lines advance alike whatever the tab width of
  // the terminal.
  for (std::size_t u = first; u + 1 < column; ++u) out += u < units.size() && units[u].shown == "\t" ? '\t' : ' ';
  out += '^';
  return out;
}

// Quotes text of the file in a message, cut short when long.
std::string in_backticks(std::string_view text) {
  constexpr std::size_t most = 32;
  if (text.size() <= most) return "`" + std::string(text) + "`";
  // The cut must not split a UTF-8 sequence. If a three-byte character starts at byte 30, byte 32
  // is a continuation byte, and the loop steps back to 30. The early return above ensures that
  // text[cut] exists.
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return "`" + std::string(text.substr(0, cut)) + "...`";
}

// The character at s[i] as a quoted string (a whole UTF-8 sequence).
std::string character_at(std::string_view s, std::size_t i) {
  // At least one byte is taken, so a malformed byte still yields something to quote.
  const std::size_t n = std::max<std::size_t>(1, utf8_length(s, i));
  return in_backticks(s.substr(i, n));
}

std::string hex_byte(unsigned char b) {
  constexpr char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 0xF];
}

// Strips spaces and tabs at both ends and leaves line breaks alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------
// The parser: one pass over the lines, one effect block at a time.

struct Span {
  // The end is exclusive. Offsets are kept instead of text so that an error inside a cell can
  // still be turned into a column of the line.
  std::size_t begin, end;  // byte offsets in the line
};

// Where the parser is in the effect it reads.
enum class Stage { Description, Rule, Rows };  // before the header, right under it, among the rows

// What has been read of the effect being parsed. The copies of its lines are needed because a
// missing table or missing rows are noticed only when the parser has moved on to a later line.
struct Block {
  CustomEffect effect;
  // Copied into each row of the effect, so a named effect's rows carry 0.
  std::int16_t number = 0;  // the effect's number, 0 for a name
  std::size_t line_number = 0;
  std::string line;  // the effect line, for a message about the block
  // Zero means no description so far; lines are numbered from 1, so it cannot be a real line.
  std::size_t description_line = 0;
  Stage stage = Stage::Description;
  std::size_t header_line_number = 0;
  std::string header_line;
};

// Keeps the state between lines. It holds views of the text and the file name, which must outlive
// it, and run() moves the result out, so one Parser serves for one run.
class Parser {
 public:
  Parser(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  std::vector<CustomEffect> run();

 private:
  // Reports an error on a given line, which may be an earlier one than the current. The byte
  // offset becomes a character column here, so callers work in bytes throughout.
  [[noreturn]] void fail_at(std::size_t line_number, std::string_view line, std::size_t offset,
                            const std::string& message) const {
    const std::size_t column = column_of(line, offset);
    throw ParseError(std::string(file_), line_number, column, message, excerpt_of(line, column));
  }
  // The same for the line being read. Offsets count from the start of line_, that is, after a byte
  // order mark has been removed.
  [[noreturn]] void fail(std::size_t offset, const std::string& message) const {
    fail_at(line_number_, line_, offset, message);
  }

  void check_text(std::string_view line);
  void effect_line(std::size_t word_end);
  void description_line(std::size_t word_end);
  void table_line(std::size_t first_pipe);
  void header(const std::vector<Span>& cells);
  void row(const std::vector<Span>& cells, std::size_t first_pipe);
  void finish_block();

  notation::CallNumber call_cell(Span cell);
  Source picture_cell(Span cell);
  Formula given_cell(Span cell, std::string_view column);
  Cell optional_cell(Span cell);
  std::int16_t int16_argument(std::size_t pos, std::size_t end, std::size_t open);

  // Formulas, by precedence: sums of products of signed operands.
  Formula sum(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start);
  Formula product(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start);
  Formula operand(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start);
  Formula formula(std::size_t pos, std::size_t end);
  Formula combined(const Formula& a, const Formula& b, char op, std::size_t start) const;
  [[noreturn]] void stray(std::size_t pos, std::size_t end) const;

  std::size_t skip_spaces(std::size_t pos, std::size_t end) const {
    while (pos < end && is_space(line_[pos])) ++pos;
    return pos;
  }
  // For a cell of blanks the begin runs up to the end, so the result is empty and sits at the
  // closing bar. Several callers therefore report an empty cell at the untrimmed begin.
  Span trimmed(Span s) const {
    while (s.begin < s.end && is_space(line_[s.begin])) ++s.begin;
    while (s.end > s.begin && is_space(line_[s.end - 1])) --s.end;
    return s;
  }
  std::string_view text(Span s) const { return line_.substr(s.begin, s.end - s.begin); }

  std::string_view text_;
  std::string_view file_;
  std::string_view line_;
  std::size_t line_number_ = 0;
  // Holds a value from an `effect` line until finish_block(); the functions for other lines test
  // it to refuse text that belongs to no effect.
  std::optional<Block> block_;
  std::vector<CustomEffect> effects_;
  // Kept apart from effects_ because the line number is needed to say where a repeated name was
  // first defined.
  std::vector<std::pair<std::string, std::size_t>> names_;  // name, line of its effect line
};

std::vector<CustomEffect> Parser::run() {
  // Tested before any line is read, so the work is bounded. The excerpt takes the first line,
  // itself capped; when there is no newline, find() returns npos and the cap decides.
  if (text_.size() > limits::file_bytes) {
    const std::string_view first = text_.substr(0, std::min(text_.find('\n'), limits::line_bytes));
    fail_at(1, first, 0,
            "the file holds " + std::to_string(text_.size()) + " bytes; an effect file holds at most " +
                std::to_string(limits::file_bytes) + " bytes");
  }
  std::size_t at = 0;
  while (at < text_.size()) {
    const std::size_t newline = text_.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
    line_ = text_.substr(at, end - at);
    // A newline at the very end of the text leaves nothing after it, so it does not count as one
    // more empty line.
    at = newline == std::string_view::npos ? text_.size() : newline + 1;
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);  // CRLF line ends
    if (line_number_ == 1 && line_.starts_with(byte_order_mark)) line_.remove_prefix(byte_order_mark.size());
    // Runs before the line is interpreted, comments included, so the code after it can rely on
    // valid UTF-8 without control characters other than tab.
    check_text(line_);

    const std::size_t first = skip_spaces(0, line_.size());
    if (first == line_.size() || line_[first] == '#') continue;
    if (line_[first] == '|') {
      table_line(first);
      continue;
    }
    // A hyphen belongs to the word here, so `effect-x` is read whole and refused instead of being
    // taken as `effect`.
    std::size_t word_end = first;
    while (word_end < line_.size() && (is_word(line_[word_end]) || line_[word_end] == '-')) ++word_end;
    const std::string_view word = line_.substr(first, word_end - first);
    const bool word_ends = word_end == line_.size() || is_space(line_[word_end]) || line_[word_end] == '#';
    if (word == "effect" && word_ends) {
      effect_line(word_end);
    } else if (word == "description" && word_ends) {
      description_line(word_end);
    } else {
      fail(first, "unknown line: a line is `effect`, `description`, a table row starting with `|` or a `#` comment");
    }
  }
  // The last effect has no `effect` line after it to close it.
  if (block_) finish_block();
  if (effects_.empty()) {
    line_number_ = std::max<std::size_t>(line_number_, 1);
    fail(0, "no effect in the file: an effect is an `effect` line and a table");
  }
  return std::move(effects_);
}

void Parser::check_text(std::string_view line) {
  // The length comes first, so an overlong line is reported as such even if it also holds bad
  // bytes.
  if (line.size() > limits::line_bytes)
    fail(0, "the line is " + std::to_string(line.size()) + " bytes long; a line holds at most " +
                std::to_string(limits::line_bytes) + " bytes");
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const std::size_t n = utf8_length(line, i);
    if (n == 0) fail(i, "bytes that are not text: " + hex_byte(b) + " is not UTF-8");
    if (n == 1 && b == 0) fail(i, "bytes that are not text: a NUL byte");
    // A carriage return inside a line is caught here as 0x0D, since run() removes just one, at the
    // end.
    if (n == 1 && is_control(b)) fail(i, "bytes that are not text: the control character " + hex_byte(b));
    i += n;
  }
}

void Parser::effect_line(std::size_t word_end) {
  // Closes the previous effect before the count below is tested, so that effects_ already includes
  // it.
  if (block_) finish_block();
  if (effects_.size() == limits::effects_per_file)
    fail(0, "too many effects: a file holds at most " + std::to_string(limits::effects_per_file));

  const std::size_t begin = skip_spaces(word_end, line_.size());
  std::size_t end = begin;
  while (end < line_.size() && !is_space(line_[end]) && line_[end] != '#') ++end;
  if (begin == end) fail(begin, "the effect needs a number or a name: `effect 41` or `effect four-way-split`");
  const std::size_t rest = skip_spaces(end, line_.size());
  if (rest < line_.size() && line_[rest] != '#')
    fail(rest, "unexpected text after the effect's name: a name is one word");

  std::string name;
  std::int16_t number = 0;
  // A first digit decides that this is a number: `4way` is reported as a bad effect number, not as
  // a name.
  if (is_digit(line_[begin])) {
    std::uint32_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (!is_digit(line_[i])) fail(i, "unexpected character " + character_at(line_, i) + " in an effect number");
      // The value stops at 100000, so a long run of digits cannot wrap round into the valid range;
      // the check below then refuses it.
      value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(line_[i] - '0'), 100000);
    }
    if (value < 1 || value > 32767) fail(begin, "a number out of range: an effect number is 1 to 32767");
    number = static_cast<std::int16_t>(value);
    // Written from the value, not copied from the text, so `041` becomes `41` and clashes with an
    // effect already called `41`.
    name = std::to_string(value);
  } else {
    if (!is_letter(line_[begin])) fail(begin, "an effect's name starts with a letter, or is a number");
    for (std::size_t i = begin; i < end; ++i)
      if (!is_word(line_[i]) && line_[i] != '-')
        fail(i, "unexpected character " + character_at(line_, i) +
                    " in an effect's name: a name has letters, digits, - and _");
    if (end - begin > limits::name_length)
      fail(begin, "the name is " + std::to_string(end - begin) + " characters long; a name has at most " +
                      std::to_string(limits::name_length));
    name = std::string(line_.substr(begin, end - begin));
  }
  // The comparison is exact, so names that differ in case are different effects.
  for (const auto& [seen, line] : names_)
    if (seen == name)
      fail(begin, "effect " + in_backticks(name) + " is already defined on line " + std::to_string(line));
  names_.emplace_back(name, line_number_);

  // Starts a fresh block in the Description stage; the values left at their defaults matter to the
  // checks in the other line functions.
  block_.emplace();
  block_->effect.name = std::move(name);
  block_->line_number = line_number_;
  block_->line = std::string(line_);
  block_->number = number;
}

void Parser::description_line(std::size_t word_end) {
  const std::size_t begin = skip_spaces(word_end, line_.size());
  if (!block_) fail(0, "a description before any `effect` line: it belongs under the effect's line");
  if (block_->stage != Stage::Description)
    fail(0, "a description under the table: it belongs between the `effect` line and the table");
  if (block_->description_line != 0)
    fail(0, "a second description: the effect has one already, on line " + std::to_string(block_->description_line));
  // Takes the rest of the line as it stands. A `#` in it is part of the description, unlike on the
  // other lines.
  const std::string_view description = trim(line_.substr(begin));
  if (description.empty()) fail(begin, "an empty description: write one line saying what the viewer sees");
  block_->effect.description = std::string(description);
  block_->description_line = line_number_;
}

// A table line: the header, the rule under it, or a row of calls. Its cells
// lie between `|` characters; a `#` after the last one starts a comment.
void Parser::table_line(std::size_t first_pipe) {
  if (!block_) fail(first_pipe, "a table before any `effect` line: an effect begins with `effect NAME`");
  // The first `#` after the opening bar ends the table part, even between two bars, so no cell can
  // contain that character.
  std::size_t end = line_.find('#', first_pipe);
  if (end == std::string_view::npos) end = line_.size();
  while (end > first_pipe && is_space(line_[end - 1])) --end;
  // Refuses a lone bar too. From here on there is at least one cell, which cells.back() in
  // header() and row() depends on.
  if (line_[end - 1] != '|' || end - 1 == first_pipe) fail(end, "a table line ends with `|`");

  std::vector<Span> cells;
  std::size_t begin = first_pipe + 1;
  for (std::size_t i = begin; i < end; ++i) {
    if (line_[i] != '|') continue;
    // Each bar closes the cell begun after the previous one: `| a | b |` gives two cells, with
    // their blanks still in them.
    cells.push_back({begin, i});
    begin = i + 1;
  }

  const auto is_rule = [&] {
    for (const Span& c : cells) {
      const std::string_view t = text(trimmed(c));
      // A rule cell is made of `-` and `:` with at least one `-`, so `:---:` counts and an empty
      // cell does not.
      if (t.empty() || t.find_first_not_of(":-") != std::string_view::npos || t.find('-') == std::string_view::npos)
        return false;
    }
    return true;
  };

  switch (block_->stage) {
    case Stage::Description:
      header(cells);
      // Set only after header() has returned without an error.
      block_->stage = Stage::Rule;
      block_->header_line_number = line_number_;
      block_->header_line = std::string(line_);
      return;
    case Stage::Rule:
      // The rule is optional. The stage moves on either way, and a line that is not a full rule
      // goes on to row() as the first call.
      block_->stage = Stage::Rows;
      if (is_rule() && cells.size() == column_names.size()) return;
      break;
    case Stage::Rows:
      // A first cell of a single `-` is left to row(), which reports a missing call number.
      if (is_rule() && !cells.empty() && text(trimmed(cells[0])).size() > 1)
        fail(first_pipe, "a rule line under a row: the rule belongs right under the header");
      break;
  }
  row(cells, first_pipe);
}

void Parser::header(const std::vector<Span>& cells) {
  // The text is built with a bar and a space after each name; the messages drop the final space
  // with substr().
  const std::string expected = "the table's header is | " + [] {
    std::string s;
    for (std::string_view c : column_names) s += std::string(c) + " | ";
    return s;
  }();
  // Tested ahead of the general comparison, which would merely say that column 1 is not `Call`.
  if (!cells.empty() && text(trimmed(cells[0])) == "Effect")
    fail(trimmed(cells[0]).begin,
         "an Effect column: the effect is named on its `effect` line, and the table's columns are " +
             std::string(columns_text));
  // Names are compared before the count, over the columns both sides have. A misspelt or left-out
  // column is thus reported where it stands; the count decides when the shared part agrees.
  for (std::size_t i = 0; i < std::min(cells.size(), column_names.size()); ++i) {
    const Span c = trimmed(cells[i]);
    if (text(c) != column_names[i])
      fail(c.begin, expected.substr(0, expected.size() - 1) + ": column " + std::to_string(i + 1) + " is " +
                        in_backticks(column_names[i]) + ", not " + in_backticks(text(c)));
  }
  if (cells.size() < column_names.size())
    fail(cells.back().end,
         "the header has " + std::to_string(cells.size()) + " columns; " + expected.substr(0, expected.size() - 1));
  if (cells.size() > column_names.size())
    fail(cells[column_names.size()].begin,
         "the header has " + std::to_string(cells.size()) + " columns; " + expected.substr(0, expected.size() - 1));
}

void Parser::row(const std::vector<Span>& cells, std::size_t first_pipe) {
  const std::string counted =
      "a row has 10 cells (" + std::string(columns_text) + "), this one has " + std::to_string(cells.size());
  // After these two checks there are exactly ten cells, so the fixed indexes below stay in range.
  if (cells.size() < column_names.size()) fail(cells.back().end, "a missing cell: " + counted);
  if (cells.size() > column_names.size()) fail(cells[column_names.size()].begin, "too many cells: " + counted);
  if (block_->effect.rows.size() == limits::rows_per_effect)
    fail(first_pipe, "too many rows: an effect makes at most " + std::to_string(limits::rows_per_effect) + " calls");

  // The cells are parsed from left to right, one statement each, so the error reported is the
  // leftmost one in the row.
  const notation::CallNumber call = call_cell(cells[0]);
  const Source picture = picture_cell(cells[1]);
  const Formula X1 = given_cell(cells[2], "X1");
  const Formula Y1 = given_cell(cells[3], "Y1");
  std::array<Cell, 6> optional = {notation::_, notation::_, notation::_, notation::_, notation::_, notation::_};
  // Cells 4 to 9 are Width1, Height1, X2, Y2, Width2 and Height2, in the order in which Row takes
  // them.
  for (std::size_t i = 0; i < optional.size(); ++i) optional[i] = optional_cell(cells[4 + i]);
  block_->effect.rows.push_back(Row{block_->number, call, picture, X1, Y1, optional[0], optional[1], optional[2],
                                    optional[3], optional[4], optional[5]});
}

void Parser::finish_block() {
  Block& b = *block_;
  if (b.stage == Stage::Description)
    fail_at(b.line_number, b.line, 0,
            "effect " + in_backticks(b.effect.name) +
                " has no table: a table begins with its header | Call | Picture | ... |");
  // A header alone is not an effect. The message points at the header, since the current line is
  // by now another one.
  if (b.effect.rows.empty())
    fail_at(b.header_line_number, b.header_line, 0,
            "effect " + in_backticks(b.effect.name) + " has no rows under its header");
  // Moves the effect out and empties block_, so a block is added once. Its name stays known
  // through names_.
  effects_.push_back(std::move(b.effect));
  block_.reset();
}

// ---------------------------------------------------------------------------
// Cells

notation::CallNumber Parser::call_cell(Span cell) {
  const Span c = trimmed(cell);
  constexpr std::string_view forms = "a call is numbered 1, 2, ... (in a phase, `1, first phase` or `1, second phase`)";
  if (c.begin == c.end || !is_digit(line_[c.begin])) fail(c.begin, "no call number: " + std::string(forms));
  std::size_t pos = c.begin;
  // The number stops at 1000 while its digits are read, so a long one cannot overflow before the
  // range check.
  std::size_t n = 0;
  while (pos < c.end && is_digit(line_[pos])) n = std::min<std::size_t>(n * 10 + (line_[pos++] - '0'), 1000);
  if (n < 1 || n > limits::rows_per_effect)
    fail(c.begin, "a number out of range: a call number is 1 to " + std::to_string(limits::rows_per_effect));

  Phase phase = Phase::Always;
  pos = skip_spaces(pos, c.end);
  if (pos < c.end) {
    if (line_[pos] != ',')
      fail(pos, "unexpected " + character_at(line_, pos) + " after the call number: " + std::string(forms));
    // For `1, first phase` the marker lands on the f, `which` becomes `first`, and the word after
    // it must be `phase` with nothing following. A missing or different word is reported at the
    // marker.
    const std::size_t marker = skip_spaces(pos + 1, c.end);
    std::size_t word = marker;
    while (word < c.end && is_letter(line_[word])) ++word;
    const std::string_view which = line_.substr(marker, word - marker);
    const std::size_t second_word = skip_spaces(word, c.end);
    std::size_t after = second_word;
    while (after < c.end && is_letter(line_[after])) ++after;
    const bool phase_word = line_.substr(second_word, after - second_word) == "phase" && second_word > word;
    if ((which != "first" && which != "second") || !phase_word || after != c.end)
      fail(marker, "a phase is `first phase` (frames with m / 2 >= v) or `second phase` (frames with v > m / 2)");
    phase = which == "first" ? Phase::First : Phase::Second;
  }

  // Calls are counted separately for each phase. After calls 1 and 2 of the first phase, the next
  // call of the second phase is 1, while a third one of the first phase is 3.
  std::size_t expected = 1;
  for (const Row& r : block_->effect.rows) expected += r.call.phase == phase ? 1 : 0;
  if (n != expected) {
    const std::string of = phase == Phase::First    ? " of the first phase"
                           : phase == Phase::Second ? " of the second phase"
                                                    : "";
    fail(c.begin,
         "call " + std::to_string(n) + " out of order: the next call" + of + " is " + std::to_string(expected));
  }
  return notation::CallNumber(static_cast<int>(n), phase);
}

Source Parser::picture_cell(Span cell) {
  const Span c = trimmed(cell);
  // The match is exact, capitals included; `new` is refused with the message at the end.
  if (text(c) == "New") return Source::New;
  if (text(c) == "Old") return Source::Old;
  if (c.begin == c.end) fail(cell.begin, "no picture: the picture is New or Old");
  fail(c.begin, "the picture is New or Old, not " + in_backticks(text(c)));
}

// The mark must be the whole cell. A `-` followed by something is the start of a negated formula.
bool is_omitted_mark(std::string_view t) { return t == em_dash || t == "-"; }

// The word at the start of a cell, when it is single( or int16( .
std::string_view kind_word(std::string_view cell) {
  for (std::string_view word : {std::string_view("single"), std::string_view("int16")}) {
    if (!cell.starts_with(word)) continue;
    std::size_t i = word.size();
    // Keeps a word that merely begins with a kind, such as `singles`, out of this branch; it goes
    // to the formula parser, which names it as unknown.
    if (i < cell.size() && is_word(cell[i])) continue;  // a longer word: a symbol
    while (i < cell.size() && is_space(cell[i])) ++i;
    // Without the parenthesis the word is not taken as a kind here either, and operand() reports
    // it as a bad kind.
    if (i < cell.size() && cell[i] == '(') return word;
  }
  return {};
}

Formula Parser::given_cell(Span cell, std::string_view column) {
  const Span c = trimmed(cell);
  const std::string name(column);
  if (c.begin == c.end) fail(cell.begin, "an empty " + name + ": every call gives X1 and Y1");
  // Tested before the formula is parsed, where a lone `-` would be reported as a missing operand.
  if (is_omitted_mark(text(c))) fail(c.begin, name + " cannot be omitted: every call gives X1 and Y1");
  if (!kind_word(text(c)).empty())
    fail(c.begin, "a bad kind: " + name + " is always passed as a single; write its formula alone");
  return formula(c.begin, c.end);
}

Cell Parser::optional_cell(Span cell) {
  const Span c = trimmed(cell);
  if (c.begin == c.end) fail(cell.begin, "an empty cell: write — (or -) for an omitted argument");
  if (is_omitted_mark(text(c))) return notation::_;
  const std::string_view kind = kind_word(text(c));
  // A formula without a kind becomes a double cell, the form that cell_text() prints without a
  // wrapper.
  if (kind.empty()) return formula(c.begin, c.end);

  const std::size_t open = skip_spaces(c.begin + kind.size(), c.end);
  // The last character of the cell has to be the closing parenthesis. In `single(W) + (H)` it
  // belongs to another pair; sum() then stops at the first `)`, and stray() reports that one.
  std::size_t close = c.end - 1;
  if (line_[close] != ')') fail(c.end, "unbalanced parentheses: this " + std::string(kind) + "( is not closed");
  if (kind == "int16") return notation::int16(int16_argument(open + 1, close, open));
  std::size_t pos = open + 1;
  const std::size_t inner_end = close;
  if (skip_spaces(pos, inner_end) == inner_end) fail(pos, "single() needs a formula: single(H / 2)");
  // Starts at depth 1 because the parentheses of single( ) count towards the nesting limit.
  const Formula f = sum(pos, inner_end, 1, c.begin);
  if (pos < inner_end) stray(pos, inner_end);
  return notation::single(f);
}

std::int16_t Parser::int16_argument(std::size_t pos, std::size_t end, std::size_t open) {
  pos = skip_spaces(pos, end);
  const std::size_t begin = pos;
  bool negative = false;
  // Spaces are allowed between the sign and the digits, so `- 5` is -5.
  if (pos < end && line_[pos] == '-') negative = true, pos = skip_spaces(pos + 1, end);
  if (pos == end || !is_digit(line_[pos]))
    fail(pos == end ? open + 1 : pos, "int16() takes a whole number from -32768 to 32767: int16(2)");
  // Stops at 100000, past both limits, so a long number is refused below instead of overflowing.
  std::int64_t value = 0;
  while (pos < end && is_digit(line_[pos])) value = std::min<std::int64_t>(value * 10 + (line_[pos++] - '0'), 100000);
  // The sign is applied in 64 bits before the range check, which lets -32768 through although
  // 32768 is too large.
  if (negative) value = -value;
  pos = skip_spaces(pos, end);
  if (pos < end) fail(pos, "int16() takes a whole number from -32768 to 32767, not a formula");
  if (value < -32768 || value > 32767) fail(begin, "a number out of range: int16 takes -32768 to 32767");
  return static_cast<std::int16_t>(value);
}

// ---------------------------------------------------------------------------
// Formulas: the grammar of C++ expressions over the notation's values, so
// that a formula groups exactly as the same text in a family table does.
//   sum     = product { ("+" | "-") product }
//   product = operand { ("*" | "/") operand }
//   operand = { "-" } ( numeral | symbol | "(" sum ")" )

Formula Parser::formula(std::size_t pos, std::size_t end) {
  // Passed down unchanged, so an error about the length of the formula points at its beginning,
  // however deep the parser is.
  const std::size_t start = pos;
  Formula f = sum(pos, end, 0, start);
  // sum() stops at the first character it cannot use. Anything left in the cell is an error, not
  // ignored text.
  if (pos < end) stray(pos, end);
  return f;
}

Formula Parser::combined(const Formula& a, const Formula& b, char op, std::size_t start) const {
  // Checked before the two sides are joined, with one added for the operator, so no formula over
  // the limit is built.
  if (a.tokens().size() + b.tokens().size() + 1 > limits::formula_terms)
    fail(start, "the formula is too long: a formula has at most " + std::to_string(limits::formula_terms) +
                    " symbols, numerals and operators");
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    // The callers pass one of the four operators, so what remains is division.
    default: return a / b;
  }
}

// Joins terms from the left: `W - v - 1` becomes (W - v) - 1. The position is a reference and
// moves past what was read; it ends on the first character that is neither a space nor a plus or
// minus sign.
Formula Parser::sum(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start) {
  Formula f = product(pos, end, depth, start);
  for (;;) {
    pos = skip_spaces(pos, end);
    if (pos == end || (line_[pos] != '+' && line_[pos] != '-')) return f;
    const char op = line_[pos++];
    const Formula rhs = product(pos, end, depth, start);
    f = combined(f, rhs, op, start);
  }
}

// Groups from the left as well, so `W / 2 * 3` is (W / 2) * 3. Being called from sum(), it binds
// tighter than + and -.
Formula Parser::product(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start) {
  Formula f = operand(pos, end, depth, start);
  for (;;) {
    pos = skip_spaces(pos, end);
    if (pos == end || (line_[pos] != '*' && line_[pos] != '/')) return f;
    const char op = line_[pos++];
    const Formula rhs = operand(pos, end, depth, start);
    f = combined(f, rhs, op, start);
  }
}

Formula Parser::operand(std::size_t& pos, std::size_t end, std::size_t depth, std::size_t start) {
  std::size_t negations = 0;
  pos = skip_spaces(pos, end);
  const std::size_t first_minus = pos;
  // Minus signs are counted in a loop rather than by recursion, so a long run of them cannot
  // deepen the call stack. They are applied at the end, to this operand alone: `-W / 2` is (-W) /
  // 2.
  while (pos < end && line_[pos] == '-') {
    ++negations;
    pos = skip_spaces(pos + 1, end);
    if (negations > limits::formula_terms)
      fail(start, "the formula is too long: a formula has at most " + std::to_string(limits::formula_terms) +
                      " symbols, numerals and operators");
  }
  if (pos == end) fail(pos, "an operand is missing at the end of the formula");
  // A formula is written back with each minus sign as -(...), so a minus
  // counts as a pair of parentheses: what is read can be read again.
  const auto check_depth = [&](std::size_t at, std::size_t levels) {
    if (levels <= limits::nesting_depth) return;
    if (negations == 0)
      fail(at, "parentheses nested too deep: at most " + std::to_string(limits::nesting_depth) + " inside one another");
    fail(first_minus, "minus signs and parentheses nested too deep: at most " + std::to_string(limits::nesting_depth) +
                          " inside one another, each minus counting as the parentheses of -(...)");
  };

  // A starting value; each branch below either replaces it or throws.
  Formula f = 0;
  const char c = line_[pos];
  if (is_digit(c)) {
    const std::size_t begin = pos;
    unsigned value = 0;
    while (pos < end && is_digit(line_[pos]))
      value = std::min(value * 10 + static_cast<unsigned>(line_[pos++] - '0'), 1000u);
    if (pos + 1 < end && line_[pos] == '.' && is_digit(line_[pos + 1]))
      fail(begin, "a numeral is a whole number from 0 to 255: write 1 / 2, not 0.5");
    if (value > 255) fail(begin, "a number out of range: a numeral is 0 to 255");
    // The depth of the enclosing parentheses plus one level for each minus: `--5` inside one pair
    // counts as three.
    check_depth(begin, depth + negations);
    f = Formula(static_cast<int>(value));
  } else if (is_letter(c)) {
    const std::size_t begin = pos;
    while (pos < end && is_word(line_[pos])) ++pos;
    // Takes one apostrophe into the name, so that v' can be found in the list. Other names with an
    // apostrophe, such as W', are unknown symbols.
    if (pos < end && line_[pos] == '\'') ++pos;
    const std::string_view name = line_.substr(begin, pos - begin);
    static constexpr std::pair<std::string_view, Symbol> symbols[] = {
        {"W", Symbol::W}, {"H", Symbol::H}, {"W1", Symbol::W1}, {"H1", Symbol::H1},
        {"v", Symbol::v}, {"m", Symbol::m}, {"vp", Symbol::vp}, {"v'", Symbol::vp},
    };
    const auto found =
        std::find_if(std::begin(symbols), std::end(symbols), [&](const auto& s) { return s.first == name; });
    if (found == std::end(symbols)) {
      if (name == "single" || name == "int16")
        fail(begin, "a bad kind: " + std::string(name) + "(...) is a whole cell, not a part of a formula");
      fail(begin, "unknown symbol " + in_backticks(name) + ": a formula names W, H, W1, H1, v, m and vp");
    }
    check_depth(begin, depth + negations);
    f = Formula(found->second);
  } else if (c == '(') {
    const std::size_t open = pos;
    // `(W)` and `-(W)` both go one level deeper, `--(W)` two.
    const std::size_t inner = depth + std::max<std::size_t>(negations, 1);  // -(...) is one pair, not two
    // Checked before the recursive call below, so the nesting limit also bounds how deep the
    // parser calls itself.
    check_depth(open, inner);
    ++pos;
    f = sum(pos, end, inner, start);
    pos = skip_spaces(pos, end);
    if (pos == end) fail(open, "unbalanced parentheses: this `(` is not closed");
    // The inner sum stopped early on something that is neither an operator nor the closing
    // parenthesis.
    if (line_[pos] != ')') stray(pos, end);
    ++pos;
  } else if (c == '+' || c == '*' || c == '/' || c == ')') {
    fail(pos, "an operand is missing before " + character_at(line_, pos));
  } else {
    stray(pos, end);
  }

  for (std::size_t i = 0; i < negations; ++i) {
    // Each minus adds one token, so the length is tested again for each, as combined() does for
    // the other operators.
    if (f.tokens().size() + 1 > limits::formula_terms)
      fail(start, "the formula is too long: a formula has at most " + std::to_string(limits::formula_terms) +
                      " symbols, numerals and operators");
    f = -f;
  }
  return f;
}

// A character where an operator or the end of the formula belongs.
void Parser::stray(std::size_t pos, std::size_t) const {
  // Callers make sure that pos lies before the end of their range, so there is a character to look
  // at.
  const char c = line_[pos];
  if (c == ')') fail(pos, "unbalanced parentheses: this `)` has no `(`");
  if (is_digit(c) || is_letter(c) || c == '(') fail(pos, "an operator is missing before " + character_at(line_, pos));
  // An em dash is easily pasted in place of a minus, and being three bytes long it has to be
  // compared as a string.
  if (line_.substr(pos).starts_with(em_dash))
    fail(pos, "unexpected character `—`: a minus is written -, and an omitted argument is — alone in its cell");
  fail(pos, "unexpected character " + character_at(line_, pos));
}

// ---------------------------------------------------------------------------
// Printing

std::string call_text(const notation::CallNumber& call) {
  // Writes the forms that call_cell() reads; a call outside the phases is the bare number.
  std::string s = std::to_string(call.number);
  if (call.phase == Phase::First) s += ", first phase";
  if (call.phase == Phase::Second) s += ", second phase";
  return s;
}

// The counterpart of optional_cell(): the wrapper keeps the kind of the argument when the text is
// read again.
std::string cell_text(const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::Omitted: return std::string(em_dash);
    case Cell::Kind::Double: return notation::to_string(cell.formula());
    case Cell::Kind::Single: return "single(" + notation::to_string(cell.formula()) + ")";
    case Cell::Kind::Int16: return "int16(" + std::to_string(cell.constant()) + ")";
  }
  return std::string(em_dash);
}

// Counts characters, not bytes. The em dash of an omitted cell is three bytes but one column, and
// counting bytes would put its column out of line.
std::size_t width_of(std::string_view s) { return units_of(s).size(); }

// One line of text: a newline or other control character becomes a space.
std::string one_line(std::string_view s) {
  // A line break inside the description would otherwise start a new line of the file, which the
  // parser would read as a line of its own.
  std::string out(trim(s));
  for (char& c : out)
    if (is_control(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

}  // namespace

ParseError::ParseError(std::string file, std::size_t line, std::size_t column, std::string message, std::string excerpt)
    : std::runtime_error(line == 0 ? file + ": " + message
                                   : file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message +
                                         (excerpt.empty() ? "" : "\n" + excerpt)),
      file_(std::move(file)),
      line_(line),
      column_(column),
      message_(std::move(message)),
      excerpt_(std::move(excerpt)) {}

std::vector<CustomEffect> parse(std::string_view text, std::string_view file) { return Parser(text, file).run(); }

std::vector<CustomEffect> read_file(const std::filesystem::path& path) {
  const std::string name = path.string();
  // Only a regular file is opened: opening a pipe (a FIFO with no writer)
  // or a device would wait or read without end.
  std::error_code ec;
  // status() follows symbolic links, so a link to a regular file is accepted. If it fails, the
  // open below is tried and gives the reason.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    const char* kind = "it is not a regular file";
    switch (status.type()) {
      case std::filesystem::file_type::directory: kind = "it is a folder"; break;
      case std::filesystem::file_type::fifo: kind = "it is a pipe (FIFO), not a regular file"; break;
      case std::filesystem::file_type::socket: kind = "it is a socket, not a regular file"; break;
      case std::filesystem::file_type::character: kind = "it is a character device, not a regular file"; break;
      case std::filesystem::file_type::block: kind = "it is a block device, not a regular file"; break;
      default: break;
    }
    // A missing file is let through to the open, whose errno text then explains it.
    if (status.type() != std::filesystem::file_type::not_found)
      throw ParseError(name, 0, 0, std::string("cannot be read: ") + kind, "");
  }
  // Binary mode hands over the bytes unchanged, including CRLF line ends, which run() deals with.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ParseError(name, 0, 0, std::string("cannot be read: ") + std::strerror(errno), "");
  // One byte more than the limit: a file of exactly the allowed size fits, and a larger one fills
  // the extra byte and is refused without being read in full.
  std::string text(limits::file_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reaching the end early sets the eof and fail bits, which is normal for a file shorter than the
  // buffer; only the bad bit means a read error.
  if (in.bad()) throw ParseError(name, 0, 0, "cannot be read: a read error", "");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limits::file_bytes)
    throw ParseError(name, 0, 0,
                     "the file holds more than " + std::to_string(limits::file_bytes) +
                         " bytes; an effect file holds at most " + std::to_string(limits::file_bytes) + " bytes",
                     "");
  return parse(text, name);
}

// Builds all cells first and measures them, then writes the effect line, the description, a blank
// line and the table.
std::string show(const CustomEffect& effect) {
  std::vector<std::array<std::string, 10>> lines;
  std::array<std::string, 10> header;
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = std::string(column_names[i]);
  lines.push_back(header);
  for (const Row& r : effect.rows)
    lines.push_back({call_text(r.call), r.picture == Source::New ? "New" : "Old", notation::to_string(r.X1),
                     notation::to_string(r.Y1), cell_text(r.Width1), cell_text(r.Height1), cell_text(r.X2),
                     cell_text(r.Y2), cell_text(r.Width2), cell_text(r.Height2)});
  std::array<std::size_t, 10> widths{};
  for (const auto& line : lines)
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], width_of(line[i]));

  std::string out = "effect " + effect.name + "\n";
  // An empty description gets no line, since the parser refuses a `description` with nothing after
  // it.
  if (const std::string d = one_line(effect.description); !d.empty()) out += "description " + d + "\n";
  out += "\n";
  auto put = [&](const std::array<std::string, 10>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      out += "| ";
      out += cells[i];
      // Pads to the column's width plus one space before the next bar. `New` in a column seven
      // wide is followed by 7 - 3 + 1 = 5 spaces.
      out.append(widths[i] - width_of(cells[i]) + 1, ' ');
    }
    out += "|\n";
  };
  put(lines[0]);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    out += '|';
    // Two more than the width covers the space on either side of a cell, so the bars line up. It
    // also makes the first cell longer than one dash.
    out.append(widths[i] + 2, '-');
  }
  out += "|\n";
  for (std::size_t l = 1; l < lines.size(); ++l) put(lines[l]);
  return out;
}

std::string show(const std::vector<CustomEffect>& effects) {
  std::string out;
  for (const CustomEffect& e : effects) {
    // Puts a blank line between effects and none before the first. An empty list gives an empty
    // string, which parse() would refuse.
    if (!out.empty()) out += "\n";
    out += show(e);
  }
  return out;
}

// Copies the rows of a numbered effect, so the result does not depend on the table. Its name is
// the number, and the rows keep the effect number they have in the table.
CustomEffect builtin_effect(std::int16_t effect, std::string description) {
  const std::span<const Row> rows = drawing_sequence(effect);
  // drawing_sequence() answers an unknown number with an empty span; here that becomes an
  // exception, so no effect without rows is returned.
  if (rows.empty()) throw std::out_of_range("effect " + std::to_string(effect) + " is not a numbered effect");
  return CustomEffect{std::to_string(effect), std::move(description), std::vector<Row>(rows.begin(), rows.end())};
}

}  // namespace StandardEffects::effect_text
