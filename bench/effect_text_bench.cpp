// effect_text_bench - effects of one's own beside the numbered effects.
//
//   effect_text_bench [Google Benchmark flags]
//
//   frame/builtin_41/<surface>   a frame of effect 41, sProcessEffect
//   frame/custom_41/<surface>    the same frame of effect 41 parsed from the
//                                text `effect_text::show` prints for it,
//                                process_custom_effect
//     surfaces: null (a picture box that draws nothing: the executor alone,
//     where any difference would show most) and raster_640x360
//   parse/effect_41              parsing that text
//   parse/examples               parsing the three files of examples/effects
//   parse/catalogue              parsing all 115 effects printed as one file
//
// The custom effect runs the same rows through the same executor, so its
// frames should cost what the built-in's cost (within noise).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "component/effect_text.hpp"
#include "component/standard_effects.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {
namespace {

constexpr std::int32_t kFrames = 30;

// A picture box that answers every call at once and draws nothing.
class NullBox final : public PictureBox {
 public:
  SurfaceResult<float> ScaleWidth() override { return {1920.0f, {}}; }
  SurfaceResult<float> ScaleHeight() override { return {1080.0f, {}}; }
  SurfaceResult<PictureRef> Image() override { return {picture_, {}}; }
  SurfaceStatus PaintPicture(const PictureRef&, float X1, float Y1, const PaintArgs& args) override {
    sink_ += X1 + Y1 + value_or(args.Width1, 0.0);
    benchmark::DoNotOptimize(sink_);
    return {};
  }

 private:
  PictureRef picture_ = std::make_shared<Picture>();
  double sink_ = 0;
};

const CustomEffect& parsed_41() {
  static const CustomEffect effect =
      effect_text::parse(effect_text::show(effect_text::builtin_effect(41)), "effect-41").front();
  return effect;
}

struct Boxes {
  std::shared_ptr<PictureBox> new_holder, old_holder, player;
};

Boxes null_boxes() { return {std::make_shared<NullBox>(), std::make_shared<NullBox>(), std::make_shared<NullBox>()}; }

Boxes raster_boxes() {
  using raster::RasterPictureBox;
  auto filled = [](picture::Rgba8 c) { return std::make_shared<RasterPictureBox>(640, 360, c); };
  return {filled({200, 40, 40, 255}), filled({40, 40, 200, 255}), filled({0, 0, 0, 255})};
}

template <bool custom>
void bench_frame(benchmark::State& state, Boxes (*make)()) {
  const Boxes boxes = make();
  BrelmStandardEffects effects;
  effects.sSetStartupParamaters(boxes.new_holder, boxes.old_holder, boxes.player);
  const CustomEffect& effect = parsed_41();
  std::int32_t v = 0;
  for (auto _ : state) {
    v = v % (kFrames - 1) + 1;
    if constexpr (custom)
      effects.process_custom_effect(effect, v, kFrames);
    else
      effects.sProcessEffect(41, v, kFrames);
    benchmark::ClobberMemory();
  }
}

void bench_parse(benchmark::State& state, const std::string& text) {
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<CustomEffect> effects = effect_text::parse(text, "bench");
    rows += effects.size();
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::string catalogue_text() {
  std::vector<CustomEffect> all;
  for (std::int16_t n = 1; n <= 115; ++n) all.push_back(effect_text::builtin_effect(n));
  return effect_text::show(all);
}

}  // namespace
}  // namespace StandardEffects::bench

int main(int argc, char** argv) {
  using namespace StandardEffects;
  using namespace StandardEffects::bench;
  benchmark::RegisterBenchmark("frame/builtin_41/null", bench_frame<false>, null_boxes);
  benchmark::RegisterBenchmark("frame/custom_41/null", bench_frame<true>, null_boxes);
  benchmark::RegisterBenchmark("frame/builtin_41/raster_640x360", bench_frame<false>, raster_boxes);
  benchmark::RegisterBenchmark("frame/custom_41/raster_640x360", bench_frame<true>, raster_boxes);

  static const std::string effect_41 = effect_text::show(effect_text::builtin_effect(41));
  static std::string examples;
  for (const char* name : {"four-way-split", "off-centre-iris", "swap-through"})
    examples += effect_text::show(
                    effect_text::read_file(std::string(EFFECTS_SOURCE_DIR "/examples/effects/") + name + ".effect")) +
                "\n";
  static const std::string catalogue = catalogue_text();
  benchmark::RegisterBenchmark("parse/effect_41", bench_parse, effect_41)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("parse/examples", bench_parse, examples)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("parse/catalogue", bench_parse, catalogue)->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
