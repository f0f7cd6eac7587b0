// The frei0r plug-ins' shared library: the plug-in info and parameters of
// every effect, and each frame drawn by the plug-ins' core (plugin_frame.h).
//
// Parameters, in this order:
//   position  double, 0 to 1: the progress, before easing
//   duration  string, seconds: when above 0, the progress follows the host's
//             time instead (time / duration, held at 1 from then on)
//   fit, filter, ease  strings, the tool's names ("contain", "smooth", "linear")
// and for the plug-in that plays an effect file:
//   file      string, the effect file's path (read when it changes)
//   effect    string, the name of one of its effects (empty: its only one)
//
// frei0r gives a plug-in no way to report an error: a value it cannot take
// is reported once on stderr, naming the plug-in, and the value before it
// stays; an effect file that cannot be played is reported the same way and
// the old frame is passed through unchanged.
//
// An effect moves pixels across the whole frame, so it cannot be drawn in
// bands. MLT draws a transition given `threads` in horizontal bands through
// one instance constructed at the band's size, and frei0r does not tell the
// plug-in. The bands show: calls on one instance that overlap in time, or
// that follow each other with all three frames moved by the same whole
// number of bands. From then on the instance refuses to draw, says why once,
// and passes the old frame through.
#include "frei0r_core.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "plugin_frame.h"

namespace {

constexpr int file_plugin = 0;

enum Param { position, duration, fit, filter, ease, file, effect_name };
constexpr int numbered_params = 5, file_params = 7;

struct ParamInfo {
  const char* name;
  int type;
  const char* explanation;
};
constexpr ParamInfo params[] = {
    {"position", F0R_PARAM_DOUBLE, "Progress of the transition, 0 to 1 (before easing)"},
    {"duration", F0R_PARAM_STRING,
     "Seconds the transition lasts, such as 2: when set, progress follows the host's time and position is ignored"},
    {"fit", F0R_PARAM_STRING, "How the frames are brought to the output's size: none, stretch, contain or cover"},
    {"filter", F0R_PARAM_STRING, "How pictures are scaled: nearest, bilinear, area or smooth"},
    {"ease", F0R_PARAM_STRING, "Timing curve: linear, in, out or in-out"},
    {"file", F0R_PARAM_STRING, "Path of the effect file to play"},
    {"effect", F0R_PARAM_STRING, "Name of the effect of the file to play (empty: its only one)"},
};

// "standard-effects-041-zoom-to-centre", "standard-effects-file"; built
// once, static for the hosts that keep the pointers.
const std::string& plugin_name(int effect) {
  static const auto names = [] {
    std::array<std::string, 256> all;
    all[file_plugin] = "standard-effects-file";
    for (int n = 1; n <= plugin_last_effect() && n < 256; ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", n);
      all[static_cast<std::size_t>(n)] = std::string("standard-effects-") + number + "-" + plugin_catalogue_name(n);
    }
    return all;
  }();
  return names[static_cast<std::size_t>(effect >= 0 && effect < 256 ? effect : 255)];
}

const std::string& plugin_explanation(int effect) {
  static const auto explanations = [] {
    std::array<std::string, 256> all;
    all[file_plugin] = "Plays an effect of an effect file between the two tracks";
    for (int n = 1; n <= plugin_last_effect() && n < 256; ++n)
      all[static_cast<std::size_t>(n)] = "Effect " + std::to_string(n) + ": " + plugin_catalogue_description(n);
    return all;
  }();
  return explanations[static_cast<std::size_t>(effect >= 0 && effect < 256 ? effect : 255)];
}

struct Instance {
  int number = 0;
  int width = 0, height = 0;
  double position = 0;
  double seconds = 0;  // duration; 0: position drives
  plugin_frame_options options = plugin_frame_options_default();
  // The texts as set (get_param_value hands back these copies).
  std::string duration_text, fit_text = "contain", filter_text = "smooth", ease_text = "linear", file_text, name_text;
  plugin_effect* effect = nullptr;
  bool choose_again = true;  // the file or the effect's name changed
  std::string last_error;
  // Calls on one instance from several threads (MLT's bands) take turns.
  std::mutex mutex;
  // Telling bands apart from frames (see the top of this file).
  std::atomic<int> drawing{0};
  bool banded = false;
  const void* last_frames[3] = {nullptr, nullptr, nullptr};

  ~Instance() { plugin_effect_free(effect); }

  // Reports a failure on stderr, once until another one.
  void report(const std::string& message) {
    if (message == last_error) return;
    last_error = message;
    std::fprintf(stderr, "%s: %s\n", plugin_name(number).c_str(), message.c_str());
  }

  std::string* text_of(int index) {
    switch (index) {
      case duration: return &duration_text;
      case fit: return &fit_text;
      case filter: return &filter_text;
      case ease: return &ease_text;
      case file: return &file_text;
      case effect_name: return &name_text;
      default: return nullptr;
    }
  }

  void set_text(int index, const char* value) {
    const char* v = value != nullptr ? value : "";
    char error[512];
    int parsed = 0;
    switch (index) {
      case duration: {
        double s = 0;
        if (plugin_seconds_of(v, &s, error, sizeof error) == 0) return report("duration " + std::string(error));
        seconds = s;
        break;
      }
      case fit:
        if ((parsed = plugin_fit_of(v, error, sizeof error)) < 0) return report(error);
        options.fit = parsed;
        break;
      case filter:
        if ((parsed = plugin_filter_of(v, error, sizeof error)) < 0) return report(error);
        options.filter = parsed;
        break;
      case ease:
        if ((parsed = plugin_ease_of(v, error, sizeof error)) < 0) return report(error);
        options.ease = parsed;
        break;
      case file:
      case effect_name:
        if (*text_of(index) != v) choose_again = true;
        break;
      default: return;
    }
    *text_of(index) = v;
  }

