// Failure codes, and arguments at the ends of the number line.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

using testing::Args;
using testing::kFill;
using testing::position_picture;
using testing::rows_of;
using Rows = std::vector<std::string>;

// Drives RasterPictureBox with arguments it must refuse and with finite ones at the ends of float
// and double, then checks the reported code and the pixels left behind. Two tables hold the paints
// as plain data; loops take a fresh box filled with kFill for each paint and compare it as printed
// rows. Paint failures come back as a SurfaceStatus, while bad images, sizes and scale sizes are
// thrown as RasterError, so the last test catches instead of reading a status.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInff = std::numeric_limits<float>::infinity();
// About 4.9e-324: greater than zero as a double, but zero once narrowed to float.
constexpr double kDenorm = std::numeric_limits<double>::denorm_min();

// Derives from Picture without being the raster kind, so a non-null PictureRef can reach the
// ForeignPicture failure.
class NotARasterPicture : public Picture {};

// A table row names its picture by kind and the loop turns that into a PictureRef, so the table
// builds no picture during static initialisation.
enum class Source { Raster, Null, Foreign };

// The row holds its PaintArgs by value, because the Args() builder in an initialiser is a
// temporary and its conversion returns a reference into it. Rows with two faults pin the order of
// the checks: null wins over a bad Opcode and NaN, and foreign or a bad Opcode wins over NaN.
struct FailureCase {
  const char* name;
  Source source;
  float x1, y1;
  PaintArgs args;
  RasterFailure expected;
};

// clang-format off
const FailureCase kFailureCases[] = {
  {"null picture",                         Source::Null,    0, 0, {},                         RasterFailure::NullPicture},
  {"null picture is checked first",        Source::Null,    kNaNf, 0, Args().Opcode(0.0),        RasterFailure::NullPicture},
  {"picture of another surface",           Source::Foreign, 0, 0, {},                         RasterFailure::ForeignPicture},
  {"foreign before bad numbers",           Source::Foreign, kNaNf, 0, {},                     RasterFailure::ForeignPicture},
  {"Opcode as a 16-bit integer",           Source::Raster,  0, 0, Args().Opcode(std::int16_t{0}), RasterFailure::UnsupportedRasterOperation},
  {"Opcode as a double",                   Source::Raster,  0, 0, Args().Opcode(13369376.0),     RasterFailure::UnsupportedRasterOperation},
  {"Opcode before bad numbers",            Source::Raster,  kNaNf, 0, Args().Opcode(0.0f),       RasterFailure::UnsupportedRasterOperation},
  {"NaN X1",                               Source::Raster,  kNaNf, 0, {},                     RasterFailure::InvalidArgument},
  {"NaN Y1",                               Source::Raster,  0, kNaNf, {},                     RasterFailure::InvalidArgument},
  {"NaN Width1 (double)",                  Source::Raster,  0, 0, Args().Width1(kNaN),           RasterFailure::InvalidArgument},
  {"NaN Height1 (single)",                 Source::Raster,  0, 0, Args().Height1(kNaNf),         RasterFailure::InvalidArgument},
  {"NaN X2",                               Source::Raster,  0, 0, Args().X2(kNaN),               RasterFailure::InvalidArgument},
  {"NaN Y2",                               Source::Raster,  0, 0, Args().Y2(kNaN),               RasterFailure::InvalidArgument},
  {"NaN Width2",                           Source::Raster,  0, 0, Args().Width2(kNaN),           RasterFailure::InvalidArgument},
  {"NaN Height2",                          Source::Raster,  0, 0, Args().Height2(kNaN),          RasterFailure::InvalidArgument},
  {"NaN beside a zero size",               Source::Raster,  0, 0, Args().Width1(0.0).X2(kNaN), RasterFailure::InvalidArgument},
  {"infinite X1",                          Source::Raster,  kInff, 0, {},                     RasterFailure::InvalidArgument},
  {"infinite Y1 off the box",              Source::Raster,  0, -kInff, {},                    RasterFailure::InvalidArgument},
  {"infinite Width1",                      Source::Raster,  0, 0, Args().Width1(kInf),           RasterFailure::InvalidArgument},
  {"infinite Width2 (single)",             Source::Raster,  0, 0, Args().Width2(-kInff),         RasterFailure::InvalidArgument},
  {"edge past the range of a double",      Source::Raster,  0, 0, Args().X2(DBL_MAX).Width2(DBL_MAX), RasterFailure::InvalidArgument},
  {"source edge past the range of a double", Source::Raster, 0, 0, Args().Y2(-DBL_MAX).Height2(-DBL_MAX), RasterFailure::InvalidArgument},
};
// clang-format on

