// The frei0r plug-ins' shared library: the plug-in info and parameters of
// every effect, and each frame drawn by the plug-ins' core (plugin_frame.h).
//
// Parameters, in this order:
//   position    double, 0 to 1: the progress, before easing
//   duration    string, seconds: when above 0, the progress follows the
//               host's time instead (time / duration, held at 1 from then on)
//   fit, filter, ease  strings, the tool's names ("contain", "smooth", "linear")
// then, for the plug-in that plays an effect file:
//   file        string, the effect file's path (read when it changes)
//   effect      string, the name of one of its effects (empty: its only one)
// and last, for every plug-in:
//   background  string, a colour ("black", "#336699") or "none": the old
//               picture shows through the new picture's transparent pixels
//   blur        bool: the bars a fit leaves show the picture blurred
//
// frei0r gives a plug-in no way to report an error: a value it cannot take
// is reported on stderr, naming the plug-in, and the value before it stays;
// an effect file that cannot be played is reported the same way and the old
// frame is passed through unchanged. Each parameter, and the drawing, says a
// problem once: again only after it was set well (or drew) in between.
//
// An effect moves pixels across the whole frame, so it cannot be drawn in
// bands. MLT draws a transition given `threads` in horizontal bands: one
// instance constructed at the band's size, called for each band of a frame
// with pointers into that frame's rows, the same time and no parameter set
// between the bands, often from several threads at once; frei0r does not
// tell the plug-in. So a call is a band when it runs beside another call on
// the instance, or when it follows the call before with the same time, no
// parameter set since, and all three pointers the same whole number of bands
// away (another band of the same frame; the band before, drawn as a frame,
// is then given the old frame too).
// A host that keeps its frames in one array, one after the other, draws each
// at its own time or position: those are frames. Each call is judged on its
// own; nothing is remembered from one frame to the next.
#include "frei0r_core.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "plugin_frame.h"

namespace {

constexpr int file_plugin = 0;

enum Param { position, duration, fit, filter, ease, file, effect_name, background, blur };

struct ParamInfo {
  const char* name;
  int type;
  const char* explanation;
};
// By Param.
constexpr ParamInfo params[] = {
    {"position", F0R_PARAM_DOUBLE, "Progress of the transition, 0 to 1 (before easing)"},
    {"duration", F0R_PARAM_STRING,
     "Seconds the transition lasts, such as 2: when set, progress follows the host's time and position is ignored"},
    {"fit", F0R_PARAM_STRING, "How the frames are brought to the output's size: none, stretch, contain or cover"},
    {"filter", F0R_PARAM_STRING, "How pictures are scaled: nearest, bilinear, area or smooth"},
    {"ease", F0R_PARAM_STRING, "Timing curve: linear, in, out or in-out"},
    {"file", F0R_PARAM_STRING, "Path of the effect file to play"},
    {"effect", F0R_PARAM_STRING, "Name of the effect of the file to play (empty: its only one)"},
    {"background", F0R_PARAM_STRING,
     "What shows through transparent pixels: a colour such as black or #336699, or none (the old picture shows "
     "through the new one)"},
    {"blur", F0R_PARAM_BOOL, "The bars a fit leaves show the picture blurred"},
};
// The parameters of each kind of plug-in, by index (the file plug-in's
// first seven are those it always had).
constexpr Param numbered_params[] = {position, duration, fit, filter, ease, background, blur};
constexpr Param file_params[] = {position, duration, fit, filter, ease, file, effect_name, background, blur};
constexpr int param_slots = static_cast<int>(std::size(params));

int param_count(int effect) {
  return effect == file_plugin ? static_cast<int>(std::size(file_params))
                               : static_cast<int>(std::size(numbered_params));
}
// The parameter at `index` of plug-in `effect`; -1 outside them.
int param_at(int effect, int index) {
  if (index < 0 || index >= param_count(effect)) return -1;
  return effect == file_plugin ? file_params[index] : numbered_params[index];
}

// A number as a user reads it: the shortest text that reads back as it
// (1e+300, not 300 digits; 1.0000001, not 1.000000).
std::string number_text(double value) {
  char text[32];
  const auto [end, failed] = std::to_chars(text, text + sizeof text, value);
  return failed == std::errc() ? std::string(text, end) : std::string("?");
}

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
  std::string duration_text, fit_text = "contain", filter_text = "smooth", ease_text = "linear", file_text, name_text,
                             background_text = "black";
  plugin_effect* effect = nullptr;
  bool choose_again = true;  // the file or the effect's name changed
  // The problem each parameter (by Param) and the drawing said last; empty
  // once it was set well (or drew) again. Bands are said once.
  static constexpr int drawing_slot = param_slots, bands_slot = param_slots + 1;
  std::array<std::string, param_slots + 2> said;
  // Calls on one instance from several threads (MLT's bands) take turns.
  std::mutex mutex;
  // Telling bands apart from frames (see the top of this file): the calls
  // under way and begun, and what the call before was given.
  std::atomic<int> drawing{0};
  std::atomic<unsigned> begun{0};
  struct Call {
    const void* frames[3] = {nullptr, nullptr, nullptr};
    double time = 0;
    bool drawn = false;  // it drew the effect (not the old frame)
  };
  std::optional<Call> last_call;
  bool set_since_last_call = false;

