/*
 * Checks WebP decoding against pictures encoded by the test fixtures. Lossless files must match
 * exactly, while lossy ones are compared within a tolerance inside flat squares, with alpha still
 * exact. Animations must yield their first frame placed on the full canvas, and a configurable
 * frame limit must refuse files that exceed it.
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

// Lossy WebP stores colour as 4:2:0 YUV; inside flat 16 x 16 squares at
// quality 90 only rounding remains (measured: at most 3). Alpha is stored
// losslessly.
constexpr int block = 16;
// Colour at half resolution mixes across the edges of a square, so three pixels on each side are
// skipped. Offsets 3 to 12 remain, a 10 x 10 core.
constexpr int margin = 3;
// One step above the measured maximum.
constexpr int lossy_tolerance = 4;

// Every pixel different, alpha included, and some fully transparent pixels
// that still carry a colour.
RgbaImage varied(int width, int height, bool with_alpha) {
  RgbaImage image = RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts wrap at 256, which keeps neighbouring pixels distinct. With alpha on, pixel (13,
      // 7) has 221 + 35 = 256, so its alpha is 0 while its colour is 124, 98, 91.
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 9 + y), static_cast<std::uint8_t>(y * 13 + 7),
                 static_cast<std::uint8_t>((x * y) % 256),
                 static_cast<std::uint8_t>(with_alpha ? (x * 17 + y * 5) % 256 : 255)});
    }
  }
  return image;
}

TEST(LoadWebp, LosslessIsExact) {
  for (const bool with_alpha : {false, true}) {
    SCOPED_TRACE(with_alpha ? "with alpha" : "opaque");
    const RgbaImage expected = varied(37, 23, with_alpha);
    const RgbaImage image = decode_image(testing::write_webp(expected, true), "lossless.webp");
    EXPECT_TRUE(testing::same_pixels(image, expected));
    EXPECT_EQ(image.stride, static_cast<std::size_t>(image.width) * 4);
  }
}

TEST(LoadWebp, LossyIsCloseAndKeepsAlphaExactly) {
  const std::vector<Rgba8> colours = {
      {200, 30, 40, 255}, {20, 180, 60, 128}, {10, 20, 230, 255},  {250, 250, 250, 0},
      {5, 5, 5, 255},     {128, 64, 192, 37}, {90, 200, 210, 255}, {255, 128, 0, 200},
  };
  const RgbaImage with_alpha = testing::blocks(4, 2, block, colours);
  RgbaImage opaque = with_alpha;
  // Alpha is the fourth byte of each pixel. Both pictures therefore share the same colours and
  // differ in alpha alone.
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;

  for (const RgbaImage* expected : {static_cast<const RgbaImage*>(&opaque), &with_alpha}) {
    SCOPED_TRACE(expected == &opaque ? "opaque" : "with alpha");
    const RgbaImage image = decode_image(testing::write_webp(*expected, false, 90), "lossy.webp");
    ASSERT_EQ(image.width, expected->width);
    ASSERT_EQ(image.height, expected->height);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const Rgba8 got = image.at(x, y);
        const Rgba8 want = expected->at(x, y);
        // Checked before the margin test, so alpha must be exact at the edges of the squares too.
        ASSERT_EQ(got.a, want.a) << "at " << x << ", " << y;
        const bool inside =
            x % block >= margin && x % block < block - margin && y % block >= margin && y % block < block - margin;
        // Lossy encoding may change colour hidden under alpha 0, so it is not compared. The square
        // concerned is still checked in the opaque run, where its alpha is 255.
        if (!inside || want.a == 0) continue;
        EXPECT_NEAR(got.r, want.r, lossy_tolerance) << "at " << x << ", " << y;
        EXPECT_NEAR(got.g, want.g, lossy_tolerance) << "at " << x << ", " << y;
        EXPECT_NEAR(got.b, want.b, lossy_tolerance) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(LoadWebp, AnimationGivesItsFirstFrameOnATransparentCanvas) {
  const RgbaImage first = varied(6, 4, true);
  const RgbaImage second = RgbaImage::filled(12, 10, {1, 2, 3, 255});
  // The first frame is 6 x 4 at (4, 2), covering x 4 to 9 and y 2 to 5. WebP stores frame offsets
  // halved, so they must be even. The second frame fills the canvas with an opaque colour, so any
  // trace of it would show.
  const std::vector<std::byte> animation = testing::write_webp_animation(12, 10, {{first, 4, 2}, {second, 0, 0}});
  const RgbaImage image = decode_image(animation, "animated.webp");
  ASSERT_EQ(image.width, 12);
  ASSERT_EQ(image.height, 10);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool in_frame = x >= 4 && x < 10 && y >= 2 && y < 6;
      // Canvas coordinates are shifted back by the frame's offset: canvas (4, 2) must show frame
      // pixel (0, 0). Outside the frame, all four channels must be zero.
      const Rgba8 want = in_frame ? first.at(x - 4, y - 2) : Rgba8{0, 0, 0, 0};
      ASSERT_EQ(image.at(x, y), want) << "at " << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace StandardEffects::imageio

namespace StandardEffects::imageio {
namespace {

// Decodes the same five-frame file under two limits, so the limit alone decides the outcome.
TEST(LoadWebp, AnimationsWithMoreFramesThanTheLimitAreRefusedBeforeIndexing) {
  std::vector<testing::WebpFrame> frames;
  for (int i = 0; i < 5; ++i) frames.push_back({picture::RgbaImage::filled(4, 4, {10, 20, 30, 255}), 0, 0});
  const std::vector<std::byte> animation = testing::write_webp_animation(4, 4, frames);
  picture::Limits limits;
  limits.webp_frames = 4;
  try {
    decode_image(animation, "five-frames.webp", limits);
    FAIL() << "decoded an animation of 5 frames with a limit of 4";
  } catch (const files::IoError& error) {
    EXPECT_NE(error.reason().find("more than the limit webp-frames = 4 frames"), std::string::npos) << error.what();
  }
  // A count equal to the limit is accepted: five frames pass with a limit of 5.
  limits.webp_frames = 5;
  EXPECT_EQ(decode_image(animation, "five-frames.webp", limits).at(1, 1), (picture::Rgba8{10, 20, 30, 255}));
}

}  // namespace
}  // namespace StandardEffects::imageio