TEST(Failures, EachReportsItsCodeAndPaintsNothing) {
  const PictureRef raster = position_picture(4, 2);
  const PictureRef foreign = std::make_shared<NotARasterPicture>();
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    RasterPictureBox box(8, 3, kFill);
    // The nullptr arm makes the whole conditional yield a temporary PictureRef; binding it to a
    // const reference keeps it alive until the iteration ends.
    const PictureRef& picture = c.source == Source::Raster ? raster : c.source == Source::Foreign ? foreign : nullptr;
    const SurfaceStatus status = box.PaintPicture(picture, c.x1, c.y1, c.args);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), failure_code(c.expected));
    // Compares the whole box, so a paint that wrote some pixels before failing is caught too. The
    // 4 x 2 picture fits in the 8 x 3 box, so a default paint at the origin would show.
    EXPECT_EQ(rows_of(box.pixels()), rows_of(RgbaImage::filled(8, 3, kFill)));
  }
}

// Pins the codes as literal numbers. The table test compares against failure_code itself, so it
// would still pass if the codes were renumbered.
TEST(Failures, CodesAndMessages) {
  EXPECT_EQ(failure_code(RasterFailure::InvalidArgument), 1001);
  EXPECT_EQ(failure_code(RasterFailure::UnsupportedRasterOperation), 1002);
  EXPECT_EQ(failure_code(RasterFailure::ForeignPicture), 1003);
  EXPECT_EQ(failure_code(RasterFailure::NullPicture), 1004);
  EXPECT_EQ(failure_code(RasterFailure::OutOfMemory), 1005);
  const std::pair<RasterFailure, std::string> prefixes[] = {
      {RasterFailure::InvalidArgument, "invalid argument: "},
      {RasterFailure::UnsupportedRasterOperation, "unsupported raster operation: "},
      {RasterFailure::ForeignPicture, "foreign picture: "},
      {RasterFailure::NullPicture, "null picture: "},
      {RasterFailure::OutOfMemory, "out of memory: "},
  };
  for (const auto& [failure, prefix] : prefixes) {
    const std::string message(raster_failure_message(failure_code(failure)));
    // If the message is shorter than the prefix, substr returns all of it, so the comparison fails
    // rather than throws.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    // The overload taking the enum must give the same text as the one taking the numeric code.
    EXPECT_EQ(raster_failure_message(failure), message);
  }
  // 0 and 1 lie outside the codes 1001 to 1005 and must both give the fallback text.
  EXPECT_EQ(raster_failure_message(0), "unknown raster failure code");
  EXPECT_EQ(raster_failure_message(1), "unknown raster failure code");
}

// Values that are finite but extreme: each paint succeeds, does what the rules
// say, and costs no more than the part of the box it covers.
struct ExtremeCase {
  const char* name;
  float x1, y1;
  PaintArgs args;
  Rows expected;  // 8 x 3 box, 4 x 2 position picture
};

// These row constants must stay defined above kExtremeCases, which copies them: objects at
// namespace scope in one file are initialised in order of definition, so a later one would be
// copied before it was constructed.
const Rows kUntouched = {".. .. .. .. .. .. .. ..", ".. .. .. .. .. .. .. ..", ".. .. .. .. .. .. .. .."};
// The picture at its own size at the origin: "21" is source column 2, row 1. Columns 4 to 7 and
// row 2 lie outside it and keep the fill.
const Rows kNatural = {"00 10 20 30 .. .. .. ..", "01 11 21 31 .. .. .. ..", ".. .. .. .. .. .. .. .."};
// A picture 4 pixels wide stretched to 1e30: the centre of the last column, 7.5, maps to source
// 7.5 * 4 / 1e30 = 3e-29, still column 0. The height keeps its default of 2, so row 2 is
// untouched.
const Rows kFirstColumnEverywhere = {"00 00 00 00 00 00 00 00", "01 01 01 01 01 01 01 01", ".. .. .. .. .. .. .. .."};

