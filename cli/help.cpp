/*
 * Lays out the help text and writes shell completions and manual pages, all from the option
 * definitions held in a CLI::App. For help, the formatter passes what CLI11 builds through fill
 * and rewrap, which break it to the width it was given. The scripts and pages share one set of
 * small readers for commands, options and their names, so a change in those shows in each output.
 * Nothing is kept between calls, and the generators return their text as strings.
 */
#include "cli/help.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "render/catalogue.hpp"

namespace StandardEffects::cli {

// COLUMNS wins when the whole of it is a positive number: 100 is used, while 100x or 0 falls
// through to the terminal's own width, and 80 is the last resort.
std::size_t help_width() {
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    std::size_t n = 0;
    const char* end = columns + std::char_traits<char>::length(columns);
    const auto [at, error] = std::from_chars(columns, end, n);
    if (error == std::errc{} && at == end && n > 0) return n;
  }
  winsize size{};
  if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Puts lead at the left, the first word of text at column at and later lines at column hang,
// breaking between words to keep to width. Columns are counted in bytes. The result ends in a
// newline in every case, and rewrap relies on that when it pops the last character.
std::string fill(std::string_view lead, std::string_view text, std::size_t at, std::size_t hang, std::size_t width) {
  std::string out(lead);
  if (text.empty()) return out + "\n";
  std::size_t column = out.size();
  const bool blank_lead = lead.find_first_not_of(' ') == std::string_view::npos;
  // With at 30, a lead of 9 is padded by 21 spaces, while one of 30 leaves no gap and sends the
  // text to the next line. A lead of spaces is only indentation, so it may reach at exactly.
  if (!blank_lead && column + 1 > at) {  // no room for the gap after it
    out += "\n";
    column = 0;
  }
  out.append(at > column ? at - column : 0, ' ');
  column = std::max(column, at);
  bool line_start = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!word.empty()) {
      // The 1 is the space before the word: at column 34 of 40 a word of 5 fits and one of 6 moves
      // down. A word longer than a whole line sticks out uncut.
      if (!line_start && column + 1 + word.size() > width) {
        out += "\n" + std::string(hang, ' ');
        column = hang;
        line_start = true;
      }
      if (!line_start) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      line_start = false;
    }
    if (end < text.size() && text[end] == '\n') {  // a paragraph of its own
      out += "\n" + std::string(hang, ' ');
      column = hang;
      line_start = true;
    }
    start = end + 1;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\n";
}

namespace {

// A line of running text: not indented, no two-column gap in it.
bool running_text(std::string_view line) {
  return !line.empty() && line[0] != ' ' && line.find("  ") == std::string_view::npos;
}

}  // namespace

