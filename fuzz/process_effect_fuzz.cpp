// sProcessEffect with arbitrary effect numbers, frame indices and counts
// (32-bit extremes included) on raster picture boxes of arbitrary pixel and
// scale sizes, members bound or not. Every frame either paints or raises an
// EffectError of one of the component's kinds; nothing else may escape.

#include <cmath>
#include <cstdint>
#include <memory>

#include "component/standard_effects.hpp"
#include "fuzz/fuzz_input.hpp"
#include "raster/raster_picture_box.hpp"

namespace {

using namespace StandardEffects;
using raster::RasterPictureBox;

// Returns null about one time in ten. The sides may be 0, and the scale stays as constructed
// unless both drawn sizes are finite and above zero.
std::shared_ptr<RasterPictureBox> make_box(FuzzedDataProvider& in, picture::Rgba8 fill) {
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return nullptr;  // left unbound
  auto box = std::make_shared<RasterPictureBox>(in.ConsumeIntegralInRange<int>(0, 48),
                                                in.ConsumeIntegralInRange<int>(0, 48), fill);
  if (in.ConsumeBool()) {
    const float w = std::fabs(fuzz::awkward_float(in));
    const float h = std::fabs(fuzz::awkward_float(in));
    if (std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0) box->set_scale_size(w, h);
  }
  if (in.ConsumeBool()) box->set_filter(raster::Filter::Bilinear);
  return box;
}

// There is no default label, so a value that matches none of the kinds leaves the switch and
// yields false.
bool known_kind(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeMismatch:
    case ErrorKind::SurfaceNotSet:
    case ErrorKind::DivisionByZero:
    case ErrorKind::InvalidOperation:
    case ErrorKind::Overflow:
    case ErrorKind::SurfaceFailure: return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto new_holder = make_box(in, {200, 30, 30, 255});
  const auto old_holder = make_box(in, {30, 30, 200, 255});
  const auto player = make_box(in, {0, 0, 0, 255});

  BrelmStandardEffects effects;
  // One run in sixteen skips the setup, so that frames are also asked of an object that was never
  // given its boxes.
  if (in.ConsumeIntegralInRange<int>(0, 15) != 0) effects.sSetStartupParamaters(new_holder, old_holder, player);

  const int frames = in.ConsumeIntegralInRange<int>(1, 6);
  // Input used up during the setup means that no frame runs.
  for (int i = 0; i < frames && in.remaining_bytes() > 0; ++i) {
    // Half the draws stay within 0 to 116; the others cover all 16 bits, negatives included.
    const std::int16_t effect = in.ConsumeBool() ? static_cast<std::int16_t>(in.ConsumeIntegralInRange<int>(0, 116))
                                                 : in.ConsumeIntegral<std::int16_t>();
    const std::int32_t m = fuzz::awkward_int32(in);
    // At least one time in four both arguments are equal, which independent 32-bit values would
    // seldom be.
    const std::int32_t v = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? m : fuzz::awkward_int32(in);
    // Only EffectError is caught; any other exception leaves this function and ends the run as a
    // crash.
    try {
      effects.sProcessEffect(effect, v, m);
    } catch (const EffectError& e) {
      if (!known_kind(e.kind())) fuzz::finding("an EffectError of no known kind");
      // Compares two truths: a code must be present exactly when the kind is SurfaceFailure.
      if ((e.kind() == ErrorKind::SurfaceFailure) != e.surface_code().has_value())
        fuzz::finding("a surface failure without its code, or a code on another kind");
      fuzz::consume(static_cast<std::uint64_t>(e.kind()));
    }
  }
  // The player may have been left unbound.
  if (player) fuzz::consume(player->pixels().pixels);
  return 0;
}
