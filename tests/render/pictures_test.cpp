// Fitting pictures to the player, and the built-in demo pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/support/decoders.hpp"
#include "render/demo_pictures.hpp"
#include "render/fit.hpp"

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::same_pixels;

constexpr Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, grey{50, 50, 50, 255};

// Left half red, right half blue.
RgbaImage halves(int w, int h) {
  RgbaImage image = RgbaImage::filled(w, h, red);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) image.set(x, y, blue);
  return image;
}

TEST(Resample, TheWholePictureAtItsOwnSizeIsUnchanged) {
  const RgbaImage demo = demo_new_picture(37, 23);
  EXPECT_TRUE(same_pixels(resample(demo, 0, 0, 37, 23, 37, 23), demo));
}

TEST(Resample, ReducingAveragesAndTransparencyDoesNotBleed) {
  RgbaImage image = RgbaImage::filled(4, 1, {255, 255, 255, 255});
  image.set(1, 0, {0, 0, 0, 0});  // transparent black
  image.set(2, 0, {0, 0, 0, 0});
  const RgbaImage half = resample(image, 0, 0, 4, 1, 2, 1);
  for (int x = 0; x < 2; ++x) {
    const Rgba8 p = half.at(x, 0);
    EXPECT_EQ(p.r, 255);  // the colour of the opaque pixels only
    EXPECT_NEAR(p.a, 128, 40);
  }
  // A checkerboard reduced by four becomes an even grey, not a moire.
  RgbaImage checks = RgbaImage::filled(16, 16, {0, 0, 0, 255});
  for (int y = 0; y < 16; ++y)
    for (int x = (y & 1); x < 16; x += 2) checks.set(x, y, {255, 255, 255, 255});
  const RgbaImage small = resample(checks, 0, 0, 16, 16, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(small.at(x, y).r, 128, 12) << x << "," << y;
}

TEST(FitPicture, EachFitPlacesThePicture) {
  const RgbaImage source = halves(8, 4);  // 2:1
  {
    const RgbaImage s = fit_picture(source, {4, 4}, Fit::Stretch, grey);  // squashed to 1:1
    EXPECT_EQ(s.at(0, 0), red);
    EXPECT_EQ(s.at(3, 3), blue);
  }
  {
    const RgbaImage c = fit_picture(source, {8, 8}, Fit::Contain, grey);  // letterboxed: rows 2 to 5
    EXPECT_EQ(c.at(0, 0), grey);
    EXPECT_EQ(c.at(7, 1), grey);
    EXPECT_EQ(c.at(0, 2), red);
    EXPECT_EQ(c.at(7, 5), blue);
    EXPECT_EQ(c.at(4, 6), grey);
  }
  {
    const RgbaImage c = fit_picture(source, {4, 4}, Fit::Cover, grey);  // the middle 4x4: 2 red, 2 blue columns
    EXPECT_EQ(c.at(0, 0), red);
    EXPECT_EQ(c.at(1, 3), red);
    EXPECT_EQ(c.at(2, 0), blue);
    EXPECT_EQ(c.at(3, 3), blue);
  }
  {
    const RgbaImage n = fit_picture(source, {6, 6}, Fit::None, grey);  // at the origin, cut at the right
    EXPECT_EQ(n.at(0, 0), red);
    EXPECT_EQ(n.at(5, 3), blue);
    EXPECT_EQ(n.at(0, 4), grey);
    EXPECT_EQ(n.at(5, 5), grey);
  }
}

TEST(FitPicture, APictureGivenAwayAtThePlayersSizeIsKeptAsItIs) {
  RgbaImage translucent = demo_new_picture(37, 23);
  for (int x = 0; x < 37; ++x) translucent.set(x, 5, {10, 20, 30, static_cast<std::uint8_t>(x * 7)});
  for (Fit fit : {Fit::Stretch, Fit::Contain, Fit::Cover, Fit::None}) {
    SCOPED_TRACE(static_cast<int>(fit));
    const RgbaImage copied = fit_picture(translucent, {37, 23}, fit, grey);
    RgbaImage given = translucent;
    const std::uint8_t* buffer = given.pixels.data();
    const RgbaImage kept = fit_picture(std::move(given), {37, 23}, fit, grey);
    EXPECT_EQ(kept.pixels.data(), buffer);  // no copy
    EXPECT_EQ(kept.pixels, copied.pixels);  // and the same bytes as the copying path
    EXPECT_TRUE(same_pixels(kept, translucent));

    // Padded rows are still brought to packed ones; another size is still fitted.
    RgbaImage padded;
    padded.width = 37;
    padded.height = 23;
    padded.stride = 37 * 4 + 8;
    padded.pixels.assign(padded.stride * 23, 0xEE);
    for (int y = 0; y < 23; ++y) std::copy_n(translucent.row(y), 37 * 4, padded.row(y));
    const RgbaImage packed = fit_picture(std::move(padded), {37, 23}, fit, grey);
    EXPECT_EQ(packed.stride, std::size_t{37 * 4});
    EXPECT_EQ(packed.pixels, copied.pixels);
    RgbaImage other = translucent;
    EXPECT_EQ(fit_picture(std::move(other), {20, 30}, fit, grey).pixels,
              fit_picture(translucent, {20, 30}, fit, grey).pixels);
  }
}

TEST(FlattenOnto, CompositesOverTheBackground) {
  RgbaImage image = RgbaImage::filled(2, 1, {255, 255, 255, 0});
  image.set(1, 0, {200, 100, 0, 128});
  flatten_onto(image, {0, 0, 100, 0});  // the background's own alpha is ignored
  EXPECT_EQ(image.at(0, 0), (Rgba8{0, 0, 100, 255}));
  EXPECT_EQ(image.at(1, 0), (Rgba8{100, 50, 50, 255}));
}

TEST(CompositeOnto, OverTheBackgroundByItsAlpha) {
  struct Case {
    Rgba8 background, pixel, shown;
  } cases[] = {
      {{0, 0, 100, 255}, {200, 100, 0, 128}, {100, 50, 50, 255}},  // opaque: flattened
      {{0, 0, 100, 255}, {9, 9, 9, 0}, {0, 0, 100, 255}},
      {{0, 0, 0, 0}, {200, 100, 0, 128}, {200, 100, 0, 128}},  // transparent: kept
      {{0, 0, 0, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}},
      {{0, 0, 255, 128}, {255, 0, 0, 0}, {0, 0, 255, 128}},  // half: over
      {{0, 0, 255, 128}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
  };
  for (const Case& c : cases) {
    RgbaImage image = RgbaImage::filled(1, 1, c.pixel);
    composite_onto(image, c.background);
    EXPECT_EQ(image.at(0, 0), c.shown) << int(c.background.a) << " " << int(c.pixel.a);
  }
}

// Opaque pixels are skipped eight at a time: a see-through pixel anywhere in
// a row, at the start or end of a group of eight or in the last few, is laid
// on the background as a picture of that one pixel is.
TEST(CompositeOnto, SeeThroughPixelsAnywhereInARow) {
  for (const Rgba8 background : {Rgba8{0, 0, 100, 255}, Rgba8{0, 0, 255, 128}})
    for (const int x : {0, 1, 7, 8, 15, 16, 31, 32, 36}) {
      RgbaImage image = RgbaImage::filled(37, 2, {10, 20, 30, 255});
      image.set(x, 1, {200, 100, 0, 128});
      image.set(36 - x, 1, {9, 9, 9, 0});
      RgbaImage want = image;
      for (const int at : {x, 36 - x}) {
        RgbaImage one = RgbaImage::filled(1, 1, image.at(at, 1));
        composite_onto(one, background);
        want.set(at, 1, one.at(0, 0));
      }
      composite_onto(image, background);
      EXPECT_EQ(image.pixels, want.pixels) << "x " << x << ", background alpha " << int(background.a);
    }
}

// A picture laid over another: each pixel over the one below it as over a
// colour of that pixel, the corners together, and what the picture below
// does not reach kept as it is.
TEST(LayOver, EachPixelOverTheOneBelow) {
  const Rgba8 pixels[] = {{200, 100, 0, 128}, {9, 9, 9, 0}, {10, 20, 30, 255}, {255, 0, 0, 1}};
  const Rgba8 below[] = {{0, 0, 100, 255}, {0, 0, 255, 128}, {0, 0, 0, 0}, {40, 50, 60, 254}};
  RgbaImage image = RgbaImage::filled(5, 4, {1, 2, 3, 4});
  RgbaImage under = RgbaImage::filled(4, 3, {0, 0, 0, 255});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      image.set(x, y, pixels[(x + y) % 4]);
      if (y < 3) under.set(x, y, below[x]);
    }
  RgbaImage want = image;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      RgbaImage one = RgbaImage::filled(1, 1, image.at(x, y));
      composite_onto(one, under.at(x, y));
      want.set(x, y, one.at(0, 0));
    }
  lay_over(image, under);
  EXPECT_EQ(image.pixels, want.pixels);
  EXPECT_EQ(image.at(4, 0), (Rgba8{1, 2, 3, 4}));  // beyond the picture below
  EXPECT_EQ(image.at(0, 3), pixels[3]);
}

