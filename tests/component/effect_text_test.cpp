// Effect files: every numbered effect printed and read back is its own table,
// cell for cell, and draws exactly what the numbered effect draws; effects of
// one's own draw what their formulas say; malformed files fail with their
// position and a clear message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace StandardEffects {
namespace {

using notation::Cell;
using notation::Row;

// Gives a cell as short text for the failure messages of same_row, with the kind spelled out
// because the formula alone doesn't show it: H / 2 as a double prints bare, as a single it prints
// single(H / 2), and an omitted cell prints as _.
std::string describe_cell(const Cell& c) {
  switch (c.kind()) {
    case Cell::Kind::Omitted: return "_";
    case Cell::Kind::Double: return to_string(c.formula());
    case Cell::Kind::Single: return "single(" + to_string(c.formula()) + ")";
    case Cell::Kind::Int16: return "int16(" + std::to_string(c.constant()) + ")";
  }
  // The switch names its four kinds without a default, so a compiler that checks switches over
  // enums can report a kind added later. This line then only serves a value outside those four.
  return "?";
}

// Compares all three parts whatever the kind is, so formula() and constant() are called even on
// cells that don't use them. The kind has to be compared too: H and single(H) hold the same
// formula but pass their argument differently.
bool same_cell(const Cell& a, const Cell& b) {
  return a.kind() == b.kind() && a.formula() == b.formula() && a.constant() == b.constant();
}

// Compares two rows cell for cell, naming the first cell that differs.
::testing::AssertionResult same_row(const Row& a, const Row& b) {
  // The effect number comes first because the later messages name the effect by a.effect alone. A
  // row read from a file takes this number from the effect's name; under a name that is a word, it
  // is 0.
  if (a.effect != b.effect) return ::testing::AssertionFailure() << "effect " << a.effect << " vs " << b.effect;
  // The phase is compared along with the number because two rows may share a number and differ
  // only in phase, as the two rows of effect 115 do.
  if (a.call.number != b.call.number || a.call.phase != b.call.phase)
    return ::testing::AssertionFailure() << "call of effect " << a.effect;
  if (a.picture != b.picture) return ::testing::AssertionFailure() << "picture of effect " << a.effect;
  // X1 and Y1 are plain formulas without a kind, so they are compared directly, apart from the six
  // cells below that may be omitted, single or int16.
  if (!(a.X1 == b.X1)) return ::testing::AssertionFailure() << "X1: " << to_string(a.X1) << " vs " << to_string(b.X1);
  if (!(a.Y1 == b.Y1)) return ::testing::AssertionFailure() << "Y1: " << to_string(a.Y1) << " vs " << to_string(b.Y1);
  // Both arrays list the cells in the same order, the order of the table's columns. The index in
  // the failure message counts along them from 0, so optional cell 0 is Width1 and optional cell 5
  // is Height2.
  const Cell* const left[] = {&a.Width1, &a.Height1, &a.X2, &a.Y2, &a.Width2, &a.Height2};
  const Cell* const right[] = {&b.Width1, &b.Height1, &b.X2, &b.Y2, &b.Width2, &b.Height2};
  for (int i = 0; i < 6; ++i)
    if (!same_cell(*left[i], *right[i]))
      return ::testing::AssertionFailure()
             << "optional cell " << i << " of effect " << a.effect << " call " << int(a.call.number) << ": "
             << describe_cell(*left[i]) << " vs " << describe_cell(*right[i]);
  return ::testing::AssertionSuccess();
}

// Builds the effects in ascending order with both ends included, so the effect numbered n is at
// index n - 1. The catalogue test relies on this when it turns an index back into a number.
std::vector<CustomEffect> all_numbered_effects() {
  std::vector<CustomEffect> all;
  for (std::int16_t n = first_effect; n <= last_effect; ++n) all.push_back(effect_text::builtin_effect(n));
  return all;
}

// Compares a parsed effect with the table that drawing_sequence gives, not with the CustomEffect
// that was printed. A mistake made while copying the table into a CustomEffect therefore shows up
// as well.
void expect_same_rows(const CustomEffect& parsed, std::int16_t n) {
  const std::span<const Row> builtin = drawing_sequence(n);
  EXPECT_EQ(parsed.name, std::to_string(n));
  // The loop below indexes parsed.rows by the built-in size, so the sizes have to match first. A
  // failed ASSERT leaves only this helper; the calling test goes on with its next effect.
  ASSERT_EQ(parsed.rows.size(), builtin.size()) << "effect " << n;
  for (std::size_t i = 0; i < builtin.size(); ++i) EXPECT_TRUE(same_row(parsed.rows[i], builtin[i])) << "effect " << n;
}

TEST(EffectTextRoundTrip, EveryNumberedEffectReadsBackAsItsOwnRows) {
  for (std::int16_t n = first_effect; n <= last_effect; ++n) {
    const std::string text = effect_text::show(effect_text::builtin_effect(n));
    const std::vector<CustomEffect> parsed = effect_text::parse(text, "show");
    ASSERT_EQ(parsed.size(), 1u) << text;
    expect_same_rows(parsed[0], n);
    // Printing the parsed effect again must give the same bytes. Equal rows alone would not show
    // this, since the text also carries the name, the spacing and the column widths.
    EXPECT_EQ(effect_text::show(parsed[0]), text) << "printing is not a fixed point for effect " << n;
  }
}

TEST(EffectTextRoundTrip, TheWholeCatalogueIsOneFile) {
  std::vector<CustomEffect> all = all_numbered_effects();
  // A # starts a comment after an effect's name or a table row, but in a description it is
  // ordinary text. The comparison of descriptions below fails if the parser cuts the line there.
  for (CustomEffect& e : all) e.description = "The description of effect " + e.name + ", with a # in it.";
  const std::string text = effect_text::show(all);
  // Checked before parsing, so that a catalogue grown past the limit fails here with both sizes
  // rather than as an uncaught ParseError from the next line.
  ASSERT_LT(text.size(), effect_text::limits::file_bytes);
  const std::vector<CustomEffect> parsed = effect_text::parse(text, "all");
  ASSERT_EQ(parsed.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(parsed[i].description, all[i].description);
    // The effects must come back in the order of the file. The one at index 0 is compared with
    // effect 1, the one at index 114 with effect 115.
    expect_same_rows(parsed[i], static_cast<std::int16_t>(i + 1));
  }
}

// The parsed effect, played through process_custom_effect, makes the same
// surface calls with the same arguments and the same errors as the numbered
// effect: odd and even m, the half of effect 115, v past m, negative v and
// m, m = 0, sizes of 0 and a new-picture holder of another size.
TEST(EffectTextRoundTrip, ParsedEffectsDrawWhatTheNumberedEffectsDraw) {
  struct Size {
    float W, H, W1, H1;
  };
  const Size sizes[] = {{800, 600, 800, 600}, {0, 0, 0, 0}, {0, 480, 320, 0}, {640, 360, 200, 900}};
  // The pairs are v and m, chosen around the switch at m / 2. With m = 10, v = 5 is still in the
  // first phase and 6 is in the second. With m = -4, v = -3 lies below the half of -2 and v = -1
  // above it. With m = 0, v = -7 and v = 1 reach the division by zero from either phase. The pair
  // 10, 10 is the final frame.
  const std::pair<std::int32_t, std::int32_t> frames[] = {
      {1, 10},  {5, 10},  {6, 10},  {9, 10},  {3, 7}, {4, 7},  {5, 7},   {6, 7},  {1, 2}, {2, 3},    {25, 10},
      {-3, 10}, {-1, -4}, {-3, -4}, {-2, -5}, {1, 0}, {-7, 0}, {10, 10}, {0, 10}, {4, 1}, {32767, 3}};
  for (std::int16_t n = first_effect; n <= last_effect; ++n) {
    // The effect goes through its printed text first, so what is played below is the parser's
    // result and not a copy of the built-in table.
    const CustomEffect parsed = effect_text::parse(effect_text::show(effect_text::builtin_effect(n)), "show").front();
    for (const Size& s : sizes) {
      // One pair of harnesses serves all 21 frames of a size. Both are given the same frames in
      // the same order, so anything a harness keeps from one frame to the next stays alike on the
      // two sides.
      testing::Harness builtin(s.W, s.H, s.W1, s.H1), custom(s.W, s.H, s.W1, s.H1);
      for (const auto& [v, m] : frames) {
        ASSERT_EQ(custom.custom_frame(parsed, v, m), builtin.frame(n, v, m))
            << "effect " << n << " v=" << v << " m=" << m << " W=" << s.W << " H=" << s.H;
        // Read straight after the frame, while both errors still belong to it. It is an ASSERT
        // because the comparison below dereferences custom.error after testing only builtin.error.
        ASSERT_EQ(custom.error.has_value(), builtin.error.has_value());
        if (builtin.error) {
          // The message names the effect, so the texts can only agree because a printed numbered
          // effect has its number as its name.
          EXPECT_STREQ(custom.error->what(), builtin.error->what());
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The printed form, exactly: the two worked examples of docs/effect-files.md.

TEST(EffectTextShow, PrintsATableWithAlignedColumns) {
  // The columns are padded by characters, not bytes: — takes three bytes in UTF-8 but counts as
  // one column. Each column is as wide as its widest cell or its heading, so Width1 is padded to
  // the nine characters of W / m * v.
  EXPECT_EQ(
      effect_text::show(effect_text::builtin_effect(72, "Two bands.")),
      "effect 72\n"
      "description Two bands.\n"
      "\n"
      "| Call | Picture | X1            | Y1    | Width1    | Height1 | X2 | Y2            | Width2 | Height2       |\n"
      "|------|---------|---------------|-------|-----------|---------|----|---------------|--------|---------------|\n"
      "| 1    | New     | 0             | 0     | W / m * v | —       | —  | —             | —      | single(H / 2) |\n"
      "| 2    | New     | W - W / m * v | H / 2 | W / m * v | —       | —  | single(H / 2) | —      | —             "
      "|\n");
  // Without a description the line is left out altogether, while the blank line before the table
  // stays. A row's phase is written after its call number, and the second phase's frame counter is
  // printed as v', a symbol the parser accepts as vp too.
  EXPECT_EQ(effect_text::show(effect_text::builtin_effect(115)),
            "effect 115\n"
            "\n"
            "| Call            | Picture | X1                                               | Y1                       "
            "                        | Width1                               | Height1                              | "
            "X2 | Y2 | Width2 | Height2 |\n"
            "|-----------------|---------|--------------------------------------------------|--------------------------"
            "------------------------|--------------------------------------|--------------------------------------|---"
            "-|----|--------|---------|\n"
            "| 1, first phase  | Old     | (W - (W * 10 - W) / (m / 2) * v) / 2             | (H - (H * 10 - H) / (m / "
            "2) * v) / 2             | (W * 10 - W) / (m / 2) * v           | (H * 10 - H) / (m / 2) * v           | — "
            " | —  | —      | —       |\n"
            "| 1, second phase | New     | (W - (W * 10 - (W * 10 - W) / (m / 2) * v')) / 2 | (H - (H * 10 - (H * 10 - "
            "H) / (m / 2) * v')) / 2 | W * 10 - (W * 10 - W) / (m / 2) * v' | H * 10 - (H * 10 - H) / (m / 2) * v' | — "
            " | —  | —      | —       |\n");
  // The numbers on either side of the valid range 1 to 115 are refused with an exception instead
  // of giving an empty effect.
  EXPECT_THROW(effect_text::builtin_effect(116), std::out_of_range);
  EXPECT_THROW(effect_text::builtin_effect(0), std::out_of_range);
}

TEST(EffectTextShow, TheLongestFormulasInEveryCellReadBack) {
  // 32 terms in each of the eight formula cells, as singles where allowed:
  // the widest row the notation can hold stays within the line limit.
  notation::Formula f = notation::W1;
  // Each of the 15 rounds adds an operand and an operator, so the formula grows from 1 token to
  // 31. Alternating the operators also lengthens the text: each of the seven divisions takes a
  // difference as its left side, which has to be printed in parentheses.
  for (int i = 0; i < 15; ++i) f = i % 2 == 0 ? (f - notation::vp) : f / notation::Formula(255);
  // The minus is the 32nd token. It stands before a difference, so it adds one more pair of
  // parentheses.
  f = -f;
  ASSERT_EQ(f.tokens().size(), 32u);
  // The effect number in the row is 0 because the name is a word; the parser fills in the same 0,
  // and same_row compares it. The row also shows that a call may have a second phase without a
  // first one.
  const CustomEffect wide{
      "wide",
      "",
      {Row{0, notation::second_phase(1), notation::Old, f, f, notation::single(f), notation::single(f),
           notation::single(f), notation::single(f), notation::single(f), notation::single(f)}}};
  const std::string text = effect_text::show(wide);
  const CustomEffect back = effect_text::parse(text, "wide").front();
  ASSERT_EQ(back.rows.size(), 1u);
  EXPECT_TRUE(same_row(back.rows[0], wide.rows[0]));
}

// ---------------------------------------------------------------------------
// Effects of one's own, against frames computed by hand.

constexpr const char* header = "| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |\n";

// Reads a text that holds one effect. The count is an EXPECT because ASSERT needs a function
// returning void. Taking front() afterwards relies on parse throwing for a text without any
// effect, never returning an empty list.
CustomEffect one(const std::string& text) {
  std::vector<CustomEffect> effects = effect_text::parse(text, "test.effect");
  EXPECT_EQ(effects.size(), 1u);
  return effects.front();
}

// The paints of one frame of a custom effect, "|"-separated.
std::string custom_paints(testing::Harness& h, const CustomEffect& effect, std::int32_t v, std::int32_t m) {
  // The returned text is dropped because it also lists the property reads. The paints are taken
  // from the journal instead, which must hold just this frame: callers play several frames on one
  // harness and expect the paints of the last one only.
  h.custom_frame(effect, v, m);
  std::string out;
  for (const recording::Operation& op : h.journal->operations())
    if (op.kind == recording::OperationKind::PaintPicture)
      out += (out.empty() ? "" : " | ") + testing::describe_operation(op);
  return out;
}

TEST(CustomEffect, DrawsItsFormulasWithTheirKinds) {
  // The row mixes the ways of passing an argument: X1 and Y1 as formulas, a single, a negative
  // int16, and cells omitted with either — or a plain hyphen.
  const CustomEffect iris =
      one("# An iris that opens from the point a quarter across and down.\n"
          "effect iris\n"
          "description A box grows from a quarter of the way in.\n"
          "\n" +
          std::string(header) +
          "|---|---|---|---|---|---|---|---|---|---|\n"
          "| 1 | New | W / 4 - W / 4 / m * v | H / 4 - H / 4 / m * v | single(W / 2 / m * v) | int16(-7) | — | - | — | "
          "— |\n");
  EXPECT_EQ(iris.name, "iris");
  EXPECT_EQ(iris.description, "A box grows from a quarter of the way in.");
  testing::Harness h(800, 600);
  // X1 = 200 - 20 * 5, Y1 = 150 - 15 * 5, Width1 = 40 * 5 as a single.
  EXPECT_EQ(h.custom_frame(iris, 5, 10),
            "new.Image; player.W x2; player.H x2; player.W; paint new 100f 75f 200f -7i _ _ _ _ _");
  // Frame 0 makes no surface call at all; even the new picture isn't fetched.
  EXPECT_EQ(h.custom_frame(iris, 0, 10), "");
  // When v equals m the table isn't used. The new picture is painted whole at 0, 0 and no size is
  // read from the player, which shows that the formulas aren't evaluated. The next line shows that
  // equality decides this, not the sign.
  EXPECT_EQ(h.custom_frame(iris, 10, 10), "new.Image; paint new 0f 0f _ _ _ _ _ _ _");
  EXPECT_EQ(h.custom_frame(iris, -4, -4), "new.Image; paint new 0f 0f _ _ _ _ _ _ _");
  // Although X1 already divides by m, the height and the width for the later cells are still read
  // before the error is reported, and nothing is painted. The expected text fixes that order of
  // reads and failure.
  EXPECT_EQ(h.custom_frame(iris, 1, 0), "new.Image; player.W x2; player.H x2; player.W; => division-by-zero");
  EXPECT_STREQ(h.error->what(), "division by zero in the arguments of effect iris, call 1 (v = 1, m = 0)");
}

TEST(CustomEffect, PhasesSwitchAtTheHalfAsInEffect115) {
  // Three rows share call number 1. The one without a phase is drawn in both halves, and each of
  // the others only in its own, so every frame makes three paints. The last row draws v and m
  // apart from any phase, as a fixed point to compare with.
  const CustomEffect phased =
      one("effect phased\n" + std::string(header) +
          "| 1              | Old | 0  | 0 | v  | — | — | — | — | — |\n"
          "| 1, first phase | New | v  | 0 | —  | — | — | — | — | — |\n"
          "| 1, second phase| New | vp | 0 | -v | — | — | — | — | — |  # vp = v - m / 2, half to even\n"
          "| 2              | Old | m  | 0 | —  | — | — | — | — | — |\n");
  testing::Harness h(800, 600);
  // m = 7: v = 3 is in the first phase, v = 4 and 5 in the second (v' = 0, 2).
  auto paints = [&](std::int32_t v, std::int32_t m) { return custom_paints(h, phased, v, m); };
  // With m = 7 the half is 3.5, so v = 3 is in the first phase. In the paint text an f marks a
  // single and a number without a suffix is a double: X1 is 3f, while Width1 is 3.
  EXPECT_EQ(paints(3, 7),
            "paint old 0f 0f 3 _ _ _ _ _ _ | paint new 3f 0f _ _ _ _ _ _ _ | paint old 7f 0f _ _ _ _ _ _ _");
  EXPECT_EQ(paints(4, 7),
            "paint old 0f 0f 4 _ _ _ _ _ _ | paint new 0f 0f -4 _ _ _ _ _ _ | paint old 7f 0f _ _ _ _ _ _ _");
  // The second phase's counter is v - m / 2 = 5 - 3.5 = 1.5, which rounds to the even 2. For v = 4
  // above it is 0.5, which rounds to 0, so the counter skips 1 between these two frames.
  EXPECT_EQ(paints(5, 7),
            "paint old 0f 0f 5 _ _ _ _ _ _ | paint new 2f 0f -5 _ _ _ _ _ _ | paint old 7f 0f _ _ _ _ _ _ _");
  // Even m: the half itself is the first phase.
  EXPECT_EQ(paints(5, 10),
            "paint old 0f 0f 5 _ _ _ _ _ _ | paint new 5f 0f _ _ _ _ _ _ _ | paint old 10f 0f _ _ _ _ _ _ _");
}

TEST(CustomEffect, TheExamplesDrawWhatTheirCommentsSay) {
  // The macro has to expand to a string literal, because it is joined to the path by literal
  // concatenation. The example files are read from the source tree, so editing one of them can
  // fail this test.
  const std::string folder = EFFECTS_SOURCE_DIR "/examples/effects/";
  testing::Harness h(800, 600);
  // The four quarters, half way in: each 400 x 300 source quarter lies 200
  // and 150 units short of its place, towards its corner.
  const CustomEffect split = effect_text::read_file(folder + "four-way-split.effect").front();
  EXPECT_EQ(custom_paints(h, split, 5, 10),
            "paint new -200f -150f _ _ _ _ 400 300 _ | paint new 600f -150f _ _ 400 _ 400 300 _ | "
            "paint new -200f 450f _ _ _ 300 400 300 _ | paint new 600f 450f _ _ 400 300 400 300 _");
  // The iris at frame 3 of 10: a 240 x 180 box whose corner has moved from
  // (200, 200) by 3 / 10 of the way to the origin.
  const CustomEffect iris = effect_text::read_file(folder + "off-centre-iris.effect").front();
  // X2 and Y2 equal X1 and Y1, so the box shows the part of the new picture that belongs at that
  // place. The picture stays still while the box grows over it.
  EXPECT_EQ(custom_paints(h, iris, 3, 10), "paint new 140f 140f _ _ 140 140 240 180 _");
  const CustomEffect swap = effect_text::read_file(folder + "swap-through.effect").front();
  // At the half, the new picture covers the right 400 units, taken from its own right part, and
  // the old one is drawn 400 wide at the left. By frame 8 the rows of the first phase no longer
  // draw, and the new picture is 800 / 10 * 8 = 640 wide, starting at 800 - 640 = 160.
  EXPECT_EQ(custom_paints(h, swap, 5, 10), "paint new 400f 0f _ _ 400 0 _ _ _ | paint old 0f 0f 400 _ _ _ _ _ _");
  EXPECT_EQ(custom_paints(h, swap, 8, 10), "paint new 160f 0f 640 _ _ _ _ _ _");
}

TEST(CustomEffect, WithoutRowsDrawsOnlyTheFinalFrame) {
  testing::Harness h(800, 600);
  // Built directly, because the parser refuses a table without rows. Frame 3 has nothing to draw,
  // yet the last frame still shows the new picture, since that paint doesn't come from the table.
  const CustomEffect empty{"empty", "", {}};
  EXPECT_EQ(h.custom_frame(empty, 3, 10), "");
  EXPECT_EQ(h.custom_frame(empty, 10, 10), "new.Image; paint new 0f 0f _ _ _ _ _ _ _");
}

TEST(CustomEffect, AcceptsLineEndsCommentsAndSpellingsOfTheNotation) {
  // Besides what its first line lists, the text has comments after the name and the header,
  // alignment colons in the separator line, spaces inside single( H ) and between minus signs, and
  // both ends of the int16 range. Other tests leave the separator line out, so it is optional.
  const std::string crlf =
      "\xEF\xBB\xBF# a byte order mark, CRLF line ends, tabs\r\n"
      "effect 41   # a number as its name\r\n"
      "| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |   # header\r\n"
      "|:-----|:-------:|----|----|--------|---------|----|----|--------|--------:|\r\n"
      "|\t1 |\tNew | -(-W) * -2 | v' - vp | - - m | single ( H ) | int16( 32767 ) | int16(-32768) | — | -|\r\n";
  const CustomEffect e = one(crlf);
  ASSERT_EQ(e.rows.size(), 1u);
  const Row& r = e.rows[0];
  EXPECT_EQ(e.name, "41");
  // A name made of digits also becomes the effect number of its rows, although the table here is
  // not that of the built-in effect 41.
  EXPECT_EQ(r.effect, 41);
  // A minus binds tighter than *, so -2 is the negated right operand and not a subtraction. The
  // printer writes every such minus with parentheses, and this is why a row of minus signs counts
  // towards the nesting limit.
  EXPECT_EQ(to_string(r.X1), "-(-(W)) * -(2)");
  EXPECT_TRUE(r.X1 == -(-notation::W) * -notation::Formula(2));
  // v' and vp are two spellings of one symbol, so the parsed v' - vp equals vp - vp.
  EXPECT_TRUE(r.Y1 == notation::vp - notation::vp);
  EXPECT_TRUE(r.Width1.formula() == -(-notation::m));
  EXPECT_EQ(r.Height1.kind(), Cell::Kind::Single);
  EXPECT_EQ(r.X2.constant(), 32767);
  EXPECT_EQ(r.Y2.constant(), -32768);
  EXPECT_EQ(r.Width2.kind(), Cell::Kind::Omitted);
  EXPECT_EQ(r.Height2.kind(), Cell::Kind::Omitted);
}

// The expected formulas are written with the overloaded operators, so the C++ compiler itself does
// their grouping. The parser has to agree with it: W - m - v groups from the left, -W * 2 differs
// from -(W * 2), and superfluous parentheses leave no trace.
TEST(CustomEffect, GroupsAndOrdersExactlyAsTheCppNotation) {
  using namespace notation;
  struct Case {
    const char* text;
    Formula expected;
  };
  const Case cases[] = {
      {"W / m * v", W / m * v},
      {"W - W / m * v", W - W / m * v},
      {"W - m - v", W - m - v},
      {"W - (m - v)", W - (m - v)},
      {"W / m / v", W / m / v},
      {"-W * 2", -W * 2},
      {"-(W * 2)", -(W * 2)},
      {"W * -v + 3", W * -v + 3},
      {"W1 + H1 * (v - 1) / 2 - H", W1 + H1 * (v - 1) / 2 - H},
      {"((((W))))", W},
      {"0", Formula(0)},
      {"255", Formula(255)},
      {"1 / 2", Formula(1) / Formula(2)},  // numerals are doubles: no integer division
  };
  for (const Case& c : cases) {
    // The text goes into X1 because that cell holds a bare formula, which can be compared without
    // looking at a kind.
    const CustomEffect e =
        one("effect f\n" + std::string(header) + "| 1 | New | " + c.text + " | 0 | - | - | - | - | - | - |\n");
    EXPECT_TRUE(e.rows[0].X1 == c.expected) << c.text << " parsed as " << to_string(e.rows[0].X1);
  }
}

// ---------------------------------------------------------------------------
// Malformed files: the exact message, its position and the caret.

std::string error_of(const std::string& text) {
  try {
    effect_text::parse(text, "bad.effect");
  } catch (const effect_text::ParseError& e) {
    return e.what();
  }
  return "(parsed)";
}

// An effect whose only row is `row` (on line 3).
std::string with_row(const std::string& row) { return "effect bad\n" + std::string(header) + row + "\n"; }

TEST(EffectTextShow, TheDeepestFormulasReadBack) {
  // 16 levels, counting each minus as the parentheses it is written back with.
  const std::string row_end = " | 0 | — | — | — | — | — | — |";
  // All four reach exactly 16 levels: one parenthesis and 15 minus signs; 16 minus signs; eight of
  // each; and three minus signs that already have their parentheses, followed by 13 more. A minus
  // directly before its own parenthesis counts once, or the last one would come to 19.
  for (const std::string& formula : {"(m / " + std::string(15, '-') + "2)", std::string(16, '-') + "W",
                                     std::string(8, '-') + std::string(8, '(') + "v" + std::string(8, ')'),
                                     "-(-(-(" + std::string(13, '(') + "W + H" + std::string(16, ')')}) {
    SCOPED_TRACE(formula);
    const CustomEffect read = effect_text::parse(with_row("| 1 | New | " + formula + row_end), "deep").front();
    // The second parse is the real check. Printing turns each bare minus into -(...), so a limit
    // that ignored minus signs would accept a formula whose printed form is then refused.
    const CustomEffect again = effect_text::parse(effect_text::show(read), "deep again").front();
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_TRUE(same_row(again.rows[0], read.rows[0])) << effect_text::show(read);
  }
}

// Each expected text is the complete error: file, line, column and message, then the offending
// line, then a caret under the column. A change in wording or position therefore has to be made
// here as well.
TEST(EffectTextErrors, ReportFileLineColumnAndACaret) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Fills the cells from Y1 to Height2, so that a case only has to write Call, Picture and X1.
  // Cases about later cells or about the number of cells write the rest themselves.
  const std::string row_end = " | 0 | — | — | — | — | — | — |";
  // Columns count characters from 1. In "| 1 | New | W / q" the X1 cell starts at column 13 and q
  // is at 17. A — counts as one, which puts the bar ending the nine-cell row at 39. Bytes that
  // cannot be shown become ? in the excerpt, and a leading tab is repeated before the caret to
  // keep it aligned. The NUL case passes its length of 17 because a plain C string would end at
  // the NUL.
  const Case cases[] = {
      {with_row("| 1 | New | W / q" + row_end),
       "bad.effect:3:17: unknown symbol `q`: a formula names W, H, W1, H1, v, m and vp\n"
       "| 1 | New | W / q | 0 | — | — | — | — | — | — |\n"
       "                ^"},
      {with_row("| 1 | New | w" + row_end),
       "bad.effect:3:13: unknown symbol `w`: a formula names W, H, W1, H1, v, m and vp\n"
       "| 1 | New | w | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | (W - v" + row_end),
       "bad.effect:3:13: unbalanced parentheses: this `(` is not closed\n"
       "| 1 | New | (W - v | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | W - v)" + row_end),
       "bad.effect:3:18: unbalanced parentheses: this `)` has no `(`\n"
       "| 1 | New | W - v) | 0 | — | — | — | — | — | — |\n"
       "                 ^"},
      {with_row("| 1 | New | 0 | 0 | — | — | — | — | — |"),
       "bad.effect:3:39: a missing cell: a row has 10 cells (Call, Picture, X1, Y1, Width1, Height1, X2, Y2, Width2, "
       "Height2), this one has 9\n"
       "| 1 | New | 0 | 0 | — | — | — | — | — |\n"
       "                                      ^"},
      {with_row("| 1 | New | 0" + row_end + " 7 |"),
       "bad.effect:3:44: too many cells: a row has 10 cells (Call, Picture, X1, Y1, Width1, Height1, X2, Y2, Width2, "
       "Height2), this one has 11\n"
       "| 1 | New | 0 | 0 | — | — | — | — | — | — | 7 |\n"
       "                                           ^"},
      {with_row("| 1 | New | single(W)" + row_end),
       "bad.effect:3:13: a bad kind: X1 is always passed as a single; write its formula alone\n"
       "| 1 | New | single(W) | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | 0 | 0 | int16(W) | — | — | — | — | — |"),
       "bad.effect:3:27: int16() takes a whole number from -32768 to 32767: int16(2)\n"
       "| 1 | New | 0 | 0 | int16(W) | — | — | — | — | — |\n"
       "                          ^"},
      {with_row("| 1 | New | 0 | 0 | W * single(H) | — | — | — | — | — |"),
       "bad.effect:3:25: a bad kind: single(...) is a whole cell, not a part of a formula\n"
       "| 1 | New | 0 | 0 | W * single(H) | — | — | — | — | — |\n"
       "                        ^"},
      {with_row("| 1 | New | W * 256" + row_end),
       "bad.effect:3:17: a number out of range: a numeral is 0 to 255\n"
       "| 1 | New | W * 256 | 0 | — | — | — | — | — | — |\n"
       "                ^"},
      {with_row("| 1 | New | 0 | 0 | int16(32768) | — | — | — | — | — |"),
       "bad.effect:3:27: a number out of range: int16 takes -32768 to 32767\n"
       "| 1 | New | 0 | 0 | int16(32768) | — | — | — | — | — |\n"
       "                          ^"},
      {with_row("| 1 | New | W * 0.5" + row_end),
       "bad.effect:3:17: a numeral is a whole number from 0 to 255: write 1 / 2, not 0.5\n"
       "| 1 | New | W * 0.5 | 0 | — | — | — | — | — | — |\n"
       "                ^"},
      {with_row("| 1 | New | W - W - W - W - W - W - W - W - W - W - W - W - W - W - W - W - W" + row_end),
       "bad.effect:3:13: the formula is too long: a formula has at most 32 symbols, numerals and operators\n"
       "| 1 | New | W - W - W - W - W - W - W - W - W - W - W - W - W - W - W - W - W | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | " + std::string(17, '(') + "W" + std::string(17, ')') + row_end),
       "bad.effect:3:29: parentheses nested too deep: at most 16 inside one another\n"
       "| 1 | New | (((((((((((((((((W))))))))))))))))) | 0 | — | — | — | — | — | — |\n"
       "                            ^"},
      // Written back as -(-(...)), minus signs in a row nest as deep.
      {with_row("| 1 | New | (m / " + std::string(16, '-') + "2)" + row_end),
       "bad.effect:3:18: minus signs and parentheses nested too deep: at most 16 inside one another, each minus "
       "counting as the parentheses of -(...)\n"
       "| 1 | New | (m / ----------------2) | 0 | — | — | — | — | — | — |\n"
       "                 ^"},
      {with_row("| 1 | New | W — v" + row_end),
       "bad.effect:3:15: unexpected character `—`: a minus is written -, and an omitted argument is — alone in its "
       "cell\n"
       "| 1 | New | W — v | 0 | — | — | — | — | — | — |\n"
       "              ^"},
      {with_row("| 1 | New | W *" + row_end),
       "bad.effect:3:16: an operand is missing at the end of the formula\n"
       "| 1 | New | W * | 0 | — | — | — | — | — | — |\n"
       "               ^"},
      {with_row("| 1 | New | 2W" + row_end),
       "bad.effect:3:14: an operator is missing before `W`\n"
       "| 1 | New | 2W | 0 | — | — | — | — | — | — |\n"
       "             ^"},
      {with_row("| 1 | New | + W" + row_end),
       "bad.effect:3:13: an operand is missing before `+`\n"
       "| 1 | New | + W | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | W % 2" + row_end),
       "bad.effect:3:15: unexpected character `%`\n"
       "| 1 | New | W % 2 | 0 | — | — | — | — | — | — |\n"
       "              ^"},
      {with_row("| 1 | New | —" + row_end),
       "bad.effect:3:13: X1 cannot be omitted: every call gives X1 and Y1\n"
       "| 1 | New | — | 0 | — | — | — | — | — | — |\n"
       "            ^"},
      {with_row("| 1 | New | 0 | 0 |  | — | — | — | — | — |"),
       "bad.effect:3:20: an empty cell: write — (or -) for an omitted argument\n"
       "| 1 | New | 0 | 0 |  | — | — | — | — | — |\n"
       "                   ^"},
      {with_row("| 1 | Mid | 0" + row_end),
       "bad.effect:3:7: the picture is New or Old, not `Mid`\n"
       "| 1 | Mid | 0 | 0 | — | — | — | — | — | — |\n"
       "      ^"},
      {with_row("| 2 | New | 0" + row_end),
       "bad.effect:3:3: call 2 out of order: the next call is 1\n"
       "| 2 | New | 0 | 0 | — | — | — | — | — | — |\n"
       "  ^"},
      {with_row("| 17 | New | 0" + row_end),
       "bad.effect:3:3: a number out of range: a call number is 1 to 16\n"
       "| 17 | New | 0 | 0 | — | — | — | — | — | — |\n"
       "  ^"},
      {with_row("| 1, third phase | New | 0" + row_end),
       "bad.effect:3:6: a phase is `first phase` (frames with m / 2 >= v) or `second phase` (frames with v > m / 2)\n"
       "| 1, third phase | New | 0 | 0 | — | — | — | — | — | — |\n"
       "     ^"},
      {with_row("| 1 | New | 0" + row_end.substr(0, row_end.size() - 1)),
       "bad.effect:3:42: a table line ends with `|`\n"
       "| 1 | New | 0 | 0 | — | — | — | — | — | — \n"
       "                                         ^"},
      {"", "bad.effect:1:1: no effect in the file: an effect is an `effect` line and a table\n\n^"},
      {"# only a comment\n\n", "bad.effect:2:1: no effect in the file: an effect is an `effect` line and a table\n\n^"},
      {"effect 1\n\xFF\n", "bad.effect:2:1: bytes that are not text: 0xFF is not UTF-8\n?\n^"},
      {"effect 1\n# caf\xC3\xA9 \xC0\xAF\n",
       "bad.effect:2:8: bytes that are not text: 0xC0 is not UTF-8\n# café ??\n       ^"},
      {std::string("effect 1\n\t| 1\0 |\n", 17),
       "bad.effect:2:5: bytes that are not text: a NUL byte\n\t| 1? |\n\t   ^"},
      {"effect 1\n| \a |\n", "bad.effect:2:3: bytes that are not text: the control character 0x07\n| ? |\n  ^"},
      {"effect 0\n", "bad.effect:1:8: a number out of range: an effect number is 1 to 32767\neffect 0\n       ^"},
      {"effect my.effect\n",
       "bad.effect:1:10: unexpected character `.` in an effect's name: a name has letters, digits, - and _\n"
       "effect my.effect\n"
       "         ^"},
      {"effect two words\n",
       "bad.effect:1:12: unexpected text after the effect's name: a name is one word\neffect two words\n           ^"},
      {"effect\n",
       "bad.effect:1:7: the effect needs a number or a name: `effect 41` or `effect four-way-split`\neffect\n      ^"},
      {"effect a\n\neffect b\n",
       "bad.effect:1:1: effect `a` has no table: a table begins with its header | Call | Picture | ... |\neffect a\n^"},
      {"effect a\n" + std::string(header) + "\n",
       "bad.effect:2:1: effect `a` has no rows under its header\n" + std::string(header) + "^"},
      {with_row("| 1 | New | 0" + row_end) + "effect bad\n",
       "bad.effect:4:8: effect `bad` is already defined on line 1\neffect bad\n       ^"},
      {"effect a\n| Effect | Call |\n",
       "bad.effect:2:3: an Effect column: the effect is named on its `effect` line, and the table's columns are Call, "
       "Picture, X1, Y1, Width1, Height1, X2, Y2, Width2, Height2\n| Effect | Call |\n  ^"},
      {"effect a\n| Call | Picture | X | Y1 |\n",
       "bad.effect:2:20: the table's header is | Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | "
       "Height2 |: column 3 is `X1`, not `X`\n| Call | Picture | X | Y1 |\n                   ^"},
      {"| 1 | New |\n",
       "bad.effect:1:1: a table before any `effect` line: an effect begins with `effect NAME`\n| 1 | New |\n^"},
      {"description Too early.\n",
       "bad.effect:1:1: a description before any `effect` line: it belongs under the effect's line\n"
       "description Too early.\n^"},
      {"effect a\ndescription One.\ndescription Two.\n",
       "bad.effect:3:1: a second description: the effect has one already, on line 2\ndescription Two.\n^"},
      {"effect a\n  Call | Picture\n",
       "bad.effect:2:3: unknown line: a line is `effect`, `description`, a table row starting with `|` or a `#` "
       "comment\n  Call | Picture\n  ^"},
  };
  // EXPECT lets the remaining cases run after a failure, and the input is added to the message
  // because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

TEST(EffectTextErrors, BoundsEveryInput) {
  const std::string row = "| 1 | New | 0 | 0 | — | — | — | — | — | — |\n";
  // Rows: 16 calls parse, the 17th is refused.
  std::string rows;
  for (int i = 1; i <= 17; ++i) rows += "| " + std::to_string(i) + " | New | 0 | 0 | — | — | — | — | — | — |\n";
  // Cuts the text where the row of call 17 begins, so the accepted and the refused table differ by
  // that row alone.
  const std::string sixteen = "effect many\n" + std::string(header) + rows.substr(0, rows.rfind("| 17"));
  EXPECT_EQ(one(sixteen).rows.size(), 16u);
  EXPECT_EQ(error_of("effect many\n" + std::string(header) + rows),
            "bad.effect:19:1: too many rows: an effect makes at most 16 calls\n"
            "| 17 | New | 0 | 0 | — | — | — | — | — | — |\n^");

  // A line over the limit; the excerpt is a window around the column.
  const std::string long_line = "# " + std::string(effect_text::limits::line_bytes, 'x');
  EXPECT_EQ(error_of("effect a\n" + long_line + "\n"),
            "bad.effect:2:1: the line is 4098 bytes long; a line holds at most 4096 bytes\n# " + std::string(118, 'x') +
                "...\n^");

  // The file over the limit, in text and on disk.
  const std::string big(effect_text::limits::file_bytes + 1, '#');
  // The text is also one line far over the line limit, so this shows that the file size is checked
  // first. The first 87 characters are the message with its line break; the excerpt after it isn't
  // compared.
  EXPECT_EQ(error_of(big).substr(0, 87),
            "bad.effect:1:1: the file holds 262145 bytes; an effect file holds at most 262144 bytes\n");

  // Effects per file.
  std::string effects;
  for (std::size_t i = 1; i <= effect_text::limits::effects_per_file + 1; ++i)
    effects += "effect e" + std::to_string(i) + "\n" + header + row;
  EXPECT_EQ(error_of(effects), "bad.effect:385:1: too many effects: a file holds at most 128\neffect e129\n^");

  // A window around a column far into a long row.
  const std::string wide =
      "| 1 | New | " + std::string(300, ' ') + "q | 0 | — | — | — | — | — | — |  # " + std::string(200, '-');
  const std::string message = error_of(with_row(wide));
  EXPECT_EQ(message.substr(0, message.find('\n')),
            "bad.effect:3:313: unknown symbol `q`: a formula names W, H, W1, H1, v, m and vp");
  // Only the caret line is compared. It has 62 blanks before the caret although q is at column
  // 313, because the excerpt starts shortly before the column and not at the start of the line.
  EXPECT_EQ(message.substr(message.rfind('\n') + 1), "   " + std::string(59, ' ') + "^");
}

TEST(EffectTextErrors, ParseErrorCarriesItsParts) {
  try {
    effect_text::parse("effect a\n| Call |\n", "x.effect");
    // Reached only if parse returns normally; without it the test would pass without checking
    // anything.
    FAIL() << "parsed";
  } catch (const effect_text::ParseError& e) {
    EXPECT_EQ(e.file(), "x.effect");
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.column(), 8u);  // where the missing columns belong
    // message() is the bare sentence, without the file and position that what() puts in front and
    // without the excerpt that follows there.
    EXPECT_EQ(e.message(),
              "the header has 1 columns; the table's header is | Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | "
              "Y2 | Width2 | Height2 |");
    EXPECT_EQ(e.excerpt(), "| Call |\n       ^");
  }
}

