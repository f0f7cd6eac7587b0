/*
 * Checks that PNG decoding yields exact RGBA8 for a table of colour types, bit depths,
 * transparency and interlacing. For each row, make_picture generates raw samples, the fixture
 * writer encodes them, and the decoded image is compared pixel by pixel with expected_pixel. That
 * function works from the same raw samples without using the loader, so the two sides meet only in
 * the comparison. Samples come from a fixed hash, so a failure repeats identically.
 */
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
using testing::PngPicture;

// Deterministic samples spread over the whole range of a bit depth.
std::uint16_t sample(int x, int y, int c, int bit_depth) {
  // The products are computed as int before the cast, so coordinates must stay small: x up to 29
  // fits, and the 13 x 11 pictures used here are well inside that.
  const auto h = static_cast<std::uint32_t>(x * 73856093) ^ static_cast<std::uint32_t>(y * 19349663) ^
                 static_cast<std::uint32_t>((c + 1) * 83492791);
  // The remainder keeps just the lowest bit_depth bits, so the shift first folds higher bits of
  // the hash into them. At depth 16 the divisor is 65536, which still fits the unsigned type.
  return static_cast<std::uint16_t>((h ^ (h >> 13)) % (1u << bit_depth));
}

// A sample of any depth as 8 bits: sub-byte depths stretch to 0..255, 16-bit
// rounds to nearest.
std::uint8_t to_8_bits(std::uint16_t value, int bit_depth) {
  // Adding 32767, just under half the divisor, turns truncation into rounding: 128 gives 65407 /
  // 65535 = 0, while 129 gives 65662 / 65535 = 1.
  if (bit_depth == 16) return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
  // The division leaves no remainder for depths 1, 2, 4 and 8, as 255 is a multiple of 1, 3, 15
  // and 255. A 2-bit sample of 2 becomes 510 / 3 = 170.
  return static_cast<std::uint8_t>(value * 255u / ((1u << bit_depth) - 1));
}

// One row of the test table. Set transparency only for grey, RGB or palette types: the colour key
// built from it has room for three channels.
struct PngCase {
  const char* label;
  int colour_type;
  int bit_depth;
  bool interlaced = false;
  bool transparency = false;  // tRNS: a colour key, or palette alpha for half the entries
};

// Fills the picture with hashed samples first, then adds a palette or a colour key. The key has to
// come second because it is taken from samples already generated.
PngPicture make_picture(const PngCase& c) {
  PngPicture picture;
  picture.width = 13;  // odd, so sub-byte rows end part-way through a byte
  picture.height = 11;
  picture.colour_type = c.colour_type;
  picture.bit_depth = c.bit_depth;
  picture.interlaced = c.interlaced;
  const int channels = testing::channels_of(c.colour_type);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      for (int ch = 0; ch < channels; ++ch) picture.samples.push_back(sample(x, y, ch, c.bit_depth));
    }
  }
  if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
    // One entry for each possible sample value, so no hashed sample can index past the palette.
    const int entries = 1 << c.bit_depth;
    for (int i = 0; i < entries; ++i) {
      picture.palette.push_back({static_cast<std::uint8_t>(i * 7 + 3), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 31), static_cast<std::uint8_t>(i * 50 % 256)});
    }
    // Alpha covers the first half of the entries, so both kinds occur: with 4 bits, entries 0 to 7
    // have their own alpha and 8 to 15 are opaque.
    if (c.transparency) picture.palette_alpha_count = std::max(1, entries / 2);
  } else if (c.transparency) {
    // Pixel (0, 0) is the key; pixel (1, 0) differs from it in the lowest bit
    // of every sample only, so it must stay opaque even where the difference
    // disappears when reducing to 8 bits.
    std::array<std::uint16_t, 3> key{};
    for (int ch = 0; ch < channels; ++ch) {
      key[static_cast<std::size_t>(ch)] = picture.samples[static_cast<std::size_t>(ch)];
      // Index channels + ch is pixel (1, 0), because samples are stored pixel by pixel with their
      // channels together.
      picture.samples[static_cast<std::size_t>(channels + ch)] = key[static_cast<std::size_t>(ch)] ^ 1;
    }
    picture.transparent_colour = key;
  }
  return picture;
}

