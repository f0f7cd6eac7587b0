// Shows of video clips, with pictures among them if wanted: `effects join`,
// and `effects slideshow` when it is given a clip. One runner for both; join
// lays each transition over the end and start of the clips it joins, the
// slideshow puts it between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/render_options.hpp"

namespace StandardEffects::cli {

struct ClipShowArguments {
  std::vector<std::string> inputs;
  std::string list_file, effect = "cycle", seed = "1", hold = "2", duration = "1", output, format;
  bool force = false;
  bool overlap = true;  // join: transitions over the parts' ends
  bool loop = false;    // the slideshow's --loop, refused with clips
  bool motion = false;  // the slideshow's --motion other than none, refused with clips
  // Sound.
  std::string audio, audio_fade = "equal-power";
  bool audio_loop = false, no_audio = false;
  std::shared_ptr<RenderOptions> options;
};

/// Declares --audio, --audio-loop, --audio-fade and --no-audio on `app`.
void add_sound_options(CLI::App& app, ClipShowArguments& a);

/// True when the inputs (or the list file's entries) name a clip, or a
/// setting only clips take, so the show is one of clips.
bool names_clips(const ClipShowArguments& a);

int run_clip_show(const ClipShowArguments& a);

}  // namespace StandardEffects::cli
