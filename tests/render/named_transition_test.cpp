// The named transitions through the render step: the dissolve exact to its
// formula, alpha too; the dip's colour at the half; the luma wipe a threshold
// at 1/65536 steps; effects played backwards; the matte fitted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/effect_grammar.hpp"
#include "render/matte.hpp"
#include "render/transition.hpp"

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// Pixels that say where they are and which picture they are from; alpha varies.
RgbaImage pattern(int w, int h, int seed) {
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 7 + seed * 91), static_cast<std::uint8_t>(y * 11 + seed * 37),
                 static_cast<std::uint8_t>((x ^ y) * 5 + seed), static_cast<std::uint8_t>(255 - (x + y + seed) % 97)});
  return image;
}

Look see_through() {
  Look o;
  o.fit = Fit::Stretch;
  o.background = Background::none();  // the pictures' alpha kept
  o.threads = 3;
  return o;
}

int exact_mix(int o, int n, std::int64_t v, std::int64_t m) {
  return static_cast<int>((2 * (o * (m - v) + n * v) + m) / (2 * m));
}

TEST(NamedTransitions, DissolveIsTheFormulaInEveryChannelAlphaToo) {
  const RgbaImage a = pattern(37, 23, 1), b = pattern(37, 23, 2);
  for (const char* name : {"dissolve", "crossfade", "fade"}) {
    Transition t(read_effect(name), a, b, {37, 23}, see_through());
    for (const int k : {0, 1, 10, 15, 29, 30}) {
      const RgbaImage& f = t.draw(FramePoint::of(k, 30));
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37 * 4; ++x)
          ASSERT_EQ(f.row(y)[x], exact_mix(a.row(y)[x], b.row(y)[x], k, 30)) << name << " frame " << k;
      EXPECT_EQ(t.changed(), (picture::PixelRect{0, 0, 37, 23}));
    }
  }
}

TEST(NamedTransitions, DipShowsTheColourAtTheHalf) {
  const RgbaImage a = pattern(16, 9, 1), b = pattern(16, 9, 2);
  Transition t(read_effect("dip:colour=#336699"), a, b, {16, 9}, see_through());
  const Rgba8 colour{0x33, 0x66, 0x99, 255};
  const RgbaImage& half = t.draw(FramePoint::of(15, 30));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(half.at(x, y), colour);
  const RgbaImage quarter = t.draw(FramePoint::of(5, 20));  // half way to the colour
  EXPECT_EQ(quarter.at(3, 4).r, exact_mix(a.at(3, 4).r, 0x33, 1, 2));
  EXPECT_EQ(t.draw(FramePoint::of(0, 20)).at(3, 4), a.at(3, 4));
  EXPECT_EQ(t.draw(FramePoint::of(20, 20)).at(3, 4), b.at(3, 4));
}

TEST(NamedTransitions, A16BitMatteMovesOnEveryOneOf65536Steps) {
  // A 256 x 256 matte holding every 16-bit value once: at position P of
  // 65536 the new picture shows exactly where the matte is below P.
  auto matte = std::make_shared<picture::GreyImage>();
  matte->width = matte->height = 256;
  for (int i = 0; i < 65536; ++i) matte->values.push_back(static_cast<std::uint16_t>((i * 40503) & 0xffff));
  NamedTransition luma = *read_effect("luma:matte=m.png").named();
  luma.matte = matte;
  const RgbaImage a = RgbaImage::filled(256, 256, {10, 10, 10, 255}), b = RgbaImage::filled(256, 256, {250, 0, 0, 255});
  Transition t(ChosenEffect(luma), a, b, {256, 256}, see_through());
  for (const std::int32_t p : {0, 1, 2, 3, 1000, 32768, 65534, 65535, 65536}) {
    const RgbaImage& f = t.draw(ComponentFrame{p, 65536});
    int shown = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const bool passed = matte->at(x, y) < p;
        ASSERT_EQ(f.at(x, y).r, passed ? 250 : 10) << "position " << p;
        shown += passed;
      }
    EXPECT_EQ(shown, p);
  }
  // Fitted as the pictures are: stretched to twice the size, its corners stay.
  Transition twice(ChosenEffect(luma), a, b, {512, 512}, see_through());
  const RgbaImage& f = twice.draw(ComponentFrame{matte->at(0, 0) + 1, 65536});
  EXPECT_EQ(f.at(0, 0).r, 250);
}

