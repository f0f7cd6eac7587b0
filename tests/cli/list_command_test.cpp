// `effects list`: the table and its JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixtures.hpp"
#include "component/effect_table.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::testing {
namespace {

TEST(ListCommand, TextHasAHeaderAndOneLinePerEffect) {
  const RunResult r = run_effects({"list"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(line_count(r.out), last_effect + 1);
  EXPECT_EQ(r.out.find("FAMILY"), 5u);
}

TEST(ListCommand, JsonIsAnArrayOfEveryEffect) {
  const RunResult r = run_effects({"list", "--json"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const nlohmann::json effects = nlohmann::json::parse(r.out);
  ASSERT_TRUE(effects.is_array());
  EXPECT_EQ(effects.size(), static_cast<std::size_t>(last_effect));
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
  static const RunResult* text;
  static const RunResult* json;
};
const RunResult* ListedEffect::text = nullptr;
const RunResult* ListedEffect::json = nullptr;
INSTANTIATE_TEST_SUITE_P(EveryEffect, ListedEffect, every_effect(), effect_test_name);

TEST_P(ListedEffect, TextLineHasItsNumberAndFamily) {
  ASSERT_EQ(text->status, 0) << describe(*text);
  const int n = GetParam();
  std::istringstream lines(text->out);
  std::string line;
  for (int i = 0; i <= n; ++i) ASSERT_TRUE(std::getline(lines, line)) << "no line for effect " << n;
  EXPECT_EQ(std::stoi(line.substr(0, 3)), n);
  EXPECT_NE(line.find(family_name(*family_of(effect_number(n)))), std::string::npos) << line;
}

TEST_P(ListedEffect, JsonObjectDescribesIt) {
  ASSERT_EQ(json->status, 0) << describe(*json);
  const nlohmann::json effects = nlohmann::json::parse(json->out);
  const int n = GetParam();
  ASSERT_TRUE(effects.is_array());
  ASSERT_GE(effects.size(), static_cast<std::size_t>(n));
  const nlohmann::json& e = effects[static_cast<std::size_t>(n - 1)];
  const std::set<std::string> entries = {"stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through", "mixed"};
  EXPECT_EQ(e.at("number").get<int>(), n);
  EXPECT_EQ(e.at("family").get<std::string>(), family_name(*family_of(effect_number(n))));
  EXPECT_TRUE(entries.count(e.at("entry").get<std::string>())) << e.dump();
  EXPECT_FALSE(e.at("from").get<std::string>().empty());
  EXPECT_FALSE(e.at("description").get<std::string>().empty());
  const bool moves = (n >= 48 && n <= 71) || n == 115;
  EXPECT_EQ(e.at("old_picture_moves").get<bool>(), moves);
  EXPECT_EQ(e.at("old_picture").get<std::string>() != "stays", moves);
}

TEST(ListCommand, AReaderThatStopsEarlyEndsItQuietly) {
  RunOptions options;
  options.stdout_limit = 1;
  options.stdout_pipe_size = 4096;  // smaller than the listing, so it cannot all be written ahead
  const RunResult r = run_effects({"list", "--json"}, options);
  EXPECT_EQ(r.signal, 0) << describe(r);
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace StandardEffects::testing
