#include "media/frame_shape.hpp"

#include <gtest/gtest.h>

namespace StandardEffects::media {
namespace {

using picture::PixelRect;
using picture::RgbaImage;

TEST(Placement, EachFitPutsTheUprightPictureWherePicturesGo) {
  struct Case {
    render::Fit fit;
    Size display;
    PixelRect expected;
  };
  const Case cases[] = {
      {render::Fit::Contain, {640, 360}, {0, 0, 320, 180}},    // the same shape: the whole player
      {render::Fit::Contain, {480, 640}, {92, 0, 227, 180}},   // portrait on landscape: bars at the sides
      {render::Fit::Contain, {1000, 100}, {0, 74, 320, 106}},  // a band: bars above and below
      {render::Fit::Cover, {480, 640}, {0, -123, 320, 304}},   // cropped above and below
      {render::Fit::Stretch, {480, 640}, {0, 0, 320, 180}},   {render::Fit::None, {100, 50}, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    const PixelRect r = placement(c.display, {{320, 180}, c.fit, {}});
    EXPECT_EQ(r.x0, c.expected.x0);
    EXPECT_EQ(r.y0, c.expected.y0);
    EXPECT_EQ(r.x1, c.expected.x1);
    EXPECT_EQ(r.y1, c.expected.y1);
  }
}

RgbaImage numbered(int w, int h) {
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
  return image;
}

TEST(Turned, QuarterTurnsAreClockwiseAndFourMakeTheStart) {
  const RgbaImage image = numbered(3, 2);  // pixel (x, y) holds r = x, g = y
  const RgbaImage cw = turned(image, 90);
  ASSERT_EQ(cw.width, 2);
  ASSERT_EQ(cw.height, 3);
  // A clockwise turn: the left column becomes the top row, read bottom to top.
  EXPECT_EQ(cw.at(0, 0).r, 0);
  EXPECT_EQ(cw.at(0, 0).g, 1);
  EXPECT_EQ(cw.at(1, 0).g, 0);
  EXPECT_EQ(cw.at(1, 2).r, 2);
  const RgbaImage half = turned(image, 180);
  EXPECT_EQ(half.at(0, 0).r, 2);
  EXPECT_EQ(half.at(0, 0).g, 1);
  const RgbaImage ccw = turned(image, 270);
  EXPECT_EQ(ccw.at(0, 0).r, 2);  // the right column on top
  EXPECT_EQ(ccw.at(0, 0).g, 0);
  const RgbaImage round = turned(turned(turned(turned(image, 90), 90), 90), 90);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(round.at(x, y).r + 10 * round.at(x, y).g, x + 10 * y);
  const RgbaImage back = turned(turned(image, 90), 270);
  EXPECT_EQ(back.at(2, 1).r, 2);
  EXPECT_EQ(back.at(2, 1).g, 1);
}

}  // namespace
}  // namespace StandardEffects::media
