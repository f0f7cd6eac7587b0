// The effect catalogue: one complete, consistent row per effect.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "render/catalogue.hpp"

namespace StandardEffects::render {
namespace {

TEST(Catalogue, EveryEffectOnceWithTheComponentsFamily) {
  std::set<int> seen;
  for (const EffectInfo& e : catalogue) {
    EXPECT_TRUE(seen.insert(e.number).second) << "effect " << e.number << " twice";
    EXPECT_EQ(family_of(e.number), e.family) << "effect " << e.number;
    EXPECT_EQ(find_effect(e.number), &e);
  }
  EXPECT_EQ(seen.size(), 115u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 115);
  EXPECT_EQ(find_effect(0), nullptr);
  EXPECT_EQ(find_effect(116), nullptr);
}

TEST(Catalogue, TheOldPictureMovesOnlyInPushSqueezeAndTheZoomThrough) {
  for (const EffectInfo& e : catalogue) {
    const bool moves = (e.number >= 48 && e.number <= 71) || e.number == 115;
    EXPECT_EQ(old_picture_moves(e), moves) << "effect " << e.number;
  }
  // Push for 48 to 59, squeeze for 60 to 71, growth for 115.
  EXPECT_EQ(find_effect(48)->old_picture, OldPicture::pushed);
  EXPECT_EQ(find_effect(59)->old_picture, OldPicture::pushed);
  EXPECT_EQ(find_effect(60)->old_picture, OldPicture::squeezed);
  EXPECT_EQ(find_effect(71)->old_picture, OldPicture::squeezed);
  EXPECT_EQ(find_effect(115)->old_picture, OldPicture::grows);
}

TEST(Catalogue, DescriptionsAreDistinctOneLiners) {
  std::set<std::string_view> descriptions;
  for (const EffectInfo& e : catalogue) {
    EXPECT_TRUE(descriptions.insert(e.description).second) << "effect " << e.number << " repeats another's description";
    EXPECT_EQ(e.description.find('\n'), std::string_view::npos) << "effect " << e.number;
    EXPECT_LE(e.description.size(), 140u) << "effect " << e.number;
  }
}

TEST(Catalogue, NamesForEveryEnumerator) {
  std::set<std::string_view> entries, olds, titles;
  for (const EffectInfo& e : catalogue) {
    entries.insert(entry_name(e.entry));
    olds.insert(old_picture_name(e.old_picture));
    titles.insert(family_title(e.family));
  }
  EXPECT_EQ(entries, (std::set<std::string_view>{"stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through",
                                                  "mixed"}));
  EXPECT_EQ(olds, (std::set<std::string_view>{"stays", "pushed", "squeezed", "grows"}));
  EXPECT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles.count("Other"), 0u);
}

}  // namespace
}  // namespace StandardEffects::render