// clang-format off
const ExtremeCase kExtremeCases[] = {
  {"far right",                                1e30f, 0, {},                         kUntouched},
  {"far left",                                 -1e30f, 0, {},                        kUntouched},
  {"far down at the largest single",           0, FLT_MAX, {},                       kUntouched},
  {"far up at the lowest single",              0, -FLT_MAX, {},                      kUntouched},
  {"destination 1e30 wide from the origin",    0, 0, Args().Width1(1e30),               kFirstColumnEverywhere},
  {"destination the largest double wide",      0, 0, Args().Width1(DBL_MAX),            kFirstColumnEverywhere},
  {"destination from -FLT_MAX, 1e39 wide",     -FLT_MAX, 0, Args().Width1(1e39),
   {"10 10 10 10 10 10 10 10", "11 11 11 11 11 11 11 11", ".. .. .. .. .. .. .. .."}},
  {"huge in both directions, centred off the box", -3e29f, -3e29f, Args().Width1(1e30).Height1(1e30),
   {"10 10 10 10 10 10 10 10", "10 10 10 10 10 10 10 10", "10 10 10 10 10 10 10 10"}},
  {"mirrored 1e30 wide",                       8, 0, Args().Width1(-1e30),              kFirstColumnEverywhere},
  {"source far past the picture",              0, 0, Args().X2(1e30),                   kUntouched},
  {"source far before the picture",            0, 0, Args().X2(-1e30).Y2(-FLT_MAX),  kUntouched},
  {"source 1e30 wide, unscaled",               0, 0, Args().Width2(1e30),               kNatural},
  {"source 1e30 wide squeezed into 4",         0, 0, Args().Width1(4.0).Width2(1e30), kUntouched},
  {"source 1e30 high squeezed, before the picture", 0, 0, Args().Height1(3.0).Y2(-1e30).Height2(1e30), kUntouched},
  {"denormal destination width",               0, 0, Args().Width1(kDenorm),            kUntouched},
  {"denormal destination at a pixel centre",   0.5f, 0, Args().Width1(kDenorm),         kUntouched},
  {"denormal source width",                    0, 0, Args().Width1(8.0).Width2(kDenorm),
   {"00 00 00 00 00 00 00 00", "01 01 01 01 01 01 01 01", ".. .. .. .. .. .. .. .."}},
  {"denormal offsets",                         1e-45f, -1e-45f, Args().X2(-kDenorm).Y2(kDenorm), kNatural},
  {"a sliver destination over a huge source",  0.5f, 0, Args().Width1(1e-16).Width2(1e300),
   {"00 .. .. .. .. .. .. ..", "01 .. .. .. .. .. .. ..", ".. .. .. .. .. .. .. .."}},
  {"16-bit extremes",                          0, 0, Args().Width1(std::int16_t{-32768}).X2(std::int16_t{32767}), kUntouched},
};
// clang-format on

TEST(ExtremeArguments, PaintWhatTheRulesSayOnEveryPath) {
  // Example of a centred row: from -3e29 with size 1e30 the box sits 0.3 of the way in, which is
  // source x 0.3 * 4 = 1.2 and y 0.3 * 2 = 0.6, so each pixel shows "10". With Width2 1e30 and no
  // Width1 the scale stays at one and the picture looks natural; with Width1 4 the first centre
  // maps to 1.25e29, past the picture.
  for (const ExtremeCase& c : kExtremeCases) {
    // The three paths share one expected result, so a faster path that rounds or clips differently
    // from the generic one fails here.
    for (PaintPath path : {PaintPath::Fastest, PaintPath::GatherOnly, PaintPath::GenericOnly}) {
      for (Filter filter : {Filter::Nearest, Filter::Bilinear}) {
        SCOPED_TRACE(::testing::Message() << c.name << " (path " << static_cast<int>(path) << ", filter "
                                          << static_cast<int>(filter) << ")");
        // A new box for each combination, so pixels painted by an earlier path cannot satisfy a
        // later check.
        RasterPictureBox box(8, 3, kFill);
        box.set_paint_path(path);
        box.set_filter(filter);
        // The sliver row depends on double spacing: 0.5 + 1e-16 rounds to a value above 0.5, so
        // the centre of pixel 0 is covered, while 0.5 + kDenorm is still 0.5 and covers nothing.
        const SurfaceStatus status = box.PaintPicture(position_picture(4, 2), c.x1, c.y1, c.args);
        // ASSERT leaves the test at the first refused paint, so later rows are not run, unlike the
        // EXPECT checks in the failure table.
        ASSERT_TRUE(status.ok()) << raster_failure_message(status.code());
        // An expected token names one source pixel, while bilinear may mix neighbours. The
        // bilinear runs therefore check just that the paint succeeds.
        if (filter == Filter::Nearest) {
          EXPECT_EQ(rows_of(box.pixels()), c.expected);
        }
      }
    }
  }
}

