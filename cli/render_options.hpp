// The options that shape a render, each declared once, with its default and
// its help: every command that renders (`render`, `gallery`) takes its options
// from this table, and a command may override a default in the one place it
// declares them.
//
// Adding an option: a field in RenderSettings and a row in render_options.cpp;
// `render` takes every option, a command that takes some (`gallery`) names it.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "encode/frame_sink.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "picture/limits.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/look.hpp"
#include "render/schedule.hpp"
#include "render/timeline.hpp"

namespace StandardEffects::cli {

/// The options' values, after parsing (each from the user's text or its default).
struct RenderSettings {
  int frames = 0;                   // M: frames 0 to M
  std::optional<units::Size> size;  // none: the old picture's size
  render::Look look;                // --fit, --background, --filter, --ease, --threads
  units::FrameRate fps;
  int quality = 0;              // webp
  bool lossless = false;        // webp
  encode::VideoSettings video;  // mp4, webm, mkv: --crf, --preset
  encode::GifDither dither{};   // gif
  encode::Chroma chroma{};      // y4m
  bool auto_orient = true;      // pictures turned upright by their EXIF orientation
  int compression = 0;          // png
  bool quiet = false;
  std::optional<double> duration;       // seconds; sets `frames` with the frame rate (see frame_count)
  double hold_start = 0, hold_end = 0;  // seconds
  int loop = 0;                         // animations: times played, 0 for ever
  bool looped = false;                  // --loop given: a slideshow ends with a transition back to its first picture
  bool reverse = false, boomerang = false;
  picture::Limits limits;  // --limits
};

/// M of frames 0 to M: from --duration and --fps when a duration was given,
/// else --frames. Throws UsageError when the duration makes no frame or too many.
int frame_count(const RenderSettings& settings);

/// The order and durations of the output frames (holds, reverse, boomerang).
std::vector<render::Shown> output_timeline(const RenderSettings& settings);

struct RenderOption {
  std::string flags;       // as CLI11 takes them: "-q,--quiet"; the last is the option's name
  std::string value_name;  // "WxH"; empty for a flag
  std::string help;        // without the default
  std::string fallback;    // the default as a user would write it; empty: none
  std::string absent;      // without a default: what happens, for the help ("the old picture's size")
  std::function<void(std::string_view text, RenderSettings& settings)> apply;  // flags: called when given
  bool optional_value = false;  // may be given without its value ("--loop"): apply then gets ""
};

/// The table, in the order the options are shown and read.
const std::vector<RenderOption>& render_options();

/// An option's name, its last flag: "--quiet" of "-q,--quiet".
std::string_view option_name(const RenderOption& option);

/// The options of one command, declared on its CLI11 app.
class RenderOptions {
 public:
  using Override = std::pair<std::string_view, std::string_view>;  // {"--size", "240x160"}

  /// Declares every option of the table, with its default.
  explicit RenderOptions(CLI::App& app);
  /// Declares the options named in `names` (by their last flag, e.g.
  /// "--size"), in the table's order; `overrides` replace their defaults.
  RenderOptions(CLI::App& app, std::initializer_list<std::string_view> names,
                std::initializer_list<Override> overrides = {});

  /// After parsing: the settings, each option's text (given or default)
  /// parsed in the table's order. Throws UsageError for a bad value.
  RenderSettings settings() const;

  /// The text the user gave for `name`, or its default.
  std::string_view text(std::string_view name) const;

  /// True when the user gave `name` on the command line.
  bool given(std::string_view name) const;

 private:
  struct Entry {
    const RenderOption* option;
    std::string text;          // a value option's text
    bool has_default = false;  // a value option's
    bool given = false;        // a flag's
    CLI::Option* declared = nullptr;
  };
  void declare(CLI::App& app, const RenderOption& option, std::string_view fallback);

  std::vector<std::unique_ptr<Entry>> entries_;  // CLI11 keeps pointers into them
};

}  // namespace StandardEffects::cli
