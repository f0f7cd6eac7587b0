// The effect catalogue: the entry of each effect, gathered from the family
// files, agrees with the component's effect table. (That every number has
// exactly one described effect with drawing rows in its own family's file is
// proved at compile time by effects/family_checks.hpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/catalogue.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::render {
namespace {

// Run once per effect: EveryEffect/CatalogueEntry.*/Effect041 and so on.
class CatalogueEntry : public ::testing::TestWithParam<int> {};
// GoogleTest pairs this with the TEST_P bodies at start-up, so it may stand before them. Each
// TEST_P below runs once for every value that every_effect() yields.
INSTANTIATE_TEST_SUITE_P(EveryEffect, CatalogueEntry, testing::every_effect(), testing::effect_test_name);

// The entry, its place in the catalogue, its family and its drawing rows are all looked up from
// one number, and have to agree.
TEST_P(CatalogueEntry, IsTheEffectsOwnWithTheComponentsFamilyAndRows) {
  const std::int16_t n = testing::effect_number(GetParam());
  const EffectInfo* e = find_effect(n);
  // An ASSERT, not an EXPECT, because the lines below dereference e and a null has to end the test
  // here.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, n);
  // Compares addresses, not contents: find_effect has to hand out the catalogue's own element, and
  // effect n has to sit at index n - 1. Effect 52 is therefore element 51, and an entry placed out
  // of number order fails even if its fields are right.
  EXPECT_EQ(e, &catalogue[static_cast<std::size_t>(n - 1)]);
  EXPECT_EQ(family_of(n), e->family);
  EXPECT_FALSE(drawing_sequence(n).empty());
  EXPECT_NE(family_title(e->family), "Other");
}

TEST_P(CatalogueEntry, DescriptionIsAOneLinerOfItsOwn) {
  const EffectInfo& e = *find_effect(testing::effect_number(GetParam()));
  EXPECT_EQ(e.description.find('\n'), std::string_view::npos);
  EXPECT_LE(e.description.size(), 140u);
  for (const EffectInfo& other : catalogue) {
    // The loop also meets the effect's own entry, whose description is bound to be equal, so that
    // one is left out by number. A text shared by two effects fails in the runs of both.
    if (other.number != e.number) {
      EXPECT_NE(other.description, e.description) << "effect " << other.number;
    }
  }
}

// Names are for good: scripts and saved commands use them. Every effect's
// name, pinned (a change here breaks someone's command line).
TEST(Catalogue, EveryEffectKeepsItsName) {
  struct Named {
    int number;
    std::string_view name;
  };
  // clang-format off
  constexpr Named names[] = {
      {  1, "stretch-from-left"},            {  2, "stretch-from-right"},           {  3, "stretch-from-top"},
      {  4, "stretch-from-bottom"},          {  5, "slide-from-left"},              {  6, "slide-from-right"},
      {  7, "slide-from-top"},               {  8, "slide-from-bottom"},            {  9, "reveal-from-left"},
      { 10, "reveal-from-right"},            { 11, "reveal-from-top"},              { 12, "reveal-from-bottom"},
      { 13, "zoom-to-left"},                 { 14, "zoom-to-right"},                { 15, "zoom-to-top"},
      { 16, "zoom-to-bottom"},               { 17, "zoom-to-centre-column"},        { 18, "reveal-from-sides"},
      { 19, "stretch-from-centre-column"},   { 20, "reveal-from-centre-column"},    { 21, "zoom-to-centre-row"},
      { 22, "reveal-from-top-bottom"},       { 23, "stretch-from-centre-row"},      { 24, "reveal-from-centre-row"},
      { 25, "stretch-from-top-left"},        { 26, "stretch-from-top-right"},       { 27, "stretch-from-bottom-left"},
      { 28, "stretch-from-bottom-right"},    { 29, "slide-from-top-left"},          { 30, "slide-from-top-right"},
      { 31, "slide-from-bottom-left"},       { 32, "slide-from-bottom-right"},      { 33, "reveal-from-top-left"},
      { 34, "reveal-from-top-right"},        { 35, "reveal-from-bottom-left"},      { 36, "reveal-from-bottom-right"},
      { 37, "zoom-to-top-left"},             { 38, "zoom-to-top-right"},            { 39, "zoom-to-bottom-left"},
      { 40, "zoom-to-bottom-right"},         { 41, "zoom-to-centre"},               { 42, "reveal-from-edges"},
      { 43, "stretch-from-centre"},          { 44, "reveal-from-centre"},           { 45, "stretch-from-corners"},
      { 46, "slide-from-corners"},           { 47, "reveal-from-corners"},          { 48, "stretch-push-from-left"},
      { 49, "stretch-push-from-right"},      { 50, "stretch-push-from-top"},        { 51, "stretch-push-from-bottom"},
      { 52, "push-from-left"},               { 53, "push-from-right"},              { 54, "push-from-top"},
      { 55, "push-from-bottom"},             { 56, "reveal-push-from-left"},        { 57, "reveal-push-from-right"},
      { 58, "reveal-push-from-top"},         { 59, "reveal-push-from-bottom"},      { 60, "stretch-squeeze-from-left"},
      { 61, "stretch-squeeze-from-right"},   { 62, "stretch-squeeze-from-top"},     { 63, "stretch-squeeze-from-bottom"},
      { 64, "slide-squeeze-from-left"},      { 65, "slide-squeeze-from-right"},     { 66, "slide-squeeze-from-top"},
      { 67, "slide-squeeze-from-bottom"},    { 68, "reveal-squeeze-from-left"},     { 69, "reveal-squeeze-from-right"},
      { 70, "reveal-squeeze-from-top"},      { 71, "reveal-squeeze-from-bottom"},   { 72, "stretch-halves-left-right"},
      { 73, "slide-halves-left-right"},      { 74, "reveal-halves-left-right"},     { 75, "stretch-halves-right-left"},
      { 76, "slide-halves-right-left"},      { 77, "reveal-halves-right-left"},     { 78, "stretch-halves-top-bottom"},
      { 79, "slide-halves-top-bottom"},      { 80, "reveal-halves-top-bottom"},     { 81, "stretch-halves-bottom-top"},
      { 82, "slide-halves-bottom-top"},      { 83, "reveal-halves-bottom-top"},     { 84, "stretch-from-left-middle"},
      { 85, "stretch-from-right-middle"},    { 86, "stretch-from-top-middle"},      { 87, "stretch-from-bottom-middle"},
      { 88, "crop-from-left-middle"},        { 89, "crop-from-right-middle"},       { 90, "crop-from-top-middle"},
      { 91, "crop-from-bottom-middle"},      { 92, "reveal-from-left-middle"},      { 93, "reveal-from-right-middle"},
      { 94, "reveal-from-top-middle"},       { 95, "reveal-from-bottom-middle"},    { 96, "stretch-pinwheel-clockwise"},
      { 97, "slide-pinwheel-clockwise"},     { 98, "reveal-pinwheel-clockwise"},    { 99, "stretch-pinwheel-anticlockwise"},
      {100, "slide-pinwheel-anticlockwise"}, {101, "reveal-pinwheel-anticlockwise"}, {102, "stretch-doors-from-sides"},
      {103, "slide-doors-from-sides"},       {104, "stretch-doors-from-top-bottom"}, {105, "slide-doors-from-top-bottom"},
      {106, "three-bands-from-left"},        {107, "three-bands-from-right"},       {108, "three-bands-from-sides"},
      {109, "reveal-three-bands"},           {110, "stretch-three-bands"},          {111, "zoom-halves-to-left-right"},
      {112, "zoom-halves-to-right-left"},    {113, "zoom-halves-to-top-bottom"},    {114, "zoom-halves-to-bottom-top"},
      {115, "zoom-through-centre"},
  };
  // clang-format on
  ASSERT_EQ(std::size(names), catalogue.size());
  // The sizes matched above, so an effect added to the catalogue without a row here has already
  // stopped the test.
  for (const Named& n : names) {
    const EffectInfo* e = find_effect(static_cast<std::int16_t>(n.number));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, n.name) << "effect " << n.number;
    // The way back from name to entry has to end at the same element the number gave, so a name
    // held by two effects fails for at least one of them.
    EXPECT_EQ(find_effect(n.name), e) << n.name;
  }
  EXPECT_EQ(find_effect(std::string_view("Push-From-Left")), nullptr);  // exact; the command line lowers the case
  EXPECT_EQ(find_effect(std::string_view("")), nullptr);
}