// Refills only the paragraphs and lines that are wider than width; the others keep their bytes. A
// final newline is kept or left out as in the input.
std::string rewrap(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool newline = end != std::string_view::npos;
    if (!newline) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (running_text(line)) {
      // A paragraph of running text, lines that follow one another, filled
      // again as a whole when one of them is too long.
      std::string paragraph(line);
      bool too_long = line.size() > width;
      while (newline && start < text.size()) {
        std::size_t next_end = text.find('\n', start);
        const bool next_newline = next_end != std::string_view::npos;
        if (!next_newline) next_end = text.size();
        const std::string_view next = text.substr(start, next_end - start);
        // A capital at the start of a line ends the paragraph, as an indented or blank line does,
        // so sentences written on lines of their own are not run together.
        if (!running_text(next) || std::isupper(static_cast<unsigned char>(next[0]))) break;  // a new one
        paragraph += "\n" + std::string(next);
        too_long = too_long || next.size() > width;
        start = next_end + 1;
        newline = next_newline;
      }
      if (too_long) {
        // fill takes a newline as a forced break, so the old breaks have to become spaces before
        // the words can flow.
        std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
        paragraph = fill("", paragraph, 0, 0, width);
        if (!newline) paragraph.pop_back();
      } else if (newline) {
        paragraph += '\n';
      }
      out += paragraph;
      continue;
    }
    if (line.size() <= width) {
      out += line;
      if (newline) out += '\n';
      continue;
    }
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    // "  name      what it is": the continuation goes under "what".
    const std::size_t gap = line.find("  ", indent);
    // For two spaces, a name of four letters and six more spaces, gap is 6 and column is 12.
    // Spaces with nothing after them give npos, which means no second column.
    const std::size_t column = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
    std::string wrapped;
    // The second column is kept only with 20 columns or more left for it: at width 40 it may start
    // at 20 at the latest. Otherwise the line is filled as one text, hanging 2 deeper for an
    // indent of 1 to 4.
    if (column != std::string_view::npos && column + 20 <= width)
      wrapped = fill(line.substr(0, gap), line.substr(column), column, column, width);
    else
      wrapped = fill(line.substr(0, indent), line.substr(indent), indent,
                     indent == 0 || indent > 4 ? indent : indent + 2, width);
    if (!newline) wrapped.pop_back();
    out += wrapped;
  }
  return out;
}

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  // Below 40 columns the layout stays as for 40. The description column is a third of the width,
  // at most 30: 80 gives 26 and 120 gives 30. It is worked out from width_, not from the argument,
  // so the lower limit counts there too.
  explicit HelpFormatter(std::size_t width) : width_(std::max<std::size_t>(width, 40)) {
    column_width(std::min<std::size_t>(30, width_ / 3));
    label("SUBCOMMAND", "COMMAND");
    label("SUBCOMMANDS", "COMMANDS");
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return fill("  " + make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt),
                column_width_, column_width_, width_);
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return fill("  " + sub->get_display_name(true), sub->get_description(), column_width_, column_width_, width_);
  }
  std::string make_description(const CLI::App* app) const override {
    return rewrap(Formatter::make_description(app), width_);
  }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return rewrap(Formatter::make_usage(app, std::move(name)), width_);
  }
  std::string make_footer(const CLI::App* app) const override { return rewrap(Formatter::make_footer(app), width_); }

 private:
  std::size_t width_;
};

// What completes an option's value or a positional.
struct Values {
  bool files = false;              // file names
  std::vector<std::string> words;  // or one of these
};

// With a filter, CLI11 returns declared subcommands and not just those parsed. Its option groups
// are subcommands without a name, which would otherwise turn up as commands.
std::vector<const CLI::App*> commands_of(const CLI::App& tool) {
  return tool.get_subcommands([](const CLI::App* c) { return !c->get_name().empty() && !c->get_disabled(); });
}

bool takes_value(const CLI::Option* opt) { return opt->get_positional() || opt->get_expected_max() > 0; }

// The type name given where an option is declared decides what is completed, so a name changed
// there has to be matched here. Other names, such as N or KEY=VALUE, get no values.
Values values_of(const CLI::Option* opt, const CLI::App& tool) {
  const std::string type = opt->get_type_name();
  Values v;
  if (type == "FILE" || type == "OUT" || type == "DIR" || type == "PATH") {
    v.files = true;
  } else if (type == "EFFECT" || type == "EFFECTS") {
    for (const render::EffectInfo& e : render::catalogue) v.words.emplace_back(e.name);
  } else if (type == "COMMAND") {
    for (const CLI::App* c : commands_of(tool)) v.words.push_back(c->get_name());
  }
  return v;
}

// An option declared with both a positional name and flags counts as positional, so it is in one
// of the two lists and never in both.
std::vector<const CLI::Option*> options_of(const CLI::App& app, bool positional) {
  return app.get_options([positional](const CLI::Option* o) {
    return !o->get_group().empty() && o->get_positional() == positional;  // a blank group hides an option
  });
}

std::vector<std::string> names_of(const CLI::Option* opt) {
  std::vector<std::string> names;
  for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
  for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
  return names;
}

// The first clause of a description, for the one line a completion shows.
std::string summary(std::string_view text) {
  std::size_t end = text.find_first_of(":;(\n");
  if (end == std::string_view::npos) end = text.size();
  std::string s(text.substr(0, end));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() > 70) {
    s.resize(s.rfind(' ', 67));
    s += "...";
  }
  return s;
}

std::string join(const std::vector<std::string>& words, std::string_view between = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : std::string(between)) + w;
  return out;
}

// Text inside single quotes in a shell script.
std::string single_quoted(std::string_view text) {
  // Each quote closes the string, adds an escaped quote and opens the string again: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> command_names(const CLI::App& tool) {
  std::vector<std::string> names;
  for (const CLI::App* c : commands_of(tool)) names.push_back(c->get_name());
  return names;
}

}  // namespace

