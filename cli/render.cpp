// `effects render`: one effect, all its frames, to an animation, a PNG
// sequence or a video stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "cli/command.hpp"
#include "cli/effect_files.hpp"
#include "cli/inputs.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "component/effect_table.hpp"
#include "encode/formats.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"
#include "picture/limits.hpp"
#include "render/frame_loop.hpp"

namespace StandardEffects::cli {
namespace {

using encode::OutputFormat;
using encode::output_formats;
using render::Size;

struct RenderArguments {
  std::vector<std::string> pictures;
  std::string effect, effect_file, output, format;
  bool force = false, parents = false;
  std::shared_ptr<RenderOptions> options;
};

// The folder of a PNG sequence, made when it is missing: its parent must
// exist, unless `parents` allows making every missing folder on the way (as
// mkdir -p). Folders made here are removed again (when still empty) if the
// render does not finish.
class MadeFolders {
 public:
  MadeFolders(const std::filesystem::path& folder, bool parents) {
    namespace fs = std::filesystem;
    if (folder.empty()) return;
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    if (missing.size() > 1 && !parents)
      throw imageio::IoError(folder, fmt::format("the folder is missing and so is '{}' (add --parents to make them)",
                                                 missing.back().string()));
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
      if (!fs::create_directory(*p, ec) && ec)
        throw imageio::IoError(*p, fmt::format("cannot make the folder: {}", ec.message()));
      made_.push_back(*p);
    }
  }
  ~MadeFolders() {
    std::error_code ec;
    for (auto p = made_.rbegin(); p != made_.rend(); ++p) std::filesystem::remove(*p, ec);
  }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  void keep() { made_.clear(); }

 private:
  std::vector<std::filesystem::path> made_;  // outermost first
};

// Everything the user gave, checked, before any file is read or written.
struct RenderPlan {
  std::int16_t effect = 1;
  std::optional<CustomEffect> custom;  // --effect-file: played instead of `effect`
  RenderSettings settings;
  const OutputFormat* format = nullptr;
  encode::Destination destination;
};

RenderPlan make_plan(const RenderArguments& a) {
  RenderPlan p;
  if (a.pictures.size() != 0 && a.pictures.size() != 2)
    throw UsageError(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                 a.pictures.size()));
  if (!a.effect_file.empty()) {
    p.custom = effect_from_file(a.effect_file, a.effect);
  } else {
    if (a.effect.empty()) throw UsageError("give --effect N, or --effect-file FILE");
    p.effect = parse_effect(a.effect);
  }
  p.settings = a.options->settings();

  const OutputChoice output = choose_output(a.output, a.format);
  p.format = output.format;
  p.destination = output.destination;
  if (p.settings.size && !fits(*p.format, *p.settings.size))
    throw UsageError(fmt::format("--size: {} pictures are at most {} pixels on a side", p.format->title,
                                 p.format->max_side));
  return p;
}

