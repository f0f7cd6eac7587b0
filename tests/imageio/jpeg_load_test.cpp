#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/errors.hpp"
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
// With 16-pixel squares this leaves offsets 3 to 12 in each direction, a 10 x 10 core, for
// comparison.
constexpr int margin = 3;
// Measured: at most 1 with this machine's libjpeg, CMYK included.
constexpr int rgb_tolerance = 2;
constexpr int cmyk_tolerance = 2;

const std::vector<Rgba8> colours = {
    {200, 30, 40, 255}, {20, 180, 60, 255},  {10, 20, 230, 255},  {250, 250, 250, 255},
    {5, 5, 5, 255},     {128, 64, 192, 255}, {90, 200, 210, 255}, {255, 128, 0, 255},
};

// Reads through at(), so the image's row stride does not matter, and drops alpha. The samples come
// out tightly packed, three per pixel, as JCS_RGB input needs.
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

// Each case starts from the same RGB picture and changes one encoder setting, so a failure points
// at that setting. The first case changes nothing and relies on the JpegPicture defaults.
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
    // max_difference is meant for images of equal size, so a mismatch must end the test here,
    // before the comparison.
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    EXPECT_LE(testing::max_difference(image, expected, block, margin), rgb_tolerance);
    // Alpha is exactly opaque everywhere, edges included.
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) ASSERT_EQ(image.at(x, y).a, 255);
    }
  }
}

// A strip of six squares, 96 x 16 pixels, one grey level each. Equality of the three channels is
// checked at every x, since blur at an edge must still be grey; the level itself is checked inside
// the squares only.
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
    // Row 8 is the middle of the strip, as far as possible from its top and bottom edges.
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
    {0, 0, 0, 0},   {255, 0, 0, 0},   {0, 255, 0, 0},      {0, 0, 255, 0},
    {0, 0, 0, 255}, {30, 60, 90, 40}, {200, 10, 120, 100}, {128, 128, 128, 128},
};

// Multiplies the light each ink lets through by what black lets through; adding 127 before
// dividing by 255 rounds to nearest. For {30, 60, 90, 40}, red is (225 * 215 + 127) / 255 = 190,
// and the whole result is {190, 164, 139, 255}.
Rgba8 light(const Ink& ink) {
  const auto channel = [&](unsigned v) {
    return static_cast<std::uint8_t>(((255u - v) * (255u - ink.k) + 127u) / 255u);
  };
  return {channel(ink.c), channel(ink.m), channel(ink.y), 255};
}

// All three files describe the same inks, so one expected image serves them all. Inverted samples
// go together with the Adobe marker: a decoder that ignored the marker would turn white squares
// black.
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
        // Picks the square in row-major order, four to a row, which must match the layout of
        // blocks(4, 2, ...). Pixel (20, 17) gives 1 * 4 + 1 = 5, the ink {30, 60, 90, 40}.
        const Ink& ink = inks[static_cast<std::size_t>((y / block) * 4 + x / block)];
        for (const std::uint8_t v : {ink.c, ink.m, ink.y, ink.k}) {
          // In the Adobe cases an ink amount of 30 is written as 225, and no ink as 255.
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
  } catch (const files::IoError& error) {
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

namespace StandardEffects::imageio {
namespace {

// --- Files whose data ends early but well formed ----------------------------

/// A busy colour picture: every block carries detail, so any coded data that
/// is missing shows.
JpegPicture busy_picture(int width, int height) {
  JpegPicture picture;
  picture.width = width;
  picture.height = height;
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const auto noise = static_cast<int>(state >> 26);  // 0 .. 63
      picture.samples.insert(picture.samples.end(), {static_cast<std::uint8_t>((x * 2 + noise) & 255),
                                                     static_cast<std::uint8_t>((y * 3 + noise) & 255),
                                                     static_cast<std::uint8_t>(((x + y) * 5 + noise) & 255)});
    }
  }
  return picture;
}

/// Where each scan's entropy-coded data lies in a JPEG file: [begin, end).
struct ScanData {
  std::size_t begin = 0, end = 0;
};

// Steps from marker to marker using each segment's big-endian length. Since the walk resumes at
// the marker that ended a scan, tables between the scans of a progressive file are passed over
// too. It expects a well-formed file: a scan with no marker after it makes at() throw
// std::out_of_range.
std::vector<ScanData> scans_of(const std::vector<std::byte>& jpeg) {
  const auto at = [&](std::size_t i) { return std::to_integer<unsigned>(jpeg.at(i)); };
  std::vector<ScanData> scans;
  std::size_t i = 2;  // after SOI
  while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xD9) {
    const unsigned marker = at(i + 1);
    // The length counts its own two bytes but not the marker, hence the extra 2. An APP0 segment
    // at offset 2 with length 16 leads to offset 20. For a start-of-scan marker this lands on the
    // first coded byte.
    i += 2 + ((at(i + 2) << 8) | at(i + 3));
    if (marker != 0xDA) continue;
    ScanData scan{i, i};
    // Inside coded data, FF 00 is a stuffed data byte and FF D0 to FF D7 are restart markers, so
    // neither ends the scan. Any other byte after FF does.
    while (!(at(scan.end) == 0xFF && at(scan.end + 1) != 0 && (at(scan.end + 1) < 0xD0 || at(scan.end + 1) > 0xD7)))
      ++scan.end;
    scans.push_back(scan);
    i = scan.end;
  }
  return scans;
}

