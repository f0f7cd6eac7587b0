// The frame functions of the C interface: one frame of an effect between two
// pictures through the render step (render::Transition), which the tool's
// render and still draw through too.
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "component/effect_text.hpp"
#include "units/size.hpp"
#include "internal.hpp"
#include "render/choose_effect.hpp"
#include "render/transition.hpp"

namespace StandardEffects::module {
namespace {

// What effects_frame_options_init gives: the tool's defaults.
effects_frame_options default_options() {
  effects_frame_options o{};
  o.size = sizeof o;
  o.effect_text = nullptr;
  o.fit = EFFECTS_FIT_CONTAIN;
  o.filter = EFFECTS_FILTER_SMOOTH;
  o.ease = EFFECTS_EASE_LINEAR;
  o.threads = 0;
  o.background[0] = o.background[1] = o.background[2] = 0;
  o.background[3] = 255;
  o.frame = 0;
  o.frames = 0;
  o.progress = 0;
  o.blur_background = 0;
  o.reserved = 0;
  return o;
}

// The caller's options over the defaults. A caller built against a later
// header may pass a larger struct; the fields this library knows are read.
effects_frame_options read_options(const effects_frame_options* given) {
  effects_frame_options o = default_options();
  if (given == nullptr) return o;
  if (given->size < sizeof(effects_frame_options))
    throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                  "options->size is " + std::to_string(given->size) + ", less than sizeof(effects_frame_options) = " +
                      std::to_string(sizeof(effects_frame_options)) + " (effects_frame_options_init sets it)");
  std::memcpy(&o, given, sizeof o);
  return o;
}

template <class Enum>
Enum pick(std::int32_t value, std::initializer_list<Enum> values, const char* field) {
  if (value < 0 || static_cast<std::size_t>(value) >= values.size())
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string("options->") + field + " " + std::to_string(value) +
                                                  " is outside 0 to " + std::to_string(values.size() - 1));
  return *(values.begin() + value);
}

render::Look frame_options(const effects_frame_options& o) {
  render::Look f;
  f.fit = pick(o.fit, {render::Fit::None, render::Fit::Stretch, render::Fit::Contain, render::Fit::Cover}, "fit");
  f.filter =
      pick(o.filter, {raster::Filter::Nearest, raster::Filter::Bilinear, raster::Filter::Area, raster::Filter::Smooth},
           "filter");
  f.ease = pick(o.ease, {render::Ease::Linear, render::Ease::In, render::Ease::Out, render::Ease::InOut}, "ease");
  if (o.threads < 0 || o.threads > raster::RasterPictureBox::max_threads)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, "options->threads " + std::to_string(o.threads) + " is outside 0 to " +
                                                  std::to_string(raster::RasterPictureBox::max_threads));
  if (o.threads > 0) f.threads = o.threads;
  f.background.colour = {o.background[0], o.background[1], o.background[2], o.background[3]};
  if (o.blur_background != 0 && o.blur_background != 1)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                  "options->blur_background " + std::to_string(o.blur_background) + " is neither 0 nor 1");
  if (o.blur_background == 1) f.background = render::Background::blurred();
  return f;
}

// Rows of `width * 4` bytes, `stride` apart: the bytes the last row ends at.
std::size_t extent(const char* name, std::int32_t width, std::int32_t height, std::size_t stride) {
  constexpr std::int32_t largest = raster::RasterPictureBox::max_dimension;
  if (width < 1 || height < 1 || width > largest || height > largest)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string(name) + " is " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " pixels, outside 1 .. " +
                                                  std::to_string(largest) + " a side");
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  if (stride < row_bytes)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string(name) + "'s stride " + std::to_string(stride) +
                                                  " is below width * 4 = " + std::to_string(row_bytes));
  const auto rows = static_cast<std::size_t>(height - 1);
  if (rows > (std::numeric_limits<std::size_t>::max() - row_bytes) / stride)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string(name) + "'s rows run past the address space");
  return stride * rows + row_bytes;
}

