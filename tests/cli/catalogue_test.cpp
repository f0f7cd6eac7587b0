// The effect catalogue: the entry of each effect, gathered from the family
// files, agrees with the component's effect table. (That every number has
// exactly one described effect with drawing rows in its own family's file is
// proved at compile time by effects/family_checks.hpp.)
#include <gtest/gtest.h>

#include <string>

#include "render/catalogue.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::render {
namespace {

// Run once per effect: EveryEffect/CatalogueEntry.*/Effect041 and so on.
class CatalogueEntry : public ::testing::TestWithParam<int> {};
// The instantiation can stand before the TEST_P bodies because gtest pairs the two when it
// registers the tests at run time; a CatalogueEntry test added below is picked up without a change
// here.
INSTANTIATE_TEST_SUITE_P(EveryEffect, CatalogueEntry, testing::every_effect(), testing::effect_test_name);

TEST_P(CatalogueEntry, IsTheEffectsOwnWithTheComponentsFamilyAndRows) {
  const std::int16_t n = testing::effect_number(GetParam());
  const EffectInfo* e = find_effect(n);
  // ASSERT rather than EXPECT: the lines below dereference the pointer, so the test has to stop
  // here when there is no entry.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, n);
  // Compares addresses, not contents: the catalogue must be in number order with no gap, and the
  // lookup must point into it rather than at a copy. Effect 41 has to be element 40.
  EXPECT_EQ(e, &catalogue[static_cast<std::size_t>(n - 1)]);
  // From here on the entry is checked against what the number alone yields: the same family, and
  // at least one drawing row.
  EXPECT_EQ(family_of(n), e->family);
  EXPECT_FALSE(drawing_sequence(n).empty());
  EXPECT_NE(family_title(e->family), "Other");
}

TEST_P(CatalogueEntry, DescriptionIsAOneLinerOfItsOwn) {
  const EffectInfo& e = *find_effect(testing::effect_number(GetParam()));
  EXPECT_EQ(e.description.find('\n'), std::string_view::npos);
  EXPECT_LE(e.description.size(), 140u);
  // Each entry is compared with the whole catalogue and skips itself by number. Two effects with
  // the same text therefore fail in both their runs, each message naming the other effect.
  for (const EffectInfo& other : catalogue) {
    if (other.number != e.number) {
      EXPECT_NE(other.description, e.description) << "effect " << other.number;
    }
  }
}

// Probes the numbers just outside the range at both ends. Effects count from 1, so 0 is already
// outside, and a lookup that used number - 1 as an index without a check would go wrong here
// first.
TEST(Catalogue, HasNoEntryOutsideTheEffectNumbers) {
  EXPECT_EQ(catalogue.size(), static_cast<std::size_t>(last_effect));
  // A plain 0 picks the lookup by number: converting an int to a shorter integer ranks above
  // building a string_view from a null pointer.
  EXPECT_EQ(find_effect(0), nullptr);
  EXPECT_EQ(find_effect(-1), nullptr);
  // The sum is an int and is cast back to the number type. With the 115 names pinned above, this
  // asks for effect 116.
  EXPECT_EQ(find_effect(static_cast<std::int16_t>(last_effect + 1)), nullptr);
}

}  // namespace
}  // namespace StandardEffects::render
