#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/errors.hpp"
#include "imageio/load.hpp"
#include "tests/imageio/fixtures.hpp"

namespace StandardEffects::imageio {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::JpegPicture;

// Inside flat 16 x 16 squares at high quality, JPEG's error comes from
// rounding in the colour transforms only. Chroma upsampling blurs two pixels
// either side of a square's edge, so only the inside is compared.
constexpr int block = 16;
constexpr int margin = 3;
// Measured: at most 1 with this machine's libjpeg, CMYK included.
constexpr int rgb_tolerance = 2;
constexpr int cmyk_tolerance = 2;

const std::vector<Rgba8> colours = {
    {200, 30, 40, 255}, {20, 180, 60, 255}, {10, 20, 230, 255}, {250, 250, 250, 255},
    {5, 5, 5, 255},     {128, 64, 192, 255}, {90, 200, 210, 255}, {255, 128, 0, 255},
};

JpegPicture rgb_picture(const RgbaImage& image) {
  JpegPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.input_space = JCS_RGB;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba8 p = image.at(x, y);
      picture.samples.insert(picture.samples.end(), {p.r, p.g, p.b});
    }
  }
  return picture;
}

TEST(LoadJpeg, ColourPicturesDecodeToOpaqueRgba) {
  const RgbaImage expected = testing::blocks(4, 2, block, colours);
  struct Case {
    const char* label;
    void (*adjust)(JpegPicture&);
  };
  const Case cases[] = {
      {"YCbCr 4:4:4", [](JpegPicture&) {}},
      {"YCbCr 4:2:0", [](JpegPicture& p) { p.full_chroma = false; }},
      {"stored as RGB", [](JpegPicture& p) { p.stored_space = JCS_RGB; }},
      {"progressive", [](JpegPicture& p) { p.progressive = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JpegPicture picture = rgb_picture(expected);
    c.adjust(picture);
    const RgbaImage image = decode_image(testing::write_jpeg(picture), c.label);
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    EXPECT_LE(testing::max_difference(image, expected, block, margin), rgb_tolerance);
    // Alpha is exactly opaque everywhere, edges included.
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) ASSERT_EQ(image.at(x, y).a, 255);
    }
  }
}

TEST(LoadJpeg, GreyPictureIsSpreadToEqualChannels) {
  const std::uint8_t levels[] = {0, 40, 128, 200, 255, 90};
  JpegPicture picture;
  picture.width = 6 * block;
  picture.height = block;
  picture.input_space = JCS_GRAYSCALE;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) picture.samples.push_back(levels[x / block]);
  }
  const RgbaImage image = decode_image(testing::write_jpeg(picture), "grey.jpg");
  ASSERT_EQ(image.width, picture.width);
  for (int x = 0; x < image.width; ++x) {
    const Rgba8 p = image.at(x, block / 2);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_EQ(p.a, 255);
    if (x % block >= margin && x % block < block - margin) {
      EXPECT_NEAR(p.r, levels[x / block], rgb_tolerance) << "at x " << x;
    }
  }
}

// Ink amounts (0 = none, 255 = full) for each square, and the colour they give.
struct Ink {
  std::uint8_t c, m, y, k;
};
const std::vector<Ink> inks = {
    {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
    {0, 0, 0, 255}, {30, 60, 90, 40}, {200, 10, 120, 100}, {128, 128, 128, 128},
};

Rgba8 light(const Ink& ink) {
  const auto channel = [&](unsigned v) {
    return static_cast<std::uint8_t>(((255u - v) * (255u - ink.k) + 127u) / 255u);
  };
  return {channel(ink.c), channel(ink.m), channel(ink.y), 255};
}

TEST(LoadJpeg, CmykIsConvertedWhetherOrNotAdobeInvertedIt) {
  std::vector<Rgba8> expected_colours;
  for (const Ink& ink : inks) expected_colours.push_back(light(ink));
  const RgbaImage expected = testing::blocks(4, 2, block, expected_colours);

  struct Case {
    const char* label;
    bool adobe;  // Adobe files store 255 - ink
    J_COLOR_SPACE stored;
  };
  const Case cases[] = {
      {"plain CMYK, no Adobe marker", false, JCS_CMYK},
      {"Adobe inverted CMYK", true, JCS_CMYK},
      {"Adobe inverted YCCK", true, JCS_YCCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JpegPicture picture;
    picture.width = expected.width;
    picture.height = expected.height;
    picture.input_space = JCS_CMYK;
    picture.stored_space = c.stored;
    picture.adobe_marker = c.adobe;
    picture.quality = 100;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const Ink& ink = inks[static_cast<std::size_t>((y / block) * 4 + x / block)];
        for (const std::uint8_t v : {ink.c, ink.m, ink.y, ink.k}) {
          picture.samples.push_back(c.adobe ? static_cast<std::uint8_t>(255 - v) : v);
        }
      }
    }
    const RgbaImage image = decode_image(testing::write_jpeg(picture), c.label);
    EXPECT_LE(testing::max_difference(image, expected, block, margin), cmyk_tolerance);
  }
}

TEST(LoadJpeg, ProgressiveFileWithTooManyScansIsRefused) {
  // Grey, with successive approximation: DC in two scans, then every AC
  // coefficient in a first and a refining scan. Valid, and 128 scans long.
  std::vector<jpeg_scan_info> scans;
  const auto scan = [&](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.component_index[0] = 0;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    scans.push_back(s);
  };
  scan(0, 0, 0, 1);
  scan(0, 0, 1, 0);
  for (int k = 1; k < 64; ++k) scan(k, k, 0, 1);
  for (int k = 1; k < 64; ++k) scan(k, k, 1, 0);

  JpegPicture picture;
  picture.width = 32;
  picture.height = 32;
  picture.input_space = JCS_GRAYSCALE;
  picture.samples.assign(32 * 32, 100);
  picture.scans = scans;
  const std::vector<std::byte> many = testing::write_jpeg(picture);
  try {
    decode_image(many, "scans.jpg");
    FAIL() << "decoded a file of 128 scans";
  } catch (const IoError& error) {
    EXPECT_NE(error.reason().find("more than 100 scans"), std::string::npos) << error.what();
  }

  // The same picture in 64 scans is fine.
  scans.clear();
  scan(0, 0, 0, 0);
  for (int k = 1; k < 64; ++k) scan(k, k, 0, 0);
  picture.scans = scans;
  const RgbaImage image = decode_image(testing::write_jpeg(picture), "fewer-scans.jpg");
  EXPECT_NEAR(image.at(16, 16).r, 100, rgb_tolerance);
}

}  // namespace
}  // namespace StandardEffects::imageio