picture::RgbaImage copy_of(const effects_image* image, const char* name) {
  require(image, name);
  extent(name, image->width, image->height, image->stride);
  require(image->pixels, (std::string(name) + "->pixels").c_str());
  picture::RgbaImage copy;
  copy.width = image->width;
  copy.height = image->height;
  copy.stride = static_cast<std::size_t>(image->width) * 4;
  copy.pixels.resize(copy.stride * static_cast<std::size_t>(copy.height));
  for (int y = 0; y < copy.height; ++y)
    std::memcpy(copy.row(y), image->pixels + static_cast<std::size_t>(y) * image->stride, copy.stride);
  return copy;
}

void check_output(const effects_output* output, units::Size player) {
  require(output, "output");
  extent("output", output->width, output->height, output->stride);
  require(output->pixels, "output->pixels");
  if (output->width != player.width || output->height != player.height)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, "output is " + std::to_string(output->width) + " x " +
                                                  std::to_string(output->height) + ", the player " +
                                                  std::to_string(player.width) + " x " + std::to_string(player.height));
}

void copy_out(const picture::RgbaImage& frame, const effects_output* output) {
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(output->pixels + static_cast<std::size_t>(y) * output->stride, frame.row(y), row_bytes);
}

render::ChosenEffect choose(const char* effect, const effects_frame_options& o) {
  if (o.effect_text != nullptr)
    return render::effect_of_file(effect_text::parse(o.effect_text, "effect text"), effect == nullptr ? "" : effect,
                                  "the effect text");
  require(effect, "effect");
  return render::numbered_effect(effect);
}

render::FramePoint point_of(std::int32_t frame, std::int32_t frames, double progress) {
  if (frames < 0) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "frames " + std::to_string(frames) + " is below 0");
  if (frames == 0) return render::FramePoint::at(progress);
  return render::FramePoint::of(frame, frames);
}

struct TransitionObject final : Object, Counted, Exclusive {
  explicit TransitionObject(std::unique_ptr<render::Transition> t) : transition(std::move(t)) {}
  std::unique_ptr<render::Transition> transition;
};

}  // namespace
}  // namespace StandardEffects::module

using namespace StandardEffects;
using namespace StandardEffects::module;

extern "C" {

effects_status effects_frame_options_init(effects_frame_options* options) {
  return guarded(__func__, [&] {
    *require(options, "options") = default_options();
    return EFFECTS_OK;
  });
}

effects_status effects_render_frame(const char* effect, const effects_image* old_picture,
                                    const effects_image* new_picture, const effects_output* output,
                                    const effects_frame_options* options) {
  return guarded(__func__, [&] {
    const effects_frame_options o = read_options(options);
    require(output, "output");
    const units::Size player{output->width, output->height};
    check_output(output, player);
    const render::FramePoint point = point_of(o.frame, o.frames, o.progress);
    render::Transition transition(choose(effect, o), copy_of(old_picture, "old_picture"),
                                  copy_of(new_picture, "new_picture"), player, frame_options(o));
    copy_out(transition.draw(point), output);
    return EFFECTS_OK;
  });
}

effects_status effects_transition_create(const char* effect, const effects_image* old_picture,
                                         const effects_image* new_picture, int32_t width, int32_t height,
                                         const effects_frame_options* options, effects_transition** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    const effects_frame_options o = read_options(options);
    extent("the player", width, height, static_cast<std::size_t>(width) * 4);
    auto transition = std::make_unique<render::Transition>(choose(effect, o), copy_of(old_picture, "old_picture"),
                                                           copy_of(new_picture, "new_picture"),
                                                           units::Size{width, height}, frame_options(o));
    return hand_out(Kind::Transition, std::make_shared<TransitionObject>(std::move(transition)), out);
  });
}

effects_status effects_transition_draw(effects_transition* transition, int32_t frame, int32_t frames, double progress,
                                       const effects_output* output) {
  return guarded(__func__, [&] {
    auto object = lookup<TransitionObject>(transition, Kind::Transition, "transition");
    const auto in = object->enter("transition");
    render::Transition& t = *object->transition;
    check_output(output, t.size());
    copy_out(t.draw(point_of(frame, frames, progress)), output);
    return EFFECTS_OK;
  });
}

}  // extern "C"
