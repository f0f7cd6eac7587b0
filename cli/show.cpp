// `effects slideshow` and `effects join`: one show runner, two sets of
// defaults. A show is pictures, clips and animated WebP files in turn, each
// carried into the next by an effect; a slideshow puts each transition
// between its parts, a join lays it over the end of one and the start of the
// next, and crossfades their sound.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/clip_options.hpp"
#include "cli/command.hpp"
#include "cli/effect_option.hpp"
#include "cli/inputs.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "encode/formats.hpp"
#include "encode/sound_track.hpp"
#include "encode/video.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "show/list_file.hpp"
#include "show/parts.hpp"
#include "show/plan.hpp"
#include "show/player.hpp"
#include "splice/join_splice.hpp"
#include "units/time.hpp"

namespace StandardEffects::cli {
namespace {

// The most frames a show may have (at 30 fps, more than nine days).
constexpr std::int64_t max_show_frames = 25'000'000;

// What a show's command was given, and the defaults that make it a
// slideshow or a join.
struct ShowArguments {
  bool overlap = false;  // join: transitions over the parts' ends
  std::string command;   // "slideshow" or "join", for the progress bar
  std::vector<std::string> inputs;
  // Times and the seed stay text here and are parsed in run_show, where an error can name the
  // option. The help texts in add_show_command repeat these defaults by hand, so a change here
  // needs one there too.
  std::string list_file, effect = "cycle", seed = "1", hold = "2", duration = "1", output, format;
  std::string motion = "none", motion_scale = "1.1";
  std::string audio, audio_fade = "equal-power";
  bool audio_loop = false, no_audio = false, force = false;
  ClipOptions clips;
  bool copy = false, reencode = false;  // the clips' streams copied outside the transitions: required, or never
  std::shared_ptr<RenderOptions> options;
};

// Returns seconds. The test is whether parse_time gave a value, not what the value is, so a time
// of 0 does not count as a failure. `what` is the option's name for the message.
double time_option(const std::string& text, std::string_view what) {
  if (const std::optional<double> t = units::parse_time(text)) return *t;
  throw UsageError(fmt::format("{}: {} is not a time: {}", what, cli::quoted(text), units::time_forms));
}

std::uint64_t parse_seed(const std::string& text) {
  std::uint64_t seed = 0;
  // from_chars skips no spaces and takes no sign for an unsigned number, so " 1", "+1" and "-1"
  // all fail. It also stops quietly at the first character it cannot use, which is why `end` is
  // compared with the end of the text: "12x" would otherwise pass as 12. A number above UINT64_MAX
  // comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw UsageError(fmt::format("--seed: {} is not a whole number from 0 to {}", cli::quoted(text), UINT64_MAX));
  return seed;
}

constexpr Choice<show::Motion> motion_choices[] = {{"none", show::Motion::None}, {"kenburns", show::Motion::KenBurns}};
constexpr Choice<media::AudioFade> fade_choices[] = {{"equal-power", media::AudioFade::EqualPower},
                                                     {"linear", media::AudioFade::Linear}};

// The closest view of --motion kenburns: above 1, at most 4.
double parse_motion_scale(const std::string& text) {
  double scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  // from_chars reads "inf" and "nan" as numbers. The isfinite test is needed for nan in
  // particular, since it would pass both range comparisons. The lower bound is exclusive and the
  // upper one is not: 1 is refused and 4 is accepted.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale <= 1 ||
      scale > 4)
    throw UsageError(
        fmt::format("--motion-scale: {} is not a zoom above 1 and at most 4, such as 1.1", cli::quoted(text)));
  return scale;
}

// The entries, from the command line or the list file (read once; "-" is
// standard input).
std::vector<show::PartEntry> entries_of(const ShowArguments& a, const picture::Limits& limits) {
  if (!a.list_file.empty() && !a.inputs.empty())
    throw UsageError("give the pictures and clips or --list-file, not both");
  std::vector<show::PartEntry> entries;
  if (!a.list_file.empty()) {
    // Standard input is read through its device path like any other file; `named` exists only so
    // that messages say "standard input" and not that path.
    const bool standard_input = a.list_file == "-";
    const std::filesystem::path list =
        standard_input ? std::filesystem::path("/dev/stdin") : std::filesystem::path(a.list_file);
    const std::filesystem::path named = standard_input ? std::filesystem::path("standard input") : list;
    try {
      entries = show::read_part_list(read_list_file(list, limits), standard_input ? "" : list.parent_path());
    } catch (const std::invalid_argument& e) {
      // A malformed list is reported as a problem of the file, with its name, not as a mistake on
      // the command line.
      throw files::IoError(named, e.what());
    }
    if (entries.empty()) throw files::IoError(named, "the list names no pictures or clips");
    return entries;
  }
  for (const std::string& name : a.inputs) {
    if (name.empty()) throw UsageError("an input's file name is empty");
    // Only the file name is known for a part from the command line. The other settings, which a
    // list file can give line by line, stay unset, so the show-wide options such as --hold apply.
    entries.push_back({name, {}, {}, {}, {}, {}});
  }
  if (entries.empty()) throw UsageError("give the pictures and clips to show, or --list-file FILE");
  return entries;
}

// One line on standard error when the show is written: where, its size in
// bytes, its frames, rate and length, its parts and transitions, and whether
// it has sound.
void report_show(const PreparedOutput& prepared, const show::ShowPlan& plan, std::size_t parts, bool with_sound,
                 std::string_view fps_text, const std::string& copied) {
  const encode::Destination& d = prepared.destination();
  std::string where = "standard output";
  std::uintmax_t bytes = 0;
  std::error_code error;
  if (prepared.format().numbered) {
    where = cli::quoted(d.pattern.name(0).string()) + " ...";
    // Stops at the first size that cannot be read. A further successful call would clear the error
    // code, and the test below needs it to leave out a total that is not complete.
    for (int k = 0; k < d.count && !error; ++k) bytes += std::filesystem::file_size(d.pattern.name(k), error);
  } else if (!d.standard_output) {
    where = cli::quoted(d.file.string());
    bytes = std::filesystem::file_size(d.file, error);
  }
  if (!d.standard_output && !error) where += fmt::format(" ({} bytes)", bytes);
  const std::size_t transitions = plan.transitions.size();
  std::fprintf(
      stderr, "%s\n",
      fmt::format("effects: wrote {}: {} frames at {} fps, {}, {} part{}, {} transition{}, {}{}", where, plan.frames,
                  fps_text, units::time_text(plan.time_of(plan.frames)), parts, parts == 1 ? "" : "s", transitions,
                  transitions == 1 ? "" : "s", with_sound ? "with sound" : "without sound", copied)
          .c_str());
}

// Works in stages that build on each other: the typed options, the parts, the frame rate and size,
// the plan, the sound and the prepared output. After that the show is written in one of two ways,
// by splicing the clips' own streams or by painting and encoding every frame. Problems leave as
// exceptions, so a return is always 0.
int run_show(const ShowArguments& a) {
  // Parsed first because the limits are needed to read the list file and the mattes. Not const:
  // the frame rate may be replaced by the first clip's further down.
  RenderSettings s = a.options->settings();
  std::vector<show::PartEntry> entries = entries_of(a, s.limits);
  const double hold = time_option(a.hold, "--hold");
  show::ShowTiming timing;
  timing.duration = time_option(a.duration, "--duration");
  timing.overlap = a.overlap;
  // Takes whether --loop was given, not its number: --loop 3 and a bare --loop both ask for the
  // closing transition back to the first picture.
  timing.loop = s.looped;
  show::EffectChoice choice;
  try {
    choice = show::parse_effect_choice(a.effect);
  } catch (const std::invalid_argument& e) {
    throw UsageError(
        fmt::format("--effect: {} (give an effect, a list such as 52,zoom-to-centre,96, cycle or random)", e.what()));
  }
  choice.seed = parse_seed(a.seed);
  // A luma wipe's matte is read before any work, once for each effect that names one.
  for (render::ChosenEffect& effect : choice.list) load_matte(effect, s.limits);
  // Effects named on the lines of a list file are held by their entries and not by choice.list, so
  // their mattes need a pass of their own.
  for (show::PartEntry& entry : entries)
    if (entry.effect) load_matte(*entry.effect, s.limits);
  show::ShowLook look;
  look.look = s.look;
  look.motion = parse_choice(a.motion, "--motion", motion_choices);
  look.motion_scale = parse_motion_scale(a.motion_scale);
  // The one seed drives both the random effects and the directions of the motion, so the same
  // --seed repeats both.
  look.motion_seed = choice.seed;
  if (look.motion != show::Motion::None && s.look.fit == render::Fit::None)
    throw UsageError("--motion moves the pictures inside the player; give --fit contain, cover or stretch");
  show::ShowSound sound;
  sound.fade = parse_choice(a.audio_fade, "--audio-fade", fade_choices);
  if (a.audio_loop && a.audio.empty()) throw UsageError("--audio-loop loops the --audio file: give --audio FILE");
  apply_clip_options(a.clips, look, sound, s.video, s.quiet);
  OutputChoice output = choose_output(a.output, a.format);
  if (output.destination.standard_output && ::isatty(STDOUT_FILENO) == 1)
    throw UsageError("refusing to write video frames to a terminal; redirect standard output or pipe it");

  // Every part is opened and checked before anything is decoded: clips
  // probed, pictures' headers read.
  std::vector<show::ShowPart> parts = show::read_parts(entries, hold);
  // Points into parts, so parts must not grow or be reassigned while this is in use. It stays null
  // for a show of pictures only, which the loop check, the frame rate and fps_text all test for.
  const show::ShowPart* first_clip = nullptr;
  for (show::ShowPart& p : parts) {
    if (p.picture()) {
      // The result is dropped: the call is here for the errors it raises. The pixels are read
      // later, through load.
      imageio::read_picture_header(p.entry.file, s.limits);
      continue;
    }
    if (first_clip == nullptr) first_clip = &p;
    // info.display has the sides as shown after turning. With rotation 90, a clip stored at
    // 1920x1080 has a display size of 1080x1920; the swap brings back 1920x1080 and the rotation
    // is then cleared. A half turn leaves the sides as they are, so only the rotation changes.
    if (!s.auto_orient && p.info.rotation != 0) {
      // Clips as stored, as pictures are without their EXIF orientation.
      if (p.info.rotation != 180) std::swap(p.info.display.width, p.info.display.height);
      p.info.rotation = 0;
    }
  }
  if (timing.loop && first_clip != nullptr)
    throw UsageError("--loop is for shows of pictures only; a show with clips ends on its last part");
  // Called for the errors it raises, so that a sound file that cannot be used stops the run before
  // anything is decoded.
  if (!a.audio.empty()) static_cast<void>(media::probe_sound(a.audio));
  // The rate follows the first clip unless --fps is given.
  if (!a.options->given("--fps") && first_clip != nullptr) s.fps = first_clip->info.fps;
  // Set only once the rate is settled, because the decoder and the plan have to work at the same
  // one.
  look.decoding.output_fps = s.fps.value();
  timing.fps = s.fps;

  // The first picture is loaded now when it sets the size; the player takes it from here.
  const imageio::LoadOptions load_options{.auto_orient = s.auto_orient};
  // Guards first: taking the picture is a test, a move and a reset, and two callers of load must
  // not mix those steps.
  std::mutex first_mutex;
  std::optional<picture::RgbaImage> first;
  // front() counts on entries_of having refused a show without parts.
  const std::filesystem::path first_file = parts.front().entry.file;
  units::Size size;
  if (s.size) {
    size = *s.size;
  } else if (parts.front().picture()) {
    first = imageio::load_image(first_file, s.limits, load_options);
    size = {first->width, first->height};
  } else {
    // The display size has already been put back to the stored sides above when --no-auto-orient
    // is given.
    size = parts.front().info.display;
  }
  if (!fits(*output.format, size) || static_cast<std::int64_t>(size.width) * size.height > picture::max_pixels)
    throw UsageError(fmt::format("{}x{} is too large for {} output (at most {} pixels on a side); give --size",
                                 size.width, size.height, output.format->title, output.format->max_side));
  look.size = size;
  // The first request for the first file gets the picture already loaded for its size. Later
  // requests for the same file, such as a picture named twice, read it again. The lambda captures
  // locals by reference, so it is good only while run_show is running.
  const show::PictureLoader load = [&](const std::filesystem::path& file) {
    {
      // The lock covers the handover alone; its block ends before load_image, so loading one
      // picture does not hold up another.
      const std::lock_guard lock(first_mutex);
      if (first && file == first_file) {
        picture::RgbaImage image = std::move(*first);
        // An optional still has a value after its content was moved out. Without the reset, the
        // next request for this file would be given the emptied picture.
        first.reset();
        return image;
      }
    }
    return imageio::load_image(file, s.limits, load_options);
  };

  show::ShowPlan plan;
  try {
    plan = show::plan_show(parts, timing, choice);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  // Reached when the times are all 0, for example with --hold 0 and --duration 0 for pictures. It
  // has to be refused here since the steps below expect at least one frame.
  if (plan.frames == 0) throw UsageError("the show has no frames: give --hold or --duration more than 0");
  if (plan.frames > max_show_frames)
    throw UsageError(
        fmt::format("the show would have {} frames, more than the limit of {}", plan.frames, max_show_frames));

  // The sound: the clips' own unless --no-audio, and the soundtrack.
  bool clips_sound = false;
  // One clip with sound is enough to give the whole show a sound track.
  for (const show::ShowPart& p : parts) clips_sound = clips_sound || (!p.picture() && p.info.has_audio);
  sound.enabled = !a.no_audio && clips_sound;
  if (!a.audio.empty()) {
    // Set whatever --no-audio says, since that option silences only the clips: --no-audio with
    // --audio FILE plays the soundtrack alone.
    sound.soundtrack = std::filesystem::path(a.audio);
    sound.loop_soundtrack = a.audio_loop;
  }
  // Empty when the chosen format is not one of the video containers. It decides here whether sound
  // can be written, and further down whether splicing can be tried.
  const std::optional<encode::VideoContainer> container = encode::video_container(output.format->name);
  check_clip_codecs(a.clips, container);
  if ((sound.enabled || sound.soundtrack) && !container) {
    if (!s.quiet)
      std::fprintf(stderr, "effects: note: %s has no sound: the sound was left out\n",
                   std::string(output.format->title).c_str());
    // A format without sound is no error. Both sources are cleared so that with_sound comes out
    // false and the steps below see a silent show.
    sound.enabled = false;
    sound.soundtrack.reset();
  }
  const bool with_sound = sound.enabled || sound.soundtrack.has_value();
  // Runs once the sources of sound are settled and before the splice or the player makes use of
  // them.
  normalise_loudness(a.clips, plan, parts, look, sound, s.quiet);

  const show::FrameCount count = show::count_frames(plan, parts, look);
  // A numbered sequence has one file for each frame period, held frames included, so the count is
  // the periods and not the stored frames. report_show adds up the sizes of this many files.
  output.destination.count = static_cast<int>(count.periods);
  std::vector<std::filesystem::path> inputs;
  for (const show::ShowPart& p : parts) inputs.push_back(p.entry.file);
  // Tests the option and not sound.soundtrack, so the file still counts as an input where its
  // sound was left out above.
  if (!a.audio.empty()) inputs.emplace_back(a.audio);
  OutputShape shape;
  shape.size = size;
  shape.periods = count.periods;
  shape.stored = count.stored;
  shape.longest = std::max<std::int64_t>(1, count.longest);
  files::install_cleanup_handlers();
  // The false stands where `render` passes its --parents flag, which these commands do not offer.
  PreparedOutput prepared({output, inputs, a.force, false, a.options->text("--fps")}, s, shape);
  if (a.copy && a.reencode) throw UsageError("give --copy or --reencode, not both");
  // A join of clips alike is spliced: their streams copied outside the
  // transitions. Otherwise every frame is encoded, with a note saying why.
  std::optional<splice::SplicePlan> splicing;
  // A join tries splicing without being asked, a slideshow only with --copy, and neither with
  // --reencode. Formats that are not a video container never get here.
  if (container && !a.reencode && (a.overlap || a.copy)) {
    if (output.destination.standard_output) {
      // A plan that holds nothing but a refusal lets this case share the test below with the
      // refusals that plan_splice gives.
      splicing.emplace();
      splicing->refusal = "the output goes to standard output";
    } else {
      splicing = splice::plan_splice(plan, parts, look, *container);
    }
    if (!splicing->possible()) {
      if (a.copy) throw UsageError("--copy: the clips cannot be copied: " + splicing->refusal);
      if (!s.quiet) std::fprintf(stderr, "effects: note: every frame is encoded: %s\n", splicing->refusal.c_str());
      // With --copy a refusal has already ended the run. A plain join goes on: the reset makes the
      // test further down choose the path that encodes every frame.
      splicing.reset();
    }
  } else if (a.copy) {
    throw UsageError(container ? "--copy: the clips cannot be copied: the show is not a join"
                               : fmt::format("--copy: {} output is encoded whole", output.format->title));
  }

  // The text of --fps is its default, 30, when the user gave none, which would be wrong for a show
  // that took its rate from a clip. In that case the rate itself is written with six significant
  // digits: 30000/1001 becomes 29.97. A typed rate is repeated as typed.
  const auto fps_text = [&] {
    return a.options->given("--fps") || first_clip == nullptr ? std::string(a.options->text("--fps"))
                                                              : fmt::format("{:.6g}", s.fps.value());
  };
  if (splicing) {
    // From here on the splice's own plan is used for the frame total and the report, not the one
    // made above.
    Progress progress(fmt::format("{} of {}", a.command, parts.size()), splicing->plan.frames, !s.quiet);
    const splice::SpliceOutput to{prepared.destination().file, prepared.sink_options().replace, *container,
                                  prepared.sink_options().video};
    splice::write_splice(*splicing, look, sound, to, [&](std::int64_t n) { progress.advance(n); });
    prepared.keep();
    progress.clear();
    // The two numbers in the report add up to the whole: with 900 frames of which 840 are copied,
    // 60 are encoded again.
    const std::int64_t copied = splicing->copied_frames();
    if (!s.quiet)
      report_show(
          prepared, splicing->plan, parts.size(), with_sound, fps_text(),
          fmt::format("; {} frames copied from the clips, {} encoded again", copied, splicing->plan.frames - copied));
    return 0;
  }
  std::unique_ptr<encode::FrameSink> sink;
  // Does not own anything: it is the same object as sink, kept under the type that has add_sound.
  // It stays null when the show is written without sound.
  encode::SoundSink* sound_sink = nullptr;
  if (with_sound) {
    if (!s.quiet) print_format_notes(prepared.format(), size);
    // container has a value here, because with_sound can be true only if the check above found a
    // container and left the sound in place.
    auto made = encode::make_video_sink_with_sound(prepared.destination().file, *container, prepared.sink_options());
    // Read before the move on the next line, which leaves made empty.
    sound_sink = made.get();
    sink = std::move(made);
  } else {
    sink = prepared.open_sink();
  }

  // The total is in frame periods, so each call below advances by the periods of its frame: a
  // still held for 60 periods moves the bar by 60 at once.
  Progress progress(fmt::format("{} of {}", a.command, parts.size()), plan.frames, !s.quiet);
  // A still run is one frame with its periods where the format stores one
  // (WebP, GIF), and repeated frames in the others.
  show::play_show(plan, parts, look, sound, load,
                  [&](const picture::RgbaImage& frame, std::int64_t periods, const float* audio, std::int64_t samples) {
                    sink->add_held(frame, periods);
                    // The frame is written either way; samples are passed on only when there is a
                    // sink for them and the call brought some.
                    if (sound_sink != nullptr && audio != nullptr) sound_sink->add_sound(audio, samples);
                    progress.advance(periods);
                  });
  // The sink closes its output before keep() is called, so a failure anywhere in the show leaves
  // without the output being kept. The report reads file sizes and so comes after both.
  sink->finish();
  prepared.keep();
  progress.clear();
  if (!s.quiet) report_show(prepared, plan, parts.size(), with_sound, fps_text(), "");
  return 0;
}

// Both commands take every option; their defaults and words differ.
Command add_show_command(CLI::App& parent, bool overlap) {
  // Shared because CLI11 stores references to these fields and fills them in after this function
  // has returned; the lambda returned at the end holds a copy of the pointer.
  auto a = std::make_shared<ShowArguments>();
  a->overlap = overlap;
  a->command = overlap ? "join" : "slideshow";
  if (overlap) a->effect = "dissolve";  // what a video's cuts are joined by first
  CLI::App* app =
      overlap ? parent.add_subcommand("join",
                                      "Join video clips (and pictures), each carried into the next by an effect over "
                                      "its last moments, with their sound crossfaded")
              : parent.add_subcommand("slideshow",
                                      "Show pictures (and clips) in turn, each held or played and then carried into "
                                      "the next by an effect");
  app->add_option("inputs", a->inputs,
                  "the parts, in order: pictures (PNG, JPEG or WebP, any size), each held for --hold; clips (MP4, "
                  "MOV, MKV, WebM, AVI, MPEG-TS, GIF, animated WebP; anything FFmpeg opens), each played for its "
                  "length")
      ->type_name("FILE");
  app->add_option("--list-file", a->list_file,
                  "a file naming one part a line (- for standard input), the name optionally in double quotes, "
                  "followed by settings: in=TIME and out=TIME (the part of a clip used), hold=TIME (a picture), "
                  "effect=EFFECT (a number, a name or NAME:KEY=VALUE...) and duration=TIME (the transition to the "
                  "next), volume=V (its sound: a factor, dB or mute) and speed=S (a clip played faster or slower); a "
                  "time is seconds or "
                  "HH:MM:SS.mmm; blank lines and lines starting with # are skipped, relative names are from the "
                  "list's folder")
      ->type_name("FILE");
  app->add_option("-o,--output", a->output, output_help())->type_name("OUT")->required();
  app->add_option("--format", a->format, format_help())->type_name("FORMAT");
  // The default named in this help is plain text and has to agree with the value that a->effect
  // starts with for the same command.
  app->add_option("--effect", a->effect, effect_list_help(overlap ? "dissolve" : "cycle"))->type_name("EFFECTS");
  app->add_option("--seed", a->seed,
                  "with --effect random or --motion kenburns: the same seed, the same effects and directions "
                  "(default 1)")
      ->type_name("N");
  app->add_option("--hold", a->hold, "how long each picture is held: seconds or HH:MM:SS.mmm (default 2)")
      ->type_name("TIME");
  app->add_option("--duration", a->duration,
                  overlap ? "how long each transition takes, over the end of one part and the start of the next: "
                            "seconds or HH:MM:SS.mmm (default 1)"
                          : "how long each transition takes, between one part and the next: seconds or "
                            "HH:MM:SS.mmm (default 1)")
      ->type_name("TIME");
  app->add_option("--motion", a->motion,
                  "how the parts move while shown: none, or kenburns: each picture or clip drifts and zooms slowly "
                  "from the start of its transition in to the end of its transition out, carried smoothly through "
                  "both (default none)")
      ->type_name("MOTION");
  app->add_option("--motion-scale", a->motion_scale,
                  "with --motion kenburns: the closest zoom, above 1 (the whole picture) and at most 4 (default 1.1)")
      ->type_name("S");
  app->add_option("--audio", a->audio,
                  "a sound file laid under the whole show, cut at its end with a fade-out (see --audio-loop)")
      ->type_name("FILE");
  app->add_flag("--audio-loop", a->audio_loop, "play the --audio file again from its start until the show ends");
  app->add_option("--audio-fade", a->audio_fade,
                  "how the clips' sound crosses over a transition of a join: equal-power (the loudness holds) or "
                  "linear (default equal-power)")
      ->type_name("CURVE");
  app->add_flag("--no-audio", a->no_audio, "leave the clips' sound out");
  add_clip_options(*app, a->clips);
  // The table's --hold and --duration are left out because this command declares its own above,
  // and CLI11 throws when a name is added twice. --frames is not offered either, as the number of
  // frames comes from the plan.
  a->options = std::make_shared<RenderOptions>(
      *app, std::initializer_list<std::string_view>{
                "--loop", "--size", "--fit", "--background", "--fps", "--ease", "--filter", "--quality", "--lossless",
                "--crf", "--preset", "--dither", "--chroma", "--no-auto-orient", "--threads", "--limits", "--quiet"});
  // The table's help ends with a default that is not true here: --fps would say 30 even for a show
  // that follows its first clip. These calls replace the whole description, and must come after
  // the options are declared, because get_option throws for a name it does not know. A name
  // dropped from the list above must be dropped here too.
  app->get_option("--size")->description("player size WxH in pixels (default: the first part's size, upright)");
  app->get_option("--fps")->description(
      "frames per second of the output: 30, 12.5 or 30000/1001 (default: the first clip's frame rate, or 30 for a "
      "show of pictures)");
  app->get_option("--no-auto-orient")
      ->description(
          "keep pictures and clips as stored, not turned upright by their EXIF orientation or display matrix");
  app->add_flag("--copy", a->copy,
                "copy the clips' compressed frames outside the transitions, encoding only the stretches around "
                "them; refuse to run when the clips cannot be copied (H.264 clips alike in profile, size, pixel "
                "format, frame rate and time base, shown at their own size, into MP4 or MKV). Joins do this "
                "whenever they can");
  app->add_flag("--reencode", a->reencode, "encode every frame, even where the clips could be copied");
  app->add_flag("-y,--force", a->force, "replace an existing output");
  // Nothing runs here: the caller invokes the lambda once parsing has filled the arguments in.
  return {app, [a]() { return run_show(*a); }};
}

}  // namespace

// The flag is the overlap: false puts the transitions between the parts, true lays them over the
// parts' ends.
Command add_slideshow_command(CLI::App& parent) { return add_show_command(parent, false); }
Command add_join_command(CLI::App& parent) { return add_show_command(parent, true); }

}  // namespace StandardEffects::cli
