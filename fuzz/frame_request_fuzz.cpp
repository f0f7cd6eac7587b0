// A frame as a host asks for one: an effect named by arbitrary text (a
// number, a name, a mistyped name, a name of any length and bytes), a frame
// k of frames or a progress of any double, on small pictures fitted to a
// small player with any fit, filter and ease. A request either draws a frame
// of the player's size or throws std::invalid_argument (the refusal hosts
// report); a progress outside 0 to 1 is never drawn, and a message about a
// name stays short however long the name.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "render/choose_effect.hpp"
#include "render/transition.hpp"

namespace {

using namespace StandardEffects;

picture::RgbaImage picture_of(FuzzedDataProvider& in, std::uint8_t tone) {
  const int w = in.ConsumeIntegralInRange<int>(1, 24), h = in.ConsumeIntegralInRange<int>(1, 24);
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {tone, 40, 90, 255});
  for (std::size_t i = 0; i < image.pixels.size(); i += 7) image.pixels[i] = static_cast<std::uint8_t>(i);
  return image;
}

// A message that names text the caller gave is bounded: the name is cut.
void check_message(const std::exception& e) {
  if (std::string(e.what()).size() > 600) fuzz::finding("a refusal's message grows with the name it quotes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  render::Look options;
  options.fit = static_cast<render::Fit>(in.ConsumeIntegralInRange<int>(0, 3));
  options.filter = raster::all_filters[in.ConsumeIntegralInRange<int>(0, 3)];
  options.ease = static_cast<render::Ease>(in.ConsumeIntegralInRange<int>(0, 3));
  options.threads = 1;
  const units::Size player{in.ConsumeIntegralInRange<int>(1, 20), in.ConsumeIntegralInRange<int>(1, 20)};
  const bool by_progress = in.ConsumeBool();
  const double progress = fuzz::awkward_double(in);
  const int k = in.ConsumeIntegral<int>(),
            frames = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(-2, 12) : in.ConsumeIntegral<int>();
  picture::RgbaImage old_picture = picture_of(in, 10), new_picture = picture_of(in, 230);
  const std::string name = in.ConsumeRemainingBytesAsString();

  std::int16_t number = 0;
  try {
    number = render::numbered_effect(name);
  } catch (const render::NoSuchEffect& e) {
    check_message(e);
    return 0;
  }
  if (number < 1 || number > 115) fuzz::finding("a name gave an effect number outside 1 to 115");

  try {
    render::Transition t(render::ChosenEffect(number), std::move(old_picture), std::move(new_picture), player, options);
    const render::FramePoint point = by_progress ? render::FramePoint::at(progress) : render::FramePoint::of(k, frames);
    const picture::RgbaImage& frame = t.draw(point);
    if (by_progress && !(progress >= 0 && progress <= 1)) fuzz::finding("a progress outside 0 to 1 was drawn");
    if (!by_progress && (frames < 1 || k < 0 || k > frames)) fuzz::finding("a frame outside 0 to frames was drawn");
    if (frame.width != player.width || frame.height != player.height) fuzz::finding("a frame not of the player's size");
    fuzz::consume(std::span(frame.pixels.data(), frame.pixels.size()));
  } catch (const std::invalid_argument& e) {
    check_message(e);
  }
  return 0;
}
