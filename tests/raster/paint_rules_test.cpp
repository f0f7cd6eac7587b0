// What PaintPicture puts where: defaults, stretch, clip, sources outside the
// picture, mirroring, scale units, the bilinear filter and Image snapshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

using testing::Args;
using testing::kFill;
using testing::position_image;
using testing::position_picture;
using testing::rows_of;
using Rows = std::vector<std::string>;

// One paint and the rows it must leave on a box filled with kFill. A token names the picture pixel
// that landed there, column digit first and then row digit, so "21" is picture column 2, row 1,
// and ".." is a box pixel that kept the fill.
struct RuleCase {
  const char* name;
  int picture_width, picture_height;  // a position picture
  // These, like the sizes and offsets in args, are in scale units, which equal pixels unless
  // `scaled` is set: X1 = 20 then means pixel column 2.
  float x1, y1;
  PaintArgs args;
  Rows expected;  // the 8 x 3 box (scale 80 x 6 when `scaled`)
  // It comes last and has a default, so that only the scale unit cases at the end of the table
  // need to spell it out.
  bool scaled = false;
};

// Three rows of eight fill tokens, shared by the cases whose source or destination is empty or
// lies outside the picture. It follows the 8 x 3 box, so a change of the box size must change it
// too.
const Rows kUntouched = {".. .. .. .. .. .. .. ..", ".. .. .. .. .. .. .. ..", ".. .. .. .. .. .. .. .."};

