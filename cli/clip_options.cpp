/*
 * Turns the command-line options about clips and sound into decoding, mixing and encoding
 * settings, and answers bad values with a UsageError. add_clip_options binds the options to the
 * caller's struct, which parsing fills; apply_clip_options then reads its strings and flags into
 * the show's settings. normalise_loudness works from the target that apply_clip_options left in
 * `sound`, not from the options, so it must come later. check_clip_codecs changes nothing: it
 * tries the codec names against the container.
 */
#include "cli/clip_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "cli/parse.hpp"
#include "cli/usage_error.hpp"
#include "encode/sound_track.hpp"
#include "media/demuxer.hpp"
#include "show/list_file.hpp"

namespace StandardEffects::cli {

// The options are bound to the fields of `o` by reference and written when the app parses, after
// this function has returned, so `o` must live at least until then.
void add_clip_options(CLI::App& app, ClipOptions& o) {
  app.add_flag("--keep-going", o.keep_going,
               "decode through damaged stretches of a clip (what the decoder can conceal, the last good frame held, "
               "silence for lost sound) and say how much was damaged, instead of stopping at the first");
  app.add_option("--deinterlace", o.deinterlace,
                 "interlaced clips made progressive (bwdif): auto (where the clip says it is interlaced), on (every "
                 "clip) or off; at an output rate twice the clip's (--fps 50 for 25 interlaced) each field becomes "
                 "a frame (default auto)")
      ->type_name("WHEN");
  app.add_option("--hdr", o.hdr,
                 "HDR clips (PQ, HLG): tonemap (to SDR BT.709, with a note) or convert (by their matrix alone, "
                 "as SDR; washed out) (default tonemap)")
      ->type_name("HOW");
  app.add_option("--audio-volume", o.audio_volume,
                 "the --audio file's volume: a factor (0.5), decibels (-12dB) or mute (default 1)")
      ->type_name("VOLUME");
  app.add_flag("--duck", o.duck,
               "lower the --audio file by 12 dB while the clips' own sound is heard (speech, a scene's sound), "
               "rising back over 0.6 s once they are quiet");
  app.add_option("--codec", o.codec,
                 "the video codec of an MP4, WebM or Matroska file: h264 (libx264), hevc (libx265), av1 (libsvtav1 "
                 "or libaom), vp9 (libvpx); WebM takes vp9 and av1 (default: h264, and vp9 for WebM)")
      ->type_name("CODEC");
  app.add_option("--audio-codec", o.audio_codec,
                 "the sound codec: aac, opus or pcm (Matroska only); WebM takes opus (default: aac, and opus for "
                 "WebM)")
      ->type_name("CODEC");
  app.add_option("--audio-bitrate", o.audio_bitrate,
                 "the sound's bitrate: 192k, 96000 ... from 16k to 512k (default 192k, 128k for Opus)")
      ->type_name("RATE");
  app.add_option("--loudness", o.loudness,
                 "normalise the whole sound to this integrated loudness in LUFS (EBU R128), -70 to 0, for example "
                 "-16 or -23, its peaks held under -1 dBFS; the sound is read once more to measure it")
      ->type_name("LUFS");
  app.add_flag("--no-limiter", o.no_limiter,
               "leave out the limiter that keeps the mixed sound from clipping (it acts only on peaks above 0.9)");
}

void apply_clip_options(const ClipOptions& o, show::ShowLook& look, show::ShowSound& sound,
                        encode::VideoSettings& video, bool quiet) {
  video.codec = o.codec;
  video.audio_codec = o.audio_codec;
  // An empty text means the option was not given, and the bitrate already in `video` stands.
  if (!o.audio_bitrate.empty()) {
    std::string text = o.audio_bitrate;
    long factor = 1;
    // "192k" becomes 192 with a factor of 1000, "96000" keeps a factor of 1. A lone "k" is not
    // stripped, so it reaches the number parser as it is and is refused.
    if (text.size() > 1 && (text.back() == 'k' || text.back() == 'K')) {
      text.pop_back();
      factor = 1000;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "192kb" does not end in k, so parsing stops at the k
    // and the value is refused. "8k" parses but comes to 8000, below the range.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value * factor < 16'000 ||
        value * factor > 512'000)
      throw UsageError(
          fmt::format("--audio-bitrate: {} is not a bitrate from 16k to 512k", cli::quoted(o.audio_bitrate)));
    video.audio_bitrate = static_cast<int>(value * factor);
  }
  look.decoding.keep_going = o.keep_going;
  static constexpr Choice<media::Deinterlace> deinterlace_choices[] = {
      {"auto", media::Deinterlace::Auto}, {"on", media::Deinterlace::On}, {"off", media::Deinterlace::Off}};
  look.decoding.deinterlace = parse_choice(o.deinterlace, "--deinterlace", deinterlace_choices);
  static constexpr Choice<bool> hdr_choices[] = {{"tonemap", true}, {"convert", false}};
  look.decoding.tonemap = parse_choice(o.hdr, "--hdr", hdr_choices);
  if (!quiet) {
    look.decoding.on_note = [](const std::filesystem::path& file, const std::string& what) {
      // The mutex is static, so copies of this callback share it and notes from several threads
      // come out as whole lines. The lambda captures nothing and can therefore outlive this call.
      static std::mutex printing;
      const std::lock_guard lock(printing);
      std::fprintf(stderr, "%s\n", fmt::format("effects: note: {}: {}", cli::quoted(file.string()), what).c_str());
    };
  }
  if (o.keep_going && !quiet) {
    look.decoding.on_damage = [](const std::filesystem::path& file, int damaged, double first_at) {
      static std::mutex printing;
      const std::lock_guard lock(printing);
      std::fprintf(
          stderr, "%s\n",
          fmt::format("effects: note: {}: decoded through {} damaged packet{} or frame{}, the first at "
                      "{:.3f} s",
                      cli::quoted(file.string()), damaged, damaged == 1 ? "" : "s", damaged == 1 ? "" : "s", first_at)
              .c_str());
    };
  }
  if (!o.audio_volume.empty()) {
    // Failure is told by the empty optional, not by the number, so a volume of 0 counts as a valid
    // answer.
    const std::optional<double> v = show::parse_volume(o.audio_volume);
    if (!v) throw UsageError(fmt::format("--audio-volume: {}: {}", cli::quoted(o.audio_volume), show::volume_forms));
    sound.soundtrack_volume = *v;
  }
  sound.duck = o.duck;
  sound.limit = !o.no_limiter;
  if (!o.loudness.empty()) {
    double lufs = 0;
    const auto [end, error] = std::from_chars(o.loudness.data(), o.loudness.data() + o.loudness.size(), lufs);
    // Written as a negated range so that "nan", which from_chars accepts, is refused too: both
    // comparisons are false for it. "-16 LUFS" fails for the text left after the number.
    if (error != std::errc() || end != o.loudness.data() + o.loudness.size() || !(lufs >= -70 && lufs <= 0))
      throw UsageError(fmt::format("--loudness: {} is not a loudness from -70 to 0 LUFS", cli::quoted(o.loudness)));
    sound.loudness = lufs;
  }
}

void normalise_loudness(const ClipOptions&, const show::ShowPlan& plan, const std::vector<show::ShowPart>& parts,
                        const show::ShowLook& look, show::ShowSound& sound, bool quiet) {
  // Without a target, or with neither clip sound nor a soundtrack, there is nothing to measure and
  // the gain stays as it was.
  if (!sound.loudness || !(sound.enabled || sound.soundtrack)) return;
  std::vector<std::filesystem::path> inputs;
  for (const show::ShowPart& p : parts) inputs.push_back(p.entry.file);
  if (sound.soundtrack) inputs.push_back(*sound.soundtrack);
  // The inputs are checked before measuring starts, because measuring would use up a pipe's data
  // and leave none for the real pass.
  for (const std::filesystem::path& file : inputs)
    if (media::is_pipe(file))
      throw UsageError(
          fmt::format("--loudness reads the sound twice, and {} is a pipe: give a file", cli::quoted(file.string())));
  const double measured = show::measure_loudness(plan, parts, sound, look.decoding);
  sound.gain = show::loudness_gain(measured, *sound.loudness);
  // The gain is a factor on the amplitude, so it is shown as 20 * log10: a gain of 2 prints as
  // +6.0 dB. Silence has no finite loudness and gets its own message. The formatted text is a
  // temporary that lives until fprintf returns.
  if (!quiet)
    std::fprintf(stderr, "%s\n",
                 std::isfinite(measured)
                     ? fmt::format("effects: note: the sound measures {:.1f} LUFS, brought to {:.1f} LUFS ({:+.1f} dB)",
                                   measured, *sound.loudness, 20 * std::log10(sound.gain))
                           .c_str()
                     : "effects: note: the sound is silent: --loudness leaves it as it is");
}

void check_clip_codecs(const ClipOptions& o, std::optional<encode::VideoContainer> container) {
  // The bitrate counts as asked for although it is not checked against the container below:
  // without a video file it would have no effect, and the user is told so.
  const bool asked = !o.codec.empty() || !o.audio_codec.empty() || !o.audio_bitrate.empty();
  if (!container) {
    if (asked) throw UsageError("--codec, --audio-codec and --audio-bitrate are for MP4, WebM and Matroska output");
    return;
  }
  try {
    // Called for its exception alone; the result is dropped. It runs with an empty name too, so
    // the container's default is tried as well. The two calls have separate try blocks so that the
    // message names the right option.
    static_cast<void>(encode::video_codec(*container, o.codec));
  } catch (const std::invalid_argument& e) {
    throw UsageError(fmt::format("--codec: {}", e.what()));
  }
  try {
    static_cast<void>(encode::sound_encoder(*container, o.audio_codec));
  } catch (const std::invalid_argument& e) {
    throw UsageError(fmt::format("--audio-codec: {}", e.what()));
  }
}

}  // namespace StandardEffects::cli