/// The first `size` bytes of `jpeg`, closed with an end-of-image marker.
std::vector<std::byte> cut_and_close(const std::vector<std::byte>& jpeg, std::size_t size) {
  std::vector<std::byte> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(size));
  cut.push_back(std::byte{0xFF});
  cut.push_back(std::byte{0xD9});
  return cut;
}

jpeg_scan_info scan_of(int component, int ss, int se, int ah, int al) {
  jpeg_scan_info s{};
  s.comps_in_scan = 1;
  s.component_index[0] = component;
  s.Ss = ss;
  s.Se = se;
  s.Ah = ah;
  s.Al = al;
  return s;
}

void expect_incomplete(const std::vector<std::byte>& jpeg, const char* label) {
  SCOPED_TRACE(label);
  try {
    const RgbaImage image = decode_image(jpeg, label);
    ADD_FAILURE() << "an incomplete file loaded as a " << image.width << " x " << image.height << " picture";
  } catch (const files::IoError& error) {
    EXPECT_NE(error.reason().find("incomplete JPEG"), std::string::npos) << error.what();
  }
}

TEST(LoadJpeg, FilesEndingBeforeTheirLastScanAreIncomplete) {
  // Sequential, one scan per component.
  JpegPicture sequential = busy_picture(64, 48);
  sequential.scans = {scan_of(0, 0, 63, 0, 0), scan_of(1, 0, 63, 0, 0), scan_of(2, 0, 63, 0, 0)};
  const std::vector<std::byte> three_scans = testing::write_jpeg(sequential);
  ASSERT_EQ(scans_of(three_scans).size(), 3u);
  EXPECT_EQ(decode_image(three_scans, "three-scans.jpg").width, 64);
  expect_incomplete(cut_and_close(three_scans, scans_of(three_scans)[0].end), "first scan only");
  expect_incomplete(cut_and_close(three_scans, scans_of(three_scans)[1].end), "two scans of three");

  // Progressive (libjpeg's usual script: DC first, then bands and refinements).
  JpegPicture progressive = busy_picture(64, 48);
  progressive.progressive = true;
  const std::vector<std::byte> full = testing::write_jpeg(progressive);
  const std::vector<ScanData> scans = scans_of(full);
  ASSERT_GE(scans.size(), 6u);
  EXPECT_EQ(decode_image(full, "progressive.jpg").width, 64);
  expect_incomplete(cut_and_close(full, scans[0].end), "DC scan only");
  expect_incomplete(cut_and_close(full, scans[1].end), "DC and the first band of one component");
  // Every band of every component coded once, the refinements of their low
  // bits missing: libjpeg's usual script cut after 5 of its 10 scans, and a
  // script of first scans and refinements cut before the first, after some
  // and before the last refinement.
  expect_incomplete(cut_and_close(full, scans[4].end), "5 scans of 10: no refinements");
  JpegPicture bands_then_refinements = busy_picture(64, 48);
  bands_then_refinements.scans = {scan_of(0, 0, 0, 0, 1),  scan_of(1, 0, 0, 0, 1),  scan_of(2, 0, 0, 0, 1),
                                  scan_of(0, 1, 63, 0, 1), scan_of(1, 1, 63, 0, 1), scan_of(2, 1, 63, 0, 1),
                                  scan_of(0, 0, 0, 1, 0),  scan_of(1, 0, 0, 1, 0),  scan_of(2, 0, 0, 1, 0),
                                  scan_of(0, 1, 63, 1, 0), scan_of(1, 1, 63, 1, 0), scan_of(2, 1, 63, 1, 0)};
  const std::vector<std::byte> refined = testing::write_jpeg(bands_then_refinements);
  const std::vector<ScanData> refined_scans = scans_of(refined);
  ASSERT_EQ(refined_scans.size(), 12u);
  EXPECT_EQ(decode_image(refined, "refined.jpg").width, 64);
  for (const std::size_t kept : {6u, 7u, 9u, 11u}) {
    SCOPED_TRACE(kept);
    expect_incomplete(cut_and_close(refined, refined_scans[kept - 1].end), "refinements missing");
  }
  try {
    decode_image(cut_and_close(refined, refined_scans[5].end), "unrefined.jpg");
    ADD_FAILURE() << "a file without refinements loaded";
  } catch (const files::IoError& error) {
    EXPECT_NE(error.reason().find("lacks the refinement scans of its DC coefficients"), std::string::npos)
        << error.what();
  }
}

