// `effects slideshow`: pictures held in turn, with a transition from each to
// the next, to any output format.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "cli/inputs.hpp"
#include "cli/join.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "render/catalogue.hpp"
#include "render/slideshow.hpp"

namespace StandardEffects::cli {
namespace {

using units::Size;

// The most frames a show may have (at 30 fps, more than nine days).
constexpr std::int64_t max_show_frames = 25'000'000;

// Values stay as the text the user typed, defaults included, so a default such as "2" passes
// through the same parsing and range checks in run_slideshow as a given value. An empty list_file
// means no list was named.
struct SlideshowArguments {
  std::vector<std::string> pictures;
  std::string list_file, effect = "cycle", seed = "1", hold = "2", duration = "1", output, format;
  std::string motion = "none", motion_scale = "1.1";
  bool force = false;
  std::shared_ptr<RenderOptions> options;
  // add_sound_options binds its options straight to this member, so run_slideshow starts from a
  // copy of it and fills in the other fields.
  ClipShowArguments clips;  // the sound options; the rest copied in when the show holds clips
};

// Parses the whole text as a plain number of seconds, up to one day (86400 = 24 x 3600). `what` is
// the option's name, put at the front of the error message.
double parse_seconds(const std::string& text, std::string_view what) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars stops at the first character it can't use without calling that an error, so "2s" is
  // caught only by comparing `end` with the end of the text. It also accepts "inf" and "nan"; a
  // NaN would pass both range comparisons, hence isfinite.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400)
    throw UsageError(fmt::format("{}: {} is not a number of seconds from 0 to 86400", what, cli::quoted(text)));
  return seconds;
}

// from_chars takes no minus sign for an unsigned type and reports a value past 64 bits as an
// error, so "-1" and "18446744073709551616" are both refused rather than wrapped.
std::uint64_t parse_seed(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw UsageError(fmt::format("--seed: {} is not a whole number from 0 to {}", cli::quoted(text), UINT64_MAX));
  return seed;
}

// The words --motion accepts, paired with their values; parse_choice looks the option's text up
// here.
constexpr Choice<render::Motion> motion_choices[] = {{"none", render::Motion::None},
                                                     {"kenburns", render::Motion::KenBurns}};

// The closest view of --motion kenburns: above 1, at most 4.
double parse_motion_scale(const std::string& text) {
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale <= 1 ||
      scale > 4)
    throw UsageError(
        fmt::format("--motion-scale: {} is not a zoom above 1 and at most 4, such as 1.1", cli::quoted(text)));
  return scale;
}

