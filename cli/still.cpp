// `effects still`: one frame of an effect as a PNG, pixel for pixel the frame
// that `effects render` writes at the same place with the same options.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "units/size.hpp"
#include "cli/effect_option.hpp"
#include "cli/inputs.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/render_options.hpp"
#include "component/effect_table.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "imageio/save.hpp"
#include "picture/limits.hpp"
#include "render/transition.hpp"

namespace StandardEffects::cli {
namespace {

using units::Size;

// `at` and `frame` stay empty unless given, which is how run_still tells a missing option from a
// given one and applies the default of 0.5.
struct StillArguments {
  std::vector<std::string> pictures;
  std::string output, at, frame;
  bool force = false;
  std::shared_ptr<EffectOption> effect;
  std::shared_ptr<RenderOptions> options;
};

// A fraction from 0 to 1: "0.5", ".25", "1".
double parse_fraction(std::string_view text, std::string_view what) {
  const auto fail = [&] {
    return UsageError(
        fmt::format("{}: expected a fraction of the way from 0 to 1 such as 0.5, got {}", what, quoted(text)));
  };
  // Digits with at most one point: the seconds parser reads the same form.
  double value = 0;
  // The seconds parser's own message would speak of seconds, so its error is replaced by one about
  // a fraction. Its range is wider too, which is why values above 1 are refused separately.
  try {
    value = parse_seconds(text, what);
  } catch (const UsageError&) {
    throw fail();
  }
  if (value > 1) throw fail();
  return value;
}

// Settles the effect, the frame number and the output name before any picture is loaded, then
// draws a single frame, encodes it and puts it in place.
int run_still(const StillArguments& a) {
  if (a.pictures.size() != 0 && a.pictures.size() != 2)
    throw UsageError(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                 a.pictures.size()));
  const render::ChosenEffect effect = a.effect->resolve();
  const RenderSettings s = a.options->settings();
  // This is M, the number of the last frame. Frames run from 0 to M inclusive, so K = M is a valid
  // choice and a transition has M + 1 of them.
  const int frames = frame_count(s);
  if (!a.at.empty() && !a.frame.empty()) throw UsageError("--at and --frame both choose the frame; give one of them");
  // Frame K of frames 0 to M; --at F is the frame nearest F of the way.
  int k = 0;
  // --frame is taken as it stands; --at is scaled and rounded, with halves going up. With M = 30,
  // 0.5 gives frame 15, 0.25 gives 7.5 and so frame 8, and 1 gives frame 30.
  if (!a.frame.empty())
    k = parse_int_in_range(a.frame, "--frame", 0, frames);
  else
    k = static_cast<int>(std::lround(parse_fraction(a.at.empty() ? "0.5" : a.at, "--at") * frames));

  if (a.output.empty()) throw UsageError("-o: the output name is empty");
  const std::filesystem::path output = a.output;
  // The null test comes first because an extension that matches no format yields no object to ask
  // for a name.
  if (const encode::OutputFormat* f = encode::format_from_extension(a.output); f == nullptr || f->name != "png")
    throw UsageError(fmt::format("-o: a still is a PNG picture; end the name in .png, got {}",
                                 cli::quoted(output.filename().string())));

  // default_demo_size stands in when --size is absent, so the built-in pictures have a size to be
  // made at.
  InputPictures in = load_input_pictures(a.pictures, s.size.value_or(default_demo_size), s.auto_orient, s.limits);
  // Without --size the old picture sets the size. It has to be read here, before both pictures are
  // moved into the Transition.
  const Size size = s.size.value_or(Size{in.old_picture.width, in.old_picture.height});
  if (static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw std::runtime_error(fmt::format("{}: at {}x{} pixels the old picture is too large; give --size",
                                         in.files.at(0).string(), size.width, size.height));
  check_player_limits(s.limits, size);
  // An output name that can't be used is refused here, before the work of drawing and encoding.
  check_output_file(output, in.files, a.force);

  // Frame K as the render draws it (the render step's Transition).
  render::Transition transition(effect, std::move(in.old_picture), std::move(in.new_picture), size, s.look);
  const picture::RgbaImage& still = transition.draw(render::FramePoint::of(k, frames));

  files::install_cleanup_handlers();
  // The whole PNG is built in memory before the output file is opened, so a failure in encoding
  // happens before the disk is touched.
  const std::vector<std::byte> png = imageio::encode_png(still, output);
  // Without --force, a file that appeared at the name meanwhile is kept.
  files::AtomicFile file(output, a.force ? files::Replace::Allowed : files::Replace::Never);
  file.write(png);
  file.commit();
  if (!s.quiet) {
    std::error_code error;
    // The picture is already committed, so a failed size query is not an error: the line is
    // printed without the byte count.
    const std::uintmax_t bytes = std::filesystem::file_size(output, error);
    std::string line = fmt::format("effects: wrote {}: frame {} of 0 to {}, {}x{}", cli::quoted(output.string()), k,
                                   frames, size.width, size.height);
    if (!error) line += fmt::format(", {} bytes", bytes);
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

// As the options are bound to the fields of `*a`, the lambda's copy of the shared_ptr must keep
// them alive until parsing and running are done.
Command add_still_command(CLI::App& parent) {
  auto a = std::make_shared<StillArguments>();
  CLI::App* app = parent.add_subcommand(
      "still", "Write one frame of an effect as a PNG picture: the frame `effects render` makes with the same options");
  app->add_option("pictures", a->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")
      ->type_name("FILE");
  // The upper number in the help comes from last_effect, so the text follows the effect table when
  // that grows.
  a->effect = std::make_shared<EffectOption>(
      *app,
      fmt::format("the effect, by number (1 to {}) or name (see `effects list`); with --effect-file, the name of "
                  "one of its effects",
                  last_effect),
      "an effect of your own from an effect file (see `effects show`)");
  app->add_option("--at", a->at,
                  "how far through the transition, 0 (the old picture) to 1 (the new one): the frame nearest F x M "
                  "(default 0.5)")
      ->type_name("F");
  app->add_option("--frame", a->frame, "frame K of frames 0 to M, instead of --at")->type_name("K");
  app->add_option("-o,--output", a->output, "the PNG picture to write: NAME.png")->type_name("OUT.png")->required();
  // Only the options named here are offered. They include --frames and --duration, since the
  // number of frames decides which moment frame K shows.
  a->options = std::make_shared<RenderOptions>(
      *app, std::initializer_list<std::string_view>{"--frames", "--duration", "--size", "--fit", "--background",
                                                    "--fps", "--ease", "--filter", "--no-auto-orient", "--threads",
                                                    "--limits", "--quiet"});
  app->add_flag("-y,--force", a->force, "replace an existing output");
  app->footer(
      "Example: effects still --effect 52 --at 0.5 -o half.png\n"
      "The picture is frame K of `effects render` with the same pictures, --effect, --frames (or --duration and\n"
      "--fps), --ease, --size, --fit, --background and --filter.");
  return {app, [a]() { return run_still(*a); }};
}

}  // namespace StandardEffects::cli
