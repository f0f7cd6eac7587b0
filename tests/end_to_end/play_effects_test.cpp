// A host's view: two pictures and a player showing the old picture, an effect
// played frame by frame on raster picture boxes, and the picture each effect
// promises. One effect of every family, with pictures whose colours encode
// where each pixel came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "component/standard_effects.hpp"
#include "imageio/load.hpp"
#include "imageio/save.hpp"
#include "raster/raster_picture_box.hpp"
#include "tests/support/every_effect.hpp"

namespace StandardEffects {
namespace {

using raster::RasterPictureBox;
using picture::Rgba8;
using picture::RgbaImage;

constexpr int W = 80, H = 60;

// Red and green say the pixel's position, blue which picture it is.
RgbaImage position_picture(std::uint8_t which) {
  RgbaImage image = RgbaImage::filled(W, H, {});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      image.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), which, 255});
  return image;
}
constexpr std::uint8_t kNew = 200, kOld = 50;

Rgba8 New(int x, int y) { return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), kNew, 255}; }
Rgba8 Old(int x, int y) { return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), kOld, 255}; }

struct Host {
  std::shared_ptr<RasterPictureBox> new_holder = std::make_shared<RasterPictureBox>(position_picture(kNew));
  std::shared_ptr<RasterPictureBox> old_holder = std::make_shared<RasterPictureBox>(position_picture(kOld));
  std::shared_ptr<RasterPictureBox> player = std::make_shared<RasterPictureBox>(position_picture(kOld));
  BrelmStandardEffects effects;

  Host() { effects.sSetStartupParamaters(new_holder, old_holder, player); }

  // Plays frames 1 to v of m, in order, as a host does.
  void play(std::int16_t effect, std::int32_t v, std::int32_t m) {
    for (std::int32_t f = 1; f <= v; ++f) effects.sProcessEffect(effect, f, m);
  }
};

// Each pixel of the player against the colour the effect's description
// promises there.
void expect_player(const RasterPictureBox& player, const std::function<Rgba8(int, int)>& expected,
                   const std::string& what) {
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Rgba8 got = player.pixels().at(x, y), want = expected(x, y);
      if (got != want && ++wrong <= 3)
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is (" << int(got.r) << ", " << int(got.g) << ", "
                      << int(got.b) << "), expected (" << int(want.r) << ", " << int(want.g) << ", " << int(want.b)
                      << ")";
    }
  EXPECT_EQ(wrong, 0) << what;
}

struct Case {
  std::int16_t effect;
  std::int32_t v, m;
  const char* what;
  std::function<Rgba8(int, int)> expected;
};

const Case cases[] = {
    {5, 3, 10, "5: the new picture's right-hand 24 columns slide in at the left edge",
     [](int x, int y) { return x < 24 ? New(x + 56, y) : Old(x, y); }},
    {41, 5, 10, "41: the new picture, 5.5 times the player's size, centred",
     // Width1 = 440, X1 = -180; Height1 = 330, Y1 = -135: a player pixel centre
     // x + 0.5 comes from picture column (x + 0.5 + 180) * 80 / 440.
     [](int x, int y) { return New((2 * x + 361) * 80 / 880, (2 * y + 271) * 60 / 660); }},
    {44, 5, 10, "44: a box from the centre uncovers the new picture in place",
     [](int x, int y) { return x >= 20 && x < 60 && y >= 15 && y < 45 ? New(x, y) : Old(x, y); }},
    {36, 3, 10, "36: a rectangle from the bottom-right corner uncovers the new picture",
     [](int x, int y) { return x >= 56 && y >= 42 ? New(x, y) : Old(x, y); }},
    {60, 3, 10, "60: both pictures squeezed either side of a line at x = 24",
     [](int x, int y) { return x < 24 ? New((2 * x + 1) * 80 / 48, y) : Old((2 * (x - 24) + 1) * 80 / 112, y); }},
    {74, 3, 10, "74: the top half uncovered from the left, the bottom half from the right",
     [](int x, int y) { return (y < 30 && x < 24) || (y >= 30 && x >= 56) ? New(x, y) : Old(x, y); }},
    {103, 5, 10, "103: two doors slide in at their own size, a gap of 40 between them",
     [](int x, int y) { return x < 20    ? New(x + 20, y)
                               : x >= 60 ? New(x - 20, y)
                                         : Old(x, y); }},
    {115, 3, 10, "115: the old picture grows from the centre, 5.4 times the player's size",
     // Width1 = 432, X1 = -176; Height1 = 324, Y1 = -132.
     [](int x, int y) { return Old((2 * x + 353) * 80 / 864, (2 * y + 265) * 60 / 648); }},
};

TEST(PlayEffects, EachFamilyDrawsWhatItsEffectPromises) {
  for (const Case& c : cases) {
    Host host;
    host.play(c.effect, c.v, c.m);
    expect_player(*host.player, c.expected, c.what);
  }
}

// Run once per effect: EveryEffect/PlayEffect.*/Effect041 and so on.
class PlayEffect : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(EveryEffect, PlayEffect, testing::every_effect(), testing::effect_test_name);

TEST_P(PlayEffect, EndsOnTheNewPicture) {
  Host host;
  host.play(testing::effect_number(GetParam()), 10, 10);
  expect_player(*host.player, New, "after frame m");
}

TEST(PlayEffects, AHostLoadsPlaysAndSavesAFrame) {
  const auto dir = std::filesystem::temp_directory_path() / ("play_effects_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  imageio::save_png(dir / "new.png", position_picture(kNew));
  imageio::save_png(dir / "old.png", position_picture(kOld));

  auto new_holder = std::make_shared<RasterPictureBox>(imageio::load_image(dir / "new.png"));
  auto old_holder = std::make_shared<RasterPictureBox>(imageio::load_image(dir / "old.png"));
  auto player = std::make_shared<RasterPictureBox>(old_holder->pixels());
  BrelmStandardEffects effects;
  effects.sSetStartupParamaters(new_holder, old_holder, player);
  for (std::int32_t v = 1; v <= 3; ++v) effects.sProcessEffect(9, v, 10);  // reveal from the left
  imageio::save_png(dir / "frame3.png", player->pixels());

  RasterPictureBox reloaded(imageio::load_image(dir / "frame3.png"));
  expect_player(
      reloaded, [](int x, int y) { return x < 24 ? New(x, y) : Old(x, y); }, "saved frame 3 of effect 9");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace StandardEffects
