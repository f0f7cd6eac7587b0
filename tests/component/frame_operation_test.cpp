// The frame operation: what it reads and touches in which order, binding,
// teardown and how a frame fails.
#include <gtest/gtest.h>

#include "component/effect_table.hpp"
#include "tests/component/harness.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects::testing {
namespace {

constexpr const char* final_frame = "new.Image; paint new 0f 0f _ _ _ _ _ _ _";

// An object of the host's that is not a picture box.
class NotASurface : public Object {};

TEST(FrameOperation, FrameZeroTouchesNothing) {
  Harness h(800, 600);
  for (const std::int16_t effect : {1, 52, 115, 0, -1, 116, 32767})
    for (const std::int32_t m : {0, 1, 10, -10})
      EXPECT_EQ(h.frame(effect, 0, m), "") << "effect " << effect << " m=" << m;

  BrelmStandardEffects unbound;
  EXPECT_NO_THROW(unbound.sProcessEffect(5, 0, 10));
}

TEST(FrameOperation, FinalFramePaintsTheWholeNewPictureForAnyEffectNumber) {
  Harness h(800, 600);
  for (const std::int16_t effect : {1, 7, 48, 115, 0, -1, 116, 32767, -32768})
    for (const std::int32_t m : {1, 10, -10, 2147483647}) EXPECT_EQ(h.frame(effect, m, m), final_frame);
}

TEST(FrameOperation, NumbersOutsideTheCatalogueDrawNothing) {
  Harness h(800, 600);
  for (const std::int16_t effect : {0, -1, 116, 32767, -32768})
    for (const std::int32_t m : {10, 0, -5}) EXPECT_EQ(h.frame(effect, 3, m), "");
  // ... also before binding, since they need no surface.
  BrelmStandardEffects unbound;
  EXPECT_NO_THROW(unbound.sProcessEffect(116, 3, 10));
  EXPECT_NO_THROW(unbound.sProcessEffect(0, 1, 0));
}

// Run once per effect: EveryEffect/EffectFrames.*/Effect041 and so on.
class EffectFrames : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(EveryEffect, EffectFrames, every_effect(), effect_test_name);

TEST_P(EffectFrames, ZeroFrameCountFailsBeforeTheFirstPaint) {
  const std::int16_t effect = effect_number(GetParam());
  for (const std::int32_t v : {1, -1, 7}) {
    Harness h(800, 600);
    const std::string d = h.frame(effect, v, 0);
    EXPECT_TRUE(d.ends_with("=> division-by-zero")) << "v=" << v << ": " << d;
    EXPECT_EQ(d.find("paint"), std::string::npos) << d;
    EXPECT_EQ(h.journal->live_pictures(), 0);
  }
}

TEST(FrameOperation, UnboundMembersFailAtTheFirstOperationThatNeedsThem) {
  auto journal = std::make_shared<recording::Journal>();
  auto surface = [&](const char* name) {
    return std::make_shared<recording::RecordingSurface>(name, 800, 600, journal);
  };
  auto frame = [&](BrelmStandardEffects& e, std::int16_t effect, std::int32_t v, std::int32_t m) {
    journal->clear();
    std::string error;
    try {
      e.sProcessEffect(effect, v, m);
    } catch (const EffectError& x) {
      error = std::string(error_kind_name(x.kind()));
    }
    return describe(journal->operations(), error);
  };

  BrelmStandardEffects nothing_bound;
  EXPECT_EQ(frame(nothing_bound, 3, 10, 10), "=> surface-not-set");
  EXPECT_EQ(frame(nothing_bound, 1, 3, 10), "=> surface-not-set");

  BrelmStandardEffects no_player;
  no_player.sSetStartupParamaters(surface("new"), surface("old"), nullptr);
  EXPECT_EQ(frame(no_player, 1, 3, 10), "new.Image; => surface-not-set");
  EXPECT_EQ(frame(no_player, 1, 10, 10), "new.Image; => surface-not-set");

  BrelmStandardEffects no_old_holder;  // only paints of Old need it
  no_old_holder.sSetStartupParamaters(surface("new"), nullptr, surface("player"));
  EXPECT_EQ(frame(no_old_holder, 1, 3, 10), "new.Image; player.W; paint new 0f 0f 240 _ _ _ _ _ _");
  EXPECT_EQ(journal->live_pictures(), 0);
}

TEST(Binding, ANonSurfaceFailsAtItsArgumentAndEarlierMembersKeepTheirNewSurfaces) {
  auto journal = std::make_shared<recording::Journal>();
  auto surface = [&](const char* name) {
    return std::make_shared<recording::RecordingSurface>(name, 800, 600, journal);
  };
  BrelmStandardEffects effects;
  effects.sSetStartupParamaters(surface("a"), surface("b"), surface("c"));

  try {
    effects.sSetStartupParamaters(surface("d"), std::make_shared<NotASurface>(), surface("e"));
    FAIL() << "binding a non-surface must fail";
  } catch (const EffectError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::TypeMismatch);
    EXPECT_STREQ(e.what(), "type mismatch: objPicHolder2 does not offer the PictureBox interface");
  }
  // objPicHolder1 was bound to d; the old holder and the player kept b and c
  // (e was never bound, and its only reference is gone).
  journal->clear();
  effects.sProcessEffect(48, 3, 10);  // paints New, then Old
  const std::vector<std::string> destroyed = journal->destroyed();
  EXPECT_EQ(describe(journal->operations()),
            "d.Image; c.W; paint d 0f 0f 240 _ _ _ _ _ _ on c; b.Image; c.W; paint b 240f 0f _ _ _ _ _ _ _ on c");
  EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), "a"), 1);  // released when d took its place
}

