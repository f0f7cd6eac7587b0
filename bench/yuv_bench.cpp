// yuv_bench: converting a rendered frame to Y'CbCr for the y4m stream and
// the video files, at 1920x1080 and 3840x2160. The baseline is the
// per-pixel integer loop the y4m stream used before (4:4:4, one thread);
// the conversion now is fixed-point rows in AVX2, in bands on several
// threads (BM_convert), and BM_reference_rows is its reference loop on one
// thread. Prints the speed-up over the baseline at the end.
//
//   build/release/bench/yuv_bench [--benchmark_min_time=0.5]
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "encode/yuv_conversion.hpp"
#include "picture/rgba_image.hpp"

namespace {

using namespace StandardEffects;

// A fixed pattern, so that runs convert the same pixels. The casts wrap modulo 256: pixel (5, 0)
// has a green of -5, stored as 251. Alpha is opaque throughout.
picture::RgbaImage test_frame(int w, int h) {
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3 - x),
                 static_cast<std::uint8_t>((x ^ y) * 5), 255});
  return image;
}

// The former loop, as it was: BT.601 limited range in 1/65536 steps.
void former_loop(const picture::RgbaImage& frame, std::vector<std::uint8_t>& planes) {
  // The three planes lie back to back at full size, so `planes` must already hold 3 * width *
  // height bytes; nothing here resizes it. Output rows are packed at the frame's width, while
  // input rows are found through frame.row().
  const std::size_t plane = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  std::uint8_t* y_plane = planes.data();
  std::uint8_t* cb_plane = y_plane + plane;
  std::uint8_t* cr_plane = cb_plane + plane;
  for (int row = 0; row < frame.height; ++row) {
    const std::uint8_t* p = frame.row(row);
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(frame.width);
    for (int x = 0; x < frame.width; ++x, p += 4) {
      const int R = p[0], G = p[1], B = p[2];
      // Adding 32768, half of 65536, rounds before the shift. Black gives 16; white gives 16 +
      // (14385188 >> 16) = 16 + 219 = 235, so the result fits a byte without clamping.
      y_plane[at + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(16 + ((16829 * R + 33039 * G + 6416 * B + 32768) >> 16));
      // The three weights add up to zero, here and for Cr below, so any grey gives exactly 128.
      // Pure blue reaches 128 + 112 = 240 and pure yellow 128 - 112 = 16, the ends of the range.
      cb_plane[at + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(128 + ((-9714 * R - 19070 * G + 28784 * B + 32768) >> 16));
      cr_plane[at + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(128 + ((28784 * R - 24103 * G - 4681 * B + 32768) >> 16));
    }
  }
}

void BM_former_loop(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const picture::RgbaImage frame = test_frame(w, h);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  for (auto _ : state) {
    former_loop(frame, planes);
    benchmark::DoNotOptimize(planes.data());
  }
}

void BM_convert(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // The third argument carries the chroma format as a number; anything but 420 means 4:4:4.
  const auto chroma = state.range(2) == 420 ? encode::Chroma::C420 : encode::Chroma::C444;
  const picture::RgbaImage frame = test_frame(w, h);
  encode::YuvConverter converter({w, h}, {w, h}, chroma, {0, 0, 0, 255}, "bench");
  // One target is made before the timed loop and reused, so allocating it is not measured. It is a
  // plain AVFrame pointer with no owner, hence the av_frame_free after the loop.
  AVFrame* target = converter.make_target();
  for (auto _ : state) {
    converter.convert(frame, target);
    benchmark::DoNotOptimize(target->data[0]);
  }
  av_frame_free(&target);
}

void BM_reference_rows(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const picture::RgbaImage frame = test_frame(w, h);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 / 2 +
                                   4 * static_cast<std::size_t>(w));
  encode::YuvPlanes p;
  p.data[0] = planes.data(), p.stride[0] = w;
  // Chroma width and height are halved rounding up. At 1920x1080 Cb starts at byte 2,073,600 and,
  // being 960 by 540, is followed by Cr at 2,592,000.
  p.data[1] = p.data[0] + w * h, p.stride[1] = (w + 1) / 2;
  p.data[2] = p.data[1] + (w + 1) / 2 * ((h + 1) / 2), p.stride[2] = (w + 1) / 2;
  for (auto _ : state) {
    encode::convert_rows(frame, w, h, encode::Chroma::C420, 0, h, p, false);
    benchmark::DoNotOptimize(planes.data());
  }
}

// Wall-clock time is what compares a loop on one thread with a conversion spread over several.
// UseRealTime also adds "/real_time" to the benchmark's name, which Finalize relies on when it
// looks the times up.
BENCHMARK(BM_reference_rows)->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_former_loop)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert)
    ->Args({1920, 1080, 444})
    ->Args({1920, 1080, 420})
    ->Args({3840, 2160, 444})
    ->Args({3840, 2160, 420})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time per frame, to print the speed-ups.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The time is in the benchmark's unit, milliseconds for those registered here. With
    // repetitions the runs share a name, so the last one's time is kept.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"1920/1080", "3840/2160"}) {
      // The key has to spell the registered name in full, as in
      // BM_former_loop/1920/1080/real_time. A benchmark that was filtered out reads as 0, since
      // operator[] inserts a zero, and the test below then skips its line.
      const double former = times_[std::string("BM_former_loop/") + size + "/real_time"];
      for (const char* chroma : {"444", "420"}) {
        const double now = times_[std::string("BM_convert/") + size + "/" + chroma + "/real_time"];
        if (former > 0 && now > 0)
          std::printf("%s %s: %.2f ms a frame, %.1fx the former loop (%.2f ms)\n", size, chroma, now, former / now,
                      former);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