// One line on standard error after a render: what was written, how many
// frames, how long it plays and its size.
void report_output(const RenderPlan& plan, std::int64_t periods, render::FrameRate fps) {
  const double seconds = static_cast<double>(periods) * fps.denominator / fps.numerator;
  std::string where = "standard output";
  std::uintmax_t bytes = 0;
  std::error_code error;
  if (plan.format->numbered) {
    where = cli::quoted(plan.destination.pattern.name(0).string()) + " ...";
    for (int k = 0; k < plan.destination.count; ++k) bytes += std::filesystem::file_size(plan.destination.pattern.name(k), error);
  } else if (!plan.destination.standard_output) {
    where = cli::quoted(plan.destination.file.string());
    bytes = std::filesystem::file_size(plan.destination.file, error);
  }
  std::string line = fmt::format("effects: wrote {}: {} frames, {:.3f} s", where, periods, seconds);
  if (!plan.destination.standard_output && !error) line += fmt::format(", {} bytes", bytes);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Everything about a render that can be told before its first frame: the
// limits, the longest frame the format can time, the memory its encoder will
// hold, and the output's place (name, folder, room for a file of known size).
void check_before_rendering(const RenderPlan& plan, const RenderArguments& a, const encode::SinkOptions& sink_options,
                            int count, const std::vector<render::Shown>& timeline) {
  const Size size = sink_options.size;
  const RenderSettings& s = plan.settings;
  const picture::Limits& limits = s.limits;
  const OutputFormat& format = *plan.format;
  const std::int64_t pixels = static_cast<std::int64_t>(size.width) * size.height;
  if (count > limits.frames)
    throw UsageError(fmt::format("--frames: {} frames, {}", count, picture::beyond_limit(limits, &picture::Limits::frames)));
  if (size.width > limits.player_side || size.height > limits.player_side)
    throw UsageError(fmt::format("the player is {}x{} pixels, {} a side", size.width, size.height,
                                 picture::beyond_limit(limits, &picture::Limits::player_side)));
  if (pixels > limits.player_pixels)
    throw UsageError(fmt::format("the player is {}x{} = {} pixels, {}", size.width, size.height, pixels,
                                 picture::beyond_limit(limits, &picture::Limits::player_pixels)));

  if (format.max_frame_ms > 0) {
    // The longest a stored frame is shown: one frame period, or a hold of
    // several where the format stores a hold once.
    std::int64_t longest = 1;
    if (format.timed_frames)
      for (const render::Shown& shown : timeline) longest = std::max<std::int64_t>(longest, shown.periods);
    const double frame_ms = 1000.0 * s.fps.denominator / s.fps.numerator;
    if (frame_ms > static_cast<double>(format.max_frame_ms) + 0.5)
      throw UsageError(fmt::format("--fps: at {} frames per second a frame lasts {:.6g} s; {} frames last at most {:.6g} s",
                                   a.options->text("--fps"), frame_ms / 1000, format.title, format.max_frame_ms / 1000.0));
    if (frame_ms * static_cast<double>(longest) > static_cast<double>(format.max_frame_ms) + 0.5)
      throw UsageError(fmt::format("a frame held for {:.6g} s is longer than the {:.6g} s a {} frame can last; shorten "
                                   "the holds", frame_ms * static_cast<double>(longest) / 1000, format.max_frame_ms / 1000.0,
                                   format.title));
    // Timestamps are whole milliseconds in a 32-bit int.
    const std::int64_t end = s.fps.start_of(render::total_periods(timeline), 1000);
    if (end > std::numeric_limits<std::int32_t>::max())
      throw UsageError(fmt::format("--fps: this render lasts {:.6g} s; {} animations last at most {:.6g} s", end / 1000.0,
                                   format.title, std::numeric_limits<std::int32_t>::max() / 1000.0));
  }

  if (!plan.destination.standard_output) {
    const std::filesystem::path target = format.numbered ? plan.destination.pattern.name(0) : plan.destination.file;
    // Files of fixed-size frames hold every frame period (holds repeat).
    const std::int64_t bytes =
        format.frame_bytes ? format.frame_bytes(size, sink_options) * render::total_periods(timeline) : 0;
    check_output_place(target, bytes);
    if (format.numbered) check_output_place(plan.destination.pattern.name(count - 1));  // the longest name
  }

  picture::Limits budget = limits;
  budget.render_memory = render_memory_budget(limits);
  // Played backwards or there and back, every frame is kept until the last is made.
  const std::int64_t kept = render::plays_in_order(timeline) ? 0 : pixels * 4 * count;
  const std::int64_t memory = encode::encoder_memory(format, size, count) + kept;
  if (memory > budget.render_memory)
    throw std::runtime_error(fmt::format(
        "{} frames of {}x{} would hold about {} MB in the {} encoder, {}; {} stream their frames instead",
        count, size.width, size.height, (memory + (1 << 19)) >> 20, format.title,
        picture::beyond_limit(budget, &picture::Limits::render_memory), "a PNG sequence (NAME%03d.png) or y4m"));
}

int run_render(const RenderArguments& a) {
  RenderPlan plan = make_plan(a);
  const RenderSettings& s = plan.settings;
  if (plan.destination.standard_output && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  InputPictures in = load_input_pictures(a.pictures, s.size.value_or(default_demo_size), s.auto_orient, s.limits);
  const Size size = s.size.value_or(Size{in.old_picture.width, in.old_picture.height});
  if (!fits(*plan.format, size) || static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw std::runtime_error(fmt::format("{}: at {}x{} pixels the old picture is too large for {} output; give --size",
                                         in.files.at(0).string(), size.width, size.height, plan.format->name));

  const render::Schedule schedule = render::make_schedule(frame_count(s), s.ease);
  const std::vector<render::Shown> timeline = output_timeline(s);
  const std::int64_t periods = render::total_periods(timeline);
  if (plan.format->numbered && periods > render::max_frames + 1)
    throw UsageError(fmt::format("with its holds this render is {} frames, more than the {} of a PNG sequence; "
                                 "shorten the holds or lower --fps", periods, render::max_frames + 1));
  // A numbered sequence has one file per frame period: held frames repeat.
  const int count = plan.format->numbered ? static_cast<int>(periods) : static_cast<int>(schedule.values.size());
  plan.destination.count = count;
  if (plan.format->numbered) {
    for (int k = 0; k < count; ++k) check_output_target(plan.destination.pattern.name(k), in.files, a.force);
  } else if (!plan.destination.standard_output) {
    check_output_target(plan.destination.file, in.files, a.force);
  }
  encode::SinkOptions sink_options;
  sink_options.size = size;
  sink_options.fps = s.fps;
  sink_options.background = s.background;
  sink_options.quality = s.quality;
  sink_options.lossless = s.lossless;
  sink_options.loop = s.loop;
  sink_options.video = s.video;
  sink_options.dither = s.dither;
  sink_options.chroma = s.chroma;
  sink_options.png_compression = s.compression;
  sink_options.replace = a.force;
  imageio::install_cleanup_handlers();
  MadeFolders folders(plan.format->numbered ? plan.destination.pattern.name(0).parent_path() : std::filesystem::path(),
                      a.parents);
  check_before_rendering(plan, a, sink_options, count, timeline);
  render::Stage stage =
      render::make_stage(std::move(in.old_picture), std::move(in.new_picture), size, s.fit, s.background);

  if (plan.format->max_fps > 0 && s.fps.value() > plan.format->max_fps && !s.quiet)
    std::fprintf(stderr, "effects: note: %s\n",
                 fmt::format("{0} frames last at least 1/{1} s, so this {0} plays slower than {2} fps",
                             plan.format->title, plan.format->max_fps, a.options->text("--fps"))
                     .c_str());
  if (!s.quiet) print_format_notes(*plan.format, size);
  const std::unique_ptr<encode::FrameSink> sink = plan.format->make_sink(plan.destination, sink_options);

  // Frames go to the sink as they are painted when the timeline plays them in
  // order; played backwards or there and back, the frames are kept until the
  // last one is painted (M + 1 frames in memory).
  Progress progress(fmt::format("effect {}", plan.custom ? plan.custom->name : std::to_string(plan.effect)),
                    static_cast<int>(schedule.values.size()), !s.quiet);
  const bool in_order = render::plays_in_order(timeline);
  std::vector<picture::RgbaImage> kept;
  const render::FrameCallback on_frame = [&](int k, const picture::RgbaImage& frame, const picture::PixelRect& changed) {
    const std::int64_t periods = timeline[static_cast<std::size_t>(k)].periods;
    if (!in_order) {
      kept.push_back(frame);
    } else if (periods == 1) {
      sink->add(frame, changed);  // encoders that store what changed use the painted rectangle
    } else {
      sink->add_held(frame, periods);
    }
    progress.advance();
  };
  if (plan.custom)
    render::run_effect(std::move(stage), *plan.custom, schedule, {s.filter, s.threads}, on_frame);
  else
    render::run_effect(std::move(stage), plan.effect, schedule, {s.filter, s.threads}, on_frame);
  for (const render::Shown& shown : in_order ? std::vector<render::Shown>{} : timeline)
    sink->add_held(kept.at(static_cast<std::size_t>(shown.frame)), shown.periods);
  sink->finish();
  folders.keep();
  progress.clear();
  if (!s.quiet) report_output(plan, periods, s.fps);
  return 0;
}

}  // namespace

Command add_render_command(CLI::App& parent) {
  auto a = std::make_shared<RenderArguments>();
  CLI::App* app = parent.add_subcommand("render", "Render every frame of one effect to an animation, PNG frames or video");
  app->add_option("pictures", a->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")->type_name("FILE");
  app->add_option("--effect", a->effect,
                  fmt::format("the effect, by number (1 to {}) or name, e.g. 52 or push-from-left (see `effects "
                              "list`); with --effect-file, the name of one of its effects",
                              last_effect))
      ->type_name("EFFECT");
  app->add_option("--effect-file", a->effect_file, "play an effect of your own from an effect file (see `effects show`)")
      ->type_name("FILE");
  app->add_option("-o,--output", a->output, output_help())->type_name("OUT")->required();
  app->add_option("--format", a->format, format_help())->type_name("FORMAT");
  a->options = std::make_shared<RenderOptions>(*app);  // every render option
  app->add_flag("-y,--force", a->force, "replace an existing output");
  app->add_flag("--parents", a->parents,
                "a PNG sequence's folder is made when it is missing; with --parents, the missing folders above it too");
  return {app, [a]() { return run_render(*a); }};
}

}  // namespace StandardEffects::cli
