// The look of a transition: how the pictures are brought to the player, what
// shows beside and behind them, how a paint samples a picture, the timing
// curve and the threads a paint is spread over. One type carries it from the
// option parser (or a host's settings) to the pixels, and the names users
// write for each choice are defined here, once: the tool, the C interface,
// the plug-ins and the bindings all read them from these tables.
//
//   render::Look look{.fit = render::Fit::Cover, .background = render::Background::blurred()};
//
// Standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::render {

/// How a picture is brought to the player's size (see fit_picture). The
/// values are the C interface's EFFECTS_FIT_* numbers.
enum class Fit { None, Stretch, Contain, Cover };

/// The timing curve of a render (see make_schedule); EFFECTS_EASE_* numbers.
enum class Ease { Linear, In, Out, InOut };

/// What shows in the parts of the player a fitted picture leaves free (the
/// bars of contain) and through the pictures' transparent pixels.
///   a colour  laid under both pictures; a transparent one ("none") keeps
///             their transparency as it is;
///   blur      the bars show the picture itself enlarged to cover and
///             blurred (fit_picture_on_blur), and so do its transparent pixels.
struct Background {
  picture::Rgba8 colour{0, 0, 0, 255};
  bool blur = false;

  static constexpr Background of(picture::Rgba8 colour) { return {colour, false}; }
  static constexpr Background blurred() { return {{0, 0, 0, 255}, true}; }
  static constexpr Background none() { return {{0, 0, 0, 0}, false}; }
  friend constexpr bool operator==(const Background&, const Background&) = default;
};

struct Look {
  Fit fit = Fit::Contain;
  Background background;
  raster::Filter filter = raster::Filter::Smooth;
  Ease ease = Ease::Linear;
  int threads = raster::RasterPictureBox::default_thread_count();  // 1 .. RasterPictureBox::max_threads

  friend bool operator==(const Look&, const Look&) = default;
};

// The names of the choices, in the order of their values.
template <class T>
struct Named {
  std::string_view name;
  T value;
};
inline constexpr Named<Fit> fit_names[] = {
    {"none", Fit::None}, {"stretch", Fit::Stretch}, {"contain", Fit::Contain}, {"cover", Fit::Cover}};
inline constexpr Named<raster::Filter> filter_names[] = {{"nearest", raster::Filter::Nearest},
                                                         {"bilinear", raster::Filter::Bilinear},
                                                         {"area", raster::Filter::Area},
                                                         {"smooth", raster::Filter::Smooth}};
inline constexpr Named<Ease> ease_names[] = {
    {"linear", Ease::Linear}, {"in", Ease::In}, {"out", Ease::Out}, {"in-out", Ease::InOut}};
/// The colours a background may be given by name; `#rrggbb`, `#rrggbbaa` and
/// `#rgb` are the others, and "blur" the blurred bars.
inline constexpr Named<picture::Rgba8> colour_names[] = {
    {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}}, {"grey", {128, 128, 128, 255}},
    {"gray", {128, 128, 128, 255}},  {"red", {255, 0, 0, 255}},       {"green", {0, 128, 0, 255}},
    {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},  {"cyan", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}}, {"transparent", {0, 0, 0, 0}},   {"none", {0, 0, 0, 0}},
};
inline constexpr std::string_view blur_name = "blur";

/// The value named `text` (exactly), or nothing.
template <class T>
std::optional<T> value_named(std::span<const Named<T>> names, std::string_view text) {
  for (const Named<T>& n : names)
    if (n.name == text) return n.value;
  return std::nullopt;
}
/// The name of `value`, or an empty view.
template <class T>
std::string_view name_of(std::span<const Named<T>> names, T value) {
  for (const Named<T>& n : names)
    if (n.value == value) return n.name;
  return {};
}

/// "#rrggbb", "#rrggbbaa", "#rgb" or a colour's name, in any case.
std::optional<picture::Rgba8> parse_colour(std::string_view text);
/// A colour, or "blur".
std::optional<Background> parse_background(std::string_view text);
/// What parse_colour takes, for messages.
inline constexpr std::string_view colour_forms =
    "#rrggbb, #rrggbbaa, #rgb, or black, white, grey, red, green, blue, yellow, cyan, magenta, or none for "
    "transparent";

}  // namespace StandardEffects::render
