// The options of `join` and `slideshow` about clips as people have them and
// the sound mixed over them, declared once and turned into the show's terms.
//
//   ClipOptions clips;
//   add_clip_options(*app, clips);                     // while the command is declared
//   apply_clip_options(clips, look, sound, quiet);     // once it is parsed
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "show/player.hpp"
#include "show/sound_mix.hpp"

namespace StandardEffects::cli {

struct ClipOptions {
  bool keep_going = false;
  std::string audio_volume;  // a factor, decibels or mute
  bool duck = false;
  bool no_limiter = false;
};

void add_clip_options(CLI::App& app, ClipOptions& options);

/// The options in the show's terms. Throws UsageError naming the option for a
/// value it does not take. Without `quiet`, damage gone through is noted on
/// standard error, clip by clip.
void apply_clip_options(const ClipOptions& options, show::ShowLook& look, show::ShowSound& sound, bool quiet);

}  // namespace StandardEffects::cli