TEST(ExtremeArguments, ScaleSizesAtTheEndsOfSinglePrecision) {
  // A denormal scale size makes one unit about 6e45 pixels: the defaults are
  // still the picture's pixel size, and X1 = one unit is far off the box.
  RasterPictureBox tiny_units(8, 3, kFill);
  tiny_units.set_scale_size(1e-45f, 1e-45f);
  // The scale width is the smallest positive float and spans 8 pixels, so the picture's 4 pixels
  // are half of it, which no float can hold. The default size would be lost if it were rounded to
  // single precision in scale units.
  ASSERT_TRUE(tiny_units.PaintPicture(position_picture(4, 2), 0, 0, {}).ok());
  EXPECT_EQ(rows_of(tiny_units.pixels()), kNatural);
  RasterPictureBox tiny_units_off(8, 3, kFill);
  tiny_units_off.set_scale_size(1e-45f, 1e-45f);
  // X1 equals the scale width, so it converts to 8 pixels, the first column past the right edge.
  ASSERT_TRUE(tiny_units_off.PaintPicture(position_picture(4, 2), 1e-45f, 0, {}).ok());
  EXPECT_EQ(rows_of(tiny_units_off.pixels()), kUntouched);
  // Beyond the range of a double in pixels.
  EXPECT_EQ(tiny_units_off.PaintPicture(position_picture(4, 2), 0, 0, Args().X2(1e300)).code(),
            failure_code(RasterFailure::InvalidArgument));

  // FLT_MAX units across 8 pixels: 1e30 units is a 2e-8 of a pixel.
  RasterPictureBox huge_units(8, 3, kFill);
  huge_units.set_scale_size(FLT_MAX, FLT_MAX);
  // The offset is about 2.4e-8 pixels across and 8.8e-9 down, far too small to move an edge past a
  // pixel centre at 0.5, so the same pixels are covered as at the origin.
  ASSERT_TRUE(huge_units.PaintPicture(position_picture(4, 2), 1e30f, 1e30f, {}).ok());
  EXPECT_EQ(rows_of(huge_units.pixels()), kNatural);
}

// Each value a box cannot take is a RasterError of its own kind, whose
// message names the value; a setter that throws keeps what it had.
TEST(Construction, ThrowsRasterErrorsOfEachKindNamingTheValue) {
  // Stride 12 is below the 16 bytes of a 4-pixel row, while the vector keeps its full 32 bytes, so
  // the stride is the one fault in this image.
  RgbaImage narrow_stride = RgbaImage::filled(4, 2, {});
  narrow_stride.stride = 12;
  RgbaImage short_pixels = RgbaImage::filled(4, 2, {});
  // Leaves 31 of the 32 bytes that two rows of stride 16 take, with the stride still valid.
  short_pixels.pixels.pop_back();
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda converts to only without captures; the two images
    // are therefore passed as parameters, and a case ignores those it does not use.
    void (*make)(const RgbaImage&, const RgbaImage&);
    RasterErrorKind kind;
    const char* message;
  };
  // The image cases construct with braces because RasterPictureBox(n); would parse as the
  // declaration of a variable n, not as a temporary built from the image.
  const Case cases[] = {
      {"negative width", [](const RgbaImage&, const RgbaImage&) { RasterPictureBox(-1, 4); }, RasterErrorKind::BadSize,
       "RasterPictureBox: size -1 x 4 is outside 0 .. 16777216 pixels"},
      {"narrow stride", [](const RgbaImage& n, const RgbaImage&) { RasterPictureBox{n}; }, RasterErrorKind::BadStride,
       "RasterPictureBox: stride 12 is below width * 4 = 16"},
      {"short pixels", [](const RgbaImage&, const RgbaImage& s) { RasterPictureBox{s}; }, RasterErrorKind::ShortPixels,
       "RasterPictureBox: a 4 x 2 image with stride 16 needs more than the 31 bytes its pixel vector holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.make(narrow_stride, short_pixels);
      // Reached when nothing was thrown; without it, a constructor that accepted the bad value
      // would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const RasterError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // Compares the full text, so rewording a message or changing the 16777216 limit means
      // updating the table.
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  RasterPictureBox box(4, 2);
  box.set_scale_size(40, 20);
  try {
    // The height of 1 is valid on purpose: a setter that stored it before rejecting the NaN width
    // would leave 1 instead of 20. NaN makes every ordered comparison false, so a check written as
    // "value <= 0" alone would let it through.
    box.set_scale_size(kNaNf, 1);
    ADD_FAILURE() << "no error";
  } catch (const RasterError& e) {
    EXPECT_EQ(e.kind(), RasterErrorKind::BadScaleSize);
    EXPECT_EQ(raster_error_kind_name(e.kind()), "bad-scale-size");
    EXPECT_NE(std::string(e.what()).find("must be finite and greater than 0"), std::string::npos) << e.what();
  }
  // Exact comparison is fine here, since 40 and 20 are exact in single precision and must come
  // back unchanged.
  EXPECT_EQ(box.ScaleWidth().value, 40.0f);
  EXPECT_EQ(box.ScaleHeight().value, 20.0f);
}

}  // namespace
}  // namespace StandardEffects::raster