TEST(EffectTextFiles, ReadsAFileAndNamesItInErrors) {
  testing::TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and read. Binary mode writes the text byte for byte.
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  const auto good = write("good.effect", effect_text::show(effect_text::builtin_effect(9)));
  EXPECT_EQ(effect_text::read_file(good).front().rows.size(), 1u);

  auto error_reading = [](const std::filesystem::path& p) -> std::string {
    try {
      effect_text::read_file(p);
    } catch (const effect_text::ParseError& e) {
      return e.what();
    }
    return "(parsed)";
  };
  const auto bad = write("bad.effect", "effect 9\n| Call |\n");
  // The 7 further characters are ":2:8: t", the position and the first letter of the message. That
  // is enough to show that errors from a file carry its full path; the wording is tested
  // elsewhere.
  EXPECT_EQ(error_reading(bad).substr(0, bad.string().size() + 7), bad.string() + ":2:8: t");
  // An error about the file as a whole has no line or column after the path. The reason at the end
  // is the system's own text for a missing file.
  EXPECT_EQ(error_reading(dir / "missing.effect"),
            dir.str("missing.effect") + ": cannot be read: No such file or directory");
  EXPECT_EQ(error_reading(dir.path()), dir.path().string() + ": cannot be read: it is a folder");
  // A pipe with no writer is refused at once rather than waited on, and a
  // device is not read to the limit.
  const auto fifo = dir / "fifo.effect";
  // ASSERT, because the next checks need the pipe to exist; without it they would meet a missing
  // file and fail with a misleading message.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_reading(fifo), fifo.string() + ": cannot be read: it is a pipe (FIFO), not a regular file");
  const auto link = dir / "link-to-fifo.effect";
  std::filesystem::create_symlink(fifo, link);
  // The kind of file is judged by what the link points to, while the message names the link, the
  // path the caller gave.
  EXPECT_EQ(error_reading(link), link.string() + ": cannot be read: it is a pipe (FIFO), not a regular file");
  EXPECT_EQ(error_reading("/dev/zero"), "/dev/zero: cannot be read: it is a character device, not a regular file");
  const auto big = write("big.effect", std::string(effect_text::limits::file_bytes + 10, '#'));
  // The text says "more than 262144 bytes" and not the actual size, unlike the same limit in
  // parse, which is given the complete text and reports its exact length.
  EXPECT_EQ(error_reading(big),
            big.string() + ": the file holds more than 262144 bytes; an effect file holds at most 262144 bytes");
}

}  // namespace
}  // namespace StandardEffects
