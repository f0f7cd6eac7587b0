// The tool's help as a reader meets it: laid out to the width, every usage
// line naming the program, `effects help COMMAND`, and the completions and
// manual pages made from the same option definitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/help.hpp"
#include "tests/cli/cli_fixtures.hpp"

namespace StandardEffects::testing {
namespace {

using cli::fill;
using cli::rewrap;

// The help, completion and manual page tests run over this list, so a command missing from it goes
// unchecked there.
const std::vector<std::string> commands = {"trace", "render", "still", "list",      "gallery",
                                           "show",  "check",  "join",  "slideshow", "help"};

// Splits without the line ends. A final newline adds no empty last line, blank lines between
// others stay, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `effects ARGS` with COLUMNS set (env(1) runs it, so nothing else changes).
RunResult run_with_columns(const std::string& columns, std::vector<std::string> args) {
  // env takes NAME=VALUE words until the first other word, which it runs, so the order is the
  // setting, the program, then its arguments.
  args.insert(args.begin(), {"COLUMNS=" + columns, effects_binary().string()});
  return run("/usr/bin/env", args);
}

TEST(HelpLayout, FillBreaksAtSpacesUnderItsColumnAndNeverSplitsAWord) {
  struct Case {
    std::string lead, text;
    std::size_t at, hang, width;
    std::string expected;
  };
  // at is the column where the text starts after the lead, hang the column of later lines, width
  // the limit. First case: "  -x" is padded to 8, "one two" ends at 15, and " three" would reach
  // 21, past 18. With no text the lead stands alone, without padding.
  const std::vector<Case> cases = {
      {"  -x", "one two three four", 8, 8, 18, "  -x    one two\n        three four\n"},
      {"  --very-long-name", "short", 8, 8, 40, "  --very-long-name\n        short\n"},
      {"  --exactly", "fits", 11, 11, 40, "  --exactly\n           fits\n"},  // no gap left: a line of its own
      {"", "a b\nc", 0, 2, 40, "a b\n  c\n"},                                 // a newline starts a paragraph
      {"  -x", "unbreakable-word-longer-than-the-line", 6, 6, 20, "  -x  unbreakable-word-longer-than-the-line\n"},
      {"  -x", "", 6, 6, 20, "  -x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill(c.lead, c.text, c.at, c.hang, c.width), c.expected) << c.text;
}

TEST(HelpLayout, RewrapKeepsShortLinesAndHangsLongOnesUnderTheirColumn) {
  EXPECT_EQ(rewrap("short\n  kept  as it is\n", 20), "short\n  kept  as it is\n");
  // The text after the run of spaces starts at column 10, and the rest hangs there: the first line
  // ends at 29, and " words" would take it to 35, past 30.
  EXPECT_EQ(rewrap("  name    what it is and more words here\n", 30),
            "  name    what it is and more\n          words here\n");
  // Running text is filled again as one paragraph; a capital starts another.
  EXPECT_EQ(rewrap("one two three four five\nsix\nSeven", 12), "one two\nthree four\nfive six\nSeven");
  // Single spaces give no column to hang from, so the rest goes four spaces in. "  effects render"
  // is exactly 16 long: a line may fill the width.
  EXPECT_EQ(rewrap("  effects render a b c d e\n", 16), "  effects render\n    a b c d e\n");
}

TEST(Help, EveryCommandsHelpFitsEightyColumnsAndItsUsageNamesTheProgram) {
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const RunResult r = run_with_columns("80", {command, "--help"});
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::vector<std::string> lines = lines_of(r.out);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    const auto usage =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Usage:"); });
    ASSERT_NE(usage, lines.end()) << r.out;
    EXPECT_TRUE(usage->starts_with("Usage: effects " + command + " ")) << *usage;
  }
  const RunResult top = run_with_columns("80", {"--help"});
  EXPECT_NE(top.out.find("Usage: effects [OPTIONS] COMMAND"), std::string::npos) << top.out;
}

TEST(Help, TheWidthFollowsColumnsAndIsEightyWhenNotATerminal) {
  const RunResult narrow = run_with_columns("50", {"render", "--help"});
  std::size_t longest = 0;
  for (const std::string& line : lines_of(narrow.out)) {
    // Only a word too long for any line goes past the width, on a line of its own.
    const std::size_t text = line.find_first_not_of(' ');
    // A blank line has no first letter, which makes text npos, but its size of 0 sends it to the
    // other branch.
    if (line.size() > 50)
      EXPECT_EQ(line.find(' ', text), std::string::npos) << line;
    else
      longest = std::max(longest, line.size());
  }
  // Lines over 50 are left out of longest, so this shows that ordinary text fills most of the
  // width and is not wrapped much narrower.
  EXPECT_GT(longest, 40u);
  // A pipe, and COLUMNS empty or not a number: 80 columns.
  for (const std::string columns : {"", "wide"}) {
    const RunResult r = run_with_columns(columns, {"render", "--help"});
    std::size_t widest = 0;
    for (const std::string& line : lines_of(r.out)) widest = std::max(widest, line.size());
    EXPECT_LE(widest, 80u) << "COLUMNS=" << columns;
    // Together with the bound above this pins the width near 80; help wrapped far too narrow would
    // pass the first check alone.
    EXPECT_GT(widest, 70u) << "COLUMNS=" << columns;
  }
}

TEST(Help, HelpCommandShowsTheCommandsOwnHelpAndRefusesAnUnknownOne) {
  EXPECT_EQ(run_with_columns("80", {"help", "render"}).out, run_with_columns("80", {"render", "--help"}).out);
  EXPECT_EQ(run_with_columns("80", {"help"}).out, run_with_columns("80", {"--help"}).out);
  const RunResult bad = run_effects({"help", "rendr"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("'rendr' is not a command; did you mean render?"), std::string::npos) << bad.err;
}

// The files the build made from the option definitions.
const std::filesystem::path made = EFFECTS_HELP_FILES_DIR;

// What bash's completion of the words offers (the last word is completed).
std::vector<std::string> bash_completes(const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& w : words) array += "'" + w + "' ";
  // Sets by hand what bash sets on Tab, then calls the completion function and prints its replies
  // one a line. For {"effects", "sli"} COMP_CWORD is 1, the index of the last word; words must not
  // be empty, or size() - 1 wraps round. Doubled braces are fmt's way to write one.
  const std::string script =
      fmt::format("source '{}'; COMP_WORDS=({}); COMP_CWORD={}; _effects; printf '%s\\n' \"${{COMPREPLY[@]}}\"",
                  (made / "bash-completion/completions/effects").string(), array, words.size() - 1);
  const RunResult r = run("/bin/bash", {"-c", script});
  // EXPECT, because an ASSERT returns without a value and does not compile in a function that has
  // to return one.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> offered = lines_of(r.out);
  // printf prints one empty line when there are no replies; without this, nothing offered would
  // look like one empty offer.
  std::erase(offered, "");
  return offered;
}

TEST(Completion, BashOffersCommandsOptionsAndEffectNames) {
  using ::testing::ElementsAre;
  using ::testing::Contains;
  EXPECT_THAT(bash_completes({"effects", "sli"}), ElementsAre("slideshow"));
  EXPECT_THAT(bash_completes({"effects", "render", "--effect-"}), ElementsAre("--effect-file"));
  EXPECT_THAT(bash_completes({"effects", "render", "--effect", "push-from-l"}), ElementsAre("push-from-left"));
  EXPECT_THAT(bash_completes({"effects", "join", "a.mp4", "--outp"}), Contains("--output"));
  EXPECT_THAT(bash_completes({"effects", "help", "gal"}), ElementsAre("gallery"));
  // A file name: left to the shell's own completion of files.
  EXPECT_THAT(bash_completes({"effects", "render", "-o", "x"}), ElementsAre());
}

TEST(Completion, ZshAndFishScriptsParseAndNameEveryCommand) {
  const std::filesystem::path zsh = made / "zsh/vendor-completions/_effects";
  const std::filesystem::path fish = made / "fish/vendor_completions.d/effects.fish";
  for (const auto& [shell, file] : {std::pair{"zsh", zsh}, std::pair{"fish", fish}}) {
    SCOPED_TRACE(shell);
    const std::string text = read_file(file);
    for (const std::string& command : commands) EXPECT_NE(text.find(command), std::string::npos) << command;
    EXPECT_NE(text.find("push-from-left"), std::string::npos);
    const std::filesystem::path program = find_on_path(shell);
    if (program.empty()) continue;  // only the text checked
    // -n makes either shell parse the script without running it, so a syntax error shows as a
    // non-zero status.
    const RunResult r = run(program, {"-n", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(ManualPages, OnePerCommandEachReadByManWithoutWarnings) {
  const std::filesystem::path man1 = made / "man/man1";
  std::vector<std::string> pages = {"effects.1"};
  for (const std::string& command : commands) pages.push_back("effects-" + command + ".1");
  const std::filesystem::path man = find_on_path("man");
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const std::string text = read_file(man1 / page);
    EXPECT_TRUE(text.starts_with(".TH ")) << text.substr(0, 80);
    EXPECT_NE(text.find(".SH OPTIONS"), std::string::npos);
    if (man.empty()) continue;
    // The width and locale are fixed so that the caller's own settings for them do not matter; -l
    // reads the page from the file given instead of searching the installed manuals.
    const RunResult r = run(
        "/usr/bin/env", {"MANWIDTH=80", "LC_ALL=C.UTF-8", man.string(), "--warnings", "-l", (man1 / page).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // man can report warnings and still exit with 0, so its error output has to be empty as well.
    EXPECT_EQ(r.err, "");
  }
  // The render page lists the options the help shows.
  const std::string render = read_file(man1 / "effects-render.1");
  // In the page's source an option's hyphen is written \-, so --fit appears as \-\-fit; each
  // backslash is doubled again for C++.
  for (const char* option : {"\\-\\-effect", "\\-\\-output", "\\-\\-fit", "\\-\\-threads"})
    EXPECT_NE(render.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace StandardEffects::testing