// Computes the wanted RGBA8 pixel directly from the raw samples, following the PNG meaning of each
// colour type.
Rgba8 expected_pixel(const PngPicture& picture, int x, int y) {
  const int channels = testing::channels_of(picture.colour_type);
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) *
      static_cast<std::size_t>(channels);
  const auto s = [&](int ch) { return picture.samples[at + static_cast<std::size_t>(ch)]; };
  const auto v = [&](int ch) { return to_8_bits(s(ch), picture.bit_depth); };
  // Compares raw samples at full depth, since two 16-bit values can reduce to the same 8 bits. All
  // n channels must match. Any other pixel that happens to equal the key is expected to be
  // transparent too.
  const auto keyed = [&](int n) {
    if (!picture.transparent_colour) return false;
    for (int ch = 0; ch < n; ++ch) {
      if (s(ch) != (*picture.transparent_colour)[static_cast<std::size_t>(ch)]) return false;
    }
    return true;
  };
  switch (picture.colour_type) {
    case PNG_COLOR_TYPE_GRAY: return {v(0), v(0), v(0), static_cast<std::uint8_t>(keyed(1) ? 0 : 255)};
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {v(0), v(0), v(0), v(1)};
    case PNG_COLOR_TYPE_RGB: return {v(0), v(1), v(2), static_cast<std::uint8_t>(keyed(3) ? 0 : 255)};
    case PNG_COLOR_TYPE_RGB_ALPHA: return {v(0), v(1), v(2), v(3)};
    default: {
      // A palette sample is an index, so it is used unscaled.
      const Rgba8 entry = picture.palette[s(0)];
      const bool has_alpha = static_cast<int>(s(0)) < picture.palette_alpha_count;
      // Past the alpha count the entry's own alpha is ignored. With 4 bits and transparency, entry
      // 8 holds 144 but must load as 255.
      return {entry.r, entry.g, entry.b, has_alpha ? entry.a : std::uint8_t{255}};
    }
  }
}

TEST(LoadPng, EveryColourTypeAndBitDepthBecomesExactRgba8) {
  const PngCase cases[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
      {"grey 2-bit + tRNS", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"grey 8-bit + tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey 16-bit + tRNS", PNG_COLOR_TYPE_GRAY, 16, false, true},
      {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
      {"RGB 8-bit + tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGB 16-bit + tRNS", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1},
      {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette 4-bit + tRNS", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette 8-bit + tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"interlaced RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"interlaced grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, true},
      {"interlaced palette 8-bit + tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, true},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.label);
    const PngPicture picture = make_picture(c);
    const std::vector<std::byte> png = testing::write_png(picture);
    const RgbaImage image = decode_image(png, c.label);
    ASSERT_EQ(image.width, picture.width);
    ASSERT_EQ(image.height, picture.height);
    ASSERT_EQ(image.stride, static_cast<std::size_t>(picture.width) * 4);
    ASSERT_EQ(image.pixels.size(), image.stride * static_cast<std::size_t>(image.height));
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const Rgba8 want = expected_pixel(picture, x, y);
        const Rgba8 got = image.at(x, y);
        // The counter rises on each mismatch, but only the first three are printed, so a wholly
        // wrong picture does not flood the log.
        if (got != want && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int{got.r} << "," << int{got.g} << ","
                        << int{got.b} << "," << int{got.a} << " want " << int{want.r} << "," << int{want.g} << ","
                        << int{want.b} << "," << int{want.a};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Checks the two pixels that make_picture arranged, without relying on expected_pixel. Palette
    // pictures are left out because they have no key; their alpha depends on the entry.
    if (c.transparency && c.colour_type != PNG_COLOR_TYPE_PALETTE) {
      EXPECT_EQ(image.at(0, 0).a, 0);    // the key itself
      EXPECT_EQ(image.at(1, 0).a, 255);  // one bit away from it
    }
  }
}

}  // namespace
}  // namespace StandardEffects::imageio