// One line on standard error when the show is written, as `render` prints:
// where, how many frames, how long it plays and its size.
void report_show(const OutputChoice& output, std::int64_t periods, units::FrameRate fps) {
  // Multiplying by the denominator first keeps fractional rates exact in form: 300 periods at
  // 30000/1001 fps are 300 x 1001 / 30000 = 10.01 s.
  const double seconds = static_cast<double>(periods) * fps.denominator / fps.numerator;
  const encode::Destination& d = output.destination;
  std::string where = "standard output";
  std::uintmax_t bytes = 0;
  std::error_code error;
  if (output.format->numbered) {
    where = cli::quoted(d.pattern.name(0).string()) + " ...";
    // Numbered output is one file a frame, so the sizes are added up. The loop stops at the first
    // file that can't be measured, and the total is then left out of the line.
    for (int k = 0; k < d.count && !error; ++k) bytes += std::filesystem::file_size(d.pattern.name(k), error);
  } else if (!d.standard_output) {
    where = cli::quoted(d.file.string());
    // The error_code overload doesn't throw, so a failed size query only drops the byte count and
    // can't fail a show that is already written.
    bytes = std::filesystem::file_size(d.file, error);
  }
  std::string line = fmt::format("effects: wrote {}: {} frames, {:.3f} s", where, periods, seconds);
  if (!d.standard_output && !error) line += fmt::format(", {} bytes", bytes);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Takes the pictures from exactly one source, the list file or the command line, and never returns
// an empty vector; run_slideshow relies on that when it calls front().
std::vector<render::ShowPicture> show_pictures(const SlideshowArguments& a, const picture::Limits& limits) {
  if (!a.list_file.empty() && !a.pictures.empty()) throw UsageError("give the pictures or --list-file, not both");
  std::vector<render::ShowPicture> pictures;
  if (!a.list_file.empty()) {
    const std::filesystem::path list = a.list_file;
    std::istringstream in(read_list_file(list, limits));
    try {
      // The list's own folder is passed along as the base for relative names, so a list works from
      // any current directory.
      pictures = render::read_show_list(in, list.parent_path());
    } catch (const std::invalid_argument& e) {
      // Rethrown as an error about the list file, so the message names the file that holds the bad
      // line.
      throw files::IoError(list, e.what());
    }
    if (pictures.empty()) throw files::IoError(list, "the list names no pictures");
    return pictures;
  }
  for (const std::string& name : a.pictures) {
    if (name.empty()) throw UsageError("a picture's file name is empty");
    // The two empty optionals leave the picture without settings of its own: a bare name on the
    // command line has no place for the hold= and effect= that a line of the list may carry.
    pictures.push_back({name, std::nullopt, std::nullopt});
  }
  if (pictures.empty()) throw UsageError("give the pictures to show, or --list-file FILE");
  return pictures;
}

// Works from cheap checks to costly ones: option texts, then the frame plan, then the picture
// files, and only then the output. A mistake in the arguments is thus reported before anything is
// decoded or opened for writing.
int run_slideshow(const SlideshowArguments& a) {
  const RenderSettings s = a.options->settings();
  // A show with a clip in it (or a soundtrack) plays through the clips' runner.
  ClipShowArguments clips = a.clips;
  // These copies must come before names_clips, which decides from the filled-in arguments. The
  // texts are handed over unparsed, since the parsing below is for shows of still pictures only.
  clips.inputs = a.pictures;
  clips.list_file = a.list_file;
  clips.effect = a.effect;
  clips.seed = a.seed;
  clips.hold = a.hold;
  clips.duration = a.duration;
  clips.output = a.output;
  clips.format = a.format;
  clips.force = a.force;
  clips.loop = s.looped;
  clips.motion = a.motion != "none";
  clips.overlap = false;
  clips.options = a.options;
  if (names_clips(clips)) return run_clip_show(clips);
  const std::vector<render::ShowPicture> pictures = show_pictures(a, s.limits);
  render::ShowTiming timing;
  timing.fps = s.fps;
  timing.hold = parse_seconds(a.hold, "--hold");
  timing.duration = parse_seconds(a.duration, "--duration");
  timing.loop = s.looped;
  render::EffectChoice choice;
  try {
    choice = render::parse_effect_choice(a.effect);
  } catch (const std::invalid_argument& e) {
    throw UsageError(
        fmt::format("--effect: {} (give an effect, a list such as 52,zoom-to-centre,96, cycle or random)", e.what()));
  }
  // One seed serves both the choice of effects and, further down, the motion, so repeating --seed
  // repeats both.
  choice.seed = parse_seed(a.seed);
  const render::Motion motion = parse_choice(a.motion, "--motion", motion_choices);
  // Parsed even when --motion is none, so a bad --motion-scale is refused instead of being
  // ignored.
  const double motion_scale = parse_motion_scale(a.motion_scale);
  if (motion != render::Motion::None && s.look.fit == render::Fit::None)
    throw UsageError("--motion moves the pictures inside the player; give --fit contain, cover or stretch");
  OutputChoice output = choose_output(a.output, a.format);
  // Tested before any picture is read, so the refusal comes at once.
  if (output.destination.standard_output && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  const std::vector<render::ShowSegment> plan = render::plan_show(pictures, timing, choice);
  const std::int64_t count = render::frame_count(plan);
  // Reached when the plan holds nothing to show, for example with --hold 0 and --duration 0.
  if (count == 0) throw UsageError("the show has no frames: give --hold or --duration more than 0");
  // The limit also keeps the count within an int, which the cast to destination.count below needs:
  // 25,000,000 is far under 2,147,483,647.
  if (count > max_show_frames)
    throw UsageError(fmt::format("the show would have {} frames, more than the limit of {}", count, max_show_frames));

  // Every picture is opened and its header read before the first frame, so
  // a missing or damaged one stops the show before any work. The first is
  // loaded now, for the default size; the player takes it from here.
  for (const render::ShowPicture& p : pictures) imageio::read_picture_header(p.file, s.limits);
  const imageio::LoadOptions load_options{.auto_orient = s.auto_orient};
  // Kept in an optional so that the load function below can hand the decoded picture over once and
  // then mark it as gone.
  std::optional<picture::RgbaImage> first = imageio::load_image(pictures.front().file, s.limits, load_options);
  const Size size = s.size.value_or(Size{first->width, first->height});
  // The product is taken in 64 bits because a 32-bit one could overflow before the comparison:
  // 65536 x 65536 is 4,294,967,296.
  if (!fits(*output.format, size) || static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw UsageError(fmt::format("{}x{} is too large for {} output (at most {} pixels on a side); give --size",
                                 size.width, size.height, output.format->title, output.format->max_side));

  output.destination.count = static_cast<int>(count);
  std::vector<std::filesystem::path> inputs;
  for (const render::ShowPicture& p : pictures) inputs.push_back(p.file);
  // A hold reaches the sink as one frame held for its periods, a transition
  // as a frame a period.
  OutputShape shape;
  shape.size = size;
  shape.periods = count;
  for (const render::ShowSegment& segment : plan) {
    // Holds of 60, 60 and 60 frames with transitions of 30 and 30 between them give stored = 3 +
    // 60 = 63 and longest = 60. With motion no hold counts as one frame, so stored becomes 240 and
    // longest keeps its initial value.
    const bool once = segment.is_hold() && motion == render::Motion::None;  // a moving picture is new each frame
    shape.stored += once ? 1 : segment.frames;
    if (once) shape.longest = std::max(shape.longest, segment.frames);
  }
  files::install_cleanup_handlers();
  // Needs the finished shape and the destination's count, so both are set above. It is declared
  // before the sink and therefore outlives it, as locals are destroyed in reverse order.
  PreparedOutput prepared({output, inputs, a.force, false, a.options->text("--fps")}, s, shape);
  const std::unique_ptr<encode::FrameSink> sink = prepared.open_sink();

  render::ShowLook look = show_look_for(s, size);
  look.motion = motion;
  look.motion_scale = motion_scale;
  look.motion_seed = choice.seed;
  const std::filesystem::path first_file = pictures.front().file;
  const auto load = [&](const std::filesystem::path& file) {
    // Matches by path and only while `first` still holds a picture. If the same file is asked for
    // again later, it is loaded from disk once more.
    if (first && file == first_file) {
      picture::RgbaImage image = std::move(*first);
      // Moving from the image leaves the optional engaged; without the reset a second request
      // would get the emptied picture.
      first.reset();
      return image;
    }
    // Uses the same load options as the first picture, so every picture is oriented by the same
    // rule.
    return imageio::load_image(file, s.limits, load_options);
  };

  Progress progress(fmt::format("slideshow of {}", pictures.size()), count, !s.quiet);
  // A hold is one frame with its duration where the format stores one (WebP,
  // GIF), and repeated frames in the others.
  render::play_show(plan, pictures, look, load, [&](const picture::RgbaImage& frame, std::int64_t periods) {
    // The callback gets a frame and how many periods it lasts, and progress moves by that number,
    // so a hold of 60 periods advances the count by 60, not by 1.
    sink->add_held(frame, periods);
    progress.advance(periods);
  });
  sink->finish();
  // Reached only after finish has returned. An exception from drawing, encoding or finishing skips
  // this call, and `prepared` is destroyed without having been told to keep the output.
  prepared.keep();
  progress.clear();
  if (!s.quiet) report_show(output, count, s.fps);
  return 0;
}

}  // namespace

// The options write into `*a` when the command line is parsed, after this function has returned.
// The returned lambda copies the shared_ptr, which keeps that storage alive until the command
// runs.
Command add_slideshow_command(CLI::App& parent) {
  auto a = std::make_shared<SlideshowArguments>();
  CLI::App* app = parent.add_subcommand("slideshow",
                                        "Show pictures in turn, each held and then carried into the next by an effect");
  app->add_option("pictures", a->pictures,
                  "the pictures, in the order they are shown (PNG, JPEG or WebP, any size), and video clips, each "
                  "played for its length")
      ->type_name("FILE");
  app->add_option("--list-file", a->list_file,
                  "a file naming one picture a line, each optionally followed by hold=SECONDS and effect=N (a number "
                  "or name); blank "
                  "lines and lines starting with # are skipped, relative names are from the list's folder")
      ->type_name("FILE");
  app->add_option("-o,--output", a->output, output_help())->type_name("OUT")->required();
  app->add_option("--format", a->format, format_help())->type_name("FORMAT");
  app->add_option("--effect", a->effect, effect_list_help())->type_name("EFFECTS");
  app->add_option("--seed", a->seed,
                  "with --effect random or --motion kenburns: the same seed, the same effects and directions "
                  "(default 1)")
      ->type_name("N");
  app->add_option("--motion", a->motion,
                  "how the pictures move while shown: none, or kenburns: each drifts and zooms slowly from the "
                  "start of its transition in to the end of its transition out, carried smoothly through both "
                  "(default none)")
      ->type_name("MOTION");
  app->add_option("--motion-scale", a->motion_scale,
                  "with --motion kenburns: the closest zoom, above 1 (the whole picture) and at most 4 (default 1.1)")
      ->type_name("S");
  app->add_option("--hold", a->hold, "seconds each picture is held (default 2)")->type_name("SECONDS");
  app->add_option("--duration", a->duration, "seconds each transition takes (default 1)")->type_name("SECONDS");
  add_sound_options(*app, a->clips);
  a->options = std::make_shared<RenderOptions>(
      *app, std::initializer_list<std::string_view>{
                "--loop", "--size", "--fit", "--background", "--fps", "--ease", "--filter", "--quality", "--lossless",
                "--crf", "--preset", "--dither", "--chroma", "--no-auto-orient", "--threads", "--limits", "--quiet"});
  // Has to follow the RenderOptions construction, which registers --size; get_option throws for an
  // option that doesn't exist yet.
  app->get_option("--size")->description("player size WxH in pixels (default: the first picture's size)");
  app->add_flag("-y,--force", a->force, "replace an existing output");
  return {app, [a]() { return run_slideshow(*a); }};
}

}  // namespace StandardEffects::cli