// The lists are compared whole, so the order of the suggestions and how many there are count as
// much as the names. An empty list means that nothing is close enough to suggest.
TEST(Catalogue, ClosestNamesToAMistypedOne) {
  struct Case {
    std::string_view typed;
    std::vector<std::string_view> closest;
  };
  // No list is longer than three: "doors" is a word of effects 102 to 105, yet 105 is left out.
  // Names with fewer words besides the typed ones come first, and ties here stand in number order:
  // "zoom-centre" gives 41 and 115 with one extra word each, then 17 with two, while 21, which
  // also has two, falls past the limit.
  const Case cases[] = {
      {"push-from-lft", {"push-from-left"}},   // a letter left out
      {"push-form-left", {"push-from-left"}},  // two swapped
      {"zoom-to-center", {"zoom-to-centre"}},  // the other spelling
      {"reveal-from-rigth", {"reveal-from-right"}},
      {"slide-from-rght", {"slide-from-right"}},
      {"doors",
       {"stretch-doors-from-sides", "slide-doors-from-sides", "stretch-doors-from-top-bottom"}},  // a word of them
      {"pinwheel-clockwise", {"stretch-pinwheel-clockwise", "slide-pinwheel-clockwise", "reveal-pinwheel-clockwise"}},
      {"push-right",
       {"push-from-right", "stretch-push-from-right", "reveal-push-from-right"}},  // its words, fewest others first
      {"zoom-centre", {"zoom-to-centre", "zoom-through-centre", "zoom-to-centre-column"}},
      {"right-push", {}},  // words out of order are not a name's
      {"fade", {}},        // nothing close
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(closest_effect_names(c.typed), c.closest) << c.typed;
  // The second argument raises the limit to 20, above the number of matches, so the size is the
  // full count: 13 to 17, 21, 37 to 41 and 111 to 115 make 5 + 1 + 5 + 5 = 16. Adding a zoom
  // effect changes it.
  EXPECT_EQ(closest_effect_names("zoom", 20).size(), 16u);  // every name with the word, when asked for enough
}

TEST(Catalogue, ShortDescriptionsFitBesideTheNames) {
  for (const EffectInfo& e : catalogue) {
    EXPECT_LE(short_description(e).size(), 43u) << e.number;
    // The longest name, stretch-pinwheel-anticlockwise, has 7 + 1 + 8 + 1 + 13 = 30 characters and
    // fills the column, so a longer one needs a new split of the 80.
    EXPECT_LE(e.name.size(), 30u) << e.number;  // 3 + 2 + 30 + 2 + 43 = 80 columns
  }
  // The limit alone would let an empty text pass, so two results are pinned word for word; both
  // are 36 characters long.
  EXPECT_EQ(short_description(*find_effect(52)), "slides in from left edge, old pushed");
  EXPECT_EQ(short_description(*find_effect(115)), "old grows, then new shrinks from 10x");
}

TEST(Catalogue, HasNoEntryOutsideTheEffectNumbers) {
  EXPECT_EQ(catalogue.size(), static_cast<std::size_t>(last_effect));
  // Effect n sits at index n - 1, so 0 and -1 would fall before the first element; they have to
  // give null instead.
  EXPECT_EQ(find_effect(0), nullptr);
  EXPECT_EQ(find_effect(-1), nullptr);
  // With 115 effects this asks for 116, whose index 115 would be one past the last element. The
  // sum is an int, hence the cast back to 16 bits.
  EXPECT_EQ(find_effect(static_cast<std::int16_t>(last_effect + 1)), nullptr);
}

}  // namespace
}  // namespace StandardEffects::render
