// `effects render`: one effect, all its frames, to an animation, a PNG
// sequence or a video stream.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "cli/command.hpp"
#include "component/effect_table.hpp"
#include "imageio/atomic_file.hpp"
#include "render/encoders.hpp"
#include "render/frame_loop.hpp"
#include "render/inputs.hpp"
#include "render/options.hpp"
#include "render/output_check.hpp"
#include "render/progress.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::render;

struct RenderOptions {
  std::vector<std::string> pictures;
  std::string effect, output, frames = "30", size, fit = "contain", background = "black", fps = "30",
                          ease = "linear", filter = "nearest", format, quality = "90";
  bool lossless = false, force = false, quiet = false;
};

// Everything the user gave, checked, before any file is read or written.
struct RenderPlan {
  std::int16_t effect = 1;
  int frames = 30;
  std::optional<Size> size;
  Fit fit = Fit::contain;
  picture::Rgba8 background{0, 0, 0, 255};
  FrameRate fps;
  Ease ease = Ease::linear;
  Filter filter = Filter::nearest;
  Format format = Format::webp;
  std::optional<FramePattern> pattern;  // png
  bool to_stdout = false;
  int quality = 90;
};

RenderPlan make_plan(const RenderOptions& o) {
  RenderPlan p;
  if (o.pictures.size() != 0 && o.pictures.size() != 2)
    throw BadOption(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                o.pictures.size()));
  p.effect = static_cast<std::int16_t>(parse_int_in_range(o.effect, "--effect", first_effect, last_effect));
  p.frames = parse_int_in_range(o.frames, "--frames", 1, max_frames);
  if (!o.size.empty()) p.size = parse_size(o.size);
  p.fit = parse_fit(o.fit);
  p.background = parse_colour(o.background);
  p.fps = parse_frame_rate(o.fps);
  p.ease = parse_ease(o.ease);
  p.filter = parse_filter(o.filter);
  p.quality = parse_int_in_range(o.quality, "--quality", 0, 100);

  if (o.output.empty()) throw BadOption("-o: the output name is empty");
  p.to_stdout = o.output == "-";
  if (!o.format.empty()) {
    p.format = parse_format(o.format);
  } else if (p.to_stdout) {
    p.format = Format::y4m;
  } else if (const auto f = format_from_extension(o.output)) {
    p.format = *f;
  } else {
    throw BadOption(fmt::format("cannot tell the output format from the name '{}'; end it in .webp, .gif, .png, "
                                ".y4m or .rgba, or give --format",
                                std::filesystem::path(o.output).filename().string()));
  }
  if (p.to_stdout && p.format != Format::y4m && p.format != Format::rgba)
    throw BadOption(fmt::format("standard output (-o -) takes y4m or rgba, not {}", format_name(p.format)));
  if (p.format == Format::png) p.pattern = FramePattern::parse(o.output);
  if (p.size && (p.size->width > max_side_of(p.format) || p.size->height > max_side_of(p.format)))
    throw BadOption(fmt::format("--size: {} pictures are at most {} pixels on a side", format_name(p.format),
                                max_side_of(p.format)));
  return p;
}

