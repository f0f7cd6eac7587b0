// effects_bench - every effect's frames on raster picture boxes, the
// component's own cost, and paints spread over threads, each as a ratio to
// memcpy of one whole picture in the same run.
//
//   effects_bench [--markdown=FILE] [--cpu=N] [Google Benchmark flags]
//       --markdown=FILE   also write the summary tables to FILE (Markdown);
//                         scripts/bench puts them in bench/RESULTS.md
//       --cpu=N           the CPU the single-threaded cases are pinned to
//                         (default: the last one the process may use)
//       --paint-at-once   paint each paint when made, not a frame's paints
//                         together (raster::HeldPaints, as the render step does)
//   Some effects at one size, beside the baselines their ratios need:
//       effects_bench --benchmark_filter='^(memcpy|floor)/|^effect/(48|60)/1920x1080'
//
// What runs, in this order:
//   1. The allocation check: every effect's frames v = 0 .. m on surfaces
//      that do no pixel work, counting operator new calls made inside
//      sProcessEffect (this binary replaces the global operator new).
//   2. The benchmarks, printed as they finish:
//        memcpy/<size>                   one memcpy of a whole picture: the
//                                        baseline of every "x memcpy"
//        floor/<size>                    the least a two-picture frame does:
//                                        read two whole pictures, write one
//                                        (each pixel the one of either)
//        effect/<n>/<size>               frames v = 1 .. m - 1 of effect n
//                                        (m = 30) on raster boxes, player-sized
//                                        pictures; one iteration is all of them.
//                                        Then the floor's loop on the two
//                                        pictures the effect reads, sixteen
//                                        times (counter floor_seconds: the
//                                        median of the last eight): the
//                                        baseline of the effect's "x floor"
//        component/<n>                   the same frames on surfaces that do
//                                        no pixel work: the component alone
//        memcpy_parallel/<size>/<t>      the whole-picture memcpy split over t
//                                        threads (wall time)
//        threads/effect_<n>/<size>/<t>   effect n's frames with the box's
//                                        paints on t threads (wall time)
//   3. The summary tables: every effect sorted by its 1920x1080 ratio, with
//      the rows each paint path painted per frame; the component's cost per
//      frame and per paint; the thread scaling.
//
// Single-threaded cases run pinned to one CPU and are timed in CPU time;
// threaded ones run on every CPU the process may use and are timed in wall
// time. With --benchmark_repetitions the tables take the median.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_pictures.hpp"
#include "bench/paths_label.hpp"
#include "bench/worker_pool.hpp"
#include "component/standard_effects.hpp"
#include "raster/paint_plan.hpp"
#include "raster/raster_picture_box.hpp"

// ---------------------------------------------------------------------------
// Every allocation of this program goes through here, so a frame that
// allocates shows up in the count.

