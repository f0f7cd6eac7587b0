// Every effect over a grid of extreme frame numbers, frame counts and scale
// sizes of the player and the new-picture holder: each frame either paints
// or raises an EffectError of one of the component's kinds. Nothing else
// escapes, nothing hangs (the test's time limit), and no frame costs more
// than the part of the player it covers (the Release build runs this under
// an address-space limit of 1 GiB).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "component/standard_effects.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects {
namespace {

using raster::RasterPictureBox;

struct ScaleSize {
  float width, height;
};

constexpr float tiny = 1e-30f;
constexpr float huge = std::numeric_limits<float>::max();
constexpr float denormal = std::numeric_limits<float>::denorm_min();

TEST(Stress, EveryEffectOverExtremeArgumentsPaintsOrRaisesAComponentError) {
  constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t values[] = {int_min, -1, 0, 1, 3, 10, int_max};
  const std::int32_t counts[] = {int_min, -1, 0, 1, 10, int_max};
  // (0, 0) stands for the box's pixel size.
  const ScaleSize sizes[] = {{0, 0},       {1, 1},         {tiny, denormal},   {huge, huge},
                             {huge, tiny}, {0.001f, 1e6f}, {16777216.0f, 3.0f}};
  struct PixelSize {
    int width, height;
  };
  const PixelSize players[] = {{24, 18}, {1, 1}, {0, 0}};

  std::map<std::string, long> outcomes;
  double slowest = 0;
  for (const PixelSize& pixels : players) {
    for (const ScaleSize& player_size : sizes) {
      for (const ScaleSize& holder_size : sizes) {
        auto new_holder = std::make_shared<RasterPictureBox>(16, 12, picture::Rgba8{200, 40, 40, 255});
        auto old_holder = std::make_shared<RasterPictureBox>(12, 16, picture::Rgba8{40, 40, 200, 255});
        auto player = std::make_shared<RasterPictureBox>(pixels.width, pixels.height, picture::Rgba8{0, 0, 0, 255});
        if (player_size.width > 0) player->set_scale_size(player_size.width, player_size.height);
        if (holder_size.width > 0) new_holder->set_scale_size(holder_size.width, holder_size.height);
        BrelmStandardEffects effects;
        effects.sSetStartupParamaters(new_holder, old_holder, player);
        for (std::int16_t effect = 0; effect <= 116; ++effect) {
          for (const std::int32_t m : counts) {
            for (const std::int32_t v : values) {
              const auto start = std::chrono::steady_clock::now();
              try {
                effects.sProcessEffect(effect, v, m);
                ++outcomes["painted"];
              } catch (const EffectError& e) {
                ++outcomes[std::string(error_kind_name(e.kind()))];
                ASSERT_NE(e.kind(), ErrorKind::TypeMismatch);
                ASSERT_NE(e.kind(), ErrorKind::SurfaceNotSet);
                if (e.kind() == ErrorKind::SurfaceFailure) {
                  ASSERT_TRUE(e.surface_code().has_value()) << "effect " << effect << ": " << e.what();
                }
              }
              // Anything else thrown fails the test here.
              slowest =
                  std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
          }
        }
      }
    }
  }
  std::string summary;
  for (const auto& [outcome, frames] : outcomes) summary += " " + outcome + " " + std::to_string(frames);
  std::printf("frames:%s; slowest %.4f s\n", summary.c_str(), slowest);
  EXPECT_GT(outcomes["painted"], 0);
}

}  // namespace
}  // namespace StandardEffects
