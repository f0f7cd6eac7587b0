// `effects join`: video clips one after another, each carried into the next
// by an effect over its last moments, with their sound crossfaded. Also the
// runner of a slideshow that holds clips.
#include "cli/join.hpp"
#include "units/size.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/inputs.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "encode/formats.hpp"
#include "encode/sound_track.hpp"
#include "encode/video.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "media/clip_show.hpp"
#include "media/webp_clip.hpp"
#include "render/catalogue.hpp"
#include "render/slideshow.hpp"

namespace StandardEffects::cli {
namespace {

using units::Size;

// At 25 frames per second this is 1,000,000 seconds, about 277 hours. It also keeps the frame
// count within an int, which the output's file count relies on.
constexpr std::int64_t max_show_frames = 25'000'000;

// Reads a time given to the option `what`, naming that option in the UsageError when the text is
// not a time.
double seconds_option(const std::string& text, std::string_view what) {
  try {
    return media::parse_time(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(fmt::format("{}: {}", what, e.what()));
  }
}

// The parts of the show in order, from the list file or from the command line; giving both, or
// neither, is a UsageError. A list that is malformed or names nothing is an IoError on the list
// instead, since the fault lies in the file and not in the command. The result is never empty.
std::vector<media::PartEntry> entries_of(const ClipShowArguments& a) {
  if (!a.list_file.empty() && !a.inputs.empty())
    throw UsageError("give the clips and pictures or --list-file, not both");
  std::vector<media::PartEntry> entries;
  if (!a.list_file.empty()) {
    const std::filesystem::path list = a.list_file;
    std::istringstream in(read_list_file(list, a.options->settings().limits));
    try {
      // The list's own folder goes along with its text, because the stream alone does not tell
      // where the list lies.
      entries = media::read_part_list(in, list.parent_path());
    } catch (const std::invalid_argument& e) {
      throw files::IoError(list, e.what());
    }
    if (entries.empty()) throw files::IoError(list, "the list names no clips or pictures");
    return entries;
  }
  for (const std::string& name : a.inputs) {
    if (name.empty()) throw UsageError("an input's file name is empty");
    entries.push_back({name, {}, {}, {}, {}, {}});
  }
  if (entries.empty()) throw UsageError("give the clips to join, or --list-file FILE");
  return entries;
}

// Below a minute, seconds with three decimals: 59.5 gives "59.500 s". From a minute on,
// H:MM:SS.mmm: 3725.25 has 3725 whole seconds, so 1 hour, 62 % 60 = 2 minutes and 3725.25 - 3720 =
// 5.25 seconds, giving "1:02:05.250".
std::string seconds_text(double s) {
  const auto whole = static_cast<std::int64_t>(s);
  if (s < 60) return fmt::format("{:.3f} s", s);
  return fmt::format("{}:{:02}:{:06.3f}", whole / 3600, whole / 60 % 60, s - static_cast<double>(whole / 60 * 60));
}

}  // namespace

// CLI11 keeps references to the fields of `a` and fills them while parsing, so `a` must outlive
// `app`'s last parse.
void add_sound_options(CLI::App& app, ClipShowArguments& a) {
  app.add_option("--audio", a.audio,
                 "a sound file laid under the whole show, cut at its end with a fade-out (see --audio-loop)")
      ->type_name("FILE");
  app.add_flag("--audio-loop", a.audio_loop, "play the --audio file again from its start until the show ends");
  app.add_option("--audio-fade", a.audio_fade,
                 "how the sound crosses over a transition: equal-power (the loudness holds) or linear (default "
                 "equal-power)")
      ->type_name("CURVE");
  app.add_flag("--no-audio", a.no_audio, "leave the clips' sound out");
}

// Tells whether the arguments need run_clip_show. One sign is enough: a soundtrack, a file that is
// not a picture, an animated WebP, or an entry with in, out or a duration of its own. Arguments
// that cannot be read answer false rather than throw.
bool names_clips(const ClipShowArguments& a) {
  if (!a.audio.empty()) return true;
  try {
    for (const media::PartEntry& e : entries_of(a))
      if (!media::is_picture_file(e.file) || media::is_animated_webp(e.file) || e.in || e.out || e.duration)
        return true;
  } catch (const std::exception&) {
    return false;  // the pictures' own command reports it
  }
  return false;
}

// Runs the whole show, for join and for a slideshow with clips, which differ here by `a.overlap`.
// Options are checked first, then the parts are opened, the size and frame rate settled and the
// frames planned; the output is prepared after all that, so a bad request fails before any of it
// is written. Failures leave as exceptions, and 0 means the show is complete.
int run_clip_show(const ClipShowArguments& a) {
  const std::vector<media::PartEntry> entries = entries_of(a);
  RenderSettings s = a.options->settings();
  const double hold = seconds_option(a.hold, "--hold");
  const double duration = seconds_option(a.duration, "--duration");
  render::EffectChoice choice;
  try {
    choice = render::parse_effect_choice(a.effect);
  } catch (const std::invalid_argument& e) {
    throw UsageError(
        fmt::format("--effect: {} (give an effect, a list such as 52,zoom-to-centre,96, cycle or random)", e.what()));
  }
  {
    // The seed goes in after the effect is parsed, because that assignment replaces the whole
    // choice. from_chars stops at the first character it cannot use, so the end is compared too:
    // "7" is taken, while "7x" ends one character short and is refused.
    const auto [end, error] = std::from_chars(a.seed.data(), a.seed.data() + a.seed.size(), choice.seed);
    if (a.seed.empty() || error != std::errc() || end != a.seed.data() + a.seed.size())
      throw UsageError(fmt::format("--seed: {} is not a whole number from 0 to {}", cli::quoted(a.seed), UINT64_MAX));
  }
  // The curve is settled here, but what is heard is filled in further down, once the parts and the
  // output format are known.
  media::ShowSound sound;
  if (a.audio_fade == "equal-power")
    sound.fade = media::AudioFade::EqualPower;
  else if (a.audio_fade == "linear")
    sound.fade = media::AudioFade::Linear;
  else
    throw UsageError(fmt::format("--audio-fade: {} is not equal-power or linear", cli::quoted(a.audio_fade)));
  if (a.audio_loop && a.audio.empty()) throw UsageError("--audio-loop loops the --audio file: give --audio FILE");
  if (a.loop) throw UsageError("--loop is for shows of pictures only; a show with clips ends on its last part");
  // The slow zoom is drawn for pictures only, and is refused rather than
  // left out.
  if (a.motion) throw UsageError("--motion is for shows of pictures only; a show with clips plays them as they are");
  OutputChoice output = choose_output(a.output, a.format);
  if (output.destination.standard_output && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  // Every clip is opened and checked before anything is decoded.
  std::vector<media::ShowPart> parts = media::read_parts(entries, hold);
  if (!s.auto_orient) {
    // Clips as stored, as pictures are without their EXIF orientation.
    for (media::ShowPart& p : parts) {
      if (p.picture || p.info.rotation == 0) continue;
      // The display size is the upright one, so a quarter turn has its sides swapped back: a clip
      // shown as 1080x1920 with rotation 90 becomes 1920x1080. A half turn leaves the sides alone.
      // This must precede the choice of the show's size, which may come from this field.
      if (p.info.rotation != 180) std::swap(p.info.display.width, p.info.display.height);
      p.info.rotation = 0;
    }
  }
  // The result is not needed; the call stands here so that a soundtrack that cannot be probed
  // fails before the output is prepared.
  if (!a.audio.empty()) static_cast<void>(media::probe_sound(a.audio));
  // Points into `parts`, which must not grow or shrink while the pointer is in use. It stays null
  // when the show holds pictures alone.
  const media::ShowPart* first_clip = nullptr;
  for (const media::ShowPart& p : parts)
    if (!p.picture) {
      first_clip = &p;
      break;
    }
  // An explicit --fps wins. Without it the first clip sets the rate even when pictures come before
  // it, and a show with no clip keeps the rate from the settings.
  if (!a.options->given("--fps") && first_clip != nullptr) s.fps = first_clip->info.fps;
  const imageio::LoadOptions load_options{.auto_orient = s.auto_orient};
  const auto load = [&](const std::filesystem::path& file) {
    return imageio::load_image(file, s.limits, load_options);
  };
  // Without --size the first part decides, picture or clip, unlike the frame rate, which looks for
  // the first clip. A leading picture is decoded here for its dimensions alone, through the same
  // loader as in the show, so its orientation is already applied.
  Size size;
  if (s.size) {
    size = *s.size;
  } else if (parts.front().picture) {
    const picture::RgbaImage picture = load(parts.front().entry.file);
    size = {picture.width, picture.height};
  } else {
    size = parts.front().info.display;
  }
  // The product is taken in 64 bits: 50,000 by 50,000 is 2,500,000,000, more than a 32-bit int
  // holds.
  if (!fits(*output.format, size) || static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw UsageError(fmt::format("{}x{} is too large for {} output (at most {} pixels on a side); give --size",
                                 size.width, size.height, output.format->title, output.format->max_side));

  media::ClipShowPlan plan;
  try {
    plan = media::plan_clip_show(parts, s.fps, duration, choice, a.overlap);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (plan.frames == 0) throw UsageError("the show has no frames");
  // Must stay ahead of the narrowing of plan.frames to int for the output's count.
  if (plan.frames > max_show_frames)
    throw UsageError(
        fmt::format("the show would have {} frames, more than the limit of {}", plan.frames, max_show_frames));

  // The sound: the clips' own unless --no-audio, and the soundtrack.
  bool clips_sound = false;
  for (const media::ShowPart& p : parts) clips_sound = clips_sound || (!p.picture && p.info.has_audio);
  // This flag covers the clips' own sound and nothing else. --no-audio therefore leaves an --audio
  // soundtrack playing, and clips without sound do not stop one either.
  sound.enabled = !a.no_audio && clips_sound;
  if (!a.audio.empty()) {
    sound.soundtrack = std::filesystem::path(a.audio);
    sound.loop_soundtrack = a.audio_loop;
  }
  const std::optional<encode::VideoContainer> container = encode::video_container(output.format->name);
  const bool has_sound = sound.enabled || sound.soundtrack.has_value();
  // A format that is no video container cannot carry sound. That is a note and not an error, so
  // the same command still works for a silent format; both sources are cleared so that the later
  // steps see a silent show.
  if (has_sound && !container) {
    if (!s.quiet)
      std::fprintf(stderr, "effects: note: %s has no sound: the sound was left out\n",
                   std::string(output.format->title).c_str());
    sound.enabled = false;
    sound.soundtrack.reset();
  }
  // Computed again after the clearing above. When it is true, `container` is sure to hold a value,
  // which is what lets it be dereferenced below.
  const bool with_sound = sound.enabled || sound.soundtrack.has_value();

  output.destination.count = static_cast<int>(plan.frames);
  std::vector<std::filesystem::path> inputs;
  for (const media::ShowPart& p : parts) inputs.push_back(p.entry.file);
  // Tests the argument and not sound.soundtrack, so the file counts as an input even when its
  // sound was left out.
  if (!a.audio.empty()) inputs.emplace_back(a.audio);
  OutputShape shape;
  shape.size = size;
  shape.periods = plan.frames;
  shape.stored = plan.frames;
  // Comes before the output is prepared, so that the handlers are already in place when there is
  // something to clean up.
  files::install_cleanup_handlers();
  PreparedOutput prepared({output, inputs, a.force, false, a.options->text("--fps")}, s, shape);
  std::unique_ptr<encode::FrameSink> sink;
  // A second, non-owning view of the object that `sink` owns, taken before the unique_ptr is
  // moved. It stays null for a silent show, and the frame callback tests it for that.
  encode::SoundSink* sound_sink = nullptr;
  if (with_sound) {
    if (!s.quiet) print_format_notes(prepared.format(), size);
    auto made = encode::make_video_sink_with_sound(prepared.destination().file, *container, prepared.sink_options());
    sound_sink = made.get();
    sink = std::move(made);
  } else {
    sink = prepared.open_sink();
  }

  const render::ShowLook look = show_look_for(s, size);
  Progress progress(fmt::format("{} of {}", a.overlap ? "join" : "slideshow", parts.size()), plan.frames, !s.quiet);
  // Playing hands over one frame at a time with the sound that goes with it, so pictures and
  // samples reach the sink in step and the show is never held whole in memory here. The audio
  // pointer may be null, and the frame is then added alone.
  media::play_clip_show(plan, parts, look, sound, load,
                        [&](const picture::RgbaImage& frame, const float* audio, std::int64_t samples) {
                          sink->add(frame);
                          if (sound_sink != nullptr && audio != nullptr) sound_sink->add_sound(audio, samples);
                          progress.advance();
                        });
  // The order matters: finish() completes the stream, and keep() follows once that has succeeded.
  // An exception while playing or finishing skips keep().
  sink->finish();
  prepared.keep();
  progress.clear();
  if (!s.quiet) {
    const encode::Destination& d = prepared.destination();
    std::string where = "standard output";
    std::uintmax_t bytes = 0;
    // With an error_code, file_size reports a failure instead of throwing, so a size that cannot
    // be read does not turn a finished show into a failed command.
    std::error_code error;
    if (prepared.format().numbered) {
      where = cli::quoted(d.pattern.name(0).string()) + " ...";
      for (int k = 0; k < d.count; ++k) bytes += std::filesystem::file_size(d.pattern.name(k), error);
    } else if (!d.standard_output) {
      where = cli::quoted(d.file.string());
      bytes = std::filesystem::file_size(d.file, error);
    }
    if (!d.standard_output && !error) where += fmt::format(" ({} bytes)", bytes);
    // A given --fps is repeated as typed; a rate taken from a clip is shown to six significant
    // digits, so 30000/1001 reads 29.97.
    const std::string fps_text =
        a.options->given("--fps") ? std::string(a.options->text("--fps")) : fmt::format("{:.6g}", s.fps.value());
    // Goes to standard error because standard output may be carrying the video itself.
    std::fprintf(stderr, "%s\n",
                 fmt::format("effects: wrote {}: {} frames at {} fps, {}, {} part{}, {} transition{}, {}", where,
                             plan.frames, fps_text, seconds_text(media::frame_time(s.fps, plan.frames)), parts.size(),
                             parts.size() == 1 ? "" : "s", plan.transitions.size(),
                             plan.transitions.size() == 1 ? "" : "s", with_sound ? "with sound" : "without sound")
                     .c_str());
  }
  return 0;
}

namespace {

int run_join(const ClipShowArguments& a) { return run_clip_show(a); }

}  // namespace

// Declares the command and returns it with the function that runs it. The arguments are shared:
// CLI11 writes into them through references during parsing, and the returned function holds its
// own shared_ptr, which keeps them alive after this function returns.
Command add_join_command(CLI::App& parent) {
  auto a = std::make_shared<ClipShowArguments>();
  // Marks the show as a join: it is passed to the planning of the frames and picks the word in the
  // progress line.
  a->overlap = true;
  CLI::App* app = parent.add_subcommand(
      "join", "Join video clips, each carried into the next by an effect over its last moments, with their sound");
  app->add_option(
         "inputs", a->inputs,
         "the clips (MP4, MOV, MKV, WebM, AVI, MPEG-TS, GIF, animated WebP; anything FFmpeg opens), in order; pictures "
         "(PNG, JPEG, WebP) may come between them, each held for --hold")
      ->type_name("FILE");
  app->add_option("--list-file", a->list_file,
                  "a file naming one clip or picture a line, each optionally followed by in=TIME and out=TIME (the "
                  "part of the clip used, seconds or HH:MM:SS.mmm), hold=SECONDS (a picture), effect=N and "
                  "duration=SECONDS (the transition to the next); # starts a comment line")
      ->type_name("FILE");
  app->add_option("-o,--output", a->output, output_help())->type_name("OUT")->required();
  app->add_option("--format", a->format, format_help())->type_name("FORMAT");
  app->add_option("--effect", a->effect, effect_list_help())->type_name("EFFECTS");
  app->add_option("--seed", a->seed, "with --effect random: the same seed, the same show (default 1)")->type_name("N");
  app->add_option("--duration", a->duration,
                  "seconds each transition takes, over the end of one clip and the start of the next (default 1)")
      ->type_name("SECONDS");
  app->add_option("--hold", a->hold, "seconds a picture among the clips is held (default 2)")->type_name("SECONDS");
  add_sound_options(*app, *a);
  // Must be set before the command runs, since run_clip_show reads its settings through this
  // pointer. The list names the shared render options that join takes.
  a->options = std::make_shared<RenderOptions>(
      *app, std::initializer_list<std::string_view>{
                "--size", "--fit", "--background", "--fps", "--ease", "--filter", "--quality", "--lossless", "--crf",
                "--preset", "--dither", "--chroma", "--no-auto-orient", "--threads", "--limits", "--quiet"});
  // These descriptions come after RenderOptions has added the options, because get_option throws
  // for a name the command does not have. They replace the shared wording with what the defaults
  // mean for clips.
  app->get_option("--size")->description("player size WxH in pixels (default: the first clip's size, upright)");
  app->get_option("--fps")->description("frames per second of the output (default: the first clip's frame rate)");
  app->get_option("--no-auto-orient")
      ->description(
          "keep pictures and clips as stored, not turned upright by their EXIF orientation or display matrix");
  app->add_flag("-y,--force", a->force, "replace an existing output");
  return {app, [a]() { return run_join(*a); }};
}

}  // namespace StandardEffects::cli