namespace {
std::atomic<std::uint64_t> g_allocations{0};

void* counted_allocation(std::size_t size, std::size_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return counted_allocation(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_allocation(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_allocation(size, std::size_t(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace StandardEffects::bench {
namespace {

using picture::RgbaImage;
using raster::PaintCounts;
using raster::RasterPictureBox;

constexpr std::int32_t kFrames = 30;  // m; frames v = 1 .. m - 1 are timed
constexpr std::int16_t kFirstEffect = 1, kLastEffect = 115;
constexpr std::int16_t kThreadEffects[] = {41, 60};
constexpr int kThreadCounts[] = {1, 2, 4, 8};

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {{"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

// ---------------------------------------------------------------------------
// CPU placement.

cpu_set_t g_all_cpus;  // what the process may use, as it started
int g_bench_cpu = -1;

void pin_to_bench_cpu() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(g_bench_cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}
void unpin() { sched_setaffinity(0, sizeof g_all_cpus, &g_all_cpus); }

// ---------------------------------------------------------------------------
// Surfaces that do no pixel work: a fixed scale size, one picture made once,
// and paints that only count themselves.

class NullPicture final : public Picture {};

class NullBox final : public PictureBox {
 public:
  NullBox(float width, float height) : width_(width), height_(height), picture_(std::make_shared<NullPicture>()) {}
  SurfaceResult<float> ScaleWidth() override { return {width_, {}}; }
  SurfaceResult<float> ScaleHeight() override { return {height_, {}}; }
  SurfaceResult<PictureRef> Image() override { return {picture_, {}}; }
  SurfaceStatus PaintPicture(const PictureRef&, float, float, const PaintArgs&) override {
    ++paints_;
    return {};
  }
  std::uint64_t paints() const { return paints_; }

 private:
  float width_, height_;
  PictureRef picture_;
  std::uint64_t paints_ = 0;
};

struct NullStage {
  NullStage()
      : new_holder(std::make_shared<NullBox>(1920, 1080)),
        old_holder(std::make_shared<NullBox>(1920, 1080)),
        player(std::make_shared<NullBox>(1920, 1080)) {
    effects.sSetStartupParamaters(new_holder, old_holder, player);
  }
  std::shared_ptr<NullBox> new_holder, old_holder, player;
  BrelmStandardEffects effects;
};

// ---------------------------------------------------------------------------
// One player size: the pictures, a player and a component bound to them.

struct Stage {
  explicit Stage(const Size& s)
      : size(s),
        new_holder(std::make_shared<RasterPictureBox>(position_picture(s.width, s.height))),
        old_holder(std::make_shared<RasterPictureBox>(smooth_picture(s.width, s.height))),
        player(std::make_shared<RasterPictureBox>(old_holder->pixels())),
        memcpy_source(RgbaImage::filled(s.width, s.height, {1, 2, 3, 255})),
        memcpy_destination(RgbaImage::filled(s.width, s.height, {})),
        floor_second(RgbaImage::filled(s.width, s.height, {4, 5, 6, 255})) {
    player->set_thread_count(1);  // single-threaded cases; threaded ones set their own count
    effects.sSetStartupParamaters(new_holder, old_holder, player);
  }

  std::size_t bytes() const { return memcpy_source.pixels.size(); }

  Size size;
  std::shared_ptr<RasterPictureBox> new_holder, old_holder, player;
  BrelmStandardEffects effects;
  RgbaImage memcpy_source, memcpy_destination, floor_second;
};

void play_frames(BrelmStandardEffects& effects, std::int16_t effect) {
  for (std::int32_t v = 1; v < kFrames; ++v) effects.sProcessEffect(effect, v, kFrames);
}

bool g_hold_paints = true;  // --paint-at-once: false

// Each frame's paints held and painted together, as the render step paints them.
void play_frames(BrelmStandardEffects& effects, RasterPictureBox& player, std::int16_t effect) {
  for (std::int32_t v = 1; v < kFrames; ++v) {
    if (!g_hold_paints) {
      effects.sProcessEffect(effect, v, kFrames);
      continue;
    }
    const raster::HeldPaints paints(player);
    effects.sProcessEffect(effect, v, kFrames);
  }
}

// ---------------------------------------------------------------------------
// The benchmarks.

// The floor's loop: each output pixel the pixel of `a` or of `b` (by the
// low bit of its position), 32 bytes at a time, plain stores.
[[gnu::target("avx2")]] void two_into_one_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                               std::size_t bytes) {
  const __m256i mask = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(y, x, mask));
  }
  for (; i < bytes; ++i) out[i] = (i / 4) % 2 == 0 ? a[i] : b[i];
}

void two_into_one(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes) {
  if (__builtin_cpu_supports("avx2")) return two_into_one_avx2(a, b, out, bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = (i / 4) % 2 == 0 ? a[i] : b[i];
}

void bench_floor(benchmark::State& state, Stage* s) {
  pin_to_bench_cpu();
  for (auto _ : state) {
    two_into_one(s->memcpy_source.pixels.data(), s->floor_second.pixels.data(), s->memcpy_destination.pixels.data(),
                 s->bytes());
    benchmark::DoNotOptimize(s->memcpy_destination.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(3 * s->bytes()));
}

void bench_memcpy(benchmark::State& state, Stage* s) {
  pin_to_bench_cpu();
  const std::uint8_t* source = s->memcpy_source.pixels.data();
  std::uint8_t* destination = s->memcpy_destination.pixels.data();
  for (auto _ : state) {
    std::memcpy(destination, source, s->bytes());
    benchmark::DoNotOptimize(destination);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(s->bytes()));
}

// The benchmark's loop over effect n's frames; a failing frame skips the case with its message.
void time_frames(benchmark::State& state, Stage* s, std::int16_t effect) {
  for (auto _ : state) {
    try {
      play_frames(s->effects, *s->player, effect);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    benchmark::ClobberMemory();
  }
}

// The floor's loop timed now, on this thread's CPU time, reading the two
// pictures the effect reads: the median of the last eight of sixteen loops,
// the first ones bringing what they touch back into the caches. The
// machine's state moves during a run (other work, what the caches hold),
// and a floor measured beside each effect moves with it.
double floor_now(Stage* s) {
  constexpr int kLoops = 16, kKept = 8;
  const auto& a = s->new_holder->pixels().pixels;
  const auto& b = s->old_holder->pixels().pixels;
  const std::size_t bytes = std::min({a.size(), b.size(), s->bytes()});
  double seconds[kLoops];
  for (double& t : seconds) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    two_into_one(a.data(), b.data(), s->memcpy_destination.pixels.data(), bytes);
    benchmark::ClobberMemory();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    t = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
  }
  std::sort(seconds + kLoops - kKept, seconds + kLoops);
  return (seconds[kLoops - kKept / 2 - 1] + seconds[kLoops - kKept / 2]) / 2;
}

void bench_effect(benchmark::State& state, Stage* s, std::int16_t effect) {
  pin_to_bench_cpu();
  s->player->reset_paint_counts();
  time_frames(state, s, effect);
  state.counters["floor_seconds"] = floor_now(s);
  const std::string paths =
      paths_label(s->player->paint_counts(), double(state.iterations()) * (kFrames - 1), WindowedRows::NotShown);
  state.SetLabel(paths.empty() ? "nothing" : paths);
}

void bench_component(benchmark::State& state, NullStage* s, std::int16_t effect) {
  pin_to_bench_cpu();
  const std::uint64_t paints_before = s->player->paints();
  for (auto _ : state) {
    play_frames(s->effects, effect);
    benchmark::ClobberMemory();
  }
  const double frames = double(state.iterations()) * (kFrames - 1);
  state.counters["paints_per_frame"] = double(s->player->paints() - paints_before) / frames;
}

WorkerPool& pool_of(int threads) {
  static std::map<int, std::unique_ptr<WorkerPool>> pools;
  std::unique_ptr<WorkerPool>& pool = pools[threads];
  if (!pool) pool = std::make_unique<WorkerPool>(threads);
  return *pool;
}

void bench_memcpy_parallel(benchmark::State& state, Stage* s, int threads) {
  unpin();
  WorkerPool& pool = pool_of(threads);
  const std::uint8_t* source = s->memcpy_source.pixels.data();
  std::uint8_t* destination = s->memcpy_destination.pixels.data();
  const std::size_t bytes = s->bytes();
  const std::function<void(int, int)> copy_part = [&](int part, int parts) {
    const std::size_t begin = bytes * std::size_t(part) / std::size_t(parts) / 64 * 64;
    const std::size_t end = part + 1 == parts ? bytes : bytes * std::size_t(part + 1) / std::size_t(parts) / 64 * 64;
    std::memcpy(destination + begin, source + begin, end - begin);
  };
  for (auto _ : state) {
    pool.run(copy_part);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}

// Effect n's frames with the player's paints spread over `threads` threads
// (the caller's among them), on every CPU the process may use.
void bench_effect_threads(benchmark::State& state, Stage* s, std::int16_t effect, int threads) {
  unpin();
  s->player->set_thread_count(threads);
  time_frames(state, s, effect);
  s->player->set_thread_count(1);
}

std::string threads_name(std::int16_t effect, const Size& s, int threads) {
  return "threads/effect_" + std::to_string(effect) + "/" + s.name + "/" + std::to_string(threads);
}

// ---------------------------------------------------------------------------
// Results: each run's time per iteration, median over repetitions.

class Collector : public benchmark::ConsoleReporter {
 public:
  struct Result {
    std::vector<double> cpu, real;  // seconds per iteration, one per repetition
    std::string label, error;
    std::map<std::string, double> counters;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Result& r = results_[run.run_name.function_name];
      if (run.error_occurred) {
        r.error = run.error_message;
        continue;
      }
      if (run.iterations == 0) continue;
      r.cpu.push_back(run.cpu_accumulated_time / double(run.iterations));
      r.real.push_back(run.real_accumulated_time / double(run.iterations));
      r.label = run.report_label;
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
    }
  }

  const Result* find(const std::string& name) const {
    const auto it = results_.find(name);
    return it == results_.end() ? nullptr : &it->second;
  }

  /// Median seconds per iteration, CPU or wall time; none when it did not run.
  std::optional<double> seconds(const std::string& name, bool wall = false) const {
    const Result* r = find(name);
    if (r == nullptr || !r->error.empty()) return std::nullopt;
    std::vector<double> s = wall ? r->real : r->cpu;
    if (s.empty()) return std::nullopt;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }

 private:
  std::map<std::string, Result> results_;
};

std::string format_time(double seconds) {
  char text[32];
  const double ns = seconds * 1e9;
  if (ns >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  } else if (ns >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f ns", ns);
  }
  return text;
}

std::string format_ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

std::string effect_name(std::int16_t effect, const Size& s) {
  return "effect/" + std::to_string(effect) + "/" + s.name;
}
std::string component_name(std::int16_t effect) { return "component/" + std::to_string(effect); }

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------
// The allocation check.

struct AllocationCheck {
  std::uint64_t frames = 0, allocations = 0;
  std::vector<std::int16_t> allocating_effects;
};

AllocationCheck check_allocations() {
  NullStage stage;
  AllocationCheck check;
  for (std::int16_t effect = kFirstEffect; effect <= kLastEffect; ++effect) {
    std::uint64_t in_effect = 0;
    for (std::int32_t v = 0; v <= kFrames; ++v) {
      const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
      stage.effects.sProcessEffect(effect, v, kFrames);
      in_effect += g_allocations.load(std::memory_order_relaxed) - before;
      ++check.frames;
    }
    check.allocations += in_effect;
    if (in_effect != 0) check.allocating_effects.push_back(effect);
  }
  return check;
}

// ---------------------------------------------------------------------------
// The summary, as Markdown.

std::string summary(const Collector& c, const AllocationCheck& allocations) {
  std::ostringstream out;
  char line[512];

  // Every effect.
  out << "### Every effect, mean frame over v = 1 .. " << kFrames - 1 << " of m = " << kFrames << "\n\n";
  std::optional<double> memcpy_seconds[2], floor_seconds[2];
  for (int i = 0; i < 2; ++i) {
    memcpy_seconds[i] = c.seconds(std::string("memcpy/") + kSizes[i].name);
    floor_seconds[i] = c.seconds(std::string("floor/") + kSizes[i].name);
    if (memcpy_seconds[i])
      out << "memcpy of one whole " << kSizes[i].name << " picture: " << format_time(*memcpy_seconds[i]) << ". ";
    if (floor_seconds[i])
      out << "The floor (two pictures read, one written) at " << kSizes[i].name << ": "
          << format_time(*floor_seconds[i])
          << (memcpy_seconds[i] ? " (" + format_ratio(*floor_seconds[i] / *memcpy_seconds[i]) + " memcpys)" : "")
          << ". ";
  }
  out << "\n\nThe unit that holds on any machine is the floor: the least a two-picture frame does, measured in the "
         "same run; \"x floor\" is the mean frame's time over the floor timed right after the effect's frames, on "
         "the pictures they read (the machine's state moves during a run), \"x memcpy\" over the memcpy above "
         "(which moves with the caches: a 1920x1080 picture fits a 32 MiB cache, not a 16 MiB one). Single "
         "thread, CPU time; the "
         "table is sorted by the 1920x1080 ratio to the floor, slowest first. Paths: the rows each paint path of "
         "the raster box painted per frame at 1920x1080.\n\n";
  struct Row {
    std::int16_t effect;
    std::optional<double> seconds[2], ratio[2], floor[2];
    std::string paths;
  };
  std::vector<Row> rows;
  for (std::int16_t effect = kFirstEffect; effect <= kLastEffect; ++effect) {
    Row row{effect, {}, {}, {}, {}};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      const std::optional<double> s = c.seconds(effect_name(effect, kSizes[i]));
      if (!s) continue;
      any = true;
      row.seconds[i] = *s / (kFrames - 1);
      if (memcpy_seconds[i]) row.ratio[i] = *row.seconds[i] / *memcpy_seconds[i];
      const Collector::Result* r = c.find(effect_name(effect, kSizes[i]));
      const auto beside = r->counters.find("floor_seconds");  // found: the effect ran
      if (beside != r->counters.end() && beside->second > 0) {
        row.floor[i] = *row.seconds[i] / beside->second;
      } else if (floor_seconds[i]) {
        row.floor[i] = *row.seconds[i] / *floor_seconds[i];
      }
    }
    if (const auto* r = c.find(effect_name(effect, kSizes[0]))) row.paths = r->error.empty() ? r->label : r->error;
    if (any) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.floor[0].value_or(a.ratio[0].value_or(0)) > b.floor[0].value_or(b.ratio[0].value_or(0));
  });
  if (!rows.empty()) {
    std::vector<double> ratios[2], floors[2];
    for (const Row& r : rows)
      for (int i = 0; i < 2; ++i) {
        if (r.ratio[i]) ratios[i].push_back(*r.ratio[i]);
        if (r.floor[i]) floors[i].push_back(*r.floor[i]);
      }
    for (int i = 0; i < 2; ++i) {
      if (!floors[i].empty()) {
        const double worst = *std::max_element(floors[i].begin(), floors[i].end());
        const auto above = std::count_if(floors[i].begin(), floors[i].end(), [](double r) { return r > 1.15; });
        std::snprintf(line, sizeof line, "- %s: median %.2f x floor, worst %.2f, %td above 1.15\n", kSizes[i].name,
                      median_of(floors[i]), worst, above);
        out << line;
      }
      if (ratios[i].empty()) continue;
      const double worst = *std::max_element(ratios[i].begin(), ratios[i].end());
      const auto above = std::count_if(ratios[i].begin(), ratios[i].end(), [](double r) { return r > 2.0; });
      std::snprintf(line, sizeof line, "- %s: median %.2f x memcpy, worst %.2f, %zu effects measured, %td above 2.0\n",
                    kSizes[i].name, median_of(ratios[i]), worst, ratios[i].size(), above);
      out << line;
    }
    out << "\n| effect | 1920x1080 per frame | x floor | x memcpy | 3840x2160 per frame | x floor | x memcpy | "
           "paths per frame |\n"
           "|---:|---:|---:|---:|---:|---:|---:|:---|\n";
    for (const Row& r : rows) {
      auto cell = [](const std::optional<double>& v, bool time) {
        return v ? (time ? format_time(*v) : format_ratio(*v)) : std::string("-");
      };
      out << "| " << r.effect << " | " << cell(r.seconds[0], true) << " | " << cell(r.floor[0], false) << " | "
          << cell(r.ratio[0], false) << " | " << cell(r.seconds[1], true) << " | " << cell(r.floor[1], false) << " | "
          << cell(r.ratio[1], false) << " | " << r.paths << " |\n";
    }
  }

  // The component alone.
  out << "\n### The component alone (surfaces that do no pixel work)\n\n";
  std::snprintf(line, sizeof line,
                "Allocation check: %llu frames (every effect, v = 0 .. %d of m = %d), %llu operator new calls inside "
                "sProcessEffect%s.\n\n",
                static_cast<unsigned long long>(allocations.frames), kFrames, kFrames,
                static_cast<unsigned long long>(allocations.allocations),
                allocations.allocations == 0 ? "" : " (see the effects below)");
  out << line;
  if (!allocations.allocating_effects.empty()) {
    out << "Effects that allocated:";
    for (std::int16_t e : allocations.allocating_effects) out << ' ' << e;
    out << "\n\n";
  }
  struct Cost {
    std::int16_t effect;
    double frame, paint, paints;
  };
  std::vector<Cost> costs;
  for (std::int16_t effect = kFirstEffect; effect <= kLastEffect; ++effect) {
    const std::optional<double> s = c.seconds(component_name(effect));
    if (!s) continue;
    const auto* r = c.find(component_name(effect));
    const auto paints = r->counters.find("paints_per_frame");
    const double per_frame = *s / (kFrames - 1);
    const double n = paints == r->counters.end() ? 0 : paints->second;
    costs.push_back({effect, per_frame, n > 0 ? per_frame / n : 0, n});
  }
  if (!costs.empty()) {
    std::vector<double> frames, paints;
    for (const Cost& k : costs) {
      frames.push_back(k.frame);
      paints.push_back(k.paint);
    }
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.paint > b.paint; });
    std::snprintf(
        line, sizeof line,
        "Over %zu effects: per frame median %s, worst %s; per paint median %s, worst %s (effect %d).\n\n", costs.size(),
        format_time(median_of(frames)).c_str(), format_time(*std::max_element(frames.begin(), frames.end())).c_str(),
        format_time(median_of(paints)).c_str(), format_time(costs.front().paint).c_str(), costs.front().effect);
    out << line
        << "The ten dearest per paint:\n\n| effect | per frame | paints per frame | per paint |\n"
           "|---:|---:|---:|---:|\n";
    for (std::size_t i = 0; i < costs.size() && i < 10; ++i) {
      std::snprintf(line, sizeof line, "| %d | %s | %.2f | %s |\n", costs[i].effect,
                    format_time(costs[i].frame).c_str(), costs[i].paints, format_time(costs[i].paint).c_str());
      out << line;
    }
  }

  // Threads.
  out << "\n### Threads (wall time; x 1 thread: the 1-thread time over this one)\n\n"
         "| case | size | 1 | 2 | 4 | 8 | x 1 thread at 2 / 4 / 8 |\n|:---|:---|---:|---:|---:|---:|:---|\n";
  // `per`: the pictures (memcpy) or frames (effects) one iteration makes.
  auto thread_row = [&](const std::string& what, const Size& s, double per, auto name_of) {
    std::optional<double> t[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      t[i] = c.seconds(name_of(kThreadCounts[i]), true);
      if (t[i]) *t[i] /= per;
      any = any || t[i].has_value();
    }
    if (!any) return;
    out << "| " << what << " | " << s.name;
    for (const auto& v : t) out << " | " << (v ? format_time(*v) : std::string("-"));
    out << " | ";
    for (int i = 1; i < 4; ++i) {
      out << (i > 1 ? " / " : "") << (t[0] && t[i] ? format_ratio(*t[0] / *t[i]) : std::string("-"));
    }
    out << " |\n";
  };
  for (const Size& s : kSizes) {
    thread_row("memcpy", s, 1,
               [&](int t) { return std::string("memcpy_parallel/") + s.name + "/" + std::to_string(t); });
    for (std::int16_t effect : kThreadEffects)
      thread_row("effect " + std::to_string(effect), s, kFrames - 1, [&](int t) { return threads_name(effect, s, t); });
  }
  out << "\nEffects: the mean frame over v = 1 .. " << kFrames - 1
      << ", the raster box's paints spread over the threads; memcpy: one whole picture in as many parts. Threaded "
         "cases run on every CPU the process may use; the memcpy rows are the machine's bandwidth ceiling.\n";
  return out.str();
}

}  // namespace
}  // namespace StandardEffects::bench

int main(int argc, char** argv) {
  // STREAM_BYTES=N: window-gather paints that write N bytes or more store
  // past the caches (default: half the last-level cache), to time both choices.
  if (const char* bytes = std::getenv("STREAM_BYTES"))
    StandardEffects::raster::detail::set_stream_bytes(std::strtoull(bytes, nullptr, 10));

  using namespace StandardEffects;
  using namespace StandardEffects::bench;

  std::string markdown_file;
  int cpu = -1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--markdown=")) {
      markdown_file = std::string(arg.substr(11));
    } else if (arg.starts_with("--cpu=")) {
      cpu = std::atoi(argv[i] + 6);
    } else if (arg == "--paint-at-once") {
      g_hold_paints = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every large buffer in a mapping of its own, the same way on every run
  // (a fixed threshold also stops glibc raising it).
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);

  sched_getaffinity(0, sizeof g_all_cpus, &g_all_cpus);
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &g_all_cpus)) g_bench_cpu = i;
  if (cpu >= 0) {
    if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &g_all_cpus)) {
      std::fprintf(stderr, "effects_bench: CPU %d is not one this process may use\n", cpu);
      return 2;
    }
    g_bench_cpu = cpu;
  }
  std::printf("single-threaded cases pinned to CPU %d\n", g_bench_cpu);

  const AllocationCheck allocations = check_allocations();
  std::printf("allocation check: %llu frames, %llu operator new calls inside sProcessEffect\n",
              static_cast<unsigned long long>(allocations.frames),
              static_cast<unsigned long long>(allocations.allocations));

  std::vector<std::unique_ptr<Stage>> stages;
  for (const Size& s : kSizes) stages.push_back(std::make_unique<Stage>(s));
  NullStage null_stage;

  for (const auto& stage : stages)
    benchmark::RegisterBenchmark((std::string("memcpy/") + stage->size.name).c_str(), bench_memcpy, stage.get())
        ->Repetitions(5);  // the baseline of every ratio: the median of five
  for (const auto& stage : stages)
    benchmark::RegisterBenchmark((std::string("floor/") + stage->size.name).c_str(), bench_floor, stage.get())
        ->Repetitions(5);
  for (const auto& stage : stages)
    for (std::int16_t effect = kFirstEffect; effect <= kLastEffect; ++effect)
      benchmark::RegisterBenchmark(effect_name(effect, stage->size).c_str(), bench_effect, stage.get(), effect);
  for (std::int16_t effect = kFirstEffect; effect <= kLastEffect; ++effect)
    benchmark::RegisterBenchmark(component_name(effect).c_str(), bench_component, &null_stage, effect)->MinTime(0.05);
  for (const auto& stage : stages)
    for (int threads : kThreadCounts)
      benchmark::RegisterBenchmark(
          (std::string("memcpy_parallel/") + stage->size.name + "/" + std::to_string(threads)).c_str(),
          bench_memcpy_parallel, stage.get(), threads)
          ->UseRealTime();
  for (const auto& stage : stages)
    for (std::int16_t effect : kThreadEffects)
      for (int threads : kThreadCounts)
        benchmark::RegisterBenchmark(threads_name(effect, stage->size, threads).c_str(), bench_effect_threads,
                                     stage.get(), effect, threads)
            ->UseRealTime();

  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string text = summary(reporter, allocations);
  std::printf("\n%s", text.c_str());
  if (!markdown_file.empty()) {
    std::ofstream file(markdown_file);
    file << text;
    if (!file) {
      std::fprintf(stderr, "effects_bench: cannot write %s\n", markdown_file.c_str());
      return 1;
    }
  }
  benchmark::Shutdown();
  return allocations.allocations == 0 ? 0 : 1;
}
