// named_transitions_bench: the named transitions' frames at 1920x1080 on one
// thread, each beside the floor of its kind measured in the same run:
//   floor2      two pictures read, one written (dissolve, dip);
//   floor3      two pictures and a 16-bit matte read, one written (luma);
//   dissolve, dissolve-linear, dip, luma (hard), luma-soft (softness 0.1).
// After the runs a table gives each frame's time over its floor:
//   named_transitions_bench [--benchmark_repetitions=...]
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/effect_grammar.hpp"
#include "render/matte.hpp"
#include "render/named_frames.hpp"

namespace {

using namespace StandardEffects;
using picture::RgbaImage;

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 30;

RgbaImage picture_of(int seed) {
  RgbaImage image = RgbaImage::filled(kWidth, kHeight, {});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y * 3 + seed),
                 static_cast<std::uint8_t>((x ^ y) + seed * 7), 255});
  return image;
}

struct Pictures {
  RgbaImage a = picture_of(1), b = picture_of(2), out = RgbaImage::filled(kWidth, kHeight, {});
  picture::GreyImage matte = render::shape_matte(render::MatteShape::Clock, {kWidth, kHeight});
};
Pictures& pictures() {
  static Pictures p;
  return p;
}

// The floors: each output pixel one of the inputs', 32 bytes at a time.
[[gnu::target("avx2")]] void two_into_one(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                          std::size_t bytes) {
  const __m256i mask = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  for (std::size_t i = 0; i + 32 <= bytes; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(y, x, mask));
  }
}
// The same choosing by the matte: eight pixels and eight matte values a step.
[[gnu::target("avx2")]] void three_into_one(const std::uint8_t* a, const std::uint8_t* b, const std::uint16_t* m,
                                            std::uint8_t* out, std::size_t pixels) {
  const __m256i half = _mm256_set1_epi32(32768);
  for (std::size_t i = 0; i + 8 <= pixels; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i * 4));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i * 4));
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_blendv_epi8(x, y, _mm256_cmpgt_epi32(half, v)));
  }
}

void bench_floor2(benchmark::State& state) {
  Pictures& p = pictures();
  for (auto _ : state) {
    two_into_one(p.a.pixels.data(), p.b.pixels.data(), p.out.pixels.data(), p.out.pixels.size());
    benchmark::ClobberMemory();
  }
}
void bench_floor3(benchmark::State& state) {
  Pictures& p = pictures();
  for (auto _ : state) {
    three_into_one(p.a.pixels.data(), p.b.pixels.data(), p.matte.values.data(), p.out.pixels.data(),
                   static_cast<std::size_t>(kWidth) * kHeight);
    benchmark::ClobberMemory();
  }
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Frames 1 .. 29 of 30 in turn (the ends are copies), on one thread, each
// followed by its floor's loop on the same pictures: the counter x_floor is
// the frames' CPU time over the floors', both taken in the same moments, so
// a busy machine moves both alike.
void bench_named(benchmark::State& state, const char* effect, bool three) {
  Pictures& p = pictures();
  const render::ChosenEffect chosen = render::read_effect(effect);
  const render::NamedFrames frames(*chosen.named(), {kWidth, kHeight}, render::Fit::Stretch);
  raster::RasterPictureBox player(kWidth, kHeight);
  player.set_thread_count(1);
  int v = 1;
  double frame_time = 0, floor_time = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    frames.draw(p.a, p.b, player, v, kFrames);
    benchmark::ClobberMemory();
    const double t1 = thread_seconds();
    if (three)
      three_into_one(p.a.pixels.data(), p.b.pixels.data(), p.matte.values.data(), p.out.pixels.data(),
                     static_cast<std::size_t>(kWidth) * kHeight);
    else
      two_into_one(p.a.pixels.data(), p.b.pixels.data(), p.out.pixels.data(), p.out.pixels.size());
    benchmark::ClobberMemory();
    frame_time += t1 - t0;
    floor_time += thread_seconds() - t1;
    v = v % (kFrames - 1) + 1;
  }
  state.counters["x_floor"] = floor_time > 0 ? frame_time / floor_time : 0;
  state.counters["frame_us"] = frame_time / static_cast<double>(state.iterations()) * 1e6;
}

struct Named {
  const char* name;
  const char* effect;
  const char* floor;
};
constexpr Named kNamed[] = {{"dissolve", "dissolve", "floor2"},
                            {"dissolve-linear", "dissolve:light=linear", "floor2"},
                            {"dip", "dip:colour=white", "floor2"},
                            {"luma", "luma:shape=clock", "floor3"},
                            {"luma-soft", "luma:shape=clock:softness=0.1", "floor3"},
                            {"luma-border", "luma:shape=clock:softness=0.1:border=8", "floor3"}};

// Keeps each run's mean time, and prints the ratios after the console's table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        seconds_[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
        if (const auto x = r.counters.find("x_floor"); x != r.counters.end())
          ratios_[r.run_name.function_name] = x->second;
      }
  }
  void print_ratios() const {
    std::printf("\n1920x1080, one thread: each frame's CPU time over its floor's, timed frame by frame beside it\n");
    for (const char* floor : {"floor2", "floor3"})
      if (seconds_.count(floor)) std::printf("  %-16s %8.1f us\n", floor, seconds_.at(floor) * 1e6);
    for (const Named& n : kNamed) {
      if (!ratios_.count(n.name)) continue;
      std::printf("  %-16s %.2fx %s\n", n.name, ratios_.at(n.name), n.floor);
    }
  }

 private:
  std::map<std::string, double> seconds_, ratios_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("floor2", bench_floor2)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("floor3", bench_floor3)->Unit(benchmark::kMicrosecond);
  for (const Named& n : kNamed)
    benchmark::RegisterBenchmark(n.name, [effect = n.effect,
                                          three = std::string(n.floor) == "floor3"](benchmark::State& s) {
      bench_named(s, effect, three);
    })->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