std::shared_ptr<CLI::Formatter> help_formatter(std::size_t width) { return std::make_shared<HelpFormatter>(width); }

// The script takes the first word without a leading hyphen as the command, then looks at the word
// before the cursor, then at the one under it. In that order, the value of an option is offered
// before flags or positionals are considered.
std::string bash_completion(const CLI::App& tool) {
  const std::string name = tool.get_name();
  std::string out = fmt::format(
      "# bash completion for {0}, made from its option definitions\n"
      "_{0}() {{\n"
      "  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}} command= i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${{COMP_WORDS[i]}} in -*) ;; *) command=${{COMP_WORDS[i]}}; break ;; esac\n"
      "  done\n"
      "  COMPREPLY=()\n"
      "  case $command in\n",
      name);
  std::vector<std::string> top = command_names(tool);
  for (const CLI::Option* o : options_of(tool, false))
    for (const std::string& n : names_of(o)) top.push_back(n);
  out += fmt::format("    '') COMPREPLY=($(compgen -W {} -- \"$cur\")) ;;\n", single_quoted(join(top)));
  for (const CLI::App* c : commands_of(tool)) {
    out += fmt::format("    {})\n      case $prev in\n", c->get_name());
    std::vector<std::string> flags;
    for (const CLI::Option* o : options_of(*c, false)) {
      const std::vector<std::string> names = names_of(o);
      for (const std::string& n : names) flags.push_back(n);
      // A flag must have no case of its own, because that case would return before the flags and
      // positionals below could be offered.
      if (!takes_value(o)) continue;
      const Values v = values_of(o, tool);
      // Files, or nothing to offer: the shell's own completion of file names.
      const std::string reply = v.words.empty() ? "return 0"
                                                : fmt::format("COMPREPLY=($(compgen -W {} -- \"$cur\")); return 0",
                                                              single_quoted(join(v.words)));
      out += fmt::format("        {}) {} ;;\n", join(names, "|"), reply);
    }
    out += "      esac\n";
    out += fmt::format("      case $cur in -*) COMPREPLY=($(compgen -W {} -- \"$cur\")); return 0 ;; esac\n",
                       single_quoted(join(flags)));
    for (const CLI::Option* p : options_of(*c, true)) {
      const Values v = values_of(p, tool);
      if (!v.words.empty())
        out += fmt::format("      COMPREPLY=($(compgen -W {} -- \"$cur\"))\n", single_quoted(join(v.words)));
      break;
    }
    out += "      ;;\n";
  }
  // The -o default part makes bash complete file names when COMPREPLY comes back empty, which the
  // plain "return 0" cases and a positional without words count on.
  out += fmt::format("  esac\n}}\ncomplete -o default -F _{0} {0}\n", name);
  return out;
}

namespace {

// Text inside [...] or after ':' of an argument of zsh's _arguments.
std::string zsh_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Brackets and colons mark off the fields of a spec and a backslash escapes them, so each of
    // the four gets a backslash: a:b becomes a\:b.
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string zsh_action(const Values& v) {
  if (v.files) return "_files";
  if (!v.words.empty()) return "(" + join(v.words) + ")";
  return " ";
}

}  // namespace

