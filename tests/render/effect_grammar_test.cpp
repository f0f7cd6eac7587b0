// The effect grammar: names, aliases and numbers with their settings, the
// text each effect writes back, and the errors that name the key.
#include <gtest/gtest.h>

#include <string>

#include "render/ease.hpp"
#include "render/effect_grammar.hpp"

namespace StandardEffects::render {
namespace {

TEST(EffectGrammar, ReadsNamesAliasesNumbersAndSettings) {
  // One word shows two rules: capitals are ignored, and fade is an alias, since the effect writes
  // itself back as dissolve.
  const ChosenEffect fade = read_effect("Fade");
  ASSERT_NE(fade.named(), nullptr);
  EXPECT_EQ(fade.named()->kind, NamedKind::Dissolve);
  EXPECT_EQ(fade.name(), "dissolve");
  EXPECT_TRUE(read_effect("dissolve:light=linear").named()->linear_light);

  const ChosenEffect dip = read_effect("dip:colour=white");
  EXPECT_EQ(dip.named()->colour, (picture::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(read_effect("dip").named()->colour, (picture::Rgba8{0, 0, 0, 255}));

  // Softness comes before matte here but after it in the text written back below. The matte value
  // runs past the ':' of C: and ends at the next one, because invert= follows that.
  const ChosenEffect luma = read_effect("luma:softness=0.1:matte=C:/mattes/clock.png:invert=1:border=3");
  const NamedTransition& l = *luma.named();
  EXPECT_EQ(l.matte_file, "C:/mattes/clock.png");  // a ':' that no KEY= follows stays in the value
  EXPECT_DOUBLE_EQ(l.softness, 0.1);
  EXPECT_TRUE(l.invert);
  EXPECT_EQ(l.border, 3);
  // Written back in the order of the table, reading as the same effect.
  EXPECT_EQ(luma.name(), "luma:matte=C:/mattes/clock.png:softness=0.1:invert=1:border=3");
  EXPECT_EQ(read_effect(luma.name()).name(), luma.name());
  EXPECT_EQ(read_effect("luma:shape=clock").named()->shape, MatteShape::Clock);

  const ChosenEffect push = read_effect("52:reverse=1");
  ASSERT_NE(push.number(), nullptr);
  EXPECT_EQ(*push.number(), 52);
  EXPECT_TRUE(push.reversed());
  // An effect chosen by number is written back by number, not as push-from-left, and its setting
  // stays with it.
  EXPECT_EQ(push.name(), "52:reverse=1");
  EXPECT_EQ(*read_effect("Push-From-Left").number(), 52);
  EXPECT_FALSE(read_effect("push-from-left:reverse=0").reversed());
  EXPECT_TRUE(read_effect("dissolve:reverse=1").reversed());
  // The second argument lets a number outside the catalogue through; without it 116 is refused, as
  // the next test shows.
  EXPECT_EQ(*read_effect("-3", true).number(), -3);
}

TEST(EffectGrammar, ErrorsNameTheEffectAndTheKey) {
  struct Bad {
    const char* text;
    const char* message;
    bool setting;  // BadEffectSetting, else NoSuchEffect
  };
  // The first six rows fail while the effect is being chosen, the others while its settings are
  // read. Each message is a fragment to be found in the full text, not the whole of it.
  const Bad bad[] = {
      {"", "no effect given", false},
      {"disolve", "no effect is named 'disolve'; did you mean dissolve?", false},
      {"crosfade", "did you mean crossfade?", false},
      {"push-form-left", "did you mean push-from-left?", false},
      {"116", "outside 1 to 115", false},
      {"dissolve,52", "holds a comma", false},
      {"dip:color=white", "dip: no setting 'color'; did you mean colour? (dip takes colour, reverse)", true},
      {"dip:colour=purplish", "'dip: colour=purplish' is not a colour", true},
      {"dip:colour=", "dip: colour= needs a value", true},
      {"luma:softness=1.5", "'luma: softness=1.5' is outside 0 to 1", true},
      {"luma:softness=a", "is not a number from 0 to 1", true},
      {"luma:border=-1", "is not a whole number of pixels", true},
      {"luma:shape=star", "is not one of linear radial clock diamond blinds noise", true},
      {"luma:shape=clock:matte=m.png", "luma: give matte=FILE or shape=, not both", true},
      {"luma:invert=1:invert=0", "luma: invert is given twice", true},
      {"dissolve:light=linear:reverse=yes", "'dissolve: reverse=yes' is not 0 or 1", true},
      {"dissolve:fast", "dissolve: 'fast' is not a setting", true},
      {"52:soften=2", "effect 52: no setting 'soften'", true},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      read_effect(b.text);
      ADD_FAILURE() << "no error";
    } catch (const BadEffectSetting& e) {
      // Which handler runs is half of the check: the type of the exception has to match the row's
      // flag, and its text the row's message.
      EXPECT_TRUE(b.setting) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    } catch (const NoSuchEffect& e) {
      EXPECT_FALSE(b.setting) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

// A mistyped effect may be a whole file's worth of bytes: each message
// shows its start and its length, and stays short.
TEST(EffectGrammar, LongTextIsCutInTheMessage) {
  const std::string long_value(1 << 20, 'x');
  // The megabyte of x stands in turn as a colour, as a setting's key, as the effect's name and as
  // the value of light.
  for (const std::string& text :
       {"dip:colour=" + long_value, "luma:" + long_value + "=1", long_value, "dissolve:light=" + long_value}) {
    try {
      read_effect(text);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      // substr keeps a failing run readable: without it, a message that was not shortened would
      // put a megabyte into the log.
      EXPECT_LT(std::string(e.what()).size(), 400u) << std::string(e.what()).substr(0, 400);
      EXPECT_NE(std::string(e.what()).find("bytes)"), std::string::npos) << std::string(e.what()).substr(0, 400);
    }
  }
}

TEST(EaseText, ReadsEveryCurveAndRefusesThoseThatLeaveTheRange) {
  EXPECT_EQ(parse_ease_text("in-out"), Ease::InOut);
  EXPECT_EQ(parse_ease_text("linear"), Ease::Linear);
  for (const char* name :
       {"sine-in", "quad-out", "cubic-in-out", "quart-in", "quint-out", "expo-in-out", "circ-in", "bounce-out",
        "bounce-in-out", "cubic-bezier(0.25,0.1,0.25,1)", "cubic-bezier(0, 0, 1, 1)", "steps(4)", "steps(4,start)"}) {
    SCOPED_TRACE(name);
    const Ease e = parse_ease_text(name);
    EXPECT_EQ(parse_ease_text(ease_text(e)), e);
    // From 0 to 1, 1 at the end; never decreasing but for the bounces.
    const bool bounces = std::string(name).find("bounce") != std::string::npos;
    // Only the range is checked at 0, because steps(4,start) has already taken its first step
    // there and gives 0.25.
    double last = ease_value(e, 0);
    EXPECT_GE(last, 0);
    for (int i = 1; i <= 1000; ++i) {
      const double v = ease_value(e, i / 1000.0);
      if (!bounces) {
        EXPECT_GE(v, last - 1e-12) << i;
      }
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
      last = v;
    }
    EXPECT_EQ(ease_value(e, 1), 1);
  }
  // The families meet at the half and agree with the curves of old.
  EXPECT_DOUBLE_EQ(ease_value(parse_ease_text("cubic-in"), 0.3), ease_value(Ease::In, 0.3));
  EXPECT_DOUBLE_EQ(ease_value(parse_ease_text("cubic-in-out"), 0.7), ease_value(Ease::InOut, 0.7));
  EXPECT_NEAR(ease_value(parse_ease_text("sine-in-out"), 0.5), 0.5, 1e-12);
  // The control points mirror each other, so the curve passes through its middle: at parameter
  // 0.5, x is 0.375 * 0.42 + 0.375 * 0.58 + 0.125 = 0.5 and y is 0.375 * 0 + 0.375 * 1 + 0.125 =
  // 0.5.
  EXPECT_NEAR(ease_value(parse_ease_text("cubic-bezier(0.42,0,0.58,1)"), 0.5), 0.5, 1e-9);
  // 0.3 lies in the second quarter. Plain steps(4) counts the quarters finished, 1 of 4, while
  // start also counts the one begun, 2 of 4; at 0 that already makes 1 of 4.
  EXPECT_EQ(ease_value(parse_ease_text("steps(4)"), 0.3), 0.25);
  EXPECT_EQ(ease_value(parse_ease_text("steps(4,start)"), 0.3), 0.5);
  EXPECT_EQ(ease_value(parse_ease_text("steps(4,start)"), 0), 0.25);

  // A bounce needs its direction, a bezier four numbers within 0 to 1 and its closing bracket, and
  // steps a count above zero.
  for (const char* bad :
       {"bounce", "cubic-bezier(0.2,1.5,0.3,1)", "cubic-bezier(0.2,-0.1,0.3,1)", "cubic-bezier(1.2,0,0.3,1)",
        "cubic-bezier(0,0,1)", "cubic-bezier(0,0,1,1", "steps(0)", "steps(2,middle)", "steps(x)", "elastic-out"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_ease_text(bad), BadEase);
  }
  try {
    // The loop above has shown that this text throws, so only the message is checked here: it
    // names the number at fault, y1, the second of the four.
    parse_ease_text("cubic-bezier(0.2,1.5,0.3,1)");
  } catch (const BadEase& e) {
    EXPECT_NE(std::string(e.what()).find("y1 1.5 is outside 0 to 1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace StandardEffects::render