// An arithmetic decoder that meets a marker early carries on as if zero bytes followed, so missing
// data need not show up as a decoding error. That makes these cuts harder to notice than the
// missing scans above.
TEST(LoadJpeg, ArithmeticCodedDataCutShortIsIncomplete) {
  JpegPicture picture = busy_picture(128, 96);
  picture.arithmetic = true;
  const std::vector<std::byte> jpeg = testing::write_jpeg(picture);
  const std::vector<ScanData> scans = scans_of(jpeg);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(decode_image(jpeg, "arithmetic.jpg").width, 128);
  const std::size_t length = scans[0].end - scans[0].begin;
  for (const std::size_t kept : {length / 10, length / 2, length * 4 / 5}) {
    SCOPED_TRACE(kept);
    // The kept length is counted from the start of the coded data, so the headers stay whole in
    // all three cuts.
    expect_incomplete(cut_and_close(jpeg, scans[0].begin + kept), "arithmetic data cut");
  }

  // The encoder leaves out the zero bytes that end a scan; a flat end of the
  // picture can thus have no data at all, and is complete.
  JpegPicture solid;
  solid.width = 300;
  solid.height = 200;
  solid.samples.assign(300 * 200 * 3, 90);
  solid.arithmetic = true;
  // Flat grey has neutral chroma and no detail within a block, so an exact match is asked for,
  // without a tolerance.
  EXPECT_EQ(decode_image(testing::write_jpeg(solid), "solid.jpg").at(150, 150), (Rgba8{90, 90, 90, 255}));
  JpegPicture letterbox = busy_picture(320, 240);
  // Blacks out rows 160 to 239. Row 160 is a multiple of 16, so with halved chroma the bar starts
  // on a block boundary and the busy part does not bleed into it.
  for (std::size_t i = 320 * 160 * 3; i < letterbox.samples.size(); ++i) letterbox.samples[i] = 0;
  letterbox.arithmetic = true;
  letterbox.full_chroma = false;
  const RgbaImage bars = decode_image(testing::write_jpeg(letterbox), "letterbox.jpg");
  EXPECT_EQ(bars.at(10, 230), (Rgba8{0, 0, 0, 255}));
}

TEST(LoadJpeg, ArithmeticFileClaimingAHugePictureIsRefusedByItsCost) {
  // A flat picture costs a few hundred bytes at any size; headers can claim more.
  JpegPicture flat;
  flat.width = 2560;
  flat.height = 2048;
  flat.samples.assign(std::size_t{2560} * 2048 * 3, 40);
  flat.arithmetic = true;
  const std::vector<std::byte> jpeg = testing::write_jpeg(flat);
  ASSERT_LT(jpeg.size(), 2000u);
  try {
    decode_image(jpeg, "flat.jpg");
    FAIL() << "decoded " << jpeg.size() << " bytes as 5 megapixels";
  } catch (const files::IoError& error) {
    EXPECT_NE(error.reason().find("more than the limit jpeg-pixels-per-byte = 4096 pixels per byte"), std::string::npos)
        << error.what();
  }
  picture::Limits generous;
  generous.jpeg_pixels_per_byte = 1 << 20;
  EXPECT_EQ(decode_image(jpeg, "flat.jpg", generous).at(5, 5), (Rgba8{40, 40, 40, 255}));

  // Up to 4 megapixels the rule never applies.
  flat.width = 2048;
  flat.samples.resize(std::size_t{2048} * 2048 * 3);
  EXPECT_EQ(decode_image(testing::write_jpeg(flat), "free.jpg").width, 2048);

  // A header rewritten to claim 10000 x 2800 is refused before decoding.
  std::vector<std::byte> claims = testing::write_jpeg(flat);
  testing::set_jpeg_size(claims, 10000, 2800);
  try {
    decode_image(claims, "claims.jpg");
    FAIL() << "decoded a small file claiming 10000 x 2800";
  } catch (const files::IoError& error) {
    EXPECT_NE(error.reason().find("jpeg-pixels-per-byte"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace StandardEffects::imageio
