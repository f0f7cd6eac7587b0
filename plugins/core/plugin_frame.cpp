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
#include <string>
#include <string_view>
#include <utility>

#include "component/effect_text.hpp"
#include "units/size.hpp"
#include "render/catalogue.hpp"
#include "render/choose_effect.hpp"
#include "render/transition.hpp"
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

struct Named {
  const char* name;
  int value;
};
constexpr Named fits[] = {{"none", PLUGIN_FIT_NONE},
                          {"stretch", PLUGIN_FIT_STRETCH},
                          {"contain", PLUGIN_FIT_CONTAIN},
                          {"cover", PLUGIN_FIT_COVER}};
constexpr Named filters[] = {{"nearest", PLUGIN_FILTER_NEAREST},
                             {"bilinear", PLUGIN_FILTER_BILINEAR},
                             {"area", PLUGIN_FILTER_AREA},
                             {"smooth", PLUGIN_FILTER_SMOOTH}};
constexpr Named eases[] = {
    {"linear", PLUGIN_EASE_LINEAR}, {"in", PLUGIN_EASE_IN}, {"out", PLUGIN_EASE_OUT}, {"in-out", PLUGIN_EASE_IN_OUT}};

template <std::size_t N>
int value_of(const Named (&table)[N], const char* what, const char* name, char* error, std::size_t error_size) {
  const std::string_view text = name == nullptr ? "" : name;
  for (const Named& n : table)
    if (text == n.name) return n.value;
  std::string message = std::string(what) + " '" + std::string(text) + "' is not ";
  for (std::size_t i = 0; i < N; ++i) message += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + table[i].name;
  write_error(error, error_size, message);
  return -1;
}

template <std::size_t N>
const char* name_of(const Named (&table)[N], int value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return nullptr;
}

render::Fit fit_value(int fit) {
  switch (fit) {
    case PLUGIN_FIT_NONE: return render::Fit::None;
    case PLUGIN_FIT_STRETCH: return render::Fit::Stretch;
    case PLUGIN_FIT_CONTAIN: return render::Fit::Contain;
    case PLUGIN_FIT_COVER: return render::Fit::Cover;
    default: throw std::invalid_argument("fit " + std::to_string(fit) + " is outside 0 to 3");
  }
}
raster::Filter filter_value(int filter) {
  if (filter < 0 || filter > 3) throw std::invalid_argument("filter " + std::to_string(filter) + " is outside 0 to 3");
  return raster::all_filters[filter];
}
render::Ease ease_value(int ease) {
  switch (ease) {
    case PLUGIN_EASE_LINEAR: return render::Ease::Linear;
    case PLUGIN_EASE_IN: return render::Ease::In;
    case PLUGIN_EASE_OUT: return render::Ease::Out;
    case PLUGIN_EASE_IN_OUT: return render::Ease::InOut;
    default: throw std::invalid_argument("ease " + std::to_string(ease) + " is outside 0 to 3");
  }
}

// A host frame as rows the render step reads.
render::PictureRows rows_of(const plugin_picture* p, const char* which) {
  if (p->width < 1 || p->height < 1 || p->stride < static_cast<std::size_t>(p->width) * 4)
    throw std::invalid_argument(std::string("the ") + which + " frame is " + std::to_string(p->width) + " x " +
                                std::to_string(p->height) + " with rows " + std::to_string(p->stride) + " bytes apart");
  return {p->pixels, p->width, p->height, p->stride};
}

}  // namespace
}  // namespace StandardEffects::plugins

struct plugin_effect {
  StandardEffects::render::ChosenEffect effect;
  std::string name;
  // The transition of the last frame, kept for the next: a host hands over
  // new frames of the same sizes every time, which go into its buffers.
  std::unique_ptr<StandardEffects::render::Transition> transition;
  StandardEffects::render::Look options;      // the transition's
  StandardEffects::picture::RgbaImage black;  // a missing frame, of the output's size
};

using namespace StandardEffects;
using namespace StandardEffects::plugins;

extern "C" {

plugin_frame_options plugin_frame_options_default(void) {
  return {PLUGIN_FIT_CONTAIN, PLUGIN_FILTER_SMOOTH, PLUGIN_EASE_LINEAR, 0};
}

int plugin_fit_of(const char* name, char* error, size_t error_size) {
  return value_of(fits, "fit", name, error, error_size);
}
int plugin_filter_of(const char* name, char* error, size_t error_size) {
  return value_of(filters, "filter", name, error, error_size);
}
int plugin_ease_of(const char* name, char* error, size_t error_size) {
  return value_of(eases, "ease", name, error, error_size);
}
const char* plugin_fit_name(int fit) { return name_of(fits, fit); }
const char* plugin_filter_name(int filter) { return name_of(filters, filter); }
const char* plugin_ease_name(int ease) { return name_of(eases, ease); }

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
      *out = new plugin_effect{render::ChosenEffect(std::move(chosen)), std::move(own_name), {}, {}, {}};
    } else {
      if (name.empty())
        throw std::invalid_argument("no effect is given: a number from 1 to " + std::to_string(last_effect) +
                                    " or a name");
      const std::int16_t number = render::numbered_effect(name);
      *out = new plugin_effect{render::ChosenEffect(number), std::to_string(number), {}, {}, {}};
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
    if (output == nullptr || output->pixels == nullptr || output->width < 1 || output->height < 1 ||
        output->stride < static_cast<std::size_t>(output->width) * 4)
      throw std::invalid_argument("the output frame is missing or has no pixels");
    const plugin_frame_options o = options != nullptr ? *options : plugin_frame_options_default();
    render::Look f;
    f.fit = fit_value(o.fit);
    f.filter = filter_value(o.filter);
    f.ease = ease_value(o.ease);
    if (o.threads > 0) f.threads = o.threads;
    if (!(progress >= 0 && progress <= 1))
      throw std::invalid_argument("progress " + std::to_string(progress) + " is outside 0 to 1");
    const units::Size size{output->width, output->height};
    // A missing frame is opaque black of the output's size.
    const auto rows = [&](const plugin_picture* p, const char* which) {
      if (p != nullptr && p->pixels != nullptr) return rows_of(p, which);
      if (effect->black.width != size.width || effect->black.height != size.height)
        effect->black = picture::RgbaImage::filled(size.width, size.height, {0, 0, 0, 255});
      return render::PictureRows{effect->black.pixels.data(), size.width, size.height, effect->black.stride};
    };
    const render::PictureRows old_rows = rows(old_picture, "old"), new_rows = rows(new_picture, "new");
    // The transition of the frame before takes the new frames while the
    // output's size and the options stay; a failure drops it.
    auto& transition = effect->transition;
    try {
      if (transition && transition->size() == size && effect->options == f) {
        transition->set_pictures(old_rows, new_rows);
      } else {
        transition.reset();
        transition = std::make_unique<render::Transition>(effect->effect, old_rows, new_rows, size, f);
        effect->options = f;
      }
      const picture::RgbaImage& frame = transition->draw(render::FramePoint::at(progress));
      const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
      for (int y = 0; y < frame.height; ++y)
        std::memcpy(output->pixels + static_cast<std::size_t>(y) * output->stride, frame.row(y), row_bytes);
    } catch (...) {
      transition.reset();
      throw;
    }
  });
}

}  // extern "C"
