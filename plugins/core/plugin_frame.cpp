// The plug-ins' shared core: choosing an effect once, the options as text,
// and one frame through the render step (render::Transition), exactly as
// `effects still` draws it.
#include "plugin_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "component/effect_text.hpp"
#include "units/size.hpp"
#include "render/catalogue.hpp"
#include "render/choose_effect.hpp"
#include "frames/frame.hpp"
#include "render/fit.hpp"
#include "units/time.hpp"

namespace StandardEffects::plugins {
namespace {

void write_error(char* error, std::size_t size, std::string_view message) {
  if (error == nullptr || size == 0) return;
  const std::size_t n = std::min(size - 1, message.size());
  std::memcpy(error, message.data(), n);
  error[n] = '\0';
}

// A failure's message on one line: an effect file's error is
// "FILE:LINE:COLUMN: message" followed by the line and a caret.
std::string one_line(std::string_view message) {
  std::string line(message.substr(0, message.find('\n')));
  return line;
}

template <class F>
int guarded(char* error, std::size_t error_size, F&& f) {
  try {
    f();
    return 1;
  } catch (const effect_text::ParseError& e) {
    write_error(error, error_size, one_line(e.what()));
  } catch (const std::bad_alloc&) {
    write_error(error, error_size, "out of memory");
  } catch (const std::exception& e) {
    write_error(error, error_size, one_line(e.what()));
  } catch (...) {
    write_error(error, error_size, "unknown failure");
  }
  return 0;
}

// The plug-ins number their choices as the C interface does, so the
// frame interface reads them as they are.
constexpr bool same(int plugin, int c_interface) { return plugin == c_interface; }
static_assert(same(PLUGIN_FIT_NONE, EFFECTS_FIT_NONE) && same(PLUGIN_FIT_COVER, EFFECTS_FIT_COVER));
static_assert(same(PLUGIN_FILTER_NEAREST, EFFECTS_FILTER_NEAREST) && same(PLUGIN_FILTER_SMOOTH, EFFECTS_FILTER_SMOOTH));
static_assert(same(PLUGIN_EASE_LINEAR, EFFECTS_EASE_LINEAR) && same(PLUGIN_EASE_IN_OUT, EFFECTS_EASE_IN_OUT));

// The value a user's name stands for in one of the look's tables, or -1
// and the message.
template <class T, std::size_t N>
int value_of(const render::Named<T> (&names)[N], const char* what, const char* name, char* error,
             std::size_t error_size) {
  const std::string_view text = name == nullptr ? "" : name;
  if (const auto value = render::value_named<T>(names, text)) return static_cast<int>(*value);
  std::string message = std::string(what) + " '" + std::string(text) + "' is not ";
  for (std::size_t i = 0; i < N; ++i)
    message += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(names[i].name);
  write_error(error, error_size, message);
  return -1;
}

// A copy of rows the host keeps.
picture::RgbaImage copy_of(const render::PictureRows& rows) {
  picture::RgbaImage image;
  image.width = rows.width;
  image.height = rows.height;
  image.stride = static_cast<std::size_t>(rows.width) * 4;
  image.pixels.resize(image.stride * static_cast<std::size_t>(rows.height));
  const std::size_t row_bytes = static_cast<std::size_t>(rows.width) * 4;
  for (int y = 0; y < rows.height; ++y)
    std::memcpy(image.row(y), rows.pixels + static_cast<std::size_t>(y) * rows.stride, row_bytes);
  return image;
}

}  // namespace
}  // namespace StandardEffects::plugins

struct plugin_effect {
  StandardEffects::render::ChosenEffect effect;
  std::string name;
  // The transition of the last frame, kept for the next: a host hands over
  // new frames of the same sizes every time, which go into its buffers.
  StandardEffects::frames::KeptTransition transition;
  StandardEffects::picture::RgbaImage black;  // a missing frame, of the output's size
  // With background none: the two pictures fitted, the new one laid over
  // the old, as the transition takes them.
  StandardEffects::picture::RgbaImage laid_old, laid_new;
};

using namespace StandardEffects;
using namespace StandardEffects::plugins;

