// The frame function called directly, for bench/plugins_in_hosts.py: the
// same frames a host pipeline draws (progress k / frames, k = first ..
// frames-1, two pictures of the output's size), through effects_render_frame (the C
// interface) and through the plug-ins' core (plugin_draw, one effect for
// every frame, which keeps its transition as a plug-in does). Prints the
// median milliseconds per frame of each over `runs` runs:
//
//   plugin_frame_bench OLD.png NEW.png EFFECT FIRST FRAMES RUNS
//   effects_render_frame 6.123
//   plugin_draw 6.101
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "imageio/load.hpp"
#include "plugin_frame.h"
#include "standard_effects.h"

namespace {

using Clock = std::chrono::steady_clock;

// On a thread of its own, as hosts draw on their streaming threads (whose
// allocations come from another arena than the main thread's).
template <class Draw>
double median_ms_per_frame(int first, int frames, int runs, Draw draw) {
  std::vector<double> per_frame;
  std::thread([&] {
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      for (int k = first; k < frames; ++k) draw(static_cast<double>(k) / frames);
      per_frame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / (frames - first));
    }
  }).join();
  std::sort(per_frame.begin(), per_frame.end());
  return per_frame[per_frame.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: plugin_frame_bench OLD.png NEW.png EFFECT FIRST FRAMES RUNS\n");
    return 2;
  }
  using namespace StandardEffects;
  const picture::RgbaImage old_picture = imageio::load_image(argv[1]);
  const picture::RgbaImage new_picture = imageio::load_image(argv[2]);
  const std::string effect = argv[3];
  const int first = std::atoi(argv[4]), frames = std::atoi(argv[5]), runs = std::atoi(argv[6]);
  if (first < 0 || frames <= first || runs < 1 || old_picture.width != new_picture.width ||
      old_picture.height != new_picture.height) {
    std::fprintf(stderr, "plugin_frame_bench: 0 <= FIRST < FRAMES, RUNS from 1, two pictures of one size\n");
    return 2;
  }
  const int w = old_picture.width, h = old_picture.height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * 4 * static_cast<std::size_t>(h));

  const effects_image a{old_picture.pixels.data(), w, h, old_picture.stride};
  const effects_image b{new_picture.pixels.data(), w, h, new_picture.stride};
  const effects_output o{out.data(), w, h, static_cast<std::size_t>(w) * 4};
  effects_frame_options options;
  effects_frame_options_init(&options);
  bool failed = false;
  const double c_interface = median_ms_per_frame(first, frames, runs, [&](double p) {
    options.progress = p;
    failed |= effects_render_frame(effect.c_str(), &a, &b, &o, &options) != EFFECTS_OK;
  });

  char error[512];
  plugin_effect* chosen = nullptr;
  if (plugin_effect_choose(effect.c_str(), nullptr, &chosen, error, sizeof error) == 0) {
    std::fprintf(stderr, "plugin_frame_bench: %s\n", error);
    return 1;
  }
  const plugin_picture pa{old_picture.pixels.data(), w, h, old_picture.stride};
  const plugin_picture pb{new_picture.pixels.data(), w, h, new_picture.stride};
  const plugin_output po{out.data(), w, h, static_cast<std::size_t>(w) * 4};
  const plugin_frame_options plugin_options = plugin_frame_options_default();
  const double core = median_ms_per_frame(first, frames, runs, [&](double p) {
    failed |= plugin_draw(chosen, &pa, &pb, &po, &plugin_options, p, error, sizeof error) == 0;
  });
  plugin_effect_free(chosen);
  if (failed) {
    std::fprintf(stderr, "plugin_frame_bench: a frame failed: %s\n", effects_last_error_message());
    return 1;
  }
  std::printf("effects_render_frame %.4f\nplugin_draw %.4f\n", c_interface, core);
  return 0;
}