std::string zsh_completion(const CLI::App& tool) {
  const std::string name = tool.get_name();
  std::string out = fmt::format("#compdef {0}\n# zsh completion for {0}, made from its option definitions\n\n", name);
  std::vector<std::string> described;
  for (const CLI::App* c : commands_of(tool))
    described.push_back(single_quoted(c->get_name() + ":" + zsh_text(summary(c->get_description()))));

  const auto option_arguments = [&](const CLI::App& app) {
    std::string arguments;
    for (const CLI::Option* o : options_of(app, false)) {
      const std::vector<std::string> names = names_of(o);
      const std::string help = "[" + zsh_text(summary(o->get_description())) + "]";
      std::string value;
      if (takes_value(o)) value = ":" + zsh_text(o->get_type_name()) + ":" + zsh_action(values_of(o, tool));
      // One name gives '--jobs[help]:N: '. With several, the list in parentheses keeps the other
      // spelling from being offered again, and the braces stay outside the quotes so that zsh
      // expands them to one spec per name: '(-o --output)'{-o,--output}'[help]:DIR:_files'.
      const std::string argument = names.size() == 1 ? single_quoted(names[0] + help + value)
                                                     : single_quoted("(" + join(names) + ")") + "{" + join(names, ",") +
                                                           "}" + single_quoted(help + value);
      arguments += " \\\n    " + argument;
    }
    return arguments;
  };

  // The two arrows store a state that the case below acts on. The double colon narrows the words
  // to those of the command, so that the command's own _arguments works on its part of the line.
  out += fmt::format(
      "_{}() {{\n  local line state\n  _arguments -C{} \\\n    '1:command:->command' \\\n"
      "    '*::argument:->argument'\n",
      name, option_arguments(tool));
  out += "  case $state in\n    command)\n      local -a commands\n      commands=(\n";
  for (const std::string& d : described) out += "        " + d + "\n";
  out += "      )\n      _describe command commands ;;\n    argument)\n      case $line[1] in\n";
  for (const CLI::App* c : commands_of(tool)) {
    std::string positionals;
    int index = 1;
    for (const CLI::Option* p : options_of(*c, true)) {
      // Positionals are numbered from 1. One that takes several values becomes * and claims the
      // rest of the line, so the loop ends there.
      const bool many = p->get_expected_max() > 1;
      const std::string where = many ? "*" : std::to_string(index++);
      positionals +=
          " \\\n    " + single_quoted(where + ":" + zsh_text(p->get_name()) + ":" + zsh_action(values_of(p, tool)));
      if (many) break;
    }
    out += fmt::format("        {}) _arguments{}{} ;;\n", c->get_name(), option_arguments(*c), positionals);
  }
  out += "      esac ;;\n  esac\n}\n\n";
  // When zsh autoloads the file, the first call runs all of it, so it has to call the function
  // just defined. When the file is sourced, it registers the function instead.
  out += fmt::format(
      "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n  _{0} \"$@\"\nelse\n  compdef _{0} {0}\nfi\n", name);
  return out;
}

std::string fish_completion(const CLI::App& tool) {
  const std::string name = tool.get_name();
  // The -f turns file names off for the whole tool; the -F lines further down turn them on again
  // where a file is wanted.
  std::string out =
      fmt::format("# fish completion for {0}, made from its option definitions\ncomplete -c {0} -f\n", name);
  const auto option_lines = [&](const CLI::App& app, const std::string& condition) {
    std::string lines;
    for (const CLI::Option* o : options_of(app, false)) {
      std::string line = fmt::format("complete -c {} -n {}", name, single_quoted(condition));
      for (const std::string& s : o->get_snames()) line += " -s " + s;
      for (const std::string& l : o->get_lnames()) line += " -l " + l;
      if (takes_value(o)) {
        const Values v = values_of(o, tool);
        // Both -r and -x say that a value has to follow, and -x also keeps file names out. A flag
        // gets neither, so the word after it is completed afresh.
        line += v.files ? " -r -F" : " -x";
        if (!v.words.empty()) line += " -a " + single_quoted(join(v.words));
      }
      lines += line + " -d " + single_quoted(summary(o->get_description())) + "\n";
    }
    return lines;
  };
  out += option_lines(tool, "__fish_use_subcommand");
  for (const CLI::App* c : commands_of(tool))
    out += fmt::format("complete -c {} -n __fish_use_subcommand -a {} -d {}\n", name, c->get_name(),
                       single_quoted(summary(c->get_description())));
  for (const CLI::App* c : commands_of(tool)) {
    const std::string condition = "__fish_seen_subcommand_from " + c->get_name();
    out += option_lines(*c, condition);
    for (const CLI::Option* p : options_of(*c, true)) {
      const Values v = values_of(p, tool);
      if (v.files) out += fmt::format("complete -c {} -n {} -F\n", name, single_quoted(condition));
      if (!v.words.empty())
        out +=
            fmt::format("complete -c {} -n {} -a {}\n", name, single_quoted(condition), single_quoted(join(v.words)));
      break;
    }
  }
  return out;
}

