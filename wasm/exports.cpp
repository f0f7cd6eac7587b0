// The functions the JavaScript package calls: the effect catalogue as JSON,
// and a Transition (two fitted pictures) that draws frames into its own
// buffer, which the caller copies out of the module's memory. A failure
// returns 0 (null) and leaves its status (the C interface's numbers) and its
// message for fx_last_status and fx_last_message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "component/effect_table.hpp"
#include "units/size.hpp"
#include "render/catalogue.hpp"
#include "render/demo_pictures.hpp"
#include "frames/frame.hpp"
#include "render/schedule.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define FX_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define FX_EXPORT extern "C"
#endif

using namespace StandardEffects;

namespace {

struct LastError {
  std::int32_t status = EFFECTS_OK;
  std::string message;
} last;

// Runs `body`, turning what it throws into the last error; `failed` is what
// the call returns then.
template <class Body, class Result>
Result guarded(Body body, Result failed) noexcept {
  last.status = EFFECTS_OK;
  last.message.clear();
  try {
    return body();
  } catch (...) {
    frames::report_current([](std::int32_t status, const char* message, std::int32_t) {
      last.status = status;
      try {
        last.message = message;
      } catch (...) {
        last.message.clear();
      }
    });
  }
  return failed;
}

// The module's memory is at most 4 GB and its size_t 32 bits: byte counts
// are taken in 64 bits and refused before a product can wrap.
constexpr std::uint64_t module_memory = std::uint64_t{1} << 32;

std::uint64_t picture_bytes(std::int32_t width, std::int32_t height) {
  return static_cast<std::uint64_t>(width < 0 ? 0 : width) * static_cast<std::uint64_t>(height < 0 ? 0 : height) * 4;
}

void check_memory(std::uint64_t bytes, const std::string& what) {
  if (bytes >= module_memory)
    throw std::length_error(what + " need " + std::to_string(bytes) + " bytes, more than the module's " +
                            std::to_string(module_memory) + " bytes of memory");
}

void append_json(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

FX_EXPORT std::int32_t fx_last_status() { return last.status; }
FX_EXPORT const char* fx_last_message() { return last.message.c_str(); }

FX_EXPORT void* fx_alloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
/// The largest frame count of a draw (m) and the largest side of a picture
/// or player, for the package's checks.
FX_EXPORT std::int32_t fx_max_frames() { return render::max_frames; }
FX_EXPORT std::int32_t fx_max_side() { return raster::RasterPictureBox::max_dimension; }
FX_EXPORT void fx_free(void* p) { std::free(p); }

/// Every effect, in number order: [{"number":1,"name":...,"family":...,
/// "familyTitle":...,"description":...}, ...]. Static storage.
FX_EXPORT const char* fx_catalogue_json() {
  static const std::string json = [] {
    std::string out = "[";
    for (const render::EffectInfo& e : render::catalogue) {
      if (out.size() > 1) out += ',';
      out += "{\"number\":" + std::to_string(e.number) + ",\"name\":";
      append_json(out, e.name);
      out += ",\"family\":";
      append_json(out, family_name(e.family));
      out += ",\"familyTitle\":";
      append_json(out, render::family_title(e.family));
      out += ",\"description\":";
      append_json(out, e.description);
      out += '}';
    }
    return out + "]";
  }();
  return json.c_str();
}

/// Two pictures (RGBA rows, packed) fitted to a player of width x height.
/// `effect`: a number or name, or with `effect_text` the name of one of its
/// effects (null or "" for its only one). fit, filter and ease are the C
/// interface's numbers; background is R, G, B, A from the high byte down,
/// and blur 1 fills the bars a fit leaves with the picture blurred.
/// The name of value `value` of a list of choices (the C interface's
/// effects_choice_name: fits, filters and eases from 0, statuses from 1
/// down); null past the list's end.
FX_EXPORT const char* fx_choice_name(std::int32_t kind, std::int32_t value) { return frames::choice_name(kind, value); }

FX_EXPORT frames::Transition* fx_transition_create(const char* effect, const char* effect_text,
                                                   const std::uint8_t* old_pixels, std::int32_t old_width,
                                                   std::int32_t old_height, const std::uint8_t* new_pixels,
                                                   std::int32_t new_width, std::int32_t new_height, std::int32_t width,
                                                   std::int32_t height, std::int32_t fit, std::int32_t filter,
                                                   std::int32_t ease, std::uint32_t background, std::int32_t blur) {
  return guarded(
      [&] {
        render::Look look = frames::look_of(
            {.fit = fit,
             .filter = filter,
             .ease = ease,
             .threads = 1,  // the module has no threads
             .background = {static_cast<std::uint8_t>(background >> 24), static_cast<std::uint8_t>(background >> 16),
                            static_cast<std::uint8_t>(background >> 8), static_cast<std::uint8_t>(background)},
             .blur = blur},
            {.prefix = "", .blur = "blur"});
        const units::Size player = frames::player_size(width, height, "the player");
        frames::player_size(old_width, old_height, "oldPicture");
        frames::player_size(new_width, new_height, "newPicture");
        // The two pictures as given, and the player and its two holders.
        check_memory(picture_bytes(old_width, old_height) + picture_bytes(new_width, new_height) +
                         3 * picture_bytes(width, height),
                     "a transition's pictures at " + std::to_string(width) + " x " + std::to_string(height));
        const auto rows = [](const std::uint8_t* pixels, std::int32_t w, std::int32_t h, const char* name) {
          return frames::picture_rows(pixels, w, h, static_cast<std::size_t>(w < 0 ? 0 : w) * 4, name);
        };
        return new frames::Transition(frames::choose_effect(effect, effect_text),
                                      rows(old_pixels, old_width, old_height, "oldPicture"),
                                      rows(new_pixels, new_width, new_height, "newPicture"), player, look);
      },
      static_cast<frames::Transition*>(nullptr));
}

/// A background as a user writes it (a colour, "none" or "blur"): 1 and
/// R, G, B, A and blur (0 or 1) in out[0 .. 4], or 0 and the last error.
FX_EXPORT std::int32_t fx_background_parse(const char* text, std::uint8_t* out) {
  return guarded(
      [&] {
        if (text == nullptr || out == nullptr) frames::invalid("no background given");
        const render::Background background = frames::background_of(text, "background");
        out[0] = background.colour.r, out[1] = background.colour.g, out[2] = background.colour.b;
        out[3] = background.colour.a, out[4] = background.blur ? 1 : 0;
        return 1;
      },
      0);
}

/// The built-in demo pictures at width x height, one after the other (the
/// old, then the new, packed RGBA rows), in a buffer the caller frees with
/// fx_free.
FX_EXPORT std::uint8_t* fx_demo_pictures(std::int32_t width, std::int32_t height) {
  return guarded(
      [&]() -> std::uint8_t* {
        frames::player_size(width, height, "the demo pictures' size");
        // Two pictures drawn, and the two of them side by side to hand out.
        check_memory(4 * picture_bytes(width, height),
                     "the demo pictures at " + std::to_string(width) + " x " + std::to_string(height));
        const picture::RgbaImage pictures[] = {render::demo_old_picture(width, height),
                                               render::demo_new_picture(width, height)};
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        const std::size_t bytes = row_bytes * static_cast<std::size_t>(height);
        auto* out = static_cast<std::uint8_t*>(std::malloc(2 * bytes));
        if (out == nullptr) throw std::bad_alloc();
        for (std::size_t i = 0; i < 2; ++i)
          for (int y = 0; y < height; ++y) std::memcpy(out + i * bytes + y * row_bytes, pictures[i].row(y), row_bytes);
        return out;
      },
      static_cast<std::uint8_t*>(nullptr));
}

FX_EXPORT void fx_transition_destroy(frames::Transition* transition) { delete transition; }

/// Draws a frame: frame v of m as `effects still --frame v --frames m` when
/// m > 0, else the point `progress` of the way (0 to 1, before easing). v
/// and m are the caller's numbers as they are, checked before they are
/// narrowed. The pixels (width * 4 bytes a row) stay valid until the next draw.
FX_EXPORT const std::uint8_t* fx_transition_draw(frames::Transition* transition, double v, double m, double progress) {
  return guarded(
      [&]() -> const std::uint8_t* {
        if (transition == nullptr) frames::invalid("no transition");
        const picture::RgbaImage& frame = transition->draw(
            frames::frame_point(v, m, progress, {.frame = "v", .frames = "m", .progress = "progress"}));
        if (frame.stride != static_cast<std::size_t>(frame.width) * 4) throw std::logic_error("frame rows not packed");
        return frame.pixels.data();
      },
      static_cast<const std::uint8_t*>(nullptr));
}