// clang-format off
const RuleCase kRuleCases[] = {
  {"all omitted: the picture at the origin, natural size", 4, 2, 0, 0, {},
   {"00 10 20 30 .. .. .. ..",
    "01 11 21 31 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"X1 and Y1 place it", 4, 2, 3, 1, {},
   {".. .. .. .. .. .. .. ..",
    ".. .. .. 00 10 20 30 ..",
    ".. .. .. 01 11 21 31 .."}},
  {"X2 alone: Width2 stays the whole width, the part past the picture keeps the box", 4, 2, 0, 0, Args().X2(1.0),
   {"10 20 30 .. .. .. .. ..",
    "11 21 31 .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"Y2 alone: Height2 stays the whole height", 4, 2, 0, 0, Args().Y2(1.0),
   {"01 11 21 31 .. .. .. ..",
    ".. .. .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"slide-in from the left: X2 past the start shows the picture's right part", 8, 2, 0, 0, Args().X2(5.0),
   {"50 60 70 .. .. .. .. ..",
    "51 61 71 .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"slide-in from the right: negative X2 keeps the box before the picture", 8, 2, 0, 0, Args().X2(-5.0),
   {".. .. .. .. .. 00 10 20",
    ".. .. .. .. .. 01 11 21",
    ".. .. .. .. .. .. .. .."}},
  {"slide-in from above: negative Y2", 8, 2, 0, 0, Args().Y2(-1.0),
   {".. .. .. .. .. .. .. ..",
    "00 10 20 30 40 50 60 70",
    ".. .. .. .. .. .. .. .."}},
  {"Width2 alone (reveal): Width1 follows the given Width2", 4, 2, 1, 0, Args().X2(1.0).Width2(2.0),
   {".. 10 20 .. .. .. .. ..",
    ".. 11 21 .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"Width1 alone stretches across only", 4, 2, 0, 0, Args().Width1(8.0),
   {"00 00 10 10 20 20 30 30",
    "01 01 11 11 21 21 31 31",
    ".. .. .. .. .. .. .. .."}},
  {"Height1 alone stretches down only", 4, 2, 0, 0, Args().Height1(3.0),
   {"00 10 20 30 .. .. .. ..",
    "01 11 21 31 .. .. .. ..",
    "01 11 21 31 .. .. .. .."}},
  {"squeeze: pixel centres sample the source", 4, 2, 0, 0, Args().Width1(2.0),
   {"10 30 .. .. .. .. .. ..",
    "11 31 .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"Width1 with Width2: source part stretched onto the destination", 4, 2, 0, 0, Args().Width1(6.0).Width2(3.0),
   {"00 00 10 10 20 20 .. ..",
    "01 01 11 11 21 21 .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"clipped at the left", 4, 2, -2, 0, {},
   {"20 30 .. .. .. .. .. ..",
    "21 31 .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"clipped at the right", 4, 2, 6, 0, {},
   {".. .. .. .. .. .. 00 10",
    ".. .. .. .. .. .. 01 11",
    ".. .. .. .. .. .. .. .."}},
  {"clipped at the top", 4, 2, 0, -1, {},
   {"01 11 21 31 .. .. .. ..",
    ".. .. .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"clipped at the bottom", 4, 2, 0, 2, {},
   {".. .. .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. ..",
    "00 10 20 30 .. .. .. .."}},
  {"fractional X1: the pixels whose centre is covered", 4, 2, 0.6f, 0, {},
   {".. 00 10 20 30 .. .. ..",
    ".. 01 11 21 31 .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  // 3.5000000000000004 is the double just above 3.5: box column 3's centre
  // is inside, and maps by rounding onto the source's far edge itself.
  {"a squeeze's last column still samples the picture", 4, 2, 0, 0, Args().Width1(3.5000000000000004),
   {"00 10 20 30 .. .. .. ..",
    "01 11 21 31 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"a squeeze's last column stays inside the source rectangle", 4, 2, 0, 0, Args().Width1(3.5000000000000004).Width2(2.0),
   {"00 00 10 10 .. .. .. ..",
    "01 01 11 11 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"negative Width1 mirrors about X1", 4, 2, 4, 0, Args().Width1(-4.0),
   {"30 20 10 00 .. .. .. ..",
    "31 21 11 01 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"negative Height1 mirrors about Y1", 4, 2, 0, 2, Args().Height1(-2.0),
   {"01 11 21 31 .. .. .. ..",
    "00 10 20 30 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"negative Width2 mirrors the source about X2", 4, 2, 0, 0, Args().Width1(4.0).X2(4.0).Width2(-4.0),
   {"30 20 10 00 .. .. .. ..",
    "31 21 11 01 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"negative Width2 with Width1 omitted: both mirrored, no flip", 4, 2, 4, 0, Args().X2(4.0).Width2(-4.0),
   {"00 10 20 30 .. .. .. ..",
    "01 11 21 31 .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  {"mirrored and stretched", 4, 2, 8, 0, Args().Width1(-8.0),
   {"30 30 20 20 10 10 00 00",
    "31 31 21 21 11 11 01 01",
    ".. .. .. .. .. .. .. .."}},
  {"zero Width1 paints nothing", 4, 2, 0, 0, Args().Width1(0.0), kUntouched},
  {"zero Height1 paints nothing", 4, 2, 0, 0, Args().Height1(0.0), kUntouched},
  {"zero Width2 paints nothing, even with a Width1", 4, 2, 0, 0, Args().Width1(4.0).Width2(0.0), kUntouched},
  {"zero Height2 paints nothing", 4, 2, 0, 0, Args().Height2(0.0), kUntouched},
  {"source wholly before the picture paints nothing", 4, 2, 0, 0, Args().X2(-4.0), kUntouched},
  {"source wholly past the picture paints nothing", 4, 2, 0, 0, Args().Y2(2.0), kUntouched},
  {"singles, doubles and 16-bit integers mean the same", 4, 2, 1, 0,
   Args().X2(std::int16_t{1}).Width2(2.0f),
   {".. 10 20 .. .. .. .. ..",
    ".. 11 21 .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}},
  // Scale 80 x 6 on 8 x 3 pixels: 10 units a pixel across, 2 down.
  {"scale units: X1 = 20 and Y1 = 2 are pixel (2, 1)", 4, 2, 20, 2, {},
   {".. .. .. .. .. .. .. ..",
    ".. .. 00 10 20 30 .. ..",
    ".. .. 01 11 21 31 .. .."}, true},
  {"scale units: the natural size is 40 x 4 units; Width1 = 80 stretches it twice", 4, 2, 0, 0, Args().Width1(80.0),
   {"00 00 10 10 20 20 30 30",
    "01 01 11 11 21 21 31 31",
    ".. .. .. .. .. .. .. .."}, true},
  {"scale units: X2 = 10 is one picture pixel", 4, 2, 0, 0, Args().X2(10.0),
   {"10 20 30 .. .. .. .. ..",
    "11 21 31 .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}, true},
  {"scale units: Width2 = 20 and Height2 = 2 are 2 x 1 picture pixels", 4, 2, 0, 2, Args().Width2(20.0).Height2(2.0),
   {".. .. .. .. .. .. .. ..",
    "00 10 .. .. .. .. .. ..",
    ".. .. .. .. .. .. .. .."}, true},
};
// clang-format on

TEST(PaintRules, EachCaseOnEveryPathAndFilter) {
  // The same expected rows hold for the three paths, so a case that fails on one path alone points
  // at that path and not at the rule.
  const std::array<PaintPath, 3> paths = {PaintPath::Fastest, PaintPath::GatherOnly, PaintPath::GenericOnly};
  for (const RuleCase& c : kRuleCases) {
    for (PaintPath path : paths) {
      SCOPED_TRACE(::testing::Message() << c.name << " (path " << static_cast<int>(path) << ")");
      // A new box for each case and path: pixels left by an earlier paint would show up where ".."
      // is expected. No filter is set, so the cases run with the box's default one.
      RasterPictureBox box(8, 3, kFill);
      // 80 units over 8 pixels and 6 over 3 give 10 units a pixel across and 2 down.
      if (c.scaled) box.set_scale_size(80, 6);
      box.set_paint_path(path);
      // A failed paint ends the whole test here, while a mismatch of the rows below is recorded
      // and the next case still runs.
      ASSERT_TRUE(box.PaintPicture(position_picture(c.picture_width, c.picture_height), c.x1, c.y1, c.args).ok());
      EXPECT_EQ(rows_of(box.pixels()), c.expected);
    }
  }
}

// At whole-pixel offsets and natural size the bilinear filter is a plain copy,
// and it keeps the box where the source lies outside the picture.
TEST(PaintRules, BilinearUnscaledIsAPlainCopy) {
  // Reuses the table instead of listing cases again: where no scaling takes place, the bilinear
  // result must equal the rows written for the default filter.
  for (const RuleCase& c : kRuleCases) {
    // Keeps the cases in pixel units with a whole X1 and all four sizes omitted; X1 = 0.6 drops
    // out because the cast makes it 0. Y1, X2 and Y2 are not checked, since they are whole in
    // every case that gets this far. A new case with a fraction in one of them would be let
    // through and compared with unfiltered rows.
    const bool unscaled = !c.scaled && c.x1 == static_cast<int>(c.x1) && is_omitted(c.args.Width1) &&
                          is_omitted(c.args.Height1) && is_omitted(c.args.Width2) && is_omitted(c.args.Height2);
    if (!unscaled) continue;
    SCOPED_TRACE(c.name);
    RasterPictureBox box(8, 3, kFill);
    box.set_filter(Filter::Bilinear);
    ASSERT_TRUE(box.PaintPicture(position_picture(c.picture_width, c.picture_height), c.x1, c.y1, c.args).ok());
    EXPECT_EQ(rows_of(box.pixels()), c.expected);
  }
}

// With X2 = -560 box column x reads picture column x - 560. Columns 0..559 therefore read before
// the picture and keep the fill, and columns 560..799 show picture columns 0..239.
TEST(PaintRules, SlideInOnAFullSizePlayerLeavesTheRestUntouched) {
  // Effect 6 at W = 800, m = 10, v = 3: X2 = -560, the picture's strip 0..240 at 560..800.
  RgbaImage picture = RgbaImage::filled(800, 600, {});
  // Red and green together identify the column: 600 becomes 98 and 2, as 2 * 251 + 98 = 600. Blue
  // identifies the row modulo 256, which gives 0, 43 and 87 for the rows checked below, so a paint
  // that is off by one column or takes the wrong one of these rows cannot match by chance.
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      picture.set(x, y,
                  {static_cast<std::uint8_t>(x % 251), static_cast<std::uint8_t>(x / 251),
                   static_cast<std::uint8_t>(y % 256), 255});
  RasterPictureBox holder(picture);
  for (PaintPath path : {PaintPath::Fastest, PaintPath::GenericOnly}) {
    RasterPictureBox player(800, 600, kFill);
    player.set_paint_path(path);
    ASSERT_TRUE(player.PaintPicture(holder.Image().value, 0, 0, Args().X2(-560.0)).ok());
    // Both sides of the seam at 560 and both ends of the row are checked, in the first, a middle
    // and the last row.
    for (int y : {0, 299, 599}) {
      EXPECT_EQ(player.pixels().at(0, y), kFill);
      EXPECT_EQ(player.pixels().at(559, y), kFill);
      EXPECT_EQ(player.pixels().at(560, y), picture.at(0, y));
      EXPECT_EQ(player.pixels().at(799, y), picture.at(239, y));
    }
  }
}

// The scale only converts the arguments of paints made after it is set; it neither moves nor
// rescales pixels already in the box.
TEST(ScaleUnits, DefaultIsThePixelSizeAndLaterPaintsUseTheNewRatio) {
  RasterPictureBox box(100, 50, kFill);
  EXPECT_EQ(box.ScaleWidth().value, 100.0f);
  EXPECT_EQ(box.ScaleHeight().value, 50.0f);
  ASSERT_TRUE(box.PaintPicture(position_picture(4, 2), 10, 10, {}).ok());
  EXPECT_EQ(testing::token(box.pixels().at(10, 10)), "00");

  // The box stays 100 x 50 pixels, so X1 = 500 now means column 50 and Y1 = 50 means row 25.
  box.set_scale_size(1000, 100);  // 10 units a pixel across, 2 down
  EXPECT_TRUE(box.ScaleWidth().ok());
  EXPECT_EQ(box.ScaleWidth().value, 1000.0f);
  EXPECT_EQ(box.ScaleHeight().value, 100.0f);
  ASSERT_TRUE(box.PaintPicture(position_picture(4, 2), 500, 50, Args().Width1(80.0)).ok());
  // Now at pixel (50, 25), 8 pixels wide (stretched twice), 2 high (natural height).
  const RgbaImage& p = box.pixels();
  // The checks go round the edges of the painted area: 49 is just left of it, 58 just right and
  // row 27 just below. Column 57 is the eighth one and samples 7.5 / 2 = 3.75, which is picture
  // column 3.
  EXPECT_EQ(testing::token(p.at(49, 25)), "..");
  EXPECT_EQ(testing::token(p.at(50, 25)), "00");
  EXPECT_EQ(testing::token(p.at(51, 25)), "00");
  EXPECT_EQ(testing::token(p.at(57, 26)), "31");
  EXPECT_EQ(testing::token(p.at(58, 25)), "..");
  EXPECT_EQ(testing::token(p.at(50, 27)), "..");
  // The first paint is still there.
  EXPECT_EQ(testing::token(p.at(10, 10)), "00");
}

TEST(ScaleUnits, UnitsBecomePixelsWithOneRounding) {
  // 12.5 of 25 units across 7 pixels is 3.5 pixels exactly (12.5 * 7 / 25);
  // 12.5 * (7 / 25) would round to just past column 3's centre and miss it.
  RasterPictureBox box(7, 1, kFill);
  // The picture's left edge falls exactly on the centre of column 3, and a centre on the left edge
  // counts as covered. Columns 3..6 then sample the points 0, 1, 2 and 3, each on the boundary of
  // a picture pixel, so even a tiny rounding error in X1 could change the row.
  box.set_scale_size(25, 1);
  ASSERT_TRUE(box.PaintPicture(position_picture(4, 1), 12.5f, 0, {}).ok());
  EXPECT_EQ(rows_of(box.pixels()), (Rows{".. .. .. 00 10 20 30"}));
}

TEST(ScaleUnits, RejectsSizesItCannotUse) {
  RasterPictureBox box(8, 3, kFill);
  // A valid scale that differs from the pixel size is set first, so that the checks at the end can
  // tell "left alone" from "reset to the default".
  box.set_scale_size(80, 6);
  // Each pair has one bad member and one good one, so that the bad one must be caught on its own:
  // zero, negative, not a number and infinite.
  for (auto [w, h] : std::vector<std::pair<float, float>>{{0.0f, 6},
                                                          {80, -1},
                                                          {std::numeric_limits<float>::quiet_NaN(), 6},
                                                          {80, std::numeric_limits<float>::infinity()}}) {
    EXPECT_THROW(box.set_scale_size(w, h), std::invalid_argument);
  }
  // The rejected calls must leave the earlier scale in force.
  EXPECT_EQ(box.ScaleWidth().value, 80.0f);
  EXPECT_EQ(box.ScaleHeight().value, 6.0f);
}

// Makes a picture one pixel high, as wide as the list is long, so that the filter tests using it
// vary across only.
RgbaImage row_image(std::vector<Rgba8> pixels) {
  RgbaImage image = RgbaImage::filled(static_cast<int>(pixels.size()), 1, {});
  for (std::size_t x = 0; x < pixels.size(); ++x) image.set(static_cast<int>(x), 0, pixels[x]);
  return image;
}

// Box column x samples picture point (x + 0.5) / 4, and the picture's pixel centres lie at 0.5 and
// 1.5. Column 2 samples 0.625, which is 0.125 of the way from 0 to 200, hence 25. Column 6 samples
// 1.625, past the last centre, and holds 200.
TEST(Bilinear, ZoomRampsBetweenPixelsAndHoldsTheEdges) {
  // Two pixels zoomed fourfold: the outer quarter-pixels hold the edge colours
  // (taps held to the picture), the middle ramps.
  RasterPictureBox holder(row_image({{0, 0, 0, 255}, {200, 0, 0, 255}}));
  for (PaintPath path : {PaintPath::Fastest, PaintPath::GenericOnly}) {
    RasterPictureBox box(8, 1, kFill);
    box.set_filter(Filter::Bilinear);
    box.set_paint_path(path);
    ASSERT_TRUE(box.PaintPicture(holder.Image().value, 0, 0, Args().Width1(8.0)).ok());
    std::vector<int> red;
    for (int x = 0; x < 8; ++x) red.push_back(box.pixels().at(x, 0).r);
    EXPECT_EQ(red, (std::vector<int>{0, 0, 25, 75, 125, 175, 200, 200}));
  }
}

// Box column x samples -0.5 + (x + 0.5) / 4 across, and box row y samples (y + 0.5) / 4 down. The
// four reds are chosen so that a wrong weight or a swapped direction changes the results.
TEST(Bilinear, TwoDirectionsAndSourceOutsideThePictureKeepsTheBox) {
  RgbaImage quad = RgbaImage::filled(2, 2, {});
  quad.set(0, 0, {0, 0, 0, 255});
  quad.set(1, 0, {100, 0, 0, 255});
  quad.set(0, 1, {200, 0, 0, 255});
  quad.set(1, 1, {44, 0, 0, 255});
  RasterPictureBox holder(quad);
  RasterPictureBox box(8, 8, kFill);
  box.set_filter(Filter::Bilinear);
  // Zoomed fourfold, the source starting half a picture before its left edge:
  // box columns 0..1 lie before the picture and keep the box.
  ASSERT_TRUE(box.PaintPicture(holder.Image().value, 0, 0, Args().Width1(8.0).Height1(8.0).X2(-0.5)).ok());
  // Column 1 samples -0.125, close enough to the first pixel for a filter to reach it, yet the box
  // is kept: the sample point decides, not the pixels around it.
  EXPECT_EQ(box.pixels().at(0, 3), kFill);
  EXPECT_EQ(box.pixels().at(1, 3), kFill);
  EXPECT_EQ(box.pixels().at(2, 0), (Rgba8{0, 0, 0, 255}));   // picture point (0.125, 0.125): pixel (0, 0) alone
  EXPECT_EQ(box.pixels().at(2, 3), (Rgba8{75, 0, 0, 255}));  // (0.125, 0.875): column 0, 0.375 of the way to row 1
  // Box (5, 3) samples picture point (0.875, 0.875), 0.375 past the centres of
  // column 0 and row 0: 0 * .390625 + 100 * .234375 + 200 * .234375 + 44 * .140625
  // = 76.5, rounded up.
  EXPECT_EQ(box.pixels().at(5, 3), (Rgba8{77, 0, 0, 255}));
}

// Colours are weighted by their alpha. A plain average of each channel would give column 2 a red
// of 223 instead of 255, because the transparent neighbour's black would be mixed in. The alpha
// itself is averaged plainly: 255 * 0.875 = 223.
TEST(Bilinear, TransparentNeighboursDoNotDarkenColours) {
  RasterPictureBox holder(row_image({{255, 0, 0, 255}, {0, 0, 0, 0}}));
  RasterPictureBox box(8, 1, kFill);
  box.set_filter(Filter::Bilinear);
  ASSERT_TRUE(box.PaintPicture(holder.Image().value, 0, 0, Args().Width1(8.0)).ok());
  std::vector<int> alpha;
  for (int x = 0; x < 8; ++x) {
    const Rgba8 p = box.pixels().at(x, 0);
    alpha.push_back(p.a);
    // The colour is compared only where some alpha is left; for a fully transparent pixel the test
    // asks for nothing but the zero alpha.
    if (p.a != 0) {
      EXPECT_EQ(p, (Rgba8{255, 0, 0, p.a})) << "x = " << x;
    }
  }
  EXPECT_EQ(alpha, (std::vector<int>{255, 255, 223, 159, 96, 32, 0, 0}));
}

TEST(Image, IsASnapshotSharedUntilTheBoxIsPainted) {
  RasterPictureBox box(position_image(4, 2));
  // This is kept only to compare addresses and is never read through. Equal addresses mean that no
  // copy was made.
  const std::uint8_t* before = box.pixels().pixels.data();
  PictureRef picture = box.Image().value;
  // The reference points into the object that `picture` holds, so it must not be used after the
  // reset further down. A picture of another type would make the cast throw.
  const auto& snapshot = dynamic_cast<const RasterPicture&>(*picture);
  EXPECT_EQ(snapshot.width(), 4);
  EXPECT_EQ(snapshot.height(), 2);
  EXPECT_EQ(snapshot.pixels().pixels.data(), before) << "Image copied the pixels";

  // A paint that lands nowhere copies nothing.
  ASSERT_TRUE(box.PaintPicture(position_picture(2, 2), 100, 0, {}).ok());
  EXPECT_EQ(box.pixels().pixels.data(), before);

  // A paint that lands copies the pixels away from the live picture.
  RasterPictureBox red(1, 1, {255, 0, 0, 255});
  ASSERT_TRUE(box.PaintPicture(red.Image().value, 0, 0, {}).ok());
  // The comparison is reliable because `picture` still holds the old pixels, so the new buffer
  // cannot have been given the same address.
  EXPECT_NE(box.pixels().pixels.data(), before);
  EXPECT_EQ(rows_of(snapshot.pixels()), (Rows{"00 10 20 30", "01 11 21 31"}));
  // A pixel that is neither the fill nor a position pixel is printed as its four channel values.
  EXPECT_EQ(rows_of(box.pixels()), (Rows{"(255,0,0,255) 10 20 30", "01 11 21 31"}));

  // With the picture released the box paints in place.
  picture.reset();
  // The address is taken again, because the paint above moved the box to a new buffer.
  const std::uint8_t* after = box.pixels().pixels.data();
  ASSERT_TRUE(box.PaintPicture(red.Image().value, 1, 0, {}).ok());
  EXPECT_EQ(box.pixels().pixels.data(), after);
}

// The picture returned by Image() lives until the end of the paint statement, so the pixels are
// still shared while the box is painted, and the paint writes to a copy. Column 0 lies left of X1
// = 1 and keeps its own pixel.
TEST(Image, PaintingABoxWithItsOwnPictureReadsTheSnapshot) {
  // Shifting right in place would smear column 0 across the row.
  for (PaintPath path : {PaintPath::Fastest, PaintPath::GatherOnly, PaintPath::GenericOnly}) {
    RasterPictureBox box(position_image(4, 2));
    box.set_paint_path(path);
    ASSERT_TRUE(box.PaintPicture(box.Image().value, 1, 0, {}).ok());
    EXPECT_EQ(rows_of(box.pixels()), (Rows{"00 00 10 20", "01 01 11 21"}));
  }
}

TEST(Construction, FromImagesAndSizes) {
  RgbaImage padded = position_image(3, 2);
  RgbaImage wide;  // the same pixels with 4 bytes of padding a row
  wide.width = 3;
  wide.height = 2;
  wide.stride = 16;
  // The last row needs no padding after it, so 16 + 12 bytes are enough. The filler 99 would show
  // up in the painted rows if padding were read as pixels.
  wide.pixels.assign(16 + 12, 99);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) wide.set(x, y, padded.at(x, y));
  RasterPictureBox holder(wide);
  // The box keeps the image's stride instead of repacking the rows. Code that stepped by width * 4
  // = 12 bytes would start row 1 in the padding of row 0.
  EXPECT_EQ(holder.pixels().stride, 16u);
  RasterPictureBox box(5, 2, kFill);
  ASSERT_TRUE(box.PaintPicture(holder.Image().value, 1, 0, {}).ok());
  EXPECT_EQ(rows_of(box.pixels()), (Rows{".. 00 10 20 ..", ".. 01 11 21 .."}));

  // A box without pixels is valid, both as the target of a paint and as its picture; such paints
  // succeed and change nothing. Its scale is its pixel size, 0, a value that set_scale_size itself
  // refuses.
  RasterPictureBox empty(0, 0);
  EXPECT_EQ(empty.ScaleWidth().value, 0.0f);
  EXPECT_TRUE(empty.PaintPicture(holder.Image().value, 0, 0, {}).ok());
  EXPECT_TRUE(box.PaintPicture(empty.Image().value, 0, 0, {}).ok());
  EXPECT_EQ(rows_of(box.pixels()), (Rows{".. 00 10 20 ..", ".. 01 11 21 .."}));
}

TEST(Construction, RejectsImagesItCannotAddress) {
  EXPECT_THROW(RasterPictureBox(-1, 4), std::invalid_argument);
  EXPECT_THROW(RasterPictureBox(4, RasterPictureBox::max_dimension + 1), std::invalid_argument);
  // Four pixels of 4 bytes need 16 bytes a row, so with a stride of 12 the rows would overlap.
  RgbaImage narrow_stride = RgbaImage::filled(4, 2, {});
  narrow_stride.stride = 12;
  // The braces matter: with parentheses the statement would declare a new variable called
  // narrow_stride instead of building a box from the image.
  EXPECT_THROW(RasterPictureBox{narrow_stride}, std::invalid_argument);
  RgbaImage short_pixels = RgbaImage::filled(4, 2, {});
  // One byte too few leaves the last pixel of the last row incomplete.
  short_pixels.pixels.pop_back();
  EXPECT_THROW(RasterPictureBox{short_pixels}, std::invalid_argument);
  RgbaImage huge_stride = RgbaImage::filled(4, 3, {});
  // This stride is half the range of size_t, so twice the stride, the offset of the third row,
  // wraps round to 0. A size check that multiplied without regard to overflow would find the
  // buffer large enough, which is why the image has three rows.
  huge_stride.stride = std::numeric_limits<std::size_t>::max() / 2 + 1;
  EXPECT_THROW(RasterPictureBox{huge_stride}, std::invalid_argument);
}

}  // namespace
}  // namespace StandardEffects::raster
