/*
 * Checks the PNG writer mainly by reading its output back with the loader and comparing pixels.
 * encode_png is tested on memory buffers for row padding, compression level and colour type;
 * save_png is tested on files in a temporary folder for permissions, replacement and errors. The
 * file tests also list the folder, so a stray file left by a save is noticed. Each test builds its
 * own pictures and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "imageio/save.hpp"
#include "tests/imageio/fixtures.hpp"
#include "tests/imageio/test_support.hpp"

namespace StandardEffects::imageio {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::TempDir;

// Every channel value appears, alpha 0 with colour under it included.
RgbaImage every_value(int width, int height) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  std::size_t i = 0;
  // 7 and 256 have no common factor, so any 256 consecutive bytes hold each value once before the
  // pattern repeats.
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>((i++ * 7) % 256);
  return image;
}

TEST(SavePng, RoundTripIsExactAndIgnoresRowPadding) {
  const RgbaImage packed = every_value(61, 17);
  // The same picture with 12 bytes of junk at the end of every row.
  RgbaImage padded;
  padded.width = packed.width;
  padded.height = packed.height;
  padded.stride = packed.stride + 12;
  // The filler makes padding visible: an encoder that took rows as contiguous would carry 0xEE
  // bytes into the pixels.
  padded.pixels.assign(padded.stride * static_cast<std::size_t>(padded.height), 0xEE);
  for (int y = 0; y < packed.height; ++y) std::copy_n(packed.row(y), packed.stride, padded.row(y));

  // The cast gives both pointers the same type, which the braced list needs because padded is not
  // const.
  for (const RgbaImage* image : {&packed, static_cast<const RgbaImage*>(&padded)}) {
    SCOPED_TRACE(image == &packed ? "packed" : "padded");
    const std::vector<std::byte> png = encode_png(*image);
    EXPECT_EQ(sniff_format(png), ImageFormat::Png);
    EXPECT_TRUE(testing::same_pixels(decode_image(png, "round trip"), packed));
  }
}

TEST(SavePng, EveryCompressionLevelIsLosslessAndStoredIsTheLargest) {
  // Rows that repeat with a shift: each filter and zlib level has something to find.
  RgbaImage image = every_value(97, 31);
  // Row y becomes row 0 shifted left by y pixels, wrapping round: at y = 2, x = 96 reads column 98
  // % 97 = 1. Starting at row 1 keeps the source row unchanged.
  for (int y = 1; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) image.set(x, y, image.at((x + y) % image.width, 0));
  const std::size_t stored = encode_png(image, "stored", {.compression = 0}).size();
  // Level 0 stores the data uncompressed, and filter bytes and chunk framing come on top of the
  // pixels. This relies on the picture having non-opaque pixels (the first has alpha 21); an
  // opaque one would drop to three bytes per pixel and fall below this size.
  EXPECT_GT(stored, image.pixels.size());
  for (int level : {0, 1, 3, 4, 6, 9}) {
    SCOPED_TRACE(level);
    const std::vector<std::byte> png = encode_png(image, "levels", {.compression = level});
    EXPECT_TRUE(testing::same_pixels(decode_image(png, "levels"), image));
    if (level > 0) {
      EXPECT_LT(png.size(), stored);
    }
  }
  // The values just outside 0 to 9 are argument errors, a different exception type from the
  // IoError used for malformed pictures.
  for (int level : {-1, 10}) EXPECT_THROW(encode_png(image, "levels", {.compression = level}), std::invalid_argument);
}

// An opaque picture is stored as RGB, one with any pixel not opaque as RGBA
// (the colour type, byte 25 of the file: 2 and 6); both read back exactly.
TEST(SavePng, OpaquePicturesAreStoredWithoutAlpha) {
  RgbaImage opaque = every_value(33, 9);
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  RgbaImage one_clear = opaque;
  // Pixel 40 lies in the second row (33 + 7), so a scan of the first row alone would miss it, and
  // 254 is the smallest possible step away from opaque.
  one_clear.pixels[4 * 40 + 3] = 254;  // one pixel, mid-way
  const struct {
    const RgbaImage* image;
    int colour_type;
  } cases[] = {{&opaque, 2}, {&one_clear, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour_type);
    for (int level : {0, 2, 6}) {
      const std::vector<std::byte> png = encode_png(*c.image, "alpha", {.compression = level});
      ASSERT_GT(png.size(), 25u);
      EXPECT_EQ(static_cast<int>(png[25]), c.colour_type);
      EXPECT_TRUE(testing::same_pixels(decode_image(png, "alpha"), *c.image));
    }
  }
  // Without compression the size follows the bytes per pixel, so dropping alpha saves about 33 x 9
  // = 297 bytes.
  EXPECT_LT(encode_png(opaque, "rgb", {.compression = 0}).size(),
            encode_png(one_clear, "rgba", {.compression = 0}).size());
}

TEST(SavePng, SaveWritesANewFileWithUmaskPermissions) {
  TempDir dir;
  const RgbaImage image = every_value(9, 5);
  {
    // 0666 with the bits of 027 cleared is 0640, the mode expected below. The scope ends the mask
    // before the file is read back.
    const testing::ScopedUmask mask(027);
    save_png(dir / "frame-0001.png", image);
  }
  EXPECT_TRUE(testing::same_pixels(load_image(dir / "frame-0001.png"), image));
  EXPECT_EQ(testing::permissions_of(dir / "frame-0001.png"), 0640u);
  EXPECT_EQ(dir.entries(), std::set<std::string>{"frame-0001.png"});
}

TEST(SavePng, SaveReplacesAnExistingFile) {
  TempDir dir;
  save_png(dir / "out.png", every_value(30, 30));
  // The new picture is much smaller than the old one, so bytes left over from the first file would
  // show that it was not fully replaced.
  const RgbaImage smaller = RgbaImage::filled(3, 2, {10, 20, 30, 40});
  save_png(dir / "out.png", smaller);
  EXPECT_TRUE(testing::same_pixels(load_image(dir / "out.png"), smaller));
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.png"});
}

TEST(SavePng, MalformedImageIsRefusedAndTheOldFileKept) {
  TempDir dir;
  const auto target = dir / "out.png";
  testing::write_text(target, "previous content");

  RgbaImage empty;
  RgbaImage narrow_stride = RgbaImage::filled(4, 4, {});
  // Four RGBA pixels need 16 bytes, so 12 is one pixel short.
  narrow_stride.stride = 12;
  RgbaImage short_buffer = RgbaImage::filled(4, 4, {});
  short_buffer.pixels.resize(short_buffer.pixels.size() - 1);
  RgbaImage negative = RgbaImage::filled(4, 4, {});
  // Changed after allocation, so the buffer still has its full 64 bytes and the sign of the width
  // is the only thing wrong.
  negative.width = -4;
  struct Case {
    const char* label;
    const RgbaImage* image;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", &empty, "empty picture"},
      {"negative width", &negative, "empty picture"},
      {"stride less than a row", &narrow_stride, "stride"},
      {"buffer one byte short", &short_buffer, "too small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      save_png(target, *c.image);
      // Reached only if save_png did not throw. It records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << "saved";
    } catch (const files::IoError& error) {
      EXPECT_EQ(error.file(), target);
      EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
    }
    // The same pictures must be refused when no file is involved.
    EXPECT_THROW(encode_png(*c.image), files::IoError);
  }
  EXPECT_EQ(testing::read_text(target), "previous content");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.png"});
}

TEST(SavePng, UnwritableFolderIsReportedByName) {
  TempDir dir;
  const auto target = dir / "no-such-folder" / "out.png";
  try {
    save_png(target, RgbaImage::filled(2, 2, {}));
    FAIL() << "saved";
  } catch (const files::IoError& error) {
    // The error must name the requested file, not just the missing folder or some intermediate
    // path.
    EXPECT_EQ(error.file(), target);
    EXPECT_NE(error.reason().find("No such file or directory"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace StandardEffects::imageio
