/*
 * Checks parse_time, which turns text into seconds or nothing, and time_text, which writes seconds
 * for people to read, on fixed examples.
 */
#include "units/time.hpp"

#include <gtest/gtest.h>

namespace StandardEffects::units {
namespace {

TEST(ParseTime, SecondsAndClockTimes) {
  // 01:02:03.250 is 3600 + 120 + 3.25 = 3723.25; 86400, a full day, is the largest value taken, as
  // 86400.5 below is refused.
  const std::pair<const char*, double> good[] = {
      {"12.5", 12.5},         {"90", 90},       {"0", 0}, {"01:02:03.250", 3723.25}, {"02:03.5", 123.5},
      {"00:00:00.040", 0.04}, {"86400", 86400}, {"2.", 2}};
  for (const auto& [text, seconds] : good) {
    ASSERT_TRUE(parse_time(text).has_value()) << text;
    EXPECT_DOUBLE_EQ(*parse_time(text), seconds) << text;
  }
  for (const char* bad : {"", "abc", "-1", "+2", "1:60", "1:2:3:4", "25:00:00", "1.5:00", "inf", "nan", "1e9", "3s",
                          ".", "1..2", "86400.5", ":30", "1:", " 1"})
    EXPECT_FALSE(parse_time(bad).has_value()) << bad;
}

TEST(TimeText, SecondsUnderAMinuteAndClockTimeAbove) {
  EXPECT_EQ(time_text(2.5), "2.500 s");
  // Just under the value that three decimals would round up to 60.000.
  EXPECT_EQ(time_text(59.9994), "59.999 s");
  EXPECT_EQ(time_text(62.25), "0:01:02.250");
  EXPECT_EQ(time_text(3723.5), "1:02:03.500");
}

}  // namespace
}  // namespace StandardEffects::units
