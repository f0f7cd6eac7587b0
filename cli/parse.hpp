// Every value a user writes on the command line, parsed strictly: sizes,
// colours, frame rates, whole numbers in a range, the choices of a named set
// (fit, easing, filter, output format) and the frame-name pattern of a
// numbered sequence. Each parser throws UsageError with a one-line message,
// naming the option, for anything it does not accept in full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/usage_error.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "units/time.hpp"
#include "encode/formats.hpp"
#include "encode/frame_sink.hpp"
#include "picture/limits.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/look.hpp"

namespace StandardEffects::cli {

/// `text` in single quotes, its non-printable bytes escaped (\x07), so that an
/// error line stays one line and cannot drive the terminal.
std::string quoted(std::string_view text);

/// `text` with its control bytes escaped the same way (\x1b, \x0a): every
/// message the tool prints passes through this, so that a file name holding
/// an escape sequence or a line break reaches the terminal as text.
std::string printable(std::string_view text);

/// "NAME=N,NAME=N": limits to change from their defaults (picture::Limits,
/// by the names of picture::limit_settings); N is a whole number, with K, M
/// or G for 1024, 1024^2 or 1024^3. `limits` starts from what it holds.
void parse_limits(std::string_view text, picture::Limits& limits);

/// "a, b or c".
std::string list_or(std::span<const std::string_view> items);

/// Up to three of `names` closest to `text` (a mistyped option or command):
/// those a few edits away (about a third of the text's letters at most),
/// closest first; none when nothing is that close.
std::vector<std::string_view> closest_names(std::string_view text, std::span<const std::string_view> names);

/// An option that may be given without its value, and the value it then has.
struct OptionalValue {
  std::string_view option;  // "--loop"
  std::string_view bare;    // "0"
};

/// The command line with each option that takes an optional value (such as
/// --loop [N]) given that value only when the next word is a whole number:
/// any other word after it (an option, a file name) is left for what comes
/// next, and the option gets its bare value ("--loop" becomes "--loop=0").
/// Words after "--" are left as they are.
std::vector<std::string> bind_optional_values(std::vector<std::string> args,
                                              std::span<const OptionalValue> optional_values);

/// "WxH" (or "WXH"): two whole numbers from 1 to picture::max_side, at most
/// picture::max_pixels in all.
units::Size parse_size(std::string_view text, std::string_view what = "--size");

/// "#rrggbb", "#rrggbbaa", "#rgb" or a name: black, white, grey/gray, red,
/// green, blue, yellow, cyan, magenta, transparent (or none).
picture::Rgba8 parse_colour(std::string_view text, std::string_view what = "--background");
/// A colour as parse_colour takes it, or "blur".
render::Background parse_background(std::string_view text, std::string_view what = "--background");

/// "30", "12.5" (up to six decimals) or "30000/1001"; above 0 and at most 1000
/// frames a second; in lowest terms.
units::FrameRate parse_frame_rate(std::string_view text, std::string_view what = "--fps");

/// A whole number in [low, high], e.g. --effect or --frames.
int parse_int_in_range(std::string_view text, std::string_view what, int low, int high);

/// An effect, by its number (1 to the last) or its name ("push-right"); a
/// name that is not known gets the closest names in its message ("did you
/// mean ...?"). `any_number` takes every 16-bit number as well (`trace`
/// draws with the numbers outside the catalogue too, which draw nothing).
/// What --effect takes in a show (slideshow, join): one effect, a list used
/// in turn, cycle or random.
std::string effect_list_help();

std::int16_t parse_effect(std::string_view text, std::string_view what = "--effect", bool any_number = false);

/// A time as every option takes it (units::parse_time): seconds such as "2",
/// "0.5" or "1.25", or HH:MM:SS.mmm, at most `max_seconds`; zero only when
/// `zero_allowed`.
inline constexpr double max_seconds = units::longest_time;
double parse_seconds(std::string_view text, std::string_view what, bool zero_allowed = true);

/// A finite single-precision number, the whole word.
float parse_finite_float(std::string_view text, std::string_view what);
/// "W,H" as two finite single-precision numbers.
std::pair<float, float> parse_size_pair(std::string_view text, std::string_view what);

// The named choices: one row each.
template <class T>
using Choice = render::Named<T>;
// The look's choices are the render step's own tables (render/look.hpp).
inline constexpr const auto& fit_choices = render::fit_names;
inline constexpr const auto& ease_choices = render::ease_names;
inline constexpr const auto& filter_choices = render::filter_names;
inline constexpr Choice<encode::GifDither> dither_choices[] = {{"none", encode::GifDither::None},
                                                               {"ordered", encode::GifDither::Ordered},
                                                               {"diffusion", encode::GifDither::Diffusion}};
inline constexpr Choice<encode::Chroma> chroma_choices[] = {{"420", encode::Chroma::C420},
                                                            {"444", encode::Chroma::C444}};
// x264's preset names, fastest first (VP9 maps them onto its speeds).
inline constexpr Choice<std::string_view> preset_choices[] = {
    {"ultrafast", "ultrafast"}, {"superfast", "superfast"}, {"veryfast", "veryfast"},
    {"faster", "faster"},       {"fast", "fast"},           {"medium", "medium"},
    {"slow", "slow"},           {"slower", "slower"},       {"veryslow", "veryslow"}};

/// The names of a set of choices, "a, b or c".
template <class T, std::size_t N>
std::string choice_list(const Choice<T> (&choices)[N]) {
  std::string_view names[N];
  for (std::size_t i = 0; i < N; ++i) names[i] = choices[i].name;
  return list_or(names);
}

/// The value named `text`; otherwise "WHAT: 'text' is not one of a, b, c".
template <class T, std::size_t N>
T parse_choice(std::string_view text, std::string_view what, const Choice<T> (&choices)[N]);

render::Fit parse_fit(std::string_view text);
render::Ease parse_ease(std::string_view text);
raster::Filter parse_filter(std::string_view text);
/// An output format by its name (encode::output_formats).
const encode::OutputFormat& parse_format(std::string_view text);

/// The names of a numbered sequence: a path with exactly one frame-number
/// field, `%d` or `%0Nd` (N from 1 to 9), in its file name. `%%` stands for a
/// literal percent sign; any other `%` is refused. The pattern is expanded by
/// our own code, never handed to a printf-style function.
encode::FramePattern parse_frame_pattern(std::string_view pattern);

// ---------------------------------------------------------------------------

[[noreturn]] void throw_not_one_of(std::string_view text, std::string_view what,
                                   std::span<const std::string_view> names);

template <class T, std::size_t N>
T parse_choice(std::string_view text, std::string_view what, const Choice<T> (&choices)[N]) {
  for (const auto& [name, value] : choices)
    if (text == name) return value;
  std::string_view names[N];
  for (std::size_t i = 0; i < N; ++i) names[i] = choices[i].name;
  throw_not_one_of(text, what, names);
}

}  // namespace StandardEffects::cli
