/*
 * Builds ICC profiles with Little CMS, embeds them in PNG, JPEG and WebP files made in memory, and
 * checks the sRGB pixels that `decode_image` returns. The expected colours are computed apart from
 * the decoder, by the sRGB curve for linear profiles and by fixed values for CMYK. Pictures are
 * mostly squares of flat colour, compared away from their edges so that JPEG's blurring there does
 * not count. Conversion is also tried turned off and with broken profiles, where the stored
 * samples, or the ink formula for CMYK, must show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <lcms2.h>

#include "imageio/load.hpp"
#include "tests/imageio/fixtures.hpp"
#include "tests/imageio/metadata_fixtures.hpp"

namespace StandardEffects::imageio {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// With a margin of 3 on every side, the inner 10 by 10 pixels of a 16-pixel square are compared. A
// side of 16 also matches the largest unit of JPEG's usual halved chroma, so one unit does not mix
// two squares.
constexpr int block = 16;
constexpr int margin = 3;
// Little CMS's 8-bit transforms go through interpolated tables: measured
// within 1 of the exact curve here. JPEG adds its own rounding.
constexpr int profile_tolerance = 1;
constexpr int jpeg_tolerance = 3;

// Takes over the profile and closes it, so a caller must not use the handle afterwards. The first
// call has no buffer and only asks for the size; the second one writes.
std::vector<std::byte> save_profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::byte> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Profiles with sRGB's primaries and white but linear samples: a stored
// value v means the light sRGB encodes with its curve. Any conversion that
// is skipped or runs the wrong way shows at once in the mid-tones.
std::vector<std::byte> linear_rgb_profile() {
  cmsCIExyY white;
  // 6504 K is the colour temperature of D65, the white of sRGB.
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One curve serves the three channels. The profile keeps its own copy, so the curve is freed
  // once, before the profile is saved.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return save_profile(profile);
}

std::vector<std::byte> linear_grey_profile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // D50 is the white of the ICC connection space, so greys stay neutral and only the curve changes
  // them.
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return save_profile(profile);
}

// The sRGB encoding curve, with its straight part near black. For v = 128, l is 0.502 and e is
// 0.737, which gives 188; a skipped conversion would leave 128, far outside the tolerance.
std::uint8_t srgb_of_linear(std::uint8_t v) {
  const double l = v / 255.0;
  const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(e * 255));
}

// The curve leaves 0 and 255 where they are, so the values between them are the ones that reveal a
// missed conversion.
const std::vector<std::uint8_t> levels = {0, 10, 40, 90, 128, 200, 255};

/// Grey squares of `levels`, alpha `alpha`, and what sRGB makes of them.
RgbaImage grey_squares(std::uint8_t alpha, bool converted) {
  std::vector<Rgba8> colours;
  for (std::uint8_t v : levels) {
    // Alpha is no colour and is not put through the curve, whether or not the squares are
    // converted.
    const std::uint8_t c = converted ? srgb_of_linear(v) : v;
    colours.push_back({c, c, c, alpha});
  }
  return testing::blocks(static_cast<int>(levels.size()), 1, block, colours);
}

testing::PngPicture png_of(const RgbaImage& image, int colour_type) {
  testing::PngPicture png;
  png.width = image.width;
  png.height = image.height;
  png.colour_type = colour_type;
  const int channels = testing::channels_of(colour_type);
  // Walks the bytes four at a time, which relies on rows that follow each other without padding.
  // For a single channel red is taken, enough for grey squares, whose three colours are equal.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (channels == 1) {
      png.samples.push_back(image.pixels[i]);
    } else {
      for (int c = 0; c < channels; ++c) png.samples.push_back(image.pixels[i + static_cast<std::size_t>(c)]);
    }
  }
  return png;
}

testing::JpegPicture jpeg_of(const RgbaImage& image) {
  testing::JpegPicture jpeg;
  jpeg.width = image.width;
  jpeg.height = image.height;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    // Alpha is dropped since JPEG cannot store it, which is why the JPEG cases below use 255, the
    // alpha they get back.
    jpeg.samples.insert(jpeg.samples.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
  }
  return jpeg;
}

struct Case {
  const char* name;
  std::function<std::vector<std::byte>(const RgbaImage&, const std::vector<std::byte>& icc)> encode;
  // A function and not the bytes, so that Little CMS runs when the test does and not while the
  // program's globals are being set up.
  std::vector<std::byte> (*profile)();
  std::uint8_t alpha;
  int tolerance;
};

// The formats that store alpha get a value below 255, so that a lost or converted alpha shows.
const std::vector<Case> cases = {
    {"PNG RGBA, iCCP",
     [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto png = testing::write_png(png_of(image, PNG_COLOR_TYPE_RGB_ALPHA));
       testing::add_png_icc(png, icc);
       return png;
     },
     linear_rgb_profile, 77, profile_tolerance},
    {"PNG grey, grey iCCP",
     [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto png = testing::write_png(png_of(image, PNG_COLOR_TYPE_GRAY));
       testing::add_png_icc(png, icc);
       return png;
     },
     linear_grey_profile, 255, profile_tolerance},
    {"JPEG, one APP2",
     [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto jpeg = testing::write_jpeg(jpeg_of(image));
       testing::add_jpeg_icc(jpeg, icc, 1);
       return jpeg;
     },
     linear_rgb_profile, 255, jpeg_tolerance},
    {"JPEG, profile in three APP2 pieces",
     [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto jpeg = testing::write_jpeg(jpeg_of(image));
       testing::add_jpeg_icc(jpeg, icc, 3);
       return jpeg;
     },
     linear_rgb_profile, 255, jpeg_tolerance},
    {"WebP lossless, ICCP",
     [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto webp = testing::write_webp(image, true);
       testing::add_webp_chunk(webp, "ICCP", icc);
       return webp;
     },
     linear_rgb_profile, 200, profile_tolerance},
};

TEST(ColourProfile, EmbeddedProfilesAreConvertedToSrgbAndAlphaIsKept) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is encoded from unconverted squares; the profile alone says that they are linear.
    const std::vector<std::byte> file = c.encode(grey_squares(c.alpha, false), c.profile());
    EXPECT_LE(testing::max_difference(decode_image(file, c.name), grey_squares(c.alpha, true), block, margin),
              c.tolerance);
    // Turned off, the samples come out as stored.
    EXPECT_LE(testing::max_difference(decode_image(file, c.name, {}, {.convert_profile = false}),
                                      grey_squares(c.alpha, false), block, margin),
              c.tolerance == profile_tolerance ? 0 : c.tolerance);
  }
}

TEST(ColourProfile, LargePicturesAreConvertedInBandsWithoutSeams) {
  // Large enough to be split over several threads; every row differs.
  const int width = 1024, height = 700;
  RgbaImage stored = RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap at 256: pixel (300, 2) is stored as 44, 2, 46. Neighbouring rows differ in
      // green and blue, so a row taken from the wrong place at a band's edge is noticed.
      stored.set(x, y,
                 {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 255});
    }
  }
  auto png = testing::write_png(png_of(stored, PNG_COLOR_TYPE_RGB_ALPHA));
  testing::add_png_icc(png, linear_rgb_profile());
  const RgbaImage converted = decode_image(png, "large.png");
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 in = stored.at(x, y), out = converted.at(x, y);
      // No margin is left out here, because PNG is lossless and a seam could be a single row.
      worst = std::max({worst, std::abs(out.r - srgb_of_linear(in.r)), std::abs(out.g - srgb_of_linear(in.g)),
                        std::abs(out.b - srgb_of_linear(in.b)), std::abs(out.a - in.a)});
    }
  }
  EXPECT_LE(worst, profile_tolerance);
}

TEST(ColourProfile, DamagedOrIncompleteProfilesLeaveSamplesAsStored) {
  const RgbaImage stored = grey_squares(255, false);
  // Two kinds of damage: bytes that were never a profile, and a real profile that ends before the
  // data its header and tag table announce.
  std::vector<std::byte> garbage(300, std::byte{0x5a});
  std::vector<std::byte> cut = linear_rgb_profile();
  cut.resize(cut.size() / 2);

  for (const auto& icc : {garbage, cut}) {
    auto png = testing::write_png(png_of(stored, PNG_COLOR_TYPE_RGB_ALPHA));
    testing::add_png_icc(png, icc);
    // The picture must still load, and exactly, since nothing may be converted with a profile that
    // cannot be read.
    EXPECT_TRUE(testing::same_pixels(decode_image(png, "damaged.png"), stored));
  }
  // A JPEG whose profile lacks one of its announced pieces.
  auto jpeg = testing::write_jpeg(jpeg_of(stored));
  std::vector<std::byte> only_first = linear_rgb_profile();
  testing::add_jpeg_icc(jpeg, only_first, 2);
  // Remove the second APP2 segment: it follows the first directly.
  const std::size_t first_length = (std::to_integer<std::size_t>(jpeg[4]) << 8) | std::to_integer<std::size_t>(jpeg[5]);
  const std::size_t second = 2 + 2 + first_length;
  const std::size_t second_length =
      (std::to_integer<std::size_t>(jpeg[second + 2]) << 8) | std::to_integer<std::size_t>(jpeg[second + 3]);
  // The two bytes added to the length are the segment's marker. What is left announces two pieces
  // but holds one.
  jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(second),
             jpeg.begin() + static_cast<std::ptrdiff_t>(second + 2 + second_length));
  EXPECT_LE(testing::max_difference(decode_image(jpeg, "piece.jpg"), stored, block, margin), jpeg_tolerance);
}

// A CMYK output profile whose lightness comes from the black ink alone, the
// other inks printing nothing: full cyan then shows white, which the ink
// formula (used without a profile) would show as cyan.
std::vector<std::byte> black_only_cmyk_profile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);  // stored as a lut16 table
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  // Two grid points per ink give 16 nodes, each ink absent or full. That is enough because
  // lightness falls linearly with black, so interpolation between the nodes adds no error of its
  // own.
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      table,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        // Only `in[3]`, black, is read. Ink 128 of 255 gives L* 49.8, a neutral mid-grey.
        const cmsCIELab lab{100.0 * (1.0 - in[3] / 65535.0), 0, 0};
        cmsFloat2LabEncoded(out, &lab);
        // Zero would stop the sampling before the table is filled.
        return 1;
      },
      nullptr, 0);
  // The pipeline now owns the stage, and the tag stores a copy of the pipeline, so freeing the
  // pipeline once releases both.
  cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
  cmsWriteTag(profile, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return save_profile(profile);
}

// A CMYK JPEG is converted through its embedded profile (plain and Adobe's
// inverted inks); without a profile, or with a damaged one, by the ink formula.
TEST(ColourProfile, CmykJpegsGoThroughTheirProfile) {
  struct Patch {
    std::uint8_t c, m, y, k;      // ink, 255 = full
    Rgba8 with_profile, without;  // as shown
  };
  // L* 50 is sRGB 119.
  const Patch patches[] = {{255, 0, 0, 0, {255, 255, 255, 255}, {0, 255, 255, 255}},
                           {0, 0, 0, 128, {119, 119, 119, 255}, {127, 127, 127, 255}}};
  struct Case {
    const char* label;
    bool adobe;
    bool profile;  // the profile embedded
    bool damaged;  // and cut short
  } cases[] = {
      {"plain inks, profile", false, true, false},
      {"Adobe inverted inks, profile", true, true, false},
      {"no profile", true, false, false},
      {"damaged profile", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::JpegPicture jpeg;
    jpeg.width = 2 * block;
    jpeg.height = block;
    // The same space on both sides keeps the library from converting the inks to YCCK.
    jpeg.input_space = JCS_CMYK;
    jpeg.stored_space = JCS_CMYK;
    jpeg.adobe_marker = c.adobe;
    jpeg.quality = 100;
    std::vector<Rgba8> expected;
    // A damaged profile counts as none: the ink formula has to take over, not an error.
    for (const Patch& p : patches) expected.push_back(c.profile && !c.damaged ? p.with_profile : p.without);
    for (int y = 0; y < jpeg.height; ++y)
      for (int x = 0; x < jpeg.width; ++x) {
        const Patch& p = patches[static_cast<std::size_t>(x / block)];
        // Adobe files store the inks inverted, so full ink 255 is written as 0 and black 128 as
        // 127. The expected colours stay the same, which tests that the decoder turns them back
        // before it uses the profile or the formula.
        for (const std::uint8_t v : {p.c, p.m, p.y, p.k}) jpeg.samples.push_back(c.adobe ? 255 - v : v);
      }
    std::vector<std::byte> file = testing::write_jpeg(jpeg);
    if (c.profile) {
      std::vector<std::byte> icc = black_only_cmyk_profile();
      if (c.damaged) icc.resize(icc.size() / 2);
      testing::add_jpeg_icc(file, icc, 1);
    }
    const RgbaImage shown = decode_image(file, "cmyk.jpg");
    EXPECT_LE(testing::max_difference(shown, testing::blocks(2, 1, block, expected), block, margin), jpeg_tolerance);
    // Converted only when asked.
    if (c.profile && !c.damaged) {
      // Even with conversion off the result is RGB, made by the ink formula, so it equals what the
      // file would show without a profile.
      const RgbaImage stored = decode_image(file, "cmyk.jpg", {}, LoadOptions{.convert_profile = false});
      std::vector<Rgba8> inks;
      for (const Patch& p : patches) inks.push_back(p.without);
      EXPECT_LE(testing::max_difference(stored, testing::blocks(2, 1, block, inks), block, margin), jpeg_tolerance);
    }
  }
}

}  // namespace
}  // namespace StandardEffects::imageio
