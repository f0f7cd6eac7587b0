// raster_bench - the raster picture box's paints and the component's frames,
// timed beside memcpy and beside pixman.
//
//   raster_bench [Google Benchmark flags]       e.g. --benchmark_min_time=0.2
//                                                    --benchmark_filter=zoom
//                                                    --benchmark_repetitions=3
//
// What runs, in this order:
//   1. The agreement check (agreement_check.hpp): our paints and pixman's must
//      draw roughly the same thing, or nothing is timed (exit status 1).
//   2. The benchmarks, printed as they finish:
//        memcpy/<regime>                    the regime's whole frame, one memcpy:
//                                           the baseline of every "x memcpy"
//        memcpy_rows/<regime>               the same bytes, one memcpy per row
//        memcpy_rows_dst16/<regime>         the same, each row written 16 bytes
//                                           past where it is read, mod 4 KiB
//        <operation>/<regime>/<path>        our paint; path: fast (the default
//                                           choice), gather, generic (the reference)
//        <operation>/<regime>/pixman        pixman's composite of the same paint
//        frame/effect_<n>/1920x1080         one sProcessEffect frame on raster
//                                           boxes, frames 1 .. m - 1 in turn
//   3. The ratio table (ratio_table.hpp).
//
// With --effect_frames=LIST (effect_frames.hpp) it times whole effect frames
// instead, as ratios to one memcpy of the full picture, and nothing else.
//
// Bytes processed are destination bytes written: 4 for each box pixel painted,
// counted by painting once on a transparent box (a component frame: each of
// its paints counted on its own, overdraw included).
//
// Buffer placement. On the machine this was written on (AMD EPYC, glibc
// 2.36), memcpy runs at ~3 GB/s instead of 40-80 GB/s when the destination
// lies a few bytes past the source modulo 4 KiB (measured: 4 to 24 bytes
// slow, 32 and 64 not, 48 somewhat) and the copy is about 3 KB to 128 KiB
// (2 KiB and 1 MiB copies were not slow). Which case a copy hits depends on
// where its buffers were allocated: glibc's heap puts two same-sized
// page-multiple buffers allocated one after the other 16 bytes apart modulo
// 4 KiB (a first version of this bench measured its 256x128 memcpy baseline
// at 2.5 GB/s that way). So main() makes every buffer of 64 KiB or more come
// from its own mapping (mallopt): each starts at the same offset in its page,
// and a row copy's destination-minus-source distance comes from the paint
// alone (slide-in: 2176 bytes; stretch, copying picture rows: multiples of
// 512; zoom, copying the box row above: 3584; shift 4px: 16, the slow case,
// on purpose), the same on every run. The offsets are printed before the
// benchmarks.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/agreement_check.hpp"
#include "bench/bench_pictures.hpp"
#include "bench/effect_frames.hpp"
#include "bench/paint_operations.hpp"
#include "bench/paths_label.hpp"
#include "bench/pixman_peer.hpp"
#include "bench/ratio_table.hpp"
#include "component/standard_effects.hpp"
#include "raster/paint_plan.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {
namespace {

using raster::PaintCounts;
using raster::PaintPath;
using raster::RasterPictureBox;
using picture::RgbaImage;

// Everything one regime's benchmarks paint from and on.
struct RegimeFixture {
  explicit RegimeFixture(const Regime& r)
      : regime(r),
        picture(position_picture(r.width, r.height)),
        holder(std::make_shared<RasterPictureBox>(picture)),
        player(std::make_shared<RasterPictureBox>(r.width, r.height, picture::Rgba8{0, 0, 0, 255})),
        pixman_source(picture),
        pixman_destination(r.width, r.height),
        memcpy_source(picture.pixels.begin(), picture.pixels.end()),
        memcpy_destination(memcpy_source.size() + 64) {
    const SurfaceResult<PictureRef> image = holder->Image();
    if (!image.ok()) throw std::runtime_error("Image failed");
    holder_picture = image.value;
    pixman_destination.fill(0xff000000u);
  }