  ~Instance() { plugin_effect_free(effect); }

  // Reports a problem on stderr, once until it is cleared or another one.
  void report(int slot, const std::string& message) {
    std::string& last = said[static_cast<std::size_t>(slot)];
    if (message == last) return;
    last = message;
    std::fprintf(stderr, "%s: %s\n", plugin_name(number).c_str(), message.c_str());
  }
  void cleared(int slot) { said[static_cast<std::size_t>(slot)].clear(); }

  std::string* text_of(int param) {
    switch (param) {
      case duration: return &duration_text;
      case fit: return &fit_text;
      case filter: return &filter_text;
      case ease: return &ease_text;
      case file: return &file_text;
      case effect_name: return &name_text;
      case background: return &background_text;
      default: return nullptr;
    }
  }

  void set_number(int param, double value) {
    if (param == Param::position) {
      if (!(value >= 0 && value <= 1)) return report(param, "position " + number_text(value) + " is outside 0 to 1");
      position = value;
    } else if (param == blur) {
      if (!(value >= 0 && value <= 1)) return report(param, "blur " + number_text(value) + " is not 0 (off) or 1 (on)");
      options.blur = value >= 0.5 ? 1 : 0;
    }
    cleared(param);
  }

  void set_text(int param, const char* value) {
    const char* v = value != nullptr ? value : "";
    char error[512];
    int parsed = 0;
    switch (param) {
      case duration: {
        double s = 0;
        if (plugin_seconds_of(v, &s, error, sizeof error) == 0) return report(param, "duration " + std::string(error));
        seconds = s;
        break;
      }
      case fit:
        if ((parsed = plugin_fit_of(v, error, sizeof error)) < 0) return report(param, error);
        options.fit = parsed;
        break;
      case filter:
        if ((parsed = plugin_filter_of(v, error, sizeof error)) < 0) return report(param, error);
        options.filter = parsed;
        break;
      case ease:
        if ((parsed = plugin_ease_of(v, error, sizeof error)) < 0) return report(param, error);
        options.ease = parsed;
        break;
      case background:
        if (plugin_background_of(v, &options, error, sizeof error) == 0) return report(param, error);
        break;
      case file:
      case effect_name:
        if (*text_of(param) != v) choose_again = true;
        break;
      default: return;
    }
    cleared(param);
    *text_of(param) = v;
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
      report(drawing_slot, "no effect file is set: give the path in the parameter 'file'");
      return false;
    }
    const std::string chosen = number == file_plugin ? name_text : std::to_string(number);
    if (plugin_effect_choose(chosen.c_str(), number == file_plugin ? file_text.c_str() : nullptr, &effect, error,
                             sizeof error) == 0) {
      report(drawing_slot, error);
      return false;
    }
    return true;
  }

  std::size_t frame_bytes() const { return static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height); }

  // Whether this call, given `call`, is another band of the frame of the
  // call before: the same time, no parameter set between them, and all
  // three pointers the same whole number of bands away (MLT's threads may
  // take the bands in any order).
  bool other_band(const Call& call) const {
    if (!last_call || set_since_last_call || !(call.time == last_call->time)) return false;
    const auto band = static_cast<std::intptr_t>(frame_bytes());
    const auto shift = [&](int i) {
      return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(call.frames[i]) -
                                        reinterpret_cast<std::uintptr_t>(last_call->frames[i]));
    };
    const std::intptr_t moved = shift(2);
    if (moved == 0 || moved % band != 0 || moved / band <= -max_bands || moved / band >= max_bands) return false;
    return shift(0) == moved && shift(1) == moved;
  }
  static constexpr std::intptr_t max_bands = 256;
};

