// The handle table, reference counting and the last error under several
// threads: each thread plays its own instance on its own surfaces, as the
// apartment model asks, while all of them share the table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "standard_effects.h"

namespace {

TEST(ModuleThreads, InstancesOnSeveralThreadsShareTheTable) {
  constexpr int kThreads = 6, kRounds = 60;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        effects_instance* fx = nullptr;
        effects_surface *holder = nullptr, *player = nullptr;
        const std::uint8_t fill[4] = {static_cast<std::uint8_t>(t), 0, 0, 255};
        bool ok = effects_instance_create(&fx) == EFFECTS_OK && effects_raster_create(9, 7, fill, &holder) == EFFECTS_OK &&
                  effects_raster_create(9, 7, nullptr, &player) == EFFECTS_OK &&
                  effects_sSetStartupParamaters(fx, holder, holder, player) == EFFECTS_OK;
        for (std::int32_t v = 1; ok && v <= 4; ++v) ok = effects_sProcessEffect(fx, 1 + (round + t) % 115, v, 4) == EFFECTS_OK;
        // A failure on this thread is this thread's last error only.
        ok = ok && effects_sProcessEffect(fx, 1, 1, 0) == EFFECTS_E_DIVISION_BY_ZERO &&
             effects_last_error_status() == EFFECTS_E_DIVISION_BY_ZERO;
        std::uint8_t corner[4 * 9 * 7] = {};
        ok = ok && effects_raster_read_pixels(player, corner, 36, sizeof corner) == EFFECTS_OK && corner[0] == t;
        ok = ok && effects_last_error_status() == EFFECTS_OK;
        for (const void* h : {static_cast<const void*>(player), static_cast<const void*>(holder),
                              static_cast<const void*>(fx)})
          ok = effects_release(h) == EFFECTS_OK && ok;
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(DllCanUnloadNow(), EFFECTS_OK);
}

TEST(ModuleThreads, LastErrorIsPerThread) {
  EXPECT_EQ(effects_release(nullptr), EFFECTS_E_INVALID_HANDLE);
  std::string other_message = "unset";
  std::thread([&] {
    other_message = effects_last_error_message();
  }).join();
  EXPECT_EQ(other_message, "");
  EXPECT_EQ(effects_last_error_status(), EFFECTS_E_INVALID_HANDLE);
  EXPECT_NE(std::string(effects_last_error_message()).find("effects_release"), std::string::npos);
}

}  // namespace
