// `effects list`: the table in 80 columns, the long table, effects and
// families chosen, and the JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixtures.hpp"
#include "component/effect_table.hpp"
#include "render/catalogue.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::testing {
namespace {

// Splits on newlines and drops them: a final newline adds no entry, while an empty line within the
// text gives an empty string, which the next test looks for as its divider.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ListCommand, TextHasAHeaderAndOneLinePerEffectIn80Columns) {
  const RunResult r = run_effects({"list"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const std::vector<std::string> all_lines = lines_of(r.out);
  // The numbered effects, then a blank line and the named transitions.
  const auto blank = std::find(all_lines.begin(), all_lines.end(), std::string());
  // Holds the header and the numbered effects, so `lines[n]` is the row of effect n. Without a
  // divider `blank` would be the end, and the range would still be valid.
  const std::vector<std::string> lines(all_lines.begin(), blank);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(last_effect + 1));
  ASSERT_NE(blank, all_lines.end());
  for (const char* shown : {"dissolve, crossfade, fade", "dip", "luma", "colour=COLOUR (default black)",
                            "softness=0..1", "shape=linear|radial|clock|diamond|blinds|noise", "reverse=0|1"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
  // The number is right-aligned in three columns and the name starts at column 5. ListedEffect
  // below cuts its lines at the same places.
  EXPECT_EQ(lines[0].substr(0, 9), "  N  NAME");
  EXPECT_EQ(lines[52], " 52  push-from-left                  slides in from left edge, old pushed");
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;

  // Checks the width again over the full output, which adds the named transitions after the blank
  // line.
  for (const std::string& line : all_lines) EXPECT_LE(line.size(), 80u) << line;

  const RunResult wide = run_effects({"list", "--long"});
  ASSERT_EQ(wide.status, 0) << describe(wide);
  // The `+ 1` keeps the newline that ends the last effect's row. If there were no blank line, npos
  // + 1 would wrap to 0, the text would be empty and the count would fail.
  EXPECT_EQ(line_count(wide.out.substr(0, wide.out.find("\n\n") + 1)), last_effect + 1);
  EXPECT_NE(wide.out.find("FAMILY"), std::string::npos);
  EXPECT_NE(wide.out.find(std::string(render::find_effect(41)->description)), std::string::npos);
}

// Effects by number or name in full; a family by its name or a word of it.
TEST(ListCommand, ChoosesEffectsAndFamilies) {
  const RunResult two = run_effects({"list", "41", "push-from-left"});
  ASSERT_EQ(two.status, 0) << describe(two);
  const std::vector<std::string> lines = lines_of(two.out);
  ASSERT_GE(lines.size(), 8u);
  // Effects asked for by number or name come without the table's header, and the first line holds
  // nothing but number and name.
  EXPECT_EQ(lines[0], " 41  zoom-to-centre");
  EXPECT_NE(two.out.find("\n 52  push-from-left\n"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("effects render --effect push-from-left"), std::string::npos);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;

  // Keeps the order of the listing, so the comparisons below check order as well as membership. A
  // missing or non-numeric "number" throws and fails the test.
  const auto numbers_in = [](const std::string& json) {
    std::vector<int> numbers;
    for (const auto& e : nlohmann::json::parse(json)) numbers.push_back(e.at("number").get<int>());
    return numbers;
  };
  // One word can match numbers that are not consecutive: here 13 to 17, 21, 37 to 41 and 111 to
  // 115.
  const RunResult zoom = run_effects({"list", "--family", "zoom", "--json"});
  ASSERT_EQ(zoom.status, 0) << describe(zoom);
  EXPECT_EQ(numbers_in(zoom.out),
            (std::vector<int>{13, 14, 15, 16, 17, 21, 37, 38, 39, 40, 41, 111, 112, 113, 114, 115}));
  const RunResult whole = run_effects({"list", "--family", "pinwheel-door", "--json"});
  EXPECT_EQ(numbers_in(whole.out), (std::vector<int>{96, 97, 98, 99, 100, 101, 102, 103, 104, 105}));
  // A family and a choice of numbers narrow each other. 41 is in the zoom list above and not in
  // push, so only 52 is left.
  const RunResult both = run_effects({"list", "--family", "push", "52", "41", "--json"});
  EXPECT_EQ(numbers_in(both.out), (std::vector<int>{52}));
  const RunResult table = run_effects({"list", "--family", "corner"});
  // One header line and fifteen effects.
  EXPECT_EQ(line_count(table.out), 1 + 15);

  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  // "zooms" fails although "zoom" is accepted above, so a word must match in full. `last_effect +
  // 1` is the first number past the end.
  const Bad bad[] = {
      {{"list", "--family", "zooms"}, "the families are single-edge, tenfold-zoom"},
      {{"list", std::to_string(last_effect + 1)}, fmt::format("outside 1 to {}", last_effect)},
      {{"list", "push-from-lft"}, "did you mean push-from-left?"},
  };
  for (const Bad& b : bad) {
    const RunResult r = run_effects(b.args);
    // Refused arguments exit with 2 and leave standard output empty, so a program reading the
    // listing gets no partial text.
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

TEST(ListCommand, JsonIsAnArrayOfEveryEffect) {
  const RunResult r = run_effects({"list", "--json"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const nlohmann::json effects = nlohmann::json::parse(r.out);
  ASSERT_TRUE(effects.is_array());
  // Plain `--json` holds the numbered effects alone; the text table also shows the named
  // transitions.
  EXPECT_EQ(effects.size(), static_cast<std::size_t>(last_effect));

  // A named transition asked for by name, with its settings.
  const RunResult named = run_effects({"list", "52", "crossfade", "--json"});
  ASSERT_EQ(named.status, 0) << describe(named);
  const nlohmann::json two = nlohmann::json::parse(named.out);
  ASSERT_EQ(two.size(), 2u);
  // Asked for as crossfade, the entry gives its main name, dissolve. It stands second, as on the
  // command line.
  EXPECT_EQ(two[1].at("name"), "dissolve");
  EXPECT_EQ(two[1].at("settings")[0].at("key"), "light");
}

// The listing of each effect, run once per effect (EveryEffect/ListedEffect.*/Effect041)
// on the output of one `effects list` and one `effects list --json`.
class ListedEffect : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    text = new RunResult(run_effects({"list"}));
    json = new RunResult(run_effects({"list", "--json"}));
  }
  static void TearDownTestSuite() {
    delete text;
    delete json;
  }
  // Static because GoogleTest builds a new fixture object for each parameter, while the results
  // must last for the whole suite. The tests share them, so they are const.
  static const RunResult* text;
  static const RunResult* json;
};
const RunResult* ListedEffect::text = nullptr;
const RunResult* ListedEffect::json = nullptr;
INSTANTIATE_TEST_SUITE_P(EveryEffect, ListedEffect, every_effect(), effect_test_name);

TEST_P(ListedEffect, TextLineHasItsNumberAndName) {
  ASSERT_EQ(text->status, 0) << describe(*text);
  const int n = GetParam();
  std::istringstream lines(text->out);
  std::string line;
  // Reads n + 1 lines, the first being the header, so `line` ends on effect n: 42 reads for effect
  // 41.
  for (int i = 0; i <= n; ++i) ASSERT_TRUE(std::getline(lines, line)) << "no line for effect " << n;
  // In " 52  push-from-left  ..." the first three characters give 52, as stoi skips the leading
  // space. The name runs from column 5 to the next space at 19, so this relies on names without
  // spaces.
  EXPECT_EQ(std::stoi(line.substr(0, 3)), n);
  EXPECT_EQ(line.substr(5, line.find(' ', 5) - 5), render::find_effect(effect_number(n))->name) << line;
}

TEST_P(ListedEffect, JsonObjectDescribesIt) {
  ASSERT_EQ(json->status, 0) << describe(*json);
  const nlohmann::json effects = nlohmann::json::parse(json->out);
  const int n = GetParam();
  ASSERT_TRUE(effects.is_array());
  ASSERT_GE(effects.size(), static_cast<std::size_t>(n));
  // The array is in number order from 1, so effect n is at n - 1. The size check above must come
  // first, because indexing a const array past its end is undefined.
  const nlohmann::json& e = effects[static_cast<std::size_t>(n - 1)];
  const std::set<std::string> entries = {"stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through", "mixed"};
  EXPECT_EQ(e.at("number").get<int>(), n);
  EXPECT_EQ(e.at("name").get<std::string>(), render::find_effect(effect_number(n))->name);
  EXPECT_EQ(e.at("family").get<std::string>(), family_name(*family_of(effect_number(n))));
  EXPECT_TRUE(entries.count(e.at("entry").get<std::string>())) << e.dump();
  EXPECT_FALSE(e.at("from").get<std::string>().empty());
  EXPECT_FALSE(e.at("description").get<std::string>().empty());
  const bool moves = (n >= 48 && n <= 71) || n == 115;
  EXPECT_EQ(e.at("old_picture_moves").get<bool>(), moves);
  // The two fields must agree: "old_picture" is "stays" exactly when "old_picture_moves" is false.
  // Effect 47 must say "stays", effect 48 something else.
  EXPECT_EQ(e.at("old_picture").get<std::string>() != "stays", moves);
}

TEST(ListCommand, AReaderThatStopsEarlyEndsItQuietly) {
  RunOptions options;
  options.stdout_limit = 1;
  options.stdout_pipe_size = 4096;  // smaller than the listing, so it cannot all be written ahead
  const RunResult r = run_effects({"list", "--json"}, options);
  // Signal 0 means the process exited by itself instead of being killed by SIGPIPE. Status 1 still
  // reports that the output was cut short, with no message.
  EXPECT_EQ(r.signal, 0) << describe(r);
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace StandardEffects::testing