// The bars of a contained picture show the picture itself, enlarged and
// blurred: red above the red half, blue above the blue one, smooth between,
// and the picture in the middle as contain places it.
TEST(FitPictureOnBlur, TheBarsShowThePictureBlurred) {
  const RgbaImage source = halves(80, 20);
  const RgbaImage fitted = fit_picture_on_blur(source, {80, 80}, Fit::Contain);
  const RgbaImage plain = fit_picture(source, {80, 80}, Fit::Contain, grey);
  for (int y = 30; y < 50; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(fitted.at(x, y), plain.at(x, y)) << x << "," << y;
  for (int y : {0, 10, 75}) {
    EXPECT_GT(fitted.at(2, y).r, 200);
    EXPECT_LT(fitted.at(2, y).b, 60);
    EXPECT_GT(fitted.at(77, y).b, 200);
    EXPECT_LT(fitted.at(77, y).r, 60);
    const Rgba8 middle = fitted.at(40, y);  // blurred across the edge
    EXPECT_GT(middle.r, 60);
    EXPECT_GT(middle.b, 60);
    for (int x = 0; x < 80; ++x) EXPECT_EQ(fitted.at(x, y).a, 255);
  }
  // One colour blurs to itself; stretch and cover leave no bars.
  const RgbaImage flat = fit_picture_on_blur(RgbaImage::filled(30, 10, red), {20, 40}, Fit::Contain);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(flat.at(x, y), red);
  EXPECT_EQ(fit_picture_on_blur(source, {40, 40}, Fit::Cover).pixels,
            fit_picture(source, {40, 40}, Fit::Cover, grey).pixels);
}

TEST(DemoPictures, DeterministicOpaqueAndUnlikeEachOther) {
  for (const auto& [w, h] : {std::pair{480, 320}, std::pair{24, 16}, std::pair{7, 61}, std::pair{1, 1}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    const RgbaImage old_a = demo_old_picture(w, h), old_b = demo_old_picture(w, h);
    const RgbaImage new_a = demo_new_picture(w, h);
    ASSERT_EQ(old_a.width, w);
    ASSERT_EQ(new_a.height, h);
    EXPECT_TRUE(same_pixels(old_a, old_b));
    int differing = 0, translucent = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        differing += old_a.at(x, y) != new_a.at(x, y);
        translucent += (old_a.at(x, y).a != 255) + (new_a.at(x, y).a != 255);
      }
    EXPECT_EQ(translucent, 0);
    EXPECT_GE(differing, w * h * 9 / 10);
  }
}

// Mirrored, flipped or turned pictures must look different, or the motion
// of half the effects could not be told apart.
TEST(DemoPictures, NeitherLooksTheSameMirroredOrFlipped) {
  const auto mirrored = [](const RgbaImage& i) {
    RgbaImage m = i;
    for (int y = 0; y < i.height; ++y)
      for (int x = 0; x < i.width; ++x) m.set(x, y, i.at(i.width - 1 - x, y));
    return m;
  };
  const auto flipped = [](const RgbaImage& i) {
    RgbaImage f = i;
    for (int y = 0; y < i.height; ++y)
      for (int x = 0; x < i.width; ++x) f.set(x, y, i.at(x, i.height - 1 - y));
    return f;
  };
  for (const RgbaImage& p : {demo_old_picture(120, 80), demo_new_picture(120, 80)}) {
    EXPECT_GT(testing::mean_difference(p, mirrored(p)), 10.0);
    EXPECT_GT(testing::mean_difference(p, flipped(p)), 10.0);
    EXPECT_GT(testing::mean_difference(p, flipped(mirrored(p))), 10.0);
  }
}

}  // namespace
}  // namespace StandardEffects::render