extern "C" {

plugin_frame_options plugin_frame_options_default(void) {
  return {PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, PLUGIN_EASE_LINEAR, 0, {0, 0, 0, 255}, 0, 0};
}

int plugin_background_of(const char* text, plugin_frame_options* options, char* error, size_t error_size) {
  if (options == nullptr) {
    write_error(error, error_size, "no options to set the background in");
    return 0;
  }
  const std::string_view name = text == nullptr ? "" : text;
  // "none" here is the old picture through the new one; "transparent" keeps
  // the new picture's transparency in the output.
  const bool none = name.size() == 4 && std::equal(name.begin(), name.end(), "none", [](char a, char b) {
                      return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
                    });
  const std::optional<picture::Rgba8> colour =
      none ? std::optional<picture::Rgba8>(picture::Rgba8{0, 0, 0, 255}) : render::parse_colour(name);
  if (!colour) {
    write_error(error, error_size,
                "background '" + std::string(name) +
                    "' is not a colour (#rrggbb, #rrggbbaa, #rgb, black, white, grey, red, green, blue, yellow, cyan, "
                    "magenta, transparent) or none");
    return 0;
  }
  options->background[0] = colour->r;
  options->background[1] = colour->g;
  options->background[2] = colour->b;
  options->background[3] = colour->a;
  options->background_none = none ? 1 : 0;
  return 1;
}

int plugin_fit_of(const char* name, char* error, size_t error_size) {
  return value_of(render::fit_names, "fit", name, error, error_size);
}
int plugin_filter_of(const char* name, char* error, size_t error_size) {
  return value_of(render::filter_names, "filter", name, error, error_size);
}
int plugin_ease_of(const char* name, char* error, size_t error_size) {
  return value_of(render::ease_names, "ease", name, error, error_size);
}
const char* plugin_fit_name(int fit) { return frames::choice_name(EFFECTS_CHOICE_FIT, fit); }
const char* plugin_filter_name(int filter) { return frames::choice_name(EFFECTS_CHOICE_FILTER, filter); }
const char* plugin_ease_name(int ease) { return frames::choice_name(EFFECTS_CHOICE_EASE, ease); }

int plugin_seconds_of(const char* text, double* seconds, char* error, size_t error_size) {
  const std::string_view t = text == nullptr ? "" : text;
  if (t.empty()) {
    *seconds = 0;
    return 1;
  }
  const std::optional<double> value = units::parse_time(t);
  if (!value) {
    std::string message = "'";
    message += t;
    message += "' is not a time: ";
    message += units::time_forms;
    write_error(error, error_size, message);
    return 0;
  }
  *seconds = *value;
  return 1;
}

double plugin_progress_of_time(double time, double offset, double duration) {
  if (!(duration > 0)) return 0;
  const double p = (time - offset) / duration;
  if (!(p > 0)) return 0;  // before the start, and not-a-number
  return p < 1 ? p : 1;
}

int plugin_effect_choose(const char* effect, const char* file, plugin_effect** out, char* error, size_t error_size) {
  return guarded(error, error_size, [&] {
    *out = nullptr;
    const std::string_view name = effect == nullptr ? "" : effect;
    if (file != nullptr && *file != '\0') {
      auto chosen = render::effect_of_file(effect_text::read_file(std::filesystem::path(file)), name, file);
      std::string own_name = chosen.name;
      *out = new plugin_effect{render::ChosenEffect(std::move(chosen)), std::move(own_name), {}, {}, {}, {}};
    } else {
      if (name.empty())
        throw std::invalid_argument("no effect is given: a number from 1 to " + std::to_string(last_effect) +
                                    " or a name");
      const std::int16_t number = render::numbered_effect(name);
      *out = new plugin_effect{render::ChosenEffect(number), std::to_string(number), {}, {}, {}, {}};
    }
  });
}

void plugin_effect_free(plugin_effect* effect) { delete effect; }

const char* plugin_effect_name(const plugin_effect* effect) { return effect->name.c_str(); }

int plugin_last_effect(void) { return last_effect; }

const char* plugin_catalogue_name(int number) {
  if (number < first_effect || number > last_effect) return nullptr;
  return render::find_effect(static_cast<std::int16_t>(number))->name.data();  // literals: NUL-terminated
}
const char* plugin_catalogue_description(int number) {
  if (number < first_effect || number > last_effect) return nullptr;
  return render::find_effect(static_cast<std::int16_t>(number))->description.data();
}

int plugin_draw(plugin_effect* effect, const plugin_picture* old_picture, const plugin_picture* new_picture,
                const plugin_output* output, const plugin_frame_options* options, double progress, char* error,
                size_t error_size) {
  return guarded(error, error_size, [&] {
    if (effect == nullptr) throw std::invalid_argument("no effect is chosen");
    if (output == nullptr) throw std::invalid_argument("the output frame is missing");
    const plugin_frame_options o = options != nullptr ? *options : plugin_frame_options_default();
    render::Look look =
        frames::look_of({.fit = o.fit,
                         .filter = o.filter,
                         .ease = o.ease,
                         .threads = o.threads,
                         .background = {o.background[0], o.background[1], o.background[2], o.background[3]},
                         .blur = o.blur},
                        {.prefix = "", .blur = "blur"});
    if (o.background_none) look.background.colour = {0, 0, 0, 0};
    const render::FramePoint point = frames::frame_point(0, 0, progress, {});
    const frames::OutputRows out = frames::output_rows(output->pixels, output->width, output->height, output->stride,
                                                       "the output frame", {output->width, output->height});
    const units::Size size{out.width, out.height};
    // A missing frame is opaque black of the output's size.
    const auto rows = [&](const plugin_picture* p, const char* which) {
      if (p != nullptr && p->pixels != nullptr)
        return frames::picture_rows(p->pixels, p->width, p->height, p->stride, which);
      if (effect->black.width != size.width || effect->black.height != size.height)
        effect->black = picture::RgbaImage::filled(size.width, size.height, {0, 0, 0, 255});
      return render::PictureRows{effect->black.pixels.data(), size.width, size.height, effect->black.stride};
    };
    render::PictureRows old_rows = rows(old_picture, "the old frame"), new_rows = rows(new_picture, "the new frame");
    if (o.background_none) {
      // The old picture shows through the new one: both are brought to the
      // output's size here (on their blur, or on nothing), the new laid over
      // the old, and the transition takes them as they are.
      effect->laid_old = render::fit_to_look(copy_of(old_rows), size, look);
      effect->laid_new = render::fit_to_look(copy_of(new_rows), size, look);
      render::lay_over(effect->laid_new, effect->laid_old);
      look.background.blur = false;
      old_rows = {effect->laid_old.pixels.data(), effect->laid_old.width, effect->laid_old.height,
                  effect->laid_old.stride};
      new_rows = {effect->laid_new.pixels.data(), effect->laid_new.width, effect->laid_new.height,
                  effect->laid_new.stride};
    }
    effect->transition.draw(effect->effect, old_rows, new_rows, look, point, out);
  });
}

}  // extern "C"