namespace {

// Text for roff: backslashes and hyphens escaped, no line taken for a request.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // The \& prints nothing, but keeps a leading dot or quote from being read as a request: .glsl
    // becomes \&.glsl.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    line_start = c == '\n';
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower_first(std::string text) {
  // Only a capital not followed by another is lowered: Write becomes write, while OLD stays as it
  // is.
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A footer or description: lines that start with a space keep their layout
// (examples, tables); the others are filled by the reader.
std::string roff_text(std::string_view text) {
  std::string out;
  bool literal = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool indented = line.starts_with(' ');
    if (line.empty()) {
      if (literal) out += ".fi\n";
      literal = false;
      out += ".PP\n";
      continue;
    }
    // A request is written only when the kind of line changes: a plain, an indented, a blank and a
    // plain line give text, .nf, text, .fi, .PP, text.
    if (indented != literal) out += indented ? ".nf\n" : ".fi\n";
    literal = indented;
    out += roff(line) + "\n";
  }
  // An open .nf would carry over into whatever the caller writes next, such as the list of
  // options.
  if (literal) out += ".fi\n";
  return out;
}

std::string roff_option(const CLI::Option* o) {
  std::string label;
  if (o->get_positional()) {
    label = "\\fI" + roff(o->get_name()) + "\\fR";
  } else {
    for (const std::string& n : names_of(o)) label += (label.empty() ? "" : ", ") + ("\\fB" + roff(n) + "\\fR");
    if (takes_value(o)) {
      const std::string text = o->get_option_text();
      label += " \\fI" + roff(text.empty() ? o->get_type_name() : text.substr(text.find_first_not_of(' '))) + "\\fR";
    }
  }
  return ".TP\n" + label + "\n" + roff(o->get_description()) + "\n";
}

}  // namespace

// A null command gives the page of the tool itself. Otherwise command has to be one of the tool's
// own objects, since SEE ALSO leaves it out by comparing addresses.
std::string manual_page(const CLI::App& tool, const CLI::App* command, std::string_view version) {
  const CLI::App& app = command == nullptr ? tool : *command;
  const std::string page = command == nullptr ? tool.get_name() : tool.get_name() + "-" + command->get_name();
  const std::string spoken = command == nullptr ? tool.get_name() : tool.get_name() + " " + command->get_name();
  std::string out =
      fmt::format(".TH {} 1 \"\" \"{} {}\" \"User Commands\"\n", roff(upper(page)), tool.get_name(), roff(version));
  std::string description = app.get_description();
  if (command == nullptr && description.starts_with(tool.get_name() + ": "))
    description = description.substr(tool.get_name().size() + 2);
  out += ".SH NAME\n" + roff(page) + " \\- " + roff(lower_first(summary(description))) + "\n";

  CLI::Formatter plain;
  plain.label("SUBCOMMAND", "COMMAND");
  std::string usage = plain.make_usage(&app, spoken);
  // Drops the label up to its colon and the space after it: "Usage: effects render [OPTIONS]"
  // leaves "effects render [OPTIONS]".
  usage = usage.substr(usage.find(':') + 2);
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  // The name is written in bold, so it is cut from usage with the space after it. The min covers a
  // usage that is the name alone, where substr would throw for a start past the end.
  out +=
      ".SH SYNOPSIS\n.B " + roff(spoken) + "\n" + roff(usage.substr(std::min(usage.size(), spoken.size() + 1))) + "\n";
  out += ".SH DESCRIPTION\n" + roff_text(description) + "\n";
  if (command == nullptr) {
    out += ".SH COMMANDS\n";
    for (const CLI::App* c : commands_of(tool))
      out += fmt::format(".TP\n\\fB{}\\fR\n{}\nSee \\fB{}\\-{}\\fR(1).\n", roff(c->get_name()),
                         roff(c->get_description()), roff(tool.get_name()), roff(c->get_name()));
  }
  if (const auto positionals = options_of(app, true); !positionals.empty()) {
    out += ".SH ARGUMENTS\n";
    for (const CLI::Option* p : positionals) out += roff_option(p);
  }
  if (const auto options = options_of(app, false); !options.empty()) {
    out += ".SH OPTIONS\n";
    for (const CLI::Option* o : options) out += roff_option(o);
  }
  if (!app.get_footer().empty()) out += ".SH NOTES\n" + roff_text(app.get_footer());
  out += ".SH SEE ALSO\n";
  std::vector<std::string> see;
  if (command != nullptr) see.push_back("\\fB" + roff(tool.get_name()) + "\\fR(1)");
  for (const CLI::App* c : commands_of(tool))
    if (c != command) see.push_back("\\fB" + roff(tool.get_name() + "-" + c->get_name()) + "\\fR(1)");
  out += join(see, ",\n") + "\n";
  return out;
}

}  // namespace StandardEffects::cli
