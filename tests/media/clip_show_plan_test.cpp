/*
 * Checks how a show is planned before any clip is decoded: reading times and part lists, then
 * laying parts and transitions on a timeline. Parts here are made up with a name and a length
 * only, since the planner needs no real files. The last argument of plan_clip_show picks the
 * layout: true lets transitions overlap the ends of the parts, false puts them between the parts.
 * Times stay in seconds, and frame numbers are derived from them at the show's rate.
 */
#include "media/clip_show.hpp"

#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace StandardEffects::media {
namespace {

TEST(ParseTime, SecondsAndClockTimes) {
  // A bare number may exceed 59, while clock times add up by place: 01:02:03.250 is 3600 + 120 +
  // 3.25 = 3723.25.
  const std::pair<const char*, double> good[] = {
      {"12.5", 12.5}, {"90", 90}, {"0", 0}, {"01:02:03.250", 3723.25}, {"02:03.5", 123.5}, {"00:00:00.040", 0.04}};
  for (const auto& [text, seconds] : good) EXPECT_DOUBLE_EQ(parse_time(text), seconds) << text;
  // In a clock time the minutes and seconds must stay below 60 and only the last field may have a
  // fraction. Signs, exponents, units and infinity are refused too.
  for (const char* bad : {"", "abc", "-1", "1:60", "1:2:3:4", "25:00:00", "1.5:00", "inf", "1e9", "3s"})
    EXPECT_THROW(parse_time(bad), std::invalid_argument) << bad;
}

TEST(ReadPartList, TakesEachEntrysSettingsFromTheEndOfItsLine) {
  std::istringstream in(
      "# a show\n"
      "first clip.mp4 in=1.5 out=00:00:04 effect=push-from-left duration=0.5\n"
      "\n"
      "/abs/photo.jpg hold=3\n"
      "last.mkv effect=41\n");
  const std::vector<PartEntry> entries = read_part_list(in, "/lists");
  ASSERT_EQ(entries.size(), 3u);
  // The name keeps its space because only the settings at the end of the line are split off.
  // Relative names are taken from the list's directory, absolute ones are left as they are.
  EXPECT_EQ(entries[0].file, "/lists/first clip.mp4");
  EXPECT_DOUBLE_EQ(*entries[0].in, 1.5);
  EXPECT_DOUBLE_EQ(*entries[0].out, 4);
  EXPECT_DOUBLE_EQ(*entries[0].duration, 0.5);
  EXPECT_TRUE(entries[0].effect.has_value());
  EXPECT_EQ(entries[1].file, "/abs/photo.jpg");
  EXPECT_DOUBLE_EQ(*entries[1].hold, 3);
  // A setting that is not given stays empty, so it can be told from one given as 0.
  EXPECT_FALSE(entries[1].in.has_value());
  EXPECT_EQ(*entries[2].effect, 41);
}

TEST(ReadPartList, ABadEntryNamesItsLine) {
  // Each text is paired with a piece of the message it must cause. In the first the fault is on
  // the second line, which shows that lines are counted from 1.
  const std::pair<const char*, const char*> bad[] = {
      {"a.mp4\nb.mp4 in=soon\n", "line 2"},
      {"a.mp4 in=3 out=2\n", "not after"},
      {"a.mp4 in=1 in=2\n", "twice"},
      {"a.mp4 effect=52,41\n", "one effect"},
      {"a.mp4 effect=no-such-effect\n", "line 1"},
  };
  for (const auto& [text, message] : bad) {
    std::istringstream in(text);
    try {
      read_part_list(in, ".");
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

std::vector<ShowPart> parts_of(std::initializer_list<double> lengths) {
  std::vector<ShowPart> parts;
  int i = 0;
  for (double length : lengths) {
    ShowPart p;
    // Names count from clip1.mp4 within one call; the tests of refusal messages depend on them.
    p.entry.file = "clip" + std::to_string(++i) + ".mp4";
    p.length = length;
    parts.push_back(p);
  }
  return parts;
}

render::EffectChoice one_effect(std::int16_t n) {
  render::EffectChoice c;
  c.list = {n};
  return c;
}

TEST(PlanClipShow, AJoinLastsThePartsLessTheTransitionsWhichLieOverTheirEnds) {
  const ClipShowPlan plan = plan_clip_show(parts_of({2, 2, 2}), {30, 1}, 0.5, one_effect(5), true);
  ASSERT_EQ(plan.starts.size(), 3u);
  // Each part starts one transition before the previous one ends: 2 - 0.5 = 1.5, then 1.5 + 2 -
  // 0.5 = 3. At 30 fps these are frames 45 and 90.
  EXPECT_DOUBLE_EQ(plan.starts[1], 1.5);
  EXPECT_DOUBLE_EQ(plan.starts[2], 3.0);
  ASSERT_EQ(plan.transitions.size(), 2u);
  EXPECT_EQ(plan.transitions[0].first_frame, 45);
  EXPECT_EQ(plan.transitions[0].frames, 15);
  EXPECT_EQ(plan.transitions[1].first_frame, 90);
  EXPECT_EQ(plan.transitions[1].effect, 5);
  EXPECT_DOUBLE_EQ(plan.length, 5);
  EXPECT_EQ(plan.frames, 150);

  // Each entry's own transition, and the frame counts of a rate in thousandths.
  std::vector<ShowPart> parts = parts_of({10, 5, 7});
  // An entry's settings govern the transition out of it and win over the defaults passed to the
  // planner. The second part starts at 10 - 2 = 8, the third at 8 + 5 - 1 = 12, and the show ends
  // at 12 + 7 = 19.
  parts[0].entry.duration = 2;
  parts[0].entry.effect = 41;
  const ClipShowPlan ntsc = plan_clip_show(parts, {30000, 1001}, 1, one_effect(5), true);
  EXPECT_DOUBLE_EQ(ntsc.length, 19);
  EXPECT_EQ(ntsc.frames, std::llround(19 * 30000 / 1001.0));
  EXPECT_EQ(ntsc.transitions[0].effect, 41);
  EXPECT_EQ(ntsc.transitions[1].effect, 5);
  EXPECT_DOUBLE_EQ(ntsc.starts[1], 8);
  EXPECT_DOUBLE_EQ(ntsc.starts[2], 12);
}

TEST(PlanClipShow, ASlideshowPutsTransitionsBetweenTheParts) {
  const ClipShowPlan plan = plan_clip_show(parts_of({2, 1, 2}), {25, 1}, 0.5, one_effect(5), false);
  // Here the transitions add to the length: 2 + 0.5 = 2.5, then 2.5 + 1 + 0.5 = 4, and the end is
  // at 4 + 2 = 6.
  EXPECT_DOUBLE_EQ(plan.starts[1], 2.5);
  EXPECT_DOUBLE_EQ(plan.starts[2], 4.0);
  EXPECT_DOUBLE_EQ(plan.transitions[0].start, 2.0);
  // The exact place is frame 87.5, so the transition begins with the first frame that is not
  // before its start.
  EXPECT_EQ(plan.transitions[1].first_frame, 88);  // 3.5 s at 25 fps
  EXPECT_DOUBLE_EQ(plan.length, 6);
  EXPECT_EQ(plan.frames, 150);
  // Between parts a transition may be longer than either.
  EXPECT_NO_THROW(plan_clip_show(parts_of({1, 1}), {25, 1}, 3, one_effect(5), false));
}

TEST(PlanClipShow, ATransitionLongerThanAPartItOverlapsIsRefusedWithTheNumbers) {
  const auto message = [](std::initializer_list<double> lengths, double d) {
    try {
      plan_clip_show(parts_of(lengths), {30, 1}, d, one_effect(5), true);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    // Returned only when the plan is accepted, so one comparison covers both outcomes.
    return std::string("no error");
  };
  EXPECT_EQ(message({5, 1.5, 5}, 2),
            "the transition from clip1.mp4 to clip2.mp4 lasts 2.000 s, longer than clip2.mp4, which plays 1.500 s");
  EXPECT_EQ(message({0.5, 5}, 1),
            "the transition from clip1.mp4 to clip2.mp4 lasts 1.000 s, longer than clip1.mp4, which plays 0.500 s");
  // The transitions into and out of a part would overlap.
  const std::string both = message({5, 1.5, 5}, 1);
  // Each transition alone fits into 1.5 s, but the two need 1 + 1 = 2 s of the same part.
  EXPECT_NE(both.find("clip2.mp4 plays 1.500 s, less than the 1.000 s and 1.000 s"), std::string::npos) << both;
  // The limit itself is allowed: the transitions fill the 2 s part completely and meet without
  // overlapping.
  EXPECT_EQ(message({5, 2, 5}, 1), "no error");
}

TEST(PlanClipShow, EffectsCycleAndRandomAreTheSlideshowsChoices) {
  render::EffectChoice cycle;
  cycle.kind = render::EffectChoice::Kind::Cycle;
  const ClipShowPlan plan = plan_clip_show(parts_of({2, 2, 2, 2}), {30, 1}, 0.5, cycle, true);
  // The cycle starts at effect 1 and goes up by one for each transition.
  EXPECT_EQ(plan.transitions[0].effect, 1);
  EXPECT_EQ(plan.transitions[2].effect, 3);
  render::EffectChoice random;
  random.kind = render::EffectChoice::Kind::Random;
  random.seed = 7;
  const ClipShowPlan a = plan_clip_show(parts_of({2, 2, 2, 2}), {30, 1}, 0.5, random, true);
  const ClipShowPlan b = plan_clip_show(parts_of({2, 2, 2, 2}), {30, 1}, 0.5, random, true);
  // The same seed must give the same effects, so a random show can be planned again unchanged.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a.transitions[i].effect, b.transitions[i].effect);
}

}  // namespace
}  // namespace StandardEffects::media

namespace StandardEffects::media {
namespace {

TEST(PlanClipShow, OverTenMinutesEveryTransitionStartsWithinAFrameOfItsTime) {
  // Twenty clips of 31.7 s at 29.97 fps joined by 0.8 s transitions: the
  // frames are counted from the start, so rounding never adds up.
  std::vector<ShowPart> parts = parts_of({});
  // The lengths come to 20 * 31.7 - 19 * 0.8 = 618.8 s.
  for (int i = 0; i < 20; ++i) parts.push_back(parts_of({31.7}).front());
  const units::FrameRate ntsc{30000, 1001};
  const ClipShowPlan plan = plan_clip_show(parts, ntsc, 0.8, one_effect(5), true);
  ASSERT_EQ(plan.transitions.size(), 19u);
  EXPECT_GT(plan.length, 600);
  for (const ShowTransition& t : plan.transitions) {
    const double first = frame_time(ntsc, t.first_frame);
    // The first frame may not come before the start, apart from a small allowance for floating
    // point, and must come less than one frame after it.
    EXPECT_GE(first, t.start - 1e-6);
    EXPECT_LT(first - t.start, 1 / ntsc.value());
    // 0.8 s is about 23.98 frames, so the count may differ by one between transitions.
    EXPECT_NEAR(static_cast<double>(t.frames), 0.8 * ntsc.value(), 1.0);
    // In an overlapping show, a transition begins exactly when the part it leads to begins.
    EXPECT_DOUBLE_EQ(t.start, plan.starts[static_cast<std::size_t>(t.from + 1)]);
  }
  EXPECT_EQ(plan.frames, std::llround(plan.length * ntsc.value()));
}

}  // namespace
}  // namespace StandardEffects::media
