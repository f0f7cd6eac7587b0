// The list-file grammar that slideshows and joins share.
#include "show/list_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace StandardEffects::show {
namespace {

// Feeds short list texts to read_part_list and checks the entries that come back, or the
// std::invalid_argument message when a line is bad. The first three tests cover what is accepted:
// settings at the end of a line, the forms of a volume, and quoted names. The last runs a table of
// bad texts and compares the start of each message. Where an ASSERT_EQ on the entry count comes
// before the indexing, a wrong count ends the test instead of reading past the vector.
TEST(ReadPartList, TakesEachEntrysSettingsFromTheEndOfItsLine) {
  const std::vector<PartEntry> entries = read_part_list(
      "# a show\n"
      "first clip.mp4 in=1.5 out=00:00:04 effect=push-from-left duration=0.5\n"
      "\n"
      "  holiday photo.png   hold=3.5 effect=41\r\n"
      "/abs/photo.jpg hold=00:00:03\n"
      "last.mkv effect=41\n"
      "fade.png effect=dip:colour=white\n",
      "/lists");
  // Seven lines give five entries: the # line and the blank one produce none.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].file, "/lists/first clip.mp4");
  EXPECT_DOUBLE_EQ(*entries[0].in, 1.5);
  EXPECT_DOUBLE_EQ(*entries[0].out, 4);
  EXPECT_DOUBLE_EQ(*entries[0].duration, 0.5);
  EXPECT_EQ(*entries[0].effect, 52);
  // The indent and the run of spaces before hold= are not part of the name, while the space inside
  // it is.
  EXPECT_EQ(entries[1].file, "/lists/holiday photo.png");
  EXPECT_DOUBLE_EQ(*entries[1].hold, 3.5);
  EXPECT_EQ(entries[2].file, "/abs/photo.jpg");
  EXPECT_DOUBLE_EQ(*entries[2].hold, 3);  // every time takes the clock form
  EXPECT_FALSE(entries[2].in.has_value());
  EXPECT_EQ(*entries[3].effect, 41);
  EXPECT_EQ(entries[4].effect->name(), "dip:colour=white");  // the effect grammar
}

TEST(ReadPartList, AVolumeIsAFactorDecibelsOrMute) {
  // Decibels convert as 10^(dB/20): -6 gives 10^-0.3 = 0.501187 and +6 gives 1.995262.
  const std::pair<const char*, double> cases[] = {
      {"1", 1}, {"0.5", 0.5}, {"2", 2}, {"0", 0}, {"mute", 0}, {"-6dB", 0.501187}, {"+6dB", 1.995262}, {"0dB", 1},
  };
  for (const auto& [text, factor] : cases) {
    const std::vector<PartEntry> entries = read_part_list(std::string("a.mp4 volume=") + text + "\n", ".");
    ASSERT_EQ(entries.size(), 1u);
    // A missing volume reads as -1, which matches no factor in the table, so it fails the check
    // instead of dereferencing an empty optional.
    EXPECT_NEAR(entries[0].volume.value_or(-1), factor, 1e-6) << text;
  }
  EXPECT_FALSE(read_part_list("a.mp4\n", ".")[0].volume.has_value());
}

TEST(ReadPartList, QuotedNamesHoldWhatAnUnquotedNameCannot) {
  const std::vector<PartEntry> entries = read_part_list(
      "\"my clip.mp4\" in=3\n"
      "\"size=large.png\"\n"
      "\"say \\\"cheese\\\" \\\\ smile.jpg\" hold=1\n",
      "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].file, "my clip.mp4");
  EXPECT_DOUBLE_EQ(*entries[0].in, 3);
  EXPECT_EQ(entries[1].file, "size=large.png");
  EXPECT_EQ(entries[2].file, "say \"cheese\" \\ smile.jpg");
  EXPECT_DOUBLE_EQ(*entries[2].hold, 1);
}

// Every bad line is refused with its number and, for a setting, its key.
TEST(ReadPartList, ABadEntryNamesItsLineAndKey) {
  const std::pair<const char*, const char*> bad[] = {
      {"a.mp4\nb.mp4 in=soon\n", "line 2: in=soon: 'soon' is not a time"},
      {"a.mp4 in=3 out=2\n", "line 1: out=2 is not after in=3"},
      {"a.mp4 in=1 in=2\n", "line 1: in= is given twice"},
      {"a.png hold=1 hold=2\n", "line 1: hold= is given twice"},
      {"a.mp4 foo=1\n",
       "line 1: foo= is not a setting; a part takes in=, out=, hold=, effect=, duration=, volume= and speed="},
      {"a.mp4 effect=52,41\n", "line 1: effect=52,41: give one effect"},
      {"a.mp4 effect=no-such-effect\n", "line 1: "},
      {"a.png hold=-1\n", "line 1: hold=-1"},
      {"ok.png\na.png effect=200\n", "line 2: "},
      {"\"open.mp4 in=1\n", "line 1: the name's quote is not closed"},
      {"\"a.mp4\"in=1\n", "line 1: the quoted name is followed by more than a space"},
      {"\"a.mp4\" fast\n", "line 1: 'fast' after the name is not a setting"},
      {"hold=2\n", "line 1: 'hold=2' is a setting, with no name before it"},
      {"a.mp4 volume=loud\n", "line 1: volume=loud: give a factor"},
      {"a.mp4 volume=-1\n", "line 1: volume=-1: give a factor"},
      {"a.mp4 volume=+41dB\n", "line 1: volume=+41dB: give a factor"},
      {"a.mp4 volume=mute volume=1\n", "line 1: volume= is given twice"},
      {"a.mp4 speed=0.25\n", "line 1: speed=0.25: give a factor from 0.5 to 4"},
      {"a.mp4 speed=fast\n", "line 1: speed=fast: give a factor"},
      {"a.mp4 speed=2:quiet\n", "line 1: speed=2:quiet: give a factor"},
  };
  for (const auto& [text, message] : bad) {
    try {
      read_part_list(text, ".");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
  try {
    // The length is given because the text holds a NUL: 6 bytes for the first line, then b, the
    // NUL, .png and the newline make 13. Built from the bare literal, the view would stop after b.
    read_part_list(std::string_view("a.png\nb\0.png\n", 13), ".");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "line 2: the line holds a NUL byte");
  }
}

}  // namespace
}  // namespace StandardEffects::show
