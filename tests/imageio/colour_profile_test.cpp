/*
 * Checks that decoding turns samples stored under an embedded ICC profile into sRGB. Test pictures
 * are encoded with the fixture writers, a profile built with Little CMS is inserted into the
 * encoded bytes, and the decoded pixels are compared with values computed here from the sRGB
 * formula. The table of cases runs one test over PNG, JPEG and WebP, and two further tests cover a
 * large picture and unusable profiles. Lossy formats are compared inside flat squares only, within
 * a tolerance.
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

// Squares of 16 match the 16 by 16 unit JPEG uses when chroma is halved both ways, so a unit does
// not mix two colours.
constexpr int block = 16;
// Pixels this close to a square's edge are not compared: of 16 columns, 3 to 12 count.
constexpr int margin = 3;
// Little CMS's 8-bit transforms go through interpolated tables: measured
// within 1 of the exact curve here. JPEG adds its own rounding.
constexpr int profile_tolerance = 1;
// Wider than the profile tolerance, because the lossy coding comes on top of the conversion.
constexpr int jpeg_tolerance = 3;

// Takes over the profile and closes it, so callers must not use the handle afterwards. The first
// call, without a buffer, only asks for the size; the second fills the bytes.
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
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  // One curve serves all three channels and is therefore freed once. The profile keeps its own
  // copy, so this can happen before saving.
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(linear);
  return save_profile(profile);
}

// A grey profile has one curve and no primaries. It is needed separately because an RGB profile
// does not fit a single-channel picture.
std::vector<std::byte> linear_grey_profile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return save_profile(profile);
}

// The expected value, computed without Little CMS so that the test does not compare the library
// with itself. For v = 128, l is about 0.502 and e about 0.737, which gives 188; v = 40 gives 110.
std::uint8_t srgb_of_linear(std::uint8_t v) {
  const double l = v / 255.0;
  const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(e * 255));
}

// 0 and 255 map to themselves and check the ends of the range; the values between them move
// clearly, so a skipped conversion cannot pass.
const std::vector<std::uint8_t> levels = {0, 10, 40, 90, 128, 200, 255};

/// Grey squares of `levels`, alpha `alpha`, and what sRGB makes of them.
RgbaImage grey_squares(std::uint8_t alpha, bool converted) {
  // Alpha is the same in both variants, since a profile describes colour only.
  std::vector<Rgba8> colours;
  for (std::uint8_t v : levels) {
    const std::uint8_t c = converted ? srgb_of_linear(v) : v;
    colours.push_back({c, c, c, alpha});
  }
  return testing::blocks(static_cast<int>(levels.size()), 1, block, colours);
}

// Grey output takes the red channel alone, which loses nothing for pictures whose channels are
// equal, as in grey_squares. For RGB and RGBA the first three or four bytes of each pixel are
// copied.
testing::PngPicture png_of(const RgbaImage& image, int colour_type) {
  testing::PngPicture png;
  png.width = image.width;
  png.height = image.height;
  png.colour_type = colour_type;
  const int channels = testing::channels_of(colour_type);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (channels == 1) {
      png.samples.push_back(image.pixels[i]);
    } else {
      for (int c = 0; c < channels; ++c) png.samples.push_back(image.pixels[i + static_cast<std::size_t>(c)]);
    }
  }
  return png;
}

// JPEG has no alpha, so the fourth byte is dropped; the JPEG cases use alpha 255 to match what
// decoding gives back.
testing::JpegPicture jpeg_of(const RgbaImage& image) {
  testing::JpegPicture jpeg;
  jpeg.width = image.width;
  jpeg.height = image.height;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    jpeg.samples.insert(jpeg.samples.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
  }
  return jpeg;
}

// One way of carrying a profile: how to encode the picture, which profile to embed, and how exact
// the result must be.
struct Case {
  const char* name;
  std::function<std::vector<std::byte>(const RgbaImage&, const std::vector<std::byte>& icc)> encode;
  // A function and not the bytes, so that the profile is built while the test runs and not during
  // static initialisation.
  std::vector<std::byte> (*profile)();
  std::uint8_t alpha;
  int tolerance;
};

// Where the format stores alpha, a value below 255 is used (77 and 200), so that a conversion
// which touched or reset alpha would show.
const std::vector<Case> cases = {
    {"PNG RGBA, iCCP", [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto png = testing::write_png(png_of(image, PNG_COLOR_TYPE_RGB_ALPHA));
       testing::add_png_icc(png, icc);
       return png;
     }, linear_rgb_profile, 77, profile_tolerance},
    {"PNG grey, grey iCCP", [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto png = testing::write_png(png_of(image, PNG_COLOR_TYPE_GRAY));
       testing::add_png_icc(png, icc);
       return png;
     }, linear_grey_profile, 255, profile_tolerance},
    {"JPEG, one APP2", [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto jpeg = testing::write_jpeg(jpeg_of(image));
       testing::add_jpeg_icc(jpeg, icc, 1);
       return jpeg;
     }, linear_rgb_profile, 255, jpeg_tolerance},
    {"JPEG, profile in three APP2 pieces", [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto jpeg = testing::write_jpeg(jpeg_of(image));
       testing::add_jpeg_icc(jpeg, icc, 3);
       return jpeg;
     }, linear_rgb_profile, 255, jpeg_tolerance},
    {"WebP lossless, ICCP", [](const RgbaImage& image, const std::vector<std::byte>& icc) {
       auto webp = testing::write_webp(image, true);
       testing::add_webp_chunk(webp, "ICCP", icc);
       return webp;
     }, linear_rgb_profile, 200, profile_tolerance},
};

TEST(ColourProfile, EmbeddedProfilesAreConvertedToSrgbAndAlphaIsKept) {
  // The profile is the same for both decodings of a file, so the difference between the two
  // expectations comes from the convert_profile option alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
      // The casts wrap at 256: at x = 300, y = 10 the stored colour is (44, 10, 54). Neighbouring
      // rows and columns differ, so a band written to the wrong place is noticed.
      stored.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x + y), 255});
    }
  }
  auto png = testing::write_png(png_of(stored, PNG_COLOR_TYPE_RGB_ALPHA));
  testing::add_png_icc(png, linear_rgb_profile());
  const RgbaImage converted = decode_image(png, "large.png");
  // PNG is lossless, so each pixel is compared without margins, including those where two bands
  // meet.
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 in = stored.at(x, y), out = converted.at(x, y);
      worst = std::max({worst, std::abs(out.r - srgb_of_linear(in.r)), std::abs(out.g - srgb_of_linear(in.g)),
                        std::abs(out.b - srgb_of_linear(in.b)), std::abs(out.a - in.a)});
    }
  }
  EXPECT_LE(worst, profile_tolerance);
}

TEST(ColourProfile, DamagedOrIncompleteProfilesLeaveSamplesAsStored) {
  const RgbaImage stored = grey_squares(255, false);
  // The chunk itself is well formed in both cases and only the profile inside is unusable, so the
  // picture must still decode, with its samples exactly as stored.
  std::vector<std::byte> garbage(300, std::byte{0x5a});
  std::vector<std::byte> cut = linear_rgb_profile();
  cut.resize(cut.size() / 2);

  for (const auto& icc : {garbage, cut}) {
    auto png = testing::write_png(png_of(stored, PNG_COLOR_TYPE_RGB_ALPHA));
    testing::add_png_icc(png, icc);
    EXPECT_TRUE(testing::same_pixels(decode_image(png, "damaged.png"), stored));
  }
  // A JPEG whose profile lacks one of its announced pieces.
  auto jpeg = testing::write_jpeg(jpeg_of(stored));
  std::vector<std::byte> only_first = linear_rgb_profile();
  testing::add_jpeg_icc(jpeg, only_first, 2);
  // Remove the second APP2 segment: it follows the first directly.
  const std::size_t first_length = (std::to_integer<std::size_t>(jpeg[4]) << 8) | std::to_integer<std::size_t>(jpeg[5]);
  // Skips the two bytes of the start marker and the two of the APP2 marker; the length field
  // counts itself. A first length of 1000 puts the second segment at 1004.
  const std::size_t second = 2 + 2 + first_length;
  const std::size_t second_length =
      (std::to_integer<std::size_t>(jpeg[second + 2]) << 8) | std::to_integer<std::size_t>(jpeg[second + 3]);
  // The end adds 2 for the marker, which the segment length does not count. What remains announces
  // two pieces and holds one.
  jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(second),
             jpeg.begin() + static_cast<std::ptrdiff_t>(second + 2 + second_length));
  EXPECT_LE(testing::max_difference(decode_image(jpeg, "piece.jpg"), stored, block, margin), jpeg_tolerance);
}

}  // namespace
}  // namespace StandardEffects::imageio
