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
#include "component/effect_text.hpp"
#include "component/errors.hpp"
#include "render/catalogue.hpp"
#include "render/choose_effect.hpp"
#include "render/demo_pictures.hpp"
#include "render/transition.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define FX_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define FX_EXPORT extern "C"
#endif

using namespace StandardEffects;

namespace {

// The status numbers of the C interface (standard_effects.h), which the
// package turns into the same kind names.
enum Status : std::int32_t {
  ok = 0,
  type_mismatch = -1,
  surface_not_set = -2,
  division_by_zero = -3,
  invalid_operation = -4,
  overflow = -5,
  surface_failure = -6,
  invalid_argument = -8,
  out_of_memory = -9,
  internal = -20,
  bad_effect_text = -22,
};

struct LastError {
  std::int32_t status = ok;
  std::string message;
} last;

std::int32_t status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeMismatch: return type_mismatch;
    case ErrorKind::SurfaceNotSet: return surface_not_set;
    case ErrorKind::DivisionByZero: return division_by_zero;
    case ErrorKind::InvalidOperation: return invalid_operation;
    case ErrorKind::Overflow: return overflow;
    case ErrorKind::SurfaceFailure: return surface_failure;
  }
  return internal;
}

void fail(std::int32_t status, const char* message) noexcept {
  last.status = status;
  try {
    last.message = message;
  } catch (...) {
    last.message.clear();
  }
}

// Runs `body`, turning what it throws into the last error; `failed` is what
// the call returns then.
template <class Body, class Result>
Result guarded(Body body, Result failed) noexcept {
  last.status = ok;
  last.message.clear();
  try {
    return body();
  } catch (const EffectError& e) {
    fail(status_of(e.kind()), e.what());
  } catch (const effect_text::ParseError& e) {
    fail(bad_effect_text, e.what());
  } catch (const std::bad_alloc&) {
    fail(out_of_memory, "out of memory");
  } catch (const std::length_error& e) {
    fail(out_of_memory, e.what());
  } catch (const std::invalid_argument& e) {
    fail(invalid_argument, e.what());
  } catch (const std::exception& e) {
    fail(internal, e.what());
  } catch (...) {
    fail(internal, "unknown failure");
  }
  return failed;
}

[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

template <class Enum>
Enum pick(std::int32_t value, std::initializer_list<Enum> values, const char* what) {
  if (value < 0 || static_cast<std::size_t>(value) >= values.size())
    bad(std::string(what) + " " + std::to_string(value) + " is outside 0 to " + std::to_string(values.size() - 1));
  return *(values.begin() + value);
}

picture::RgbaImage picture_of(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, const char* name) {
  constexpr std::int32_t largest = raster::RasterPictureBox::max_dimension;
  if (width < 1 || height < 1 || width > largest || height > largest)
    bad(std::string(name) + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, outside 1 .. " +
        std::to_string(largest) + " a side");
  if (pixels == nullptr) bad(std::string(name) + " has no pixels");
  picture::RgbaImage image;
  image.width = width;
  image.height = height;
  image.stride = static_cast<std::size_t>(width) * 4;
  image.pixels.assign(pixels, pixels + image.stride * static_cast<std::size_t>(height));
  return image;
}

render::ChosenEffect choose(const char* effect, const char* effect_text) {
  if (effect_text != nullptr)
    return render::effect_of_file(effect_text::parse(effect_text, "effect text"), effect == nullptr ? "" : effect,
                                  "the effect text");
  if (effect == nullptr) bad("no effect given");
  return render::numbered_effect(effect);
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
/// interface's numbers; background is R, G, B, A from the high byte down.
FX_EXPORT render::Transition* fx_transition_create(const char* effect, const char* effect_text,
                                                   const std::uint8_t* old_pixels, std::int32_t old_width,
                                                   std::int32_t old_height, const std::uint8_t* new_pixels,
                                                   std::int32_t new_width, std::int32_t new_height, std::int32_t width,
                                                   std::int32_t height, std::int32_t fit, std::int32_t filter,
                                                   std::int32_t ease, std::uint32_t background) {
  return guarded(
      [&] {
        render::Look options;
        options.fit =
            pick(fit, {render::Fit::None, render::Fit::Stretch, render::Fit::Contain, render::Fit::Cover}, "fit");
        options.filter = pick(
            filter, {raster::Filter::Nearest, raster::Filter::Bilinear, raster::Filter::Area, raster::Filter::Smooth},
            "filter");
        options.ease =
            pick(ease, {render::Ease::Linear, render::Ease::In, render::Ease::Out, render::Ease::InOut}, "ease");
        options.background.colour = {static_cast<std::uint8_t>(background >> 24),
                                     static_cast<std::uint8_t>(background >> 16),
                                     static_cast<std::uint8_t>(background >> 8), static_cast<std::uint8_t>(background)};
        options.threads = 1;  // the module has no threads
        constexpr std::int32_t largest = raster::RasterPictureBox::max_dimension;
        if (width < 1 || height < 1 || width > largest || height > largest)
          bad("the player is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, outside 1 .. " +
              std::to_string(largest) + " a side");
        render::ChosenEffect chosen = choose(effect, effect_text);
        return new render::Transition(std::move(chosen), picture_of(old_pixels, old_width, old_height, "oldPicture"),
                                      picture_of(new_pixels, new_width, new_height, "newPicture"),
                                      units::Size{width, height}, options);
      },
      static_cast<render::Transition*>(nullptr));
}

/// The built-in demo pictures at width x height, one after the other (the
/// old, then the new, packed RGBA rows), in a buffer the caller frees with
/// fx_free.
FX_EXPORT std::uint8_t* fx_demo_pictures(std::int32_t width, std::int32_t height) {
  return guarded(
      [&]() -> std::uint8_t* {
        constexpr std::int32_t largest = raster::RasterPictureBox::max_dimension;
        if (width < 1 || height < 1 || width > largest || height > largest)
          bad("the demo pictures' size " + std::to_string(width) + " x " + std::to_string(height) +
              " is outside 1 .. " + std::to_string(largest) + " a side");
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

FX_EXPORT void fx_transition_destroy(render::Transition* transition) { delete transition; }

/// Draws a frame: frame v of m as `effects still --frame v --frames m` when
/// m > 0, else the point `progress` of the way (0 to 1, before easing). The
/// pixels (width * 4 bytes a row) stay valid until the next draw.
FX_EXPORT const std::uint8_t* fx_transition_draw(render::Transition* transition, std::int32_t v, std::int32_t m,
                                                 double progress) {
  return guarded(
      [&]() -> const std::uint8_t* {
        if (transition == nullptr) bad("no transition");
        if (m < 0) bad("m " + std::to_string(m) + " is below 0");
        const picture::RgbaImage& frame =
            transition->draw(m > 0 ? render::FramePoint::of(v, m) : render::FramePoint::at(progress));
        if (frame.stride != static_cast<std::size_t>(frame.width) * 4) throw std::logic_error("frame rows not packed");
        return frame.pixels.data();
      },
      static_cast<const std::uint8_t*>(nullptr));
}
