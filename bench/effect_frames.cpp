/*
 * Times whole effect frames and prints each as a multiple of a memcpy of one picture.
 * take_effect_frame_flags fills the options and leaves the remaining arguments for the caller;
 * run_effect_frames then walks sizes, thread counts and effects. median_seconds times both the
 * memcpy and the effect sweeps, so the two sides of a ratio follow the same sampling rule.
 */
#include "bench/effect_frames.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "bench/paths_label.hpp"
#include "component/standard_effects.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 30;  // m
constexpr double kMinSeconds = 0.25;  // timed per case, at least
constexpr int kMinSweeps = 5;

// The parts are views into `text`, which must outlive them. "13,60" gives "13" and "60"; a
// trailing comma adds no part, but a leading or doubled one gives an empty part, which to_int
// rejects.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    // Without this break, npos + 1 wraps to 0, nothing is removed and the loop never ends.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

int to_int(std::string_view text) {
  const std::string s(text);
  std::size_t used = 0;
  const int v = std::stoi(s, &used);
  // stoi stops quietly at the first character it cannot use: "60x" yields 60 with used = 2 of 3,
  // so the length check is what rejects it.
  if (used != s.size()) throw std::invalid_argument("not a number: " + s);
  return v;
}

// Takes a copy, so the caller's order survives the sort. `v` must not be empty, as the even case
// would index before the start.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `work` until kMinSeconds and kMinSweeps have passed; the median time of one call.
template <class Work>
double median_seconds(Work&& work) {
  std::vector<double> times;
  const Clock::time_point start = Clock::now();
  work();  // warm
  // Both limits must be met: a 100 ms call stops after five samples, a 1 ms call goes on until
  // 0.25 s have passed. The warm call uses up some of that time but is not a sample.
  while (static_cast<int>(times.size()) < kMinSweeps ||
         std::chrono::duration<double>(Clock::now() - start).count() < kMinSeconds) {
    const Clock::time_point t0 = Clock::now();
    work();
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return median(times);
}

}  // namespace

bool take_effect_frame_flags(int& argc, char** argv, EffectFrameOptions& options) {
  bool given = false;
  // Arguments not taken here are moved down in place behind argv[0]; `kept` never passes `i`, so
  // no unread argument is overwritten.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An optional tells "another flag" from "this flag with an empty value". Each branch clears
    // its list first, so defaults are replaced and the last of repeated flags wins.
    auto value_of = [&](std::string_view flag) -> std::optional<std::string_view> {
      if (arg.substr(0, flag.size()) != flag) return std::nullopt;
      return arg.substr(flag.size());
    };
    if (const auto v = value_of("--effect_frames=")) {
      given = true;
      options.effects.clear();
      if (*v == "all") {
        for (int e = 1; e <= 115; ++e) options.effects.push_back(e);
      } else {
        for (std::string_view e : split(*v)) options.effects.push_back(to_int(e));
      }
    } else if (const auto s = value_of("--frame_sizes=")) {
      options.sizes.clear();
      for (std::string_view size : split(*s)) {
        // Splits at the first 'x', so "1920x1080" gives 1920 and 1080, while "1x2x3" fails in
        // to_int on "2x3".
        const std::size_t x = size.find('x');
        if (x == std::string_view::npos) throw std::invalid_argument("a size is WIDTHxHEIGHT");
        options.sizes.emplace_back(to_int(size.substr(0, x)), to_int(size.substr(x + 1)));
      }
    } else if (const auto t = value_of("--frame_threads=")) {
      options.threads.clear();
      for (std::string_view n : split(*t)) options.threads.push_back(to_int(n));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return given;
}

void run_effect_frames(const EffectFrameOptions& options) {
  std::printf("%-7s %-10s %7s %11s %9s  %s\n", "effect", "size", "threads", "mean frame", "x memcpy",
              "rows per frame by path");
  for (const auto& [width, height] : options.sizes) {
    const auto new_holder = std::make_shared<raster::RasterPictureBox>(position_picture(width, height));
    const auto old_holder = std::make_shared<raster::RasterPictureBox>(smooth_picture(width, height));
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    const auto& pixels = new_holder->pixels().pixels;
    std::vector<std::uint8_t> from(pixels.begin(), pixels.end()), to(bytes);
    const double memcpy_seconds = median_seconds([&] {
      std::memcpy(to.data(), from.data(), bytes);
      // Tells the compiler that the copied bytes may be read; otherwise it could drop a memcpy
      // whose result is never used.
      asm volatile("" : : "r"(to.data()) : "memory");
    });
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "%dx%d", width, height);
    std::printf("%-7s %-10s %7s %11.3f ms %9s\n", "memcpy", size_text, "1", memcpy_seconds * 1e3, "1.00");
    std::vector<double> ratios;
    for (int threads : options.threads) {
      for (int effect : options.effects) {
        // A new player and component per case, so its paint counts cover this case alone and it
        // starts from the old picture.
        auto player = std::make_shared<raster::RasterPictureBox>(old_holder->pixels());
        player->set_thread_count(threads);
        BrelmStandardEffects effects;
        effects.sSetStartupParamaters(new_holder, old_holder, player);
        std::size_t sweeps = 0;
        const double sweep = median_seconds([&] {
          for (std::int32_t v = 1; v < kFrames; ++v)
            effects.sProcessEffect(static_cast<std::int16_t>(effect), v, kFrames);
          // Counts the warm call too, since its paints are in paint_counts as well: one warm and
          // five timed sweeps make 6 * 29 = 174 frames to divide by.
          ++sweeps;
        });
        // A sweep plays v = 1 to 29, hence kFrames - 1: a 29 ms sweep is a 1 ms frame, or 2.00
        // against a 0.5 ms memcpy.
        const double frame = sweep / (kFrames - 1);
        ratios.push_back(frame / memcpy_seconds);
        std::printf("%-7d %-10s %7d %11.3f ms %9.2f  %s\n", effect, size_text, threads, frame * 1e3,
                    frame / memcpy_seconds,
                    paths_label(player->paint_counts(), double(sweeps) * (kFrames - 1)).c_str());
        // Shows each row as soon as it is measured, even when the output is piped.
        std::fflush(stdout);
      }
      if (ratios.size() > 1) {
        std::printf("%-7s %-10s %7d %11s %9.2f  (worst %.2f)\n", "median", size_text, threads, "", median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()));
      }
      // Emptied per thread count, so each median row covers one size at one thread count.
      ratios.clear();
    }
  }
}

}  // namespace StandardEffects::bench
