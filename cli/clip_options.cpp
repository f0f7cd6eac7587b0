#include "cli/clip_options.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "cli/parse.hpp"
#include "cli/usage_error.hpp"
#include "show/list_file.hpp"

namespace StandardEffects::cli {

void add_clip_options(CLI::App& app, ClipOptions& o) {
  app.add_flag("--keep-going", o.keep_going,
               "decode through damaged stretches of a clip (what the decoder can conceal, the last good frame held, "
               "silence for lost sound) and say how much was damaged, instead of stopping at the first");
  app.add_option("--audio-volume", o.audio_volume,
                 "the --audio file's volume: a factor (0.5), decibels (-12dB) or mute (default 1)")
      ->type_name("VOLUME");
  app.add_flag("--duck", o.duck,
               "lower the --audio file by 12 dB while the clips' own sound is heard (speech, a scene's sound), "
               "rising back over 0.6 s once they are quiet");
  app.add_flag("--no-limiter", o.no_limiter,
               "leave out the limiter that keeps the mixed sound from clipping (it acts only on peaks above 0.9)");
}

void apply_clip_options(const ClipOptions& o, show::ShowLook& look, show::ShowSound& sound, bool quiet) {
  look.decoding.keep_going = o.keep_going;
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
    const std::optional<double> v = show::parse_volume(o.audio_volume);
    if (!v) throw UsageError(fmt::format("--audio-volume: {}: {}", cli::quoted(o.audio_volume), show::volume_forms));
    sound.soundtrack_volume = *v;
  }
  sound.duck = o.duck;
  sound.limit = !o.no_limiter;
}

}  // namespace StandardEffects::cli
