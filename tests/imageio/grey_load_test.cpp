// Mattes read as greyscale values: a 16-bit grey PNG keeps every level, an
// 8-bit or colour picture gives its grey times 257, and bad files fail as
// any picture does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fixtures.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"

namespace StandardEffects::imageio::testing {
namespace {

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before the path is returned. Writing the same name again replaces the earlier file, so each test
// loads its file before reusing a name.
std::filesystem::path written(const std::vector<std::byte>& bytes, const std::string& name) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("grey_load_" + name);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

TEST(LoadGreyImage, A16BitGreyPngKeepsAll65536Levels) {
  for (const int colour_type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA}) {
    PngPicture p;
    p.width = 256;
    p.height = 256;
    p.colour_type = colour_type;
    p.bit_depth = 16;
    for (int i = 0; i < 65536; ++i) {
      p.samples.push_back(static_cast<std::uint16_t>((i * 40503) & 0xffff));
      // Alpha runs through all 16-bit values, so a loader that multiplied grey by alpha would
      // merge levels and fail the count below.
      if (colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) p.samples.push_back(static_cast<std::uint16_t>(i));  // ignored
    }
    const picture::GreyImage g = load_grey_image(written(write_png(p), "16.png"));
    ASSERT_EQ(g.width, 256);
    ASSERT_EQ(g.height, 256);
    // A set drops duplicates: 65536 entries from 256 x 256 pixels means no two levels were merged.
    std::set<std::uint16_t> levels(g.values.begin(), g.values.end());
    EXPECT_EQ(levels.size(), 65536u);
    // The set ignores order, so this pins one position: the second sample (i = 1) must be at x 1,
    // y 0, not in the next row.
    EXPECT_EQ(g.at(1, 0), 40503);
  }
}

TEST(LoadGreyImage, EightBitAndColourPicturesGiveTheirGrey) {
  PngPicture grey;
  grey.width = 3;
  grey.height = 1;
  grey.colour_type = PNG_COLOR_TYPE_GRAY;
  grey.samples = {0, 128, 255};
  const picture::GreyImage g = load_grey_image(written(write_png(grey), "8.png"));
  EXPECT_EQ(g.values, (std::vector<std::uint16_t>{0, 128 * 257, 65535}));

  PngPicture colour;
  colour.width = 2;
  colour.height = 1;
  colour.colour_type = PNG_COLOR_TYPE_RGB;
  colour.samples = {255, 0, 0, 0, 0, 255};
  const picture::GreyImage c = load_grey_image(written(write_png(colour), "rgb.png"));
  // Pure red keeps only the red weight: 0.2126 * 65535 = 13932.7, and adding 0.5 before the cast
  // rounds it to 13933. Pure blue gives 4731.6, so 4732.
  EXPECT_EQ(c.values[0], static_cast<std::uint16_t>(0.2126 * 255 * 257 + 0.5));
  EXPECT_EQ(c.values[1], static_cast<std::uint16_t>(0.0722 * 255 * 257 + 0.5));
}

TEST(LoadGreyImage, FilesThatAreNoPictureAreErrorsNamingThem) {
  const std::filesystem::path text = written({std::byte{'h'}, std::byte{'i'}}, "text.png");
  try {
    load_grey_image(text);
    // Reached only if nothing was thrown. An exception of another type passes the handler below
    // and fails the test too.
    FAIL();
  } catch (const files::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(text.string()), std::string::npos) << e.what();
  }
  EXPECT_THROW(load_grey_image("/no/such/matte.png"), files::IoError);
}

}  // namespace
}  // namespace StandardEffects::imageio::testing
