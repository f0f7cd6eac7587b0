// The drawing-sequence notation: formulas print back as their table text, and
// the catalogue's cells carry the kinds their formulas call for.
#include <gtest/gtest.h>

#include "notation/drawing_sequence.hpp"
#include "component/effect_table.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::notation {
namespace {

TEST(Formula, PrintsBackAsWritten) {
  struct Case {
    Formula formula;
    const char* text;
  };
  const Case cases[] = {
      {W / m * v, "W / m * v"},
      {W - W / m * v, "W - W / m * v"},
      {W * 10 - (W * 10 - W) / m * v, "W * 10 - (W * 10 - W) / m * v"},
      {(W * 5 - W / 2) / m * v - (W * 5 - W / 2), "(W * 5 - W / 2) / m * v - (W * 5 - W / 2)"},
      {-(W / m * v), "-(W / m * v)"},
      {W / 2 - W / m * v / 2, "W / 2 - W / m * v / 2"},
      {(W - (W * 10 - (W * 10 - W) / (m / 2) * vp)) / 2, "(W - (W * 10 - (W * 10 - W) / (m / 2) * v')) / 2"},
      {W / 2 / m * v - (W - W / 2 / m * v) / 2 - W / 2 / m * v / 2,
       "W / 2 / m * v - (W - W / 2 / m * v) / 2 - W / 2 / m * v / 2"},
      {H / 3 * 2, "H / 3 * 2"},
      {W1 / 2, "W1 / 2"},
      {0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.formula), c.text);
}

TEST(Formula, KeepsTheGroupingItWasWrittenWith) {
  // W / m * v is (W / m) * v, never W / (m * v): the two differ as programs.
  EXPECT_FALSE(W / m * v == W / (m * v));
  EXPECT_EQ(to_string(W / (m * v)), "W / (m * v)");
  EXPECT_EQ(to_string(W - (W - v)), "W - (W - v)");
  EXPECT_EQ(to_string((W - W) - v), "W - W - v");
}

// Run once per effect: EveryEffect/EffectRows.*/Effect041 and so on.
class EffectRows : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(EveryEffect, EffectRows, testing::every_effect(), testing::effect_test_name);

// An optional argument whose formula contains v (or v') is a double, and a
// fixed fraction of a size is a single or a 16-bit constant.
TEST_P(EffectRows, CellKindsFollowTheirFormulas) {
  for (const Row& row : drawing_sequence(testing::effect_number(GetParam()))) {
    const Cell* cells[] = {&row.Width1, &row.Height1, &row.X2, &row.Y2, &row.Width2, &row.Height2};
    for (const Cell* cell : cells) {
      if (cell->kind() == Cell::Kind::Omitted) continue;
      const bool varies = cell->formula().names(Symbol::v) || cell->formula().names(Symbol::vp);
      EXPECT_EQ(cell->kind() == Cell::Kind::Double, varies)
          << "call " << int(row.call.number) << ": " << to_string(cell->formula());
    }
  }
}

TEST_P(EffectRows, OnlyEffect115HasPhasesAndOnlyDoorsReadTheHolderSize) {
  const std::int16_t effect = testing::effect_number(GetParam());
  for (const Row& row : drawing_sequence(effect)) {
    if (effect != 115) {
      EXPECT_EQ(row.call.phase, Phase::Always) << "call " << int(row.call.number);
    }
    const bool reads_holder = row.X1.names(Symbol::W1) || row.X1.names(Symbol::H1) ||
                              row.X2.formula().names(Symbol::W1) || row.Y2.formula().names(Symbol::H1) ||
                              row.Width2.formula().names(Symbol::W1) || row.Height2.formula().names(Symbol::H1);
    if (effect != 102 && effect != 104) {
      EXPECT_FALSE(reads_holder) << "call " << int(row.call.number);
    }
  }
}

}  // namespace
}  // namespace StandardEffects::notation
