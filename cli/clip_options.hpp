// The options of `join` and `slideshow` about clips as people have them and
// the sound mixed over them, declared once and turned into the show's terms.
//
//   ClipOptions clips;
//   add_clip_options(*app, clips);                     // while the command is declared
//   apply_clip_options(clips, look, sound, settings.video, quiet);  // once it is parsed
//   check_clip_codecs(clips, container);               // once the output is known
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "encode/frame_sink.hpp"
#include "encode/video.hpp"
#include "show/parts.hpp"
#include "show/plan.hpp"
#include "show/player.hpp"
#include "show/sound_mix.hpp"

namespace StandardEffects::cli {

struct ClipOptions {
  bool keep_going = false;
  std::string deinterlace = "auto";
  std::string hdr = "tonemap";
  std::string audio_volume;  // a factor, decibels or mute
  bool duck = false;
  bool no_limiter = false;
  std::string codec, audio_codec, audio_bitrate;  // of the video file written
  std::string loudness;                           // LUFS
};

void add_clip_options(CLI::App& app, ClipOptions& options);

/// The options in the show's terms. Throws UsageError naming the option for a
/// value it does not take. Without `quiet`, damage gone through is noted on
/// standard error, clip by clip.
void apply_clip_options(const ClipOptions& options, show::ShowLook& look, show::ShowSound& sound,
                        encode::VideoSettings& video, bool quiet);

/// With --loudness, measures the show's sound (a pass over the sound alone)
/// and sets the gain that brings it there; notes what it did unless `quiet`.
/// Throws UsageError for an input read from a pipe, which cannot be read twice.
void normalise_loudness(const ClipOptions& options, const show::ShowPlan& plan,
                        const std::vector<show::ShowPart>& parts, const show::ShowLook& look, show::ShowSound& sound,
                        bool quiet);

/// Checks the codecs asked for against the output's container (none: not a
/// video file) and the encoders this FFmpeg has; throws UsageError naming
/// the option and what is missing.
void check_clip_codecs(const ClipOptions& options, std::optional<encode::VideoContainer> container);

}  // namespace StandardEffects::cli