void say_bands(Instance& self) {
  self.report(Instance::bands_slot,
              "the host draws this transition in horizontal bands (MLT: the transition's threads property), "
              "but an effect needs the whole frame: remove threads from the transition");
}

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
  info->num_params = param_count(effect);
  info->explanation = plugin_explanation(effect).c_str();
}

void standard_effects_f0r_param_info(int effect, f0r_param_info_t* info, int index) {
  const int param = param_at(effect, index);
  if (param < 0) return;
  info->name = params[param].name;
  info->type = params[param].type;
  info->explanation = params[param].explanation;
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
  if (self == nullptr || param == nullptr) return;
  const int which = param_at(self->number, index);
  if (which < 0) return;
  try {
    const std::lock_guard<std::mutex> lock(self->mutex);
    self->set_since_last_call = true;
    if (params[which].type == F0R_PARAM_DOUBLE || params[which].type == F0R_PARAM_BOOL)
      self->set_number(which, *static_cast<const double*>(param));
    else
      self->set_text(which, *static_cast<const f0r_param_string*>(param));
  } catch (...) {
    self->report(which, "out of memory");
  }
}

void standard_effects_f0r_get_param(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || param == nullptr) return;
  const int which = param_at(self->number, index);
  if (which < 0) return;
  const std::lock_guard<std::mutex> lock(self->mutex);
  if (which == position) {
    *static_cast<f0r_param_double*>(param) = self->position;
  } else if (which == blur) {
    *static_cast<f0r_param_bool*>(param) = self->options.blur != 0 ? 1.0 : 0.0;
  } else {
    // frei0r hands back the plug-in's own copy (the caller must not free it).
    *static_cast<f0r_param_string*>(param) = const_cast<char*>(self->text_of(which)->c_str());
  }
}

void standard_effects_f0r_update2(f0r_instance_t instance, double time, const uint32_t* old_frame,
                                  const uint32_t* new_frame, uint32_t* output) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || output == nullptr || old_frame == nullptr) return;
  const bool overlapping = self->drawing.fetch_add(1) > 0;
  const unsigned order = self->begun.fetch_add(1);
  const std::size_t bytes = self->frame_bytes();
  const auto pass = [bytes](const void* from, void* to) {
    if (to != from) std::memmove(to, from, bytes);
  };
  try {
    const std::lock_guard<std::mutex> lock(self->mutex);
    Instance::Call call{{old_frame, new_frame, output}, time, false};
    const bool other_band = self->other_band(call);
    if (overlapping || other_band) {
      // A band: this one, and the band before it of the same frame if it
      // was drawn as a frame, show the old frame.
      say_bands(*self);
      if (other_band && self->last_call->drawn)
        pass(self->last_call->frames[0], const_cast<void*>(self->last_call->frames[2]));
      pass(old_frame, output);
    } else if (new_frame == nullptr || !self->ready()) {
      pass(old_frame, output);
    } else {
      const double progress = self->seconds > 0 ? plugin_progress_of_time(time, 0, self->seconds) : self->position;
      const std::size_t stride = static_cast<std::size_t>(self->width) * 4;
      const plugin_picture old_picture{reinterpret_cast<const uint8_t*>(old_frame), self->width, self->height, stride};
      const plugin_picture new_picture{reinterpret_cast<const uint8_t*>(new_frame), self->width, self->height, stride};
      const plugin_output out{reinterpret_cast<uint8_t*>(output), self->width, self->height, stride};
      char error[1024];
      if (plugin_draw(self->effect, &old_picture, &new_picture, &out, &self->options, progress, error, sizeof error) ==
          0) {
        self->report(Instance::drawing_slot, error);
        pass(old_frame, output);
      } else if (self->begun.load() != order + 1) {
        // Another call began while this one drew: they are bands.
        say_bands(*self);
        pass(old_frame, output);
      } else {
        call.drawn = true;
        self->cleared(Instance::drawing_slot);
      }
    }
    self->last_call = call;
    self->set_since_last_call = false;
  } catch (...) {
    self->report(Instance::drawing_slot, "out of memory");
  }
  self->drawing.fetch_sub(1);
}

}  // extern "C"