TEST(NamedTransitions, BuiltInShapesWipeFromTheirStart) {
  const RgbaImage a = RgbaImage::filled(64, 36, {0, 0, 0, 255}), b = RgbaImage::filled(64, 36, {255, 255, 255, 255});
  struct Case {
    const char* effect;
    int x, y;          // a pixel that has changed at a fifth of the way
    int far_x, far_y;  // and one that has not
  };
  const Case cases[] = {{"luma", 2, 18, 60, 18},
                        {"luma:shape=radial", 32, 18, 1, 1},
                        {"luma:shape=clock", 33, 2, 31, 2},
                        {"luma:shape=diamond", 32, 18, 63, 35},
                        {"luma:shape=blinds", 10, 0, 10, 3},
                        {"luma:invert=1", 62, 18, 2, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    Transition t(read_effect(c.effect), a, b, {64, 36}, see_through());
    const RgbaImage& f = t.draw(FramePoint::of(2, 10));
    EXPECT_EQ(f.at(c.x, c.y).r, 255);
    EXPECT_EQ(f.at(c.far_x, c.far_y).r, 0);
  }
  // Noise: about the share of the way, in no order.
  Transition noise(read_effect("luma:shape=noise"), a, b, {64, 36}, see_through());
  const RgbaImage& f = noise.draw(FramePoint::of(1, 4));
  int shown = 0;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) shown += f.at(x, y).r == 255;
  EXPECT_NEAR(shown, 64 * 36 / 4, 64 * 36 / 20);
}

TEST(NamedTransitions, PlayedBackwardsIsTheEffectFromTheNewPictureToTheOld) {
  const RgbaImage a = pattern(40, 24, 1), b = pattern(40, 24, 2);
  Look o = see_through();
  o.background = Background::of({0, 0, 0, 255});
  for (const char* name : {"52", "96", "luma:shape=clock:softness=0.2", "dip:colour=white"}) {
    SCOPED_TRACE(name);
    ChosenEffect back = read_effect(name);
    back.set_reversed(true);
    Transition forward(read_effect(name), b, a, {40, 24}, o), backward(back, a, b, {40, 24}, o);
    for (const int k : {0, 3, 7, 10}) {
      const RgbaImage& want = forward.draw(FramePoint::of(10 - k, 10));
      const RgbaImage& got = backward.draw(FramePoint::of(k, 10));
      ASSERT_EQ(got.pixels, want.pixels) << "frame " << k;
    }
    EXPECT_EQ(backward.draw(FramePoint::of(0, 10)).at(5, 5), forward.draw(FramePoint::of(10, 10)).at(5, 5));
  }
  // The numbered effects unchanged when not reversed: read_effect gives the same frames as the number.
  Transition plain(std::int16_t{52}, a, b, {40, 24}, o), read(read_effect("push-from-left"), a, b, {40, 24}, o);
  EXPECT_EQ(plain.draw(FramePoint::of(4, 10)).pixels, read.draw(FramePoint::of(4, 10)).pixels);
}

TEST(NamedTransitions, EasedCurvesMoveTheFramesAndKeepTheEnds) {
  const RgbaImage a = pattern(20, 10, 1), b = pattern(20, 10, 2);
  Look o = see_through();
  o.ease = parse_ease_text("steps(2)");
  Transition t(read_effect("dissolve"), a, b, {20, 10}, o);
  EXPECT_EQ(t.draw(FramePoint::of(4, 10)).pixels, a.pixels);  // the first step holds the old picture
  EXPECT_EQ(t.draw(FramePoint::of(10, 10)).pixels, b.pixels);
}

// A host handing over new pictures frame after frame (set_pictures) gets
// what a transition made with them draws.
TEST(NamedTransitions, NewPicturesAreDrawnAsATransitionMadeWithThem) {
  const RgbaImage a = pattern(30, 20, 1), b = pattern(30, 20, 2), c = pattern(30, 20, 3), d = pattern(30, 20, 4);
  const auto rows = [](const RgbaImage& image) { return PictureRows{image.pixels.data(), 30, 20, image.stride}; };
  for (const char* name : {"dissolve", "luma:shape=diamond:softness=0.3", "96:reverse=1"}) {
    SCOPED_TRACE(name);
    Transition reused(read_effect(name), a, b, {30, 20}, see_through());
    reused.draw(FramePoint::of(3, 8));
    reused.set_pictures(rows(c), rows(d));
    Transition fresh(read_effect(name), c, d, {30, 20}, see_through());
    EXPECT_EQ(reused.draw(FramePoint::of(5, 8)).pixels, fresh.draw(FramePoint::of(5, 8)).pixels);
  }
}

TEST(NamedTransitions, AMatteFileNotLoadedIsRefusedBeforeDrawing) {
  const RgbaImage a = pattern(8, 8, 1);
  EXPECT_THROW(Transition(read_effect("luma:matte=clock.png"), a, a, {8, 8}, see_through()), std::invalid_argument);
}

}  // namespace
}  // namespace StandardEffects::render
