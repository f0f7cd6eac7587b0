// `effects list`: the table and its JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixtures.hpp"
#include "component/effect_table.hpp"

namespace StandardEffects::testing {
namespace {

TEST(ListCommand, TextHasAHeaderAndOneLinePerEffect) {
  const RunResult r = run_effects({"list"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(line_count(r.out), 116);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.find("FAMILY"), 5u);
  for (int n = 1; std::getline(lines, line); ++n) {
    EXPECT_EQ(std::stoi(line.substr(0, 3)), n);
    EXPECT_NE(line.find(family_name(*family_of(static_cast<std::int16_t>(n)))), std::string::npos) << line;
  }
}

TEST(ListCommand, JsonDescribesEveryEffect) {
  const RunResult r = run_effects({"list", "--json"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const nlohmann::json effects = nlohmann::json::parse(r.out);
  ASSERT_TRUE(effects.is_array());
  ASSERT_EQ(effects.size(), 115u);
  const std::set<std::string> entries = {"stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through", "mixed"};
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const nlohmann::json& e = effects[i];
    const int n = e.at("number").get<int>();
    EXPECT_EQ(n, static_cast<int>(i) + 1);
    EXPECT_EQ(e.at("family").get<std::string>(), family_name(*family_of(static_cast<std::int16_t>(n))));
    EXPECT_TRUE(entries.count(e.at("entry").get<std::string>())) << e.dump();
    EXPECT_FALSE(e.at("from").get<std::string>().empty());
    EXPECT_FALSE(e.at("description").get<std::string>().empty());
    const bool moves = (n >= 48 && n <= 71) || n == 115;
    EXPECT_EQ(e.at("old_picture_moves").get<bool>(), moves) << n;
    EXPECT_EQ(e.at("old_picture").get<std::string>() != "stays", moves) << n;
  }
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