  // The effect to draw: chosen at construction for a numbered plug-in; for
  // the file plug-in, read again when the file or the name changed.
  bool ready() {
    if (!choose_again) return effect != nullptr;
    choose_again = false;
    plugin_effect_free(effect);
    effect = nullptr;
    char error[1024];
    if (number == file_plugin && file_text.empty()) {
      report("no effect file is set: give the path in the parameter 'file'");
      return false;
    }
    const std::string chosen = number == file_plugin ? name_text : std::to_string(number);
    if (plugin_effect_choose(chosen.c_str(), number == file_plugin ? file_text.c_str() : nullptr, &effect, error,
                             sizeof error) == 0) {
      report(error);
      return false;
    }
    return true;
  }

  int param_count() const { return number == file_plugin ? file_params : numbered_params; }

  // Whether this call draws a band of a frame; `overlapping` when another
  // call on this instance is under way.
  bool band_of_frame(bool overlapping, const void* old_frame, const void* new_frame, const void* output) {
    const void* frames[3] = {old_frame, new_frame, output};
    const auto band =
        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    const auto shift = [&](int i) {
      return static_cast<const char*>(frames[i]) - static_cast<const char*>(last_frames[i]);
    };
    if (!banded && last_frames[0] != nullptr) {
      const std::ptrdiff_t moved = shift(2);
      if (moved != 0 && moved % band == 0 && std::abs(moved / band) < 256 && shift(0) == moved && shift(1) == moved)
        banded = true;
    }
    if (overlapping) banded = true;
    for (int i = 0; i < 3; ++i) last_frames[i] = frames[i];
    return banded;
  }
};

bool known_plugin(int effect) { return effect == file_plugin || (effect >= 1 && effect <= plugin_last_effect()); }

}  // namespace

extern "C" {

void standard_effects_f0r_plugin_info(int effect, f0r_plugin_info_t* info) {
  info->name = plugin_name(effect).c_str();
  info->author = "Standard Effects";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = effect == file_plugin ? file_params : numbered_params;
  info->explanation = plugin_explanation(effect).c_str();
}

void standard_effects_f0r_param_info(int effect, f0r_param_info_t* info, int index) {
  const int count = effect == file_plugin ? file_params : numbered_params;
  if (index < 0 || index >= count) return;
  info->name = params[index].name;
  info->type = params[index].type;
  info->explanation = params[index].explanation;
}

f0r_instance_t standard_effects_f0r_construct(int effect, unsigned int width, unsigned int height) {
  if (!known_plugin(effect) || width < 1 || height < 1 || width > 65535 || height > 65535) return nullptr;
  try {
    auto* instance = new Instance;
    instance->number = effect;
    instance->width = static_cast<int>(width);
    instance->height = static_cast<int>(height);
    return instance;
  } catch (...) {
    return nullptr;
  }
}

void standard_effects_f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void standard_effects_f0r_set_param(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || param == nullptr || index < 0 || index >= self->param_count()) return;
  try {
    const std::lock_guard<std::mutex> lock(self->mutex);
    if (index == position) {
      const double p = *static_cast<const f0r_param_double*>(param);
      if (p >= 0 && p <= 1)
        self->position = p;
      else
        self->report("position " + std::to_string(p) + " is outside 0 to 1");
      return;
    }
    self->set_text(index, *static_cast<const f0r_param_string*>(param));
  } catch (...) {
    self->report("out of memory");
  }
}

void standard_effects_f0r_get_param(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || param == nullptr || index < 0 || index >= self->param_count()) return;
  const std::lock_guard<std::mutex> lock(self->mutex);
  if (index == position) {
    *static_cast<f0r_param_double*>(param) = self->position;
    return;
  }
  // frei0r hands back the plug-in's own copy (the caller must not free it).
  *static_cast<f0r_param_string*>(param) = const_cast<char*>(self->text_of(index)->c_str());
}

void standard_effects_f0r_update2(f0r_instance_t instance, double time, const uint32_t* old_frame,
                                  const uint32_t* new_frame, uint32_t* output) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || output == nullptr || old_frame == nullptr) return;
  const bool overlapping = self->drawing.fetch_add(1) > 0;
  const std::size_t stride = static_cast<std::size_t>(self->width) * 4;
  const auto pass_old_frame = [&] {
    if (output != old_frame) std::memmove(output, old_frame, stride * static_cast<std::size_t>(self->height));
  };
  try {
    const std::lock_guard<std::mutex> lock(self->mutex);
    if (self->band_of_frame(overlapping, old_frame, new_frame, output)) {
      self->report(
          "the host draws this transition in horizontal bands (MLT: the transition's threads property), "
          "but an effect needs the whole frame: remove threads from the transition");
      pass_old_frame();
    } else if (new_frame == nullptr || !self->ready()) {
      pass_old_frame();
    } else {
      const double progress = self->seconds > 0 ? plugin_progress_of_time(time, 0, self->seconds) : self->position;
      const plugin_picture old_picture{reinterpret_cast<const uint8_t*>(old_frame), self->width, self->height, stride};
      const plugin_picture new_picture{reinterpret_cast<const uint8_t*>(new_frame), self->width, self->height, stride};
      const plugin_output out{reinterpret_cast<uint8_t*>(output), self->width, self->height, stride};
      char error[1024];
      if (plugin_draw(self->effect, &old_picture, &new_picture, &out, &self->options, progress, error, sizeof error) ==
          0) {
        self->report(error);
        pass_old_frame();
      }
    }
  } catch (...) {
    self->report("out of memory");
  }
  self->drawing.fetch_sub(1);
}

}  // extern "C"
