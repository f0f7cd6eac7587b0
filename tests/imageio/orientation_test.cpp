#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imageio/load.hpp"
#include "tests/imageio/fixtures.hpp"
#include "tests/imageio/metadata_fixtures.hpp"

namespace StandardEffects::imageio {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// Flat 16 x 16 squares, every one a different colour, so that any turn or
// mirror of the picture moves some colour; sides a multiple of the JPEG
// block so the squares survive lossy coding (compared away from edges).
constexpr int block = 16;
constexpr int margin = 3;
constexpr int jpeg_tolerance = 2;

const std::vector<Rgba8> colours = {
    {200, 30, 40, 255},   {20, 180, 60, 255}, {10, 20, 230, 255},
    {250, 250, 250, 255}, {5, 5, 5, 255},     {255, 128, 0, 255},
};

RgbaImage upright() { return testing::blocks(3, 2, block, colours); }

/// The stored picture that orientation `o` shows as `shown`. For the shown
/// pixel (x, y) of a W x H picture, each case names the stored pixel that
/// lands there; e.g. 6 is stored a quarter turn anticlockwise, so the shown
/// top right corner (W-1, 0) is the stored top left.
RgbaImage stored_for(const RgbaImage& shown, int o) {
  const int w = shown.width, h = shown.height;
  const bool sideways = o >= 5;
  RgbaImage stored = RgbaImage::filled(sideways ? h : w, sideways ? w : h, {});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4: sy = h - 1 - y; break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = w - 1 - x;
          break;
        case 7:
          sx = h - 1 - y;
          sy = w - 1 - x;
          break;
        case 8:
          sx = h - 1 - y;
          sy = x;
          break;
        default: break;
      }
      stored.set(sx, sy, shown.at(x, y));
    }
  }
  return stored;
}

testing::PngPicture png_of(const RgbaImage& image) {
  testing::PngPicture png;
  png.width = image.width;
  png.height = image.height;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) png.samples.push_back(image.pixels[i]);
  return png;
}

testing::JpegPicture jpeg_of(const RgbaImage& image) {
  testing::JpegPicture jpeg;
  jpeg.width = image.width;
  jpeg.height = image.height;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba8 p = image.at(x, y);
      jpeg.samples.insert(jpeg.samples.end(), {p.r, p.g, p.b});
    }
  }
  return jpeg;
}

struct Container {
  const char* name;
  std::function<std::vector<std::byte>(const RgbaImage&, const std::vector<std::byte>& exif)> encode;
  int tolerance;
};

const std::vector<Container> containers = {
    {"JPEG APP1",
     [](const RgbaImage& image, const std::vector<std::byte>& exif) {
       std::vector<std::byte> jpeg = testing::write_jpeg(jpeg_of(image));
       testing::add_jpeg_exif(jpeg, exif);
       return jpeg;
     },
     jpeg_tolerance},
    {"PNG eXIf",
     [](const RgbaImage& image, const std::vector<std::byte>& exif) {
       std::vector<std::byte> png = testing::write_png(png_of(image));
       testing::add_png_chunk(png, "eXIf", exif);
       return png;
     },
     0},
    {"WebP EXIF",
     [](const RgbaImage& image, const std::vector<std::byte>& exif) {
       std::vector<std::byte> webp = testing::write_webp(image, true);
       testing::add_webp_chunk(webp, "EXIF", exif);
       return webp;
     },
     0},
};

TEST(Orientation, EveryOrientationInEveryContainerLoadsUpright) {
  const RgbaImage shown = upright();
  for (const Container& container : containers) {
    for (int o = 1; o <= 8; ++o) {
      for (bool big_endian : {false, true}) {
        SCOPED_TRACE(std::string(container.name) + ", orientation " + std::to_string(o) +
                     (big_endian ? ", big-endian" : ", little-endian"));
        const RgbaImage stored = stored_for(shown, o);
        const auto file = container.encode(stored, testing::exif_block(o, big_endian));
        const RgbaImage loaded = decode_image(file, "rotated");
        ASSERT_EQ(loaded.width, shown.width);
        ASSERT_EQ(loaded.height, shown.height);
        EXPECT_LE(testing::max_difference(loaded, shown, block, margin), container.tolerance);

        // Turned off, the picture comes out as stored.
        const RgbaImage as_stored = decode_image(file, "rotated", {}, {.auto_orient = false});
        ASSERT_EQ(as_stored.width, stored.width);
        ASSERT_EQ(as_stored.height, stored.height);
        EXPECT_LE(testing::max_difference(as_stored, stored, block, margin), container.tolerance);
      }
    }
  }
}

TEST(Orientation, DamagedOrOutOfRangeTagsLeaveThePictureAsStored) {
  const RgbaImage stored = upright();
  std::vector<std::vector<std::byte>> blocks;
  blocks.push_back(testing::exif_block(0));
  blocks.push_back(testing::exif_block(9));
  std::vector<std::byte> cut = testing::exif_block(6);
  cut.resize(20);  // the directory runs past the end
  blocks.push_back(cut);
  std::vector<std::byte> bad_magic = testing::exif_block(6);
  bad_magic[2] = std::byte{41};
  blocks.push_back(bad_magic);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    std::vector<std::byte> png = testing::write_png(png_of(stored));
    testing::add_png_chunk(png, "eXIf", blocks[i]);
    EXPECT_TRUE(testing::same_pixels(decode_image(png, "odd.png"), stored));
  }
}

TEST(Orientation, JpegSegmentLengthPastTheEndIsStillAPictureError) {
  // Metadata are read apart from the pixels: a segment claiming more bytes
  // than the file has does not hide the decoder's own error.
  std::vector<std::byte> jpeg = testing::write_jpeg(jpeg_of(upright()));
  testing::add_jpeg_exif(jpeg, testing::exif_block(6));
  jpeg.resize(40);
  EXPECT_THROW(decode_image(jpeg, "cut.jpg"), std::runtime_error);
}

}  // namespace
}  // namespace StandardEffects::imageio