int run_render(const RenderOptions& o) {
  const RenderPlan plan = make_plan(o);  // a BadOption is a usage error
  if (plan.to_stdout && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  const InputPictures in = load_input_pictures(o.pictures, plan.size.value_or(default_demo_size));
  const Size size = plan.size.value_or(Size{in.old_picture.width, in.old_picture.height});
  if (size.width > max_side_of(plan.format) || size.height > max_side_of(plan.format) ||
      static_cast<std::int64_t>(size.width) * size.height > max_pixels)
    throw std::runtime_error(fmt::format("{}: at {}x{} pixels the old picture is too large for {} output; give --size",
                                         in.files.at(0).string(), size.width, size.height, format_name(plan.format)));

  const Schedule schedule = make_schedule(plan.frames, plan.ease);
  const int count = static_cast<int>(schedule.values.size());
  if (!plan.to_stdout) {
    if (plan.pattern) {
      for (int k = 0; k < count; ++k) check_output_target(plan.pattern->name(k), in.files, o.force);
    } else {
      check_output_target(o.output, in.files, o.force);
    }
  }

  imageio::install_cleanup_handlers();
  Stage stage = make_stage(std::move(in.old_picture), std::move(in.new_picture), size, plan.fit, plan.background);
  SinkOptions sink_options;
  sink_options.size = size;
  sink_options.fps = plan.fps;
  sink_options.background = plan.background;
  sink_options.quality = plan.quality;
  sink_options.lossless = o.lossless;

  std::unique_ptr<FrameSink> sink;
  switch (plan.format) {
    case Format::webp: sink = make_webp_sink(o.output, sink_options); break;
    case Format::gif:
      if (plan.fps.value() > 50 && !o.quiet)
        std::fprintf(stderr, "effects: note: GIF frames last at least 1/50 s, so this GIF plays slower than %s fps\n",
                     o.fps.c_str());
      sink = make_gif_sink(o.output, sink_options);
      break;
    case Format::png: sink = make_png_sequence_sink(*plan.pattern, count, sink_options); break;
    case Format::y4m:
      sink = make_y4m_sink(plan.to_stdout ? open_stdout_output() : open_file_output(o.output), sink_options);
      break;
    case Format::rgba:
      sink = make_rgba_sink(plan.to_stdout ? open_stdout_output() : open_file_output(o.output), sink_options);
      break;
  }

  Progress progress(fmt::format("effect {}", plan.effect), count, !o.quiet);
  run_effect(std::move(stage), plan.effect, schedule, plan.filter, [&](int, const picture::RgbaImage& frame) {
    sink->add(frame);
    progress.advance();
  });
  sink->finish();
  progress.clear();
  return 0;
}

}  // namespace

Command add_render_command(CLI::App& parent) {
  auto o = std::make_shared<RenderOptions>();
  CLI::App* app = parent.add_subcommand("render", "Render every frame of one effect to an animation, PNG frames or video");
  app->add_option("pictures", o->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")->type_name("FILE");
  app->add_option("--effect", o->effect, "effect number, 1 to 115 (see `effects list`)")->type_name("N")->required();
  app->add_option("-o,--output", o->output,
                  "output: NAME.webp, NAME.gif, NAME%03d.png (one PNG per frame), NAME.y4m, NAME.rgba, or - for "
                  "standard output (y4m unless --format rgba)")
      ->type_name("OUT")->required();
  app->add_option("--frames", o->frames, "M: frames 0 to M are made, M + 1 in all (default 30)")->type_name("M");
  app->add_option("--size", o->size, "player size WxH in pixels (default: the old picture's size)")->type_name("WxH");
  app->add_option("--fit", o->fit,
                  "none: pictures at their own sizes; stretch; contain: fit inside, on the background; cover: fill and "
                  "crop (default contain)")->type_name("FIT");
  app->add_option("--background", o->background, "background colour: #rrggbb or a name such as black (default black)")->type_name("COLOUR");
  app->add_option("--fps", o->fps, "frames per second of animations and video: 30, 12.5 or 30000/1001 (default 30)")->type_name("F");
  app->add_option("--ease", o->ease, "timing curve: linear, in, out or in-out (default linear)")->type_name("CURVE");
  app->add_option("--filter", o->filter, "sampling when pictures are stretched: nearest or bilinear (default nearest)")->type_name("FILTER");
  app->add_option("--format", o->format, "output format, instead of the name's extension: webp, gif, png, y4m or rgba")->type_name("FORMAT");
  app->add_option("--quality", o->quality, "WebP quality, 0 to 100 (default 90; with --lossless, the effort)")->type_name("Q");
  app->add_flag("--lossless", o->lossless, "lossless WebP");
  app->add_flag("-y,--force", o->force, "replace an existing output");
  app->add_flag("-q,--quiet", o->quiet, "no progress bar or notes");
  return {app, [o]() { return run_render(*o); }};
}

}  // namespace StandardEffects::cli
