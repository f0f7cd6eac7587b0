// `effects render`: one effect, all its frames, to an animation, a PNG
// sequence or a video stream.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "cli/command.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "cli/effect_option.hpp"
#include "cli/inputs.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "component/effect_table.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "picture/limits.hpp"
#include "render/frame_loop.hpp"

namespace StandardEffects::cli {
namespace {

using encode::OutputFormat;
using encode::output_formats;
using units::Size;

struct RenderArguments {
  std::vector<std::string> pictures;
  std::string output, format;
  bool force = false, parents = false;
  std::shared_ptr<EffectOption> effect;
  std::shared_ptr<RenderOptions> options;
};

// Everything the user gave, checked, before any file is read or written.
struct RenderPlan {
  render::ChosenEffect effect = std::int16_t{1};
  RenderSettings settings;
  // Points at a format that the plan does not own. It is null until make_plan has chosen the
  // output; run_render and report_output dereference it without a test.
  const OutputFormat* format = nullptr;
  encode::Destination destination;
};

// No pictures at all is valid and means the demo pair; a single one is refused. The output is
// chosen after the settings are parsed, and a typed --size is then held against the chosen format.
RenderPlan make_plan(const RenderArguments& a) {
  RenderPlan p;
  if (a.pictures.size() != 0 && a.pictures.size() != 2)
    throw UsageError(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                 a.pictures.size()));
  p.effect = a.effect->resolve();
  p.settings = a.options->settings();

