// Parsing of the renderer's option values, and the frame schedule.
#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "encode/formats.hpp"
#include "render/schedule.hpp"

namespace StandardEffects::cli {
namespace {

using namespace render;
using namespace units;
using encode::find_format;
using encode::format_from_extension;

// The sides are whole decimal numbers joined by one x in either case, with nothing before, between
// or after them.
TEST(ParseSize, AcceptsWholePixelSizes) {
  EXPECT_EQ(parse_size("640x360"), (Size{640, 360}));
  EXPECT_EQ(parse_size("1X1"), (Size{1, 1}));
  // 16384 is the longest side accepted; the next test has 16385x1 refused.
  EXPECT_EQ(parse_size("16384x16"), (Size{16384, 16}));
}

TEST(ParseSize, RefusesAnythingElse) {
  // "8000x8001" has both sides well under 16384 and is still refused, so the side limit is not the
  // only one: the product is 64,008,000 pixels. "99999999999x1" does not fit 32 bits and must be
  // refused, not wrapped to a smaller number.
  for (const char* bad : {"", "640", "640x", "x360", "0x10", "10x0", "-5x10", "10x-5", "+5x10", "6 40x360", "640x360 ",
                          "1.5x2", "16385x1", "99999999999x1", "8000x8001", "axb", "640*360"}) {
    EXPECT_THROW(parse_size(bad), UsageError) << bad;
  }
}

TEST(ParseColour, HexFormsAndNames) {
  // Without alpha digits a colour is opaque, 255. The three-digit form doubles each digit, so
  // "#f80" reads as ff, 88, 00, which is 255, 136, 0. In "#ff800080" the last pair is the alpha,
  // 0x80 = 128.
  struct Case {
    const char* text;
    picture::Rgba8 colour;
  } cases[] = {
      {"#000000", {0, 0, 0, 255}},    {"#FF8000", {255, 128, 0, 255}}, {"#ff800080", {255, 128, 0, 128}},
      {"#f80", {255, 136, 0, 255}},   {"black", {0, 0, 0, 255}},       {"White", {255, 255, 255, 255}},
      {"grey", {128, 128, 128, 255}}, {"gray", {128, 128, 128, 255}},  {"transparent", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_colour(c.text), c.colour) << c.text;
  // Digit counts of 1 to 8 are not all valid: 2, 5 and 7 are refused here. Without its #, "ff8000"
  // can only be a name, and no colour has that name.
  for (const char* bad : {"", "#", "#12", "#12345", "#1234567", "#gggggg", "ff8000", "puce", "#ff8000 "})
    EXPECT_THROW(parse_colour(bad), UsageError) << bad;
}

// --loop [N] takes the next word only when it is a number: an option, a
// file name or nothing after it leaves --loop with its bare value.
TEST(BindOptionalValues, OnlyANumberIsTheValue) {
  // The pair is the option and the value it gets when it stands bare. The two are joined with "=",
  // so the following word can no longer be read as the option's value.
  static constexpr OptionalValue loop[] = {{"--loop", "0"}};
  using Words = std::vector<std::string>;
  // In each pair the first list is what the user typed and the second what the parser should see.
  // A word such as "-3" begins like an option, so it stays separate and --loop becomes "--loop=0".
  const std::pair<Words, Words> cases[] = {
      {{"--loop", "3", "-o", "a.webp"}, {"--loop", "3", "-o", "a.webp"}},
      {{"--loop", "-o", "a.webp"}, {"--loop=0", "-o", "a.webp"}},
      {{"a.jpg", "--loop", "b.jpg"}, {"a.jpg", "--loop=0", "b.jpg"}},
      {{"a.jpg", "--loop"}, {"a.jpg", "--loop=0"}},
      {{"--loop", "-3"}, {"--loop=0", "-3"}},
      {{"--loop=5"}, {"--loop=5"}},
      {{"--", "--loop", "x"}, {"--", "--loop", "x"}},  // names after -- are pictures
  };
  for (const auto& [given, bound] : cases) EXPECT_EQ(bind_optional_values(given, loop), bound) << given.front();
}

TEST(ClosestNames, AFewEditsAwayClosestFirst) {
  // "--efect" is one edit from "--effect" but six from "--effect-file", which is too far to
  // suggest. For "--fxt" the result has --fit before --fps although this array has them the other
  // way round, so distance decides the order.
  const std::string_view options[] = {"--effect", "--effect-file", "--fps", "--fit", "--force"};
  EXPECT_EQ(closest_names("--efect", options), (std::vector<std::string_view>{"--effect"}));
  EXPECT_EQ(closest_names("--fitt", options), (std::vector<std::string_view>{"--fit"}));
  EXPECT_EQ(closest_names("--fxt", options), (std::vector<std::string_view>{"--fit", "--fps"}));  // one edit more
  EXPECT_TRUE(closest_names("--quality", options).empty());
}

// Decimals become exact fractions and are then reduced: 12.5 is 125/10, which gives 25/2, and
// 29.97 stays 2997/100 because the two share no factor. Code that compares or multiplies rates can
// rely on the reduced form.
TEST(ParseFrameRate, IntegersDecimalsAndFractionsInLowestTerms) {
  struct Case {
    const char* text;
    std::uint32_t num, den;
  } cases[] = {{"30", 30, 1},   {"12.5", 25, 2}, {"29.97", 2997, 100}, {"30000/1001", 30000, 1001},
               {"60/2", 30, 1}, {"0.5", 1, 2},   {"1000", 1000, 1},    {".5", 1, 2}};
  for (const Case& c : cases) {
    const FrameRate r = parse_frame_rate(c.text);
    EXPECT_EQ(r.numerator, c.num) << c.text;
    EXPECT_EQ(r.denominator, c.den) << c.text;
  }
  // The rate must be above 0 and at most 1000. A point needs a digit after it, so "30." fails
  // while ".5" passes, and seven decimals are too many.
  for (const char* bad : {"", "0", "0/1", "30/0", "-30", "1001", "30fps", "1e2", "30.", ".", "1.1234567", "3/4/5"})
    EXPECT_THROW(parse_frame_rate(bad), UsageError) << bad;
}

// The second argument is the number of units in a second: 1000 for milliseconds, 100 for
// hundredths. Frame k starts at k * units * denominator / numerator, rounded.
TEST(FrameRate, StartTimesRoundToTheNearestUnit) {
  const FrameRate ntsc{30000, 1001};
  EXPECT_EQ(ntsc.start_of(0, 1000), 0);
  EXPECT_EQ(ntsc.start_of(1, 1000), 33);   // 33.367
  EXPECT_EQ(ntsc.start_of(3, 1000), 100);  // 100.1
  // Rounding must not build up over a long run. Adding 30000 durations of 33 ms would give 990000,
  // 11 seconds short of the exact 1001000. The full product, 30,030,000,000, is also too large for
  // 32 bits.
  EXPECT_EQ(ntsc.start_of(30000, 1000), 1001000);
  const FrameRate thirty{30, 1};
  EXPECT_EQ(thirty.start_of(2, 100), 7);  // 6.67
}

// Effects by number or name, wherever --effect is taken.
TEST(ParseEffect, NumbersAndNames) {
  EXPECT_EQ(parse_effect("52"), 52);
  EXPECT_EQ(parse_effect("push-from-left"), 52);
  EXPECT_EQ(parse_effect("Zoom-To-Centre"), 41);
  EXPECT_EQ(parse_effect("115"), 115);
  // The second argument is the option name that messages begin with, and the third widens the
  // range from 1 to 115 to that of a signed 16-bit number. Names are still understood in that
  // mode.
  EXPECT_EQ(parse_effect("-7", "--effect", true), -7);  // trace takes any 16-bit number
  EXPECT_EQ(parse_effect("zoom-to-centre", "--effect", true), 41);
  struct Bad {
    std::string_view text;
    bool any_number;
    std::string_view message;
  };
  // Each message is compared only as a prefix, so an entry may stop before the hint that follows.
  // A near miss gets a suggestion, "fade" is near no name and gets the general hint, and "+5"
  // counts as a name because a plus sign does not start a number.
  const Bad bad[] = {
      {"0", false, "--effect: '0' is outside 1 to 115"},
      {"116", false, "--effect: '116' is outside 1 to 115"},
      {"32768", true, "--effect: '32768' is outside -32768 to 32767"},
      {"push-from-lft", false, "--effect: no effect is named 'push-from-lft'; did you mean push-from-left?"},
      {"zoom-to-center", false, "--effect: no effect is named 'zoom-to-center'; did you mean zoom-to-centre?"},
      {"fade", false, "--effect: no effect is named 'fade' (give a number, 1 to 115, or a name from `effects list`)"},
      {"", false, "--effect: no effect is named '' (give a number, 1 to 115, or a name from `effects list`)"},
      {"push\x1b[2J", false, "--effect: no effect is named 'push\\x1b[2J'"},
      {"+5", false, "--effect: no effect is named '+5'"},
  };
  for (const Bad& b : bad) {
    try {
      parse_effect(b.text, "--effect", b.any_number);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << b.text;
    } catch (const UsageError& e) {
      // `substr` shortens its count to what is there, so a message shorter than expected compares
      // unequal and does not throw.
      EXPECT_EQ(std::string_view(e.what()).substr(0, b.message.size()), b.message);
    }
  }
}

TEST(ParseChoices, NamesAndErrors) {
  EXPECT_EQ(parse_fit("none"), Fit::None);
  EXPECT_EQ(parse_fit("cover"), Fit::Cover);
  EXPECT_EQ(parse_ease("in-out"), Ease::InOut);
  EXPECT_EQ(parse_filter("bilinear"), raster::Filter::Bilinear);
  EXPECT_EQ(parse_filter("area"), raster::Filter::Area);
  EXPECT_EQ(parse_filter("smooth"), raster::Filter::Smooth);
  // The names the option accepts and the names raster reports for its filters are kept in separate
  // places; this round trip fails if one is changed without the other.
  for (const auto& [name, filter] : filter_choices) EXPECT_EQ(raster::filter_name(filter), name);
  // The addresses are compared: the parser must return a reference to the very entry that
  // `find_format` points to, not a copy.
  EXPECT_EQ(&parse_format("y4m"), find_format("y4m"));
  // Choices are matched in exact case, unlike effect names, colours and file extensions.
  EXPECT_THROW(parse_fit("Contain"), UsageError);
  EXPECT_THROW(parse_ease("bounce"), UsageError);
  EXPECT_THROW(parse_format("bmp"), UsageError);
  try {
    parse_fit("sideways");
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--fit: 'sideways' is not one of none, stretch, contain, cover");
  }
}

// Results are pointers to format entries, and null means no format matches. A bare "webp" has no
// dot, so it is a file name without an extension.
TEST(FormatFromExtension, KnownExtensionsInAnyCase) {
  EXPECT_EQ(format_from_extension("a/b.webp"), find_format("webp"));
  EXPECT_EQ(format_from_extension("B.GIF"), find_format("gif"));
  EXPECT_EQ(format_from_extension("f%03d.Png"), find_format("png"));
  EXPECT_EQ(format_from_extension("x.y4m"), find_format("y4m"));
  EXPECT_EQ(format_from_extension("x.rgba"), find_format("rgba"));
  EXPECT_EQ(format_from_extension("x.bmp"), nullptr);
  EXPECT_EQ(format_from_extension("webp"), nullptr);
}

TEST(ParseIntInRange, WholeWordOnly) {
  EXPECT_EQ(parse_int_in_range("115", "--effect", 1, 115), 115);
  // No spaces are trimmed, no other base or exponent is read, and a number of twenty nines, beyond
  // 64 bits, is refused like one that is merely out of range.
  for (const char* bad : {"", "0", "116", "1.0", "1e2", " 5", "5 ", "0x10", "99999999999999999999", "-"})
    EXPECT_THROW(parse_int_in_range(bad, "--effect", 1, 115), UsageError) << bad;
}

TEST(FramePattern, ExpandsItsOneField) {
  // The width is a minimum: 1000 under %03d gives f1000, so no digit is lost. %% stands for one
  // percent sign and does not count as the field.
  struct Case {
    const char* pattern;
    int k;
    const char* name;
  } cases[] = {
      {"frames/f%03d.png", 7, "frames/f007.png"},
      {"f%d.png", 12, "f12.png"},
      {"f%01d.png", 12, "f12.png"},
      {"%05d", 42, "00042"},
      {"100%%/f%02d.png", 3, "100%/f03.png"},
      {"a%%b%dc.png", 1, "a%b1c.png"},
      {"f%09d.png", 123456789, "f123456789.png"},
      {"f%03d.png", 1000, "f1000.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_frame_pattern(c.pattern).name(c.k).string(), c.name) << c.pattern;
}

TEST(FramePattern, RefusesAnyOtherDirective) {
  // Exactly one field is allowed, in the file name and not in a folder, as %d or with a zero and a
  // width of 1 to 9. Directives such as %s, %n and %*d would make a printf-style call use
  // arguments other than the single frame number.
  for (const char* bad : {"frames.png", "f%%d.png", "f%d%d.png", "f%03d_%d.png", "f%s.png", "f%n.png", "f%x.png",
                          "f%5d.png", "f%-3d.png", "f%+d.png", "f%0d.png", "f%010d.png", "f%ld.png", "f%.png", "f%",
                          "%03d/f.png", "a%d/b%%.png", "f%*d.png", "f%1$d.png"}) {
    EXPECT_THROW(parse_frame_pattern(bad), UsageError) << bad;
  }
}

TEST(Schedule, LinearIsEveryFrameOfM) {
  // A transition of 4 frames has 5 values, because both the start, 0, and the end, m, are
  // included.
  const Schedule s = make_schedule(4, Ease::Linear);
  EXPECT_EQ(s.m, 4);
  EXPECT_EQ(s.values, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

TEST(Schedule, CurvesPickMonotoneFramesOfAFinerCountEndingOnTheLast) {
  for (const Ease ease : {Ease::In, Ease::Out, Ease::InOut}) {
    for (const int frames : {1, 2, 3, 7, 30, 241}) {
      const Schedule s = make_schedule(frames, ease);
      SCOPED_TRACE(::testing::Message() << "ease " << static_cast<int>(ease) << ", frames " << frames);
      // Fatal on purpose: `front` and `back` below may not be called on an empty vector.
      ASSERT_EQ(s.values.size(), static_cast<std::size_t>(frames) + 1);
      EXPECT_EQ(s.m, frames * fine_factor);
      EXPECT_EQ(s.values.front(), 0);
      EXPECT_EQ(s.values.back(), s.m);
      // Equal neighbours are allowed, since a curve may pick the same fine frame twice; only a
      // step backwards is wrong.
      for (std::size_t k = 1; k < s.values.size(); ++k) EXPECT_LE(s.values[k - 1], s.values[k]) << "k " << k;
    }
  }
  // The curves bend the right way: easing in starts behind linear time, easing out ahead of it.
  const Schedule in = make_schedule(30, Ease::In), out = make_schedule(30, Ease::Out);
  // Linear time at frame k is k * fine_factor on this finer scale, so both curves are measured
  // against the same value, a third of the way through.
  EXPECT_LT(in.values[10], 10 * fine_factor);
  EXPECT_GT(out.values[10], 10 * fine_factor);
  const Schedule in_out = make_schedule(30, Ease::InOut);
  EXPECT_EQ(in_out.values[15], 15 * fine_factor);  // symmetric about the middle
}

TEST(Schedule, RefusesFrameCountsOutOfRange) {
  EXPECT_THROW(make_schedule(0, Ease::Linear), std::invalid_argument);
  EXPECT_THROW(make_schedule(max_frames + 1, Ease::In), std::invalid_argument);
  // The limit itself is accepted. Its last value, max_frames * fine_factor, has to fit the
  // std::int32_t elements, which matters to whoever raises either constant.
  EXPECT_EQ(make_schedule(max_frames, Ease::In).values.back(), max_frames * fine_factor);
}

}  // namespace
}  // namespace StandardEffects::cli
