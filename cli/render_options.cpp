/*
 * Turns the option texts of a rendering command into RenderSettings, driven by one table. Each row
 * pairs the flags and help that CLI11 shows with a function that parses the text into one or more
 * settings. A RenderOptions object declares all or some of the rows on a command's app, and CLI11
 * then writes what the user typed into the object's entries. settings() therefore has to run after
 * parsing; it applies the entries in table order and checks the combinations that no single row
 * can see. frame_count and output_timeline turn the finished settings into frame numbers and
 * periods.
 */
#include "cli/render_options.hpp"

#include <fmt/format.h>

#include "cli/parse.hpp"
#include "encode/video.hpp"

namespace StandardEffects::cli {
namespace {

std::string limit_names() {
  std::string names;
  for (const picture::LimitSetting& s : picture::limit_settings)
    names += fmt::format("{}{}", names.empty() ? "" : ", ", s.name);
  return names;
}

}  // namespace

// Built on the first call and not changed afterwards; the entries of RenderOptions keep pointers
// into it. The order of the rows matters, because settings() applies them from top to bottom
// whatever order the user typed. --hold sets both holds and stands before --hold-start and
// --hold-end, so "--hold-end 0.5 --hold 2" gives 2 s at the start and 0.5 s at the end.
const std::vector<RenderOption>& render_options() {
  using S = RenderSettings;
  using T = std::string_view;
  // clang-format off
  static const std::vector<RenderOption> table = {
    {"--frames", "M", "M: frames 0 to M are made, M + 1 in all", "30", "",
     [](T t, S& s) { s.frames = parse_int_in_range(t, "--frames", 1, render::max_frames); }},
    {"--duration", "S", "the transition's length in seconds instead of --frames: M = S x fps (rounded), so M + 1 "
                        "frames are written and the last starts S seconds after the first", "", "--frames",
     [](T t, S& s) { s.duration = parse_seconds(t, "--duration", false); }},
    {"--hold", "S", "seconds to show the old picture before the transition and the new one after it (sets "
                    "--hold-start and --hold-end)", "", "no hold",
     [](T t, S& s) { s.hold_start = s.hold_end = parse_seconds(t, "--hold"); }},
    {"--hold-start", "S", "seconds to show the first picture before the transition", "", "--hold",
     [](T t, S& s) { s.hold_start = parse_seconds(t, "--hold-start"); }},
    {"--hold-end", "S", "seconds to show the last picture after the transition", "", "--hold",
     [](T t, S& s) { s.hold_end = parse_seconds(t, "--hold-end"); }},
    {"--loop", "[N]", "play in a loop: a WebP or GIF animation plays N times, 0 (or no N) for ever; a slideshow "
                      "also ends with a transition back to its first picture, so the loop is seamless. Only a "
                      "number after --loop is its N", "0", "",
     [](T t, S& s) { s.loop = t.empty() ? 0 : parse_int_in_range(t, "--loop", 0, 65535); },
     true},
    {"--reverse", "", "play from the new picture to the old one", "", "",
     [](T, S& s) { s.reverse = true; }},
    {"--boomerang", "", "play there and back: old to new, then new to old", "", "",
     [](T, S& s) { s.boomerang = true; }},
    {"--size", "WxH", "player size WxH in pixels", "", "the old picture's size",
     [](T t, S& s) { s.size = parse_size(t); }},
    {"--fit", "FIT", "how the pictures are brought to the player's size: none: each at its own size at the top-left "
                     "corner, as a host hands them over, so parts of the player that a frame does not paint keep "
                     "what the player showed before (the old picture, or the background beside it); stretch: to the "
                     "player's size; contain: fit inside, on the background; cover: fill and crop", "contain", "",
     [](T t, S& s) { s.look.fit = parse_fit(t); }},
    {"--background", "COLOUR", "what shows behind the pictures, in the bars of --fit contain and through their "
                               "transparent pixels, in every format: #rrggbb or a name such as black or white; none "
                               "keeps the transparency in WebP, PNG and GIF (refused for video); blur: the "
                               "bars show the same picture enlarged to cover and blurred", "black", "",
     [](T t, S& s) { s.look.background = parse_background(t); }},
    {"--fps", "F", "frames per second of animations and video: 30, 12.5 or 30000/1001", "30", "",
     [](T t, S& s) { s.fps = parse_frame_rate(t); }},
    {"--ease", "CURVE", "timing curve: " + choice_list(ease_choices), "linear", "",
     [](T t, S& s) { s.look.ease = parse_ease(t); }},
    {"--filter", "FILTER", "how a paint samples a picture that it draws larger or smaller than its own size "
                           "(zooms, squeezes, stretched bands): smooth: bilinear where it enlarges, averaged where it "
                           "shrinks, so zooms and squeezes look clean; nearest: the nearest pixel, blocky (the raster "
                           "box's own default); bilinear: four pixels blended, grainy where it shrinks a lot; area: "
                           "the mean of the pixels covered. --fit's scaling is always smooth", "smooth", "",
     [](T t, S& s) { s.look.filter = parse_filter(t); }},
    {"--quality", "Q", "WebP quality, 0 to 100", "90", "",
     [](T t, S& s) { s.quality = parse_int_in_range(t, "--quality", 0, 100); }},
    {"--lossless", "", "lossless WebP (--quality is then the effort)", "", "",
     [](T, S& s) { s.lossless = true; }},
    {"--crf", "Q", "video quality, 0 (best) to 51 for H.264 and MPEG-4 Part 2, to 63 for VP9; lower is larger", "",
     "23 for H.264, 31 for VP9",
     [](T t, S& s) { s.video.crf = parse_int_in_range(t, "--crf", 0, encode::max_crf); }},
    {"--preset", "NAME", "video encoder speed: " + choice_list(preset_choices) + "; slower is smaller", "medium", "",
     [](T t, S& s) { s.video.preset = std::string(parse_choice(t, "--preset", preset_choices)); }},
    {"--dither", "HOW", "GIF dithering: " + choice_list(dither_choices), "diffusion", "",
     [](T t, S& s) { s.dither = parse_choice(t, "--dither", dither_choices); }},
    {"--chroma", "SAMPLING", "y4m chroma: 420 (what players take) or 444", "420", "",
     [](T t, S& s) { s.chroma = parse_choice(t, "--chroma", chroma_choices); }},
    {"--no-auto-orient", "", "keep pictures as stored, not turned upright by their EXIF orientation", "", "",
     [](T, S& s) { s.auto_orient = false; }},
    {"--compression", "N", "PNG compression, 0 (none, fastest) to 9 (smallest); 1 to 3 are quick, 4 to 9 try every "
                           "filter for a few per cent less", "2", "",
     [](T t, S& s) { s.compression = parse_int_in_range(t, "--compression", 0, 9); }},
    {"--threads", "N", "threads each large paint of a frame is spread over, 1 to " +
                       std::to_string(raster::RasterPictureBox::max_threads) + "; 1 paints on one thread. The frames "
                       "are the same for any number", "", fmt::format("one for each hardware thread, at most {}",
                       raster::RasterPictureBox::default_max_threads),
     [](T t, S& s) { s.look.threads = parse_int_in_range(t, "--threads", 1, raster::RasterPictureBox::max_threads); }},
    {"-q,--quiet", "", "no progress bar or notes", "", "",
     [](T, S& s) { s.quiet = true; }},
    {"--limits", "NAME=N,...", "change limits: " + limit_names() + " (picture-side=30000,render-memory=2G)", "",
     "the built-in limits",
     [](T t, S& s) { parse_limits(t, s.limits); }},
  };
  // clang-format on
  return table;
}

// For "-q,--quiet" the last comma is at index 2 and the name starts at 3; flags without a comma
// are the name as they stand. The view points into option.flags, so it must not outlive the
// option.
std::string_view option_name(const RenderOption& option) {
  const std::string_view flags = option.flags;
  const auto comma = flags.rfind(',');
  return comma == std::string_view::npos ? flags : flags.substr(comma + 1);
}

RenderOptions::RenderOptions(CLI::App& app) {
  for (const RenderOption& option : render_options()) declare(app, option, option.fallback);
}

RenderOptions::RenderOptions(CLI::App& app, std::initializer_list<std::string_view> names,
                             std::initializer_list<Override> overrides) {
  for (const std::string_view name : names) {
    bool known = false;
    for (const RenderOption& o : render_options()) known = known || option_name(o) == name;
    // A name missing from the table is a mistake in the calling command, not in what the user
    // typed, hence logic_error and not UsageError.
    if (!known) throw std::logic_error(fmt::format("no render option {}", name));
  }
  for (const RenderOption& option : render_options()) {
    const std::string_view name = option_name(option);
    bool wanted = false;
    for (const std::string_view n : names) wanted = wanted || n == name;
    if (!wanted) continue;
    std::string_view fallback = option.fallback;
    // An override counts only for an option that is also in names. An empty one takes the default
    // away: declare then treats the option as having none.
    for (const auto& [n, value] : overrides)
      if (n == name) fallback = value;
    declare(app, option, fallback);
  }
}

void RenderOptions::declare(CLI::App& app, const RenderOption& option, std::string_view fallback) {
  // Allocated on its own so that its address stays the same: entries_ may grow and move its
  // pointers while CLI11 still writes into given and text.
  auto entry = std::make_unique<Entry>(Entry{&option, std::string(fallback), !fallback.empty()});
  if (option.value_name.empty()) {
    entry->declared = app.add_flag(option.flags, entry->given, option.help);
  } else {
    const std::string shown =
        fallback.empty() ? fmt::format("default: {}", option.absent) : fmt::format("default {}", fallback);
    // text already holds the fallback and is overwritten when the option is given, so settings()
    // can read it without asking where it came from.
    entry->declared = app.add_option(option.flags, entry->text, fmt::format("{} ({})", option.help, shown))
                          ->type_name(option.value_name);
    // Accepts both a bare --loop and --loop 3.
    if (option.optional_value) entry->declared->expected(0, 1);
  }
  entries_.push_back(std::move(entry));
}

// Counts what was typed, so --fps 30 is given although 30 is also the default. An option that the
// command did not declare is not given either; settings() relies on this when it asks about
// --frames in a command that does not have it.
bool RenderOptions::given(std::string_view name) const {
  for (const auto& entry : entries_)
    if (option_name(*entry->option) == name) return entry->declared->count() > 0;
  return false;
}

RenderSettings RenderOptions::settings() const {
  if (given("--duration") && given("--frames"))
    throw UsageError("--duration and --frames both set the number of frames; give one of them");
  RenderSettings settings;
  // Kept apart from the loop count: a bare --loop and no --loop both leave loop at 0, and only
  // this tells them apart.
  settings.looped = given("--loop");
  for (const auto& entry : entries_) {
    const bool flag = entry->option->value_name.empty();
    // A value with a default is always read (an empty one is an error); one
    // without a default only when given.
    if (flag ? entry->given : entry->has_default || !entry->text.empty()) entry->option->apply(entry->text, settings);
  }
  // Tested after the loop, when both settings have their final values.
  if (settings.look.background.blur && settings.look.fit == render::Fit::None)
    throw UsageError(
        "--background blur fills the bars around a fitted picture; give --fit contain (or stretch, cover)");
  return settings;
}

// With --duration 1.5 at 30 fps M is 45, so frames 0 to 45 are made, 46 in all. A value from
// --frames needs no test here because its row has already held it to 1 to max_frames.
int frame_count(const RenderSettings& settings) {
  if (!settings.duration) return settings.frames;
  // Kept in 64 bits until it has been compared with max_frames; the cast to int at the end depends
  // on that.
  const std::int64_t m = render::periods_of(*settings.duration, settings.fps);
  if (m < 1)
    throw UsageError(fmt::format("--duration: {} s at {} fps is less than one frame period", *settings.duration,
                                 settings.fps.value()));
  if (m > render::max_frames)
    throw UsageError(fmt::format("--duration: {} s at {} fps is {} frames, more than {}", *settings.duration,
                                 settings.fps.value(), m, render::max_frames));
  return static_cast<int>(m);
}

// Holds become whole periods at the output rate, so 2 s at 30 fps is 60. frame_count gives the
// same M that run_render uses for its schedule, which is what makes the timeline's frame indices
// match the painted frames.
std::vector<render::Shown> output_timeline(const RenderSettings& settings) {
  render::TimelineOptions options;
  options.hold_start = render::periods_of(settings.hold_start, settings.fps);
  options.hold_end = render::periods_of(settings.hold_end, settings.fps);
  options.reverse = settings.reverse;
  options.boomerang = settings.boomerang;
  return render::make_timeline(frame_count(settings), options);
}

// The view points into the entry and is valid only as long as this object and its text are. An
// option that the command did not declare gives an empty view.
std::string_view RenderOptions::text(std::string_view name) const {
  for (const auto& entry : entries_)
    if (option_name(*entry->option) == name) return entry->text;
  return {};
}

}  // namespace StandardEffects::cli