  const OutputChoice output = choose_output(a.output, a.format);
  p.format = output.format;
  p.destination = output.destination;
  // Only a size typed by the user can be tested this early. Without --size it comes from the old
  // picture, so run_render repeats the test once that is loaded.
  if (p.settings.size && !fits(*p.format, *p.settings.size))
    throw UsageError(
        fmt::format("--size: {} pictures are at most {} pixels on a side", p.format->title, p.format->max_side));
  return p;
}

// One line on standard error after a render: what was written, how many
// frames, how long it plays and its size.
void report_output(const RenderPlan& plan, std::int64_t periods, units::FrameRate fps) {
  // The cast comes first so that the whole expression is computed in floating point: 90 periods at
  // 30000/1001 fps give 90 x 1001 / 30000 = 3.003 s.
  const double seconds = static_cast<double>(periods) * fps.denominator / fps.numerator;
  std::string where = "standard output";
  std::uintmax_t bytes = 0;
  std::error_code error;
  if (plan.format->numbered) {
    where = cli::quoted(plan.destination.pattern.name(0).string()) + " ...";
    for (int k = 0; k < plan.destination.count; ++k)
      bytes += std::filesystem::file_size(plan.destination.pattern.name(k), error);
  } else if (!plan.destination.standard_output) {
    where = cli::quoted(plan.destination.file.string());
    // The overload with an error code does not throw: when the size cannot be read, the line is
    // still printed, without its byte count.
    bytes = std::filesystem::file_size(plan.destination.file, error);
  }
  std::string line = fmt::format("effects: wrote {}: {} frames, {:.3f} s", where, periods, seconds);
  if (!plan.destination.standard_output && !error) line += fmt::format(", {} bytes", bytes);
  std::fprintf(stderr, "%s\n", line.c_str());
}

int run_render(const RenderArguments& a) {
  RenderPlan plan = make_plan(a);
  const RenderSettings& s = plan.settings;
  if (plan.destination.standard_output && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  InputPictures in = load_input_pictures(a.pictures, s.size.value_or(default_demo_size), s.auto_orient, s.limits);
  // Taken while in.old_picture still has its pixels; it is moved into the stage further down.
  const Size size = s.size.value_or(Size{in.old_picture.width, in.old_picture.height});
  if (!fits(*plan.format, size) || static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw std::runtime_error(fmt::format("{}: at {}x{} pixels the old picture is too large for {} output; give --size",
                                         in.files.at(0).string(), size.width, size.height, plan.format->name));

  const render::Schedule schedule = render::make_schedule(frame_count(s), s.look.ease);
  // The schedule says what is painted; each timeline entry names one painted frame and how many
  // periods it stays on show. Playing there and back shows frames again without painting them
  // again.
  const std::vector<render::Shown> timeline = output_timeline(s);
  const std::int64_t periods = render::total_periods(timeline);
  if (plan.format->numbered && periods > render::max_frames + 1)
    throw UsageError(
        fmt::format("with its holds this render is {} frames, more than the {} of a PNG sequence; "
                    "shorten the holds or lower --fps",
                    periods, render::max_frames + 1));
  // A numbered sequence has one file per frame period: held frames repeat.
  const int count = plan.format->numbered ? static_cast<int>(periods) : static_cast<int>(schedule.values.size());
  // Filled in only now, because make_plan runs before the number of frames is known. report_output
  // later walks this many numbered files.
  plan.destination.count = count;
  if (count > s.limits.frames)
    throw UsageError(
        fmt::format("--frames: {} frames, {}", count, picture::beyond_limit(s.limits, &picture::Limits::frames)));

  // The output checked before any frame is made. Played backwards or there
  // and back, every frame is kept until the last is made.
  OutputShape shape;
  shape.size = size;
  shape.stored = count;
  shape.periods = periods;
  for (const render::Shown& shown : timeline) shape.longest = std::max<std::int64_t>(shape.longest, shown.periods);
  // Four bytes a pixel for each painted frame: 1920x1080 with 31 frames is 1920 x 1080 x 4 x 31 =
  // 257,126,400 bytes.
  shape.kept_bytes = render::plays_in_order(timeline) ? 0
                                                      : static_cast<std::int64_t>(size.width) * size.height * 4 *
                                                            static_cast<std::int64_t>(schedule.values.size());
  files::install_cleanup_handlers();
  PreparedOutput output({{plan.format, plan.destination}, in.files, a.force, a.parents, a.options->text("--fps")}, s,
                        shape);
  render::Stage stage = render::make_stage(std::move(in.old_picture), std::move(in.new_picture), size, s.look);
  const std::unique_ptr<encode::FrameSink> sink = output.open_sink();

  // Frames go to the sink as they are painted when the timeline plays them in
  // order; played backwards or there and back, the frames are kept until the
  // last one is painted (M + 1 frames in memory).
  Progress progress(fmt::format("effect {}", plan.effect.name()), static_cast<int>(schedule.values.size()), !s.quiet);
  const bool in_order = render::plays_in_order(timeline);
  std::vector<picture::RgbaImage> kept;
  const render::FrameCallback on_frame = [&](int k, const picture::RgbaImage& frame,
                                             const picture::PixelRect& changed) {
    // In an in-order timeline entry k belongs to painted frame k, so the painting index serves for
    // both. Otherwise the value read here goes unused, and the loop after run_effect takes the
    // periods from the timeline.
    const std::int64_t periods = timeline[static_cast<std::size_t>(k)].periods;
    if (!in_order) {
      // A copy, because frame is only a const reference for this call and the kept images are read
      // after run_effect has returned.
      kept.push_back(frame);
    } else if (periods == 1) {
      sink->add(frame, changed);  // encoders that store what changed use the painted rectangle
    } else {
      sink->add_held(frame, periods);
    }
    progress.advance();
  };
  render::run_effect(std::move(stage), plan.effect, schedule, s.look, on_frame);
  // In-order frames have already gone to the sink from on_frame, so the loop then runs over an
  // empty list and nothing is written twice. Otherwise shown.frame indexes kept, which is in
  // painting order.
  for (const render::Shown& shown : in_order ? std::vector<render::Shown>{} : timeline)
    sink->add_held(kept.at(static_cast<std::size_t>(shown.frame)), shown.periods);
  // finish() comes before keep(), so an exception while painting or encoding leaves the function
  // before the output is kept. The report comes last since it reads the sizes of the written
  // files.
  sink->finish();
  output.keep();
  progress.clear();
  if (!s.quiet) report_output(plan, periods, s.fps);
  return 0;
}

}  // namespace

Command add_render_command(CLI::App& parent) {
  auto a = std::make_shared<RenderArguments>();
  CLI::App* app =
      parent.add_subcommand("render", "Render every frame of one effect to an animation, PNG frames or video");
  app->add_option("pictures", a->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")
      ->type_name("FILE");
  a->effect = std::make_shared<EffectOption>(
      *app,
      fmt::format("the effect, by number (1 to {}) or name, e.g. 52 or push-from-left (see `effects list`); with "
                  "--effect-file, the name of one of its effects",
                  last_effect),
      "play an effect of your own from an effect file (see `effects show`)");
  app->add_option("-o,--output", a->output, output_help())->type_name("OUT")->required();
  app->add_option("--format", a->format, format_help())->type_name("FORMAT");
  a->options = std::make_shared<RenderOptions>(*app);  // every render option
  app->add_flag("-y,--force", a->force, "replace an existing output");
  app->add_flag("--parents", a->parents,
                "a PNG sequence's folder is made when it is missing; with --parents, the missing folders above it too");
  // The lambda holds its own shared pointer, which keeps the fields that CLI11 writes to alive
  // after this function returns.
  return {app, [a]() { return run_render(*a); }};
}

}  // namespace StandardEffects::cli
