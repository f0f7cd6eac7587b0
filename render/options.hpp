// The values a user gives the renderer, parsed strictly: sizes, colours, frame
// rates, the fit, easing and filter choices, output formats and the frame-name
// pattern of a PNG sequence. Every parser throws `BadOption` with a one-line
// message for anything it does not accept in full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "picture/limits.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::render {

/// A value the user gave that is not acceptable (a usage error).
class BadOption : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using picture::max_side;                                    // pixels, either direction
using picture::max_pixels;                                  // width * height
inline constexpr int max_frames = 100'000;                  // --frames

struct Size {
  int width = 0, height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

/// "WxH" (or "WXH"): two whole numbers from 1 to `max_side`, at most `max_pixels` in all.
Size parse_size(std::string_view text, std::string_view what = "--size");

/// "#rrggbb", "#rrggbbaa", "#rgb" or a name: black, white, grey/gray, red,
/// green, blue, yellow, cyan, magenta, transparent.
picture::Rgba8 parse_colour(std::string_view text, std::string_view what = "--background");

/// A frame rate as a fraction in lowest terms, e.g. 30000/1001.
struct FrameRate {
  std::uint32_t numerator = 30, denominator = 1;
  double value() const { return static_cast<double>(numerator) / denominator; }
  /// The time at which frame `k` starts, in the given units per second, rounded to nearest.
  std::int64_t start_of(std::int64_t k, std::int64_t units_per_second) const;
};
/// "30", "12.5" (up to six decimals) or "30000/1001"; above 0 and at most 1000 frames a second.
FrameRate parse_frame_rate(std::string_view text, std::string_view what = "--fps");

enum class Fit { none, stretch, contain, cover };
enum class Ease { linear, in, out, in_out };
enum class Filter { nearest, bilinear };
enum class Format { webp, gif, png, y4m, rgba };

Fit parse_fit(std::string_view text);
Ease parse_ease(std::string_view text);
Filter parse_filter(std::string_view text);
Format parse_format(std::string_view text);
std::string_view format_name(Format format);

/// The format an output name asks for by its extension (case-insensitive);
/// empty for an unknown or missing extension.
std::optional<Format> format_from_extension(const std::filesystem::path& name);

/// A whole number in [low, high], e.g. --effect or --frames.
int parse_int_in_range(std::string_view text, std::string_view what, int low, int high);

/// The names of a PNG sequence: a path with exactly one frame-number field,
/// `%d` or `%0Nd` (N from 1 to 9), in its file name. `%%` stands for a
/// literal percent sign; any other `%` is refused. The pattern is expanded
/// by this code, never handed to a printf-style function.
class FramePattern {
 public:
  static FramePattern parse(std::string_view pattern);

  /// The file name of frame `k` (k >= 0).
  std::filesystem::path name(int k) const;

 private:
  std::string before_, after_;  // the text either side of the field, %% already undone
  int width_ = 0;               // zero-padded to this many digits; 0 for %d
};

/// The frame indices the component is asked for, one per output frame.
///
/// Output frames are evenly spaced in time. With linear easing, output frame k
/// is v = k of m = frames. With another curve, v = round(ease(k / frames) * m)
/// of a finer count m = frames * `fine_factor`, the last frame being v = m, so
/// v never decreases and the sequence ends on the whole new picture.
struct Schedule {
  std::int32_t m = 0;                // the count the component is given (lngMax)
  std::vector<std::int32_t> values;  // v for output frames 0 .. frames
};
inline constexpr int fine_factor = 8;
double ease_value(Ease ease, double t);  // maps [0, 1] onto [0, 1], never decreasing
Schedule make_schedule(int frames, Ease ease);

}  // namespace StandardEffects::render