  Regime regime;
  RgbaImage picture;
  std::shared_ptr<RasterPictureBox> holder;
  PictureRef holder_picture;  // kept alive: the holder is never painted, so this copies nothing
  std::shared_ptr<RasterPictureBox> player;
  PixmanBuffer pixman_source, pixman_destination;
  std::vector<std::uint8_t> memcpy_source, memcpy_destination;
};

// Rows per iteration by path.
std::string rows_label(const PaintCounts& c, benchmark::IterationCount iterations) {
  return iterations == 0 ? std::string() : paths_label(c, double(iterations));
}

enum class MemcpyShape { Whole, Rows, RowsDst16 };

void bench_memcpy(benchmark::State& state, RegimeFixture* f, MemcpyShape shape) {
  const std::size_t bytes = f->memcpy_source.size();
  const std::size_t row = static_cast<std::size_t>(f->regime.width) * 4;
  const std::uint8_t* source = f->memcpy_source.data();
  std::uint8_t* destination = f->memcpy_destination.data() + (shape == MemcpyShape::RowsDst16 ? 16 : 0);
  for (auto _ : state) {
    if (shape == MemcpyShape::Whole) {
      std::memcpy(destination, source, bytes);
    } else {
      for (std::size_t offset = 0; offset < bytes; offset += row)
        std::memcpy(destination + offset, source + offset, row);
    }
    benchmark::DoNotOptimize(destination);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

unsigned page_offset(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) % 4096); }

void print_placement(const RegimeFixture& f) {
  std::printf(
      "%-10s buffer offsets in their pages: picture %u, player %u, pixman source %u, pixman destination %u, "
      "memcpy source %u, destination %u\n",
      f.regime.name, page_offset(f.holder->pixels().pixels.data()), page_offset(f.player->pixels().pixels.data()),
      page_offset(f.pixman_source.row(0)), page_offset(f.pixman_destination.row(0)),
      page_offset(f.memcpy_source.data()), page_offset(f.memcpy_destination.data()));
}

void bench_paint(benchmark::State& state, RegimeFixture* f, PaintOperation op, PaintPath path, std::int64_t bytes) {
  RasterPictureBox& player = *f->player;
  player.set_filter(op.filter);
  player.set_paint_path(path);
  player.set_thread_count(1);  // beside pixman on one thread
  player.reset_paint_counts();
  for (auto _ : state) {
    const SurfaceStatus status = player.PaintPicture(f->holder_picture, op.x1, op.y1, op.args);
    if (!status.ok()) {
      state.SkipWithError(std::string(raster::raster_failure_message(status.code())).c_str());
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetLabel(rows_label(player.paint_counts(), state.iterations()));
}

void bench_pixman(benchmark::State& state, RegimeFixture* f, PaintOperation op, std::int64_t bytes) {
  pixman_image_t* source = f->pixman_source.image();
  pixman_image_t* destination = f->pixman_destination.image();
  prepare_source(source, op);
  for (auto _ : state) {
    composite(source, destination, op);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// ---------------------------------------------------------------------------
// Component frames.

constexpr std::int32_t kFrames = 20;  // m; the benchmark plays frames 1 .. m - 1 in turn
constexpr std::int16_t kFrameEffects[] = {5, 41, 60, 108};
constexpr Regime kFrameRegime = kRegimes[0];

// A player stand-in that measures, for each paint, how many box pixels it
// writes: it paints on a scratch box cleared to transparent and counts the
// pixels that became opaque. Used once, before timing.
class CoverageProbe final : public PictureBox {
 public:
  explicit CoverageProbe(const Regime& r)
      : scratch_(r.width, r.height, {0, 0, 0, 0}), clear_holder_(r.width, r.height, {0, 0, 0, 0}) {
    clear_ = clear_holder_.Image().value;
  }

  std::int64_t take_bytes() { return std::exchange(bytes_, 0); }

  SurfaceResult<float> ScaleWidth() override { return scratch_.ScaleWidth(); }
  SurfaceResult<float> ScaleHeight() override { return scratch_.ScaleHeight(); }
  SurfaceResult<PictureRef> Image() override { return scratch_.Image(); }
  SurfaceStatus PaintPicture(const PictureRef& picture, float X1, float Y1, const PaintArgs& args) override {
    if (SurfaceStatus s = scratch_.PaintPicture(clear_, 0, 0, {}); !s.ok()) return s;
    const SurfaceStatus status = scratch_.PaintPicture(picture, X1, Y1, args);
    const RgbaImage& p = scratch_.pixels();
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* row = p.row(y);
      for (int x = 0; x < p.width; ++x) bytes_ += row[x * 4 + 3] != 0 ? 4 : 0;
    }
    return status;
  }

 private:
  RasterPictureBox scratch_, clear_holder_;
  PictureRef clear_;
  std::int64_t bytes_ = 0;
};

struct FrameFixture {
  FrameFixture(std::int16_t effect_number, std::shared_ptr<RasterPictureBox> new_picture,
               std::shared_ptr<RasterPictureBox> old_picture)
      : effect(effect_number),
        new_holder(std::move(new_picture)),
        old_holder(std::move(old_picture)),
        player(std::make_shared<RasterPictureBox>(old_holder->pixels())) {
    // Destination bytes of each frame, measured on the probe.
    auto probe = std::make_shared<CoverageProbe>(kFrameRegime);
    BrelmStandardEffects measuring;
    measuring.sSetStartupParamaters(new_holder, old_holder, probe);
    frame_bytes.push_back(0);  // frame 0 draws nothing
    for (std::int32_t v = 1; v < kFrames; ++v) {
      measuring.sProcessEffect(effect, v, kFrames);
      frame_bytes.push_back(probe->take_bytes());
    }
    player->set_thread_count(1);
    effects.sSetStartupParamaters(new_holder, old_holder, player);
  }

  double mean_bytes() const {
    return double(std::accumulate(frame_bytes.begin() + 1, frame_bytes.end(), std::int64_t{0})) / (kFrames - 1);
  }

  std::int16_t effect;
  std::shared_ptr<RasterPictureBox> new_holder, old_holder, player;
  std::vector<std::int64_t> frame_bytes;  // by v
  BrelmStandardEffects effects;
};

void bench_frame(benchmark::State& state, FrameFixture* f) {
  f->player->reset_paint_counts();
  std::int32_t v = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    v = v % (kFrames - 1) + 1;
    try {
      f->effects.sProcessEffect(f->effect, v, kFrames);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    bytes += f->frame_bytes[static_cast<std::size_t>(v)];
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(rows_label(f->player->paint_counts(), state.iterations()));
}

}  // namespace
}  // namespace StandardEffects::bench

int main(int argc, char** argv) {
  using namespace StandardEffects;
  using namespace StandardEffects::bench;

  // STREAM_BYTES=N: window-gather paints that write N bytes or more store
  // past the caches (default: half the last-level cache), to time both choices.
  if (const char* bytes = std::getenv("STREAM_BYTES"))
    raster::detail::set_stream_bytes(std::strtoull(bytes, nullptr, 10));
  std::printf("window-gather paints of %llu bytes or more store past the caches\n",
              static_cast<unsigned long long>(raster::detail::stream_bytes()));

  EffectFrameOptions frame_options;
  if (take_effect_frame_flags(argc, argv, frame_options)) {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    run_effect_frames(frame_options);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every buffer of 64 KiB or more in a mapping of its own (see "Buffer
  // placement" above); a fixed threshold also stops glibc raising it.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);

  const std::vector<Agreement> agreement = check_agreement();
  if (!print_agreement(agreement)) {
    std::fprintf(stderr, "raster_bench: our paints and pixman's disagree; not timing them\n");
    return 1;
  }
  auto painted_bytes = [&](Operation op, const Regime& r) {
    for (const Agreement& a : agreement)
      if (a.operation == op && a.regime.name == r.name) return a.painted_ours * 4;
    return std::int64_t{0};
  };

  std::vector<std::unique_ptr<RegimeFixture>> regimes;
  std::vector<CaseInfo> cases;
  for (const Regime& r : kRegimes) {
    RegimeFixture* f = regimes.emplace_back(std::make_unique<RegimeFixture>(r)).get();
    print_placement(*f);
    const std::string memcpy_name = std::string("memcpy/") + r.name;
    const double frame_bytes = double(f->memcpy_source.size());
    for (auto [shape, stem, what] : {std::tuple{MemcpyShape::Whole, "memcpy/", "memcpy"},
                                     std::tuple{MemcpyShape::Rows, "memcpy_rows/", "memcpy rows"},
                                     std::tuple{MemcpyShape::RowsDst16, "memcpy_rows_dst16/", "memcpy rows dst+16"}}) {
      const std::string name = stem + std::string(r.name);
      benchmark::RegisterBenchmark(name.c_str(), bench_memcpy, f, shape);
      cases.push_back({name, what, r.name, "memcpy", frame_bytes, memcpy_name, ""});
    }

    for (Operation operation : kOperations) {
      const PaintOperation op = make_operation(operation, r);
      const std::int64_t bytes = painted_bytes(operation, r);
      const std::string stem = std::string(operation_key(operation)) + "/" + r.name + "/";
      for (PaintPath path : kPaths) {
        const std::string name = stem + path_name(path);
        benchmark::RegisterBenchmark(name.c_str(), bench_paint, f, op, path, bytes);
        cases.push_back(
            {name, operation_name(operation), r.name, path_name(path), double(bytes), memcpy_name, stem + "pixman"});
      }
      const std::string name = stem + "pixman";
      benchmark::RegisterBenchmark(name.c_str(), bench_pixman, f, op, bytes);
      cases.push_back({name, operation_name(operation), r.name, "pixman", double(bytes), memcpy_name, name});
    }
  }

  // Component frames: the new picture position-encoded, the old one smooth.
  auto new_holder =
      std::make_shared<raster::RasterPictureBox>(position_picture(kFrameRegime.width, kFrameRegime.height));
  auto old_holder = std::make_shared<raster::RasterPictureBox>(smooth_picture(kFrameRegime.width, kFrameRegime.height));
  std::vector<std::unique_ptr<FrameFixture>> frames;
  for (std::int16_t effect : kFrameEffects) {
    FrameFixture* f = frames.emplace_back(std::make_unique<FrameFixture>(effect, new_holder, old_holder)).get();
    const std::string name = "frame/effect_" + std::to_string(effect) + "/" + kFrameRegime.name;
    benchmark::RegisterBenchmark(name.c_str(), bench_frame, f);
    cases.push_back({name, "frame: effect " + std::to_string(effect), kFrameRegime.name, "component", f->mean_bytes(),
                     std::string("memcpy/") + kFrameRegime.name, ""});
  }

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio_table(cases, reporter);
  benchmark::Shutdown();
  return 0;
}