TEST(Binding, NullClearsAMemberAndRebindingTakesEffectAtTheNextFrame) {
  Harness h(800, 600);
  auto other_player = std::make_shared<recording::RecordingSurface>("other", 400, 300, h.journal);
  h.effects.sSetStartupParamaters(h.new_holder, nullptr, other_player);
  EXPECT_EQ(h.frame(1, 3, 10), "new.Image; other.W; paint new 0f 0f 120 _ _ _ _ _ _ on other");

  h.effects.sSetStartupParamaters(nullptr, nullptr, nullptr);
  EXPECT_EQ(h.frame(1, 3, 10), "=> surface-not-set");
}

TEST(Teardown, ReleasesTheNewHolderThenTheOldHolderThenThePlayer) {
  auto journal = std::make_shared<recording::Journal>();
  {
    BrelmStandardEffects effects;
    // Bound in another order than they are released; the component holds the
    // only references.
    auto player = std::make_shared<recording::RecordingSurface>("player", 8, 6, journal);
    auto old_holder = std::make_shared<recording::RecordingSurface>("old", 8, 6, journal);
    auto new_holder = std::make_shared<recording::RecordingSurface>("new", 8, 6, journal);
    effects.sSetStartupParamaters(new_holder, old_holder, player);
  }
  EXPECT_EQ(journal->destroyed(), (std::vector<std::string>{"new", "old", "player"}));
}

// A failure injected at each operation of a frame stops the frame right
// there: the operations before it were made (earlier paints stay), nothing
// after it is, the error carries the surface's code, and every picture
// fetched in the frame is released.
void expect_every_failure_to_stop_the_frame(std::int16_t effect, std::int32_t v, std::int32_t m) {
  Harness h(800, 600, 640, 480);
  h.frame(effect, v, m);
  const std::vector<recording::Operation> clean = h.journal->operations();
  for (std::size_t k = 1; k <= clean.size(); ++k) {
    SCOPED_TRACE(fmt::format("effect {} v={} m={}, failing operation {}", effect, v, m, k));
    h.journal->clear();
    h.journal->fail_at(static_cast<int>(k), 77);
    try {
      h.effects.sProcessEffect(effect, v, m);
      ADD_FAILURE() << "the frame must fail";
    } catch (const EffectError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::SurfaceFailure);
      EXPECT_EQ(e.surface_code(), 77);
    }
    const std::vector<recording::Operation>& made = h.journal->operations();
    ASSERT_EQ(made.size(), k);
    for (std::size_t i = 0; i < k; ++i) {
      EXPECT_EQ(describe_operation(made[i]), describe_operation(clean[i]) + (i + 1 == k ? "!" : ""));
    }
    EXPECT_EQ(h.journal->live_pictures(), 0);
  }
}

TEST(FailureHandling, AFailureAtAnyOperationOfAFinalFrameStopsItThere) {
  expect_every_failure_to_stop_the_frame(5, 10, 10);
  expect_every_failure_to_stop_the_frame(116, 3, 3);
}

// Frames 3 and 7 of 10: both phases of the zoom-through.
TEST_P(EffectFrames, AFailureAtAnyOperationStopsTheFrameThere) {
  expect_every_failure_to_stop_the_frame(effect_number(GetParam()), 3, 10);
  expect_every_failure_to_stop_the_frame(effect_number(GetParam()), 7, 10);
}

TEST(FailureHandling, ErrorsNameWhatFailed) {
  Harness h(800, 600);
  h.journal->fail_at(2, -5);
  try {
    h.effects.sProcessEffect(10, 3, 10);
    FAIL();
  } catch (const EffectError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::SurfaceFailure);
    EXPECT_EQ(e.surface_code(), -5);
    EXPECT_STREQ(e.what(), "surface failure: ScaleWidth on the player (objPicPlayer) reported failure code -5");
  }
  try {
    h.effects.sProcessEffect(10, 3, 0);
    FAIL();
  } catch (const EffectError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::DivisionByZero);
    EXPECT_STREQ(e.what(), "division by zero in the arguments of effect 10, call 1 (v = 3, m = 0)");
  }
}

}  // namespace
}  // namespace StandardEffects::testing
