// A show of clips and pictures: the plan (where each part starts, where each
// transition lies, which output frames they take) and the player that decodes
// the parts as they are reached and draws every output frame with its sound.
//
// Two ways of timing a show:
//   overlap  (join) a transition lies over the end of the part before it and
//            the start of the next, so the show lasts the parts' lengths less
//            the transitions';
//   between  (slideshow) a transition comes after its part has ended, the old
//            part's last frame going into the new part's first.
// During a transition both parts move: each output frame takes the frame each
// shows at that time and the effect draws the frame between the two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/audio_mix.hpp"
#include "media/clip.hpp"
#include "render/slideshow.hpp"

namespace StandardEffects::media {

/// One entry of a show as the user gave it.
struct PartEntry {
  std::filesystem::path file;
  std::optional<double> in, out;       // seconds into a clip
  std::optional<double> hold;          // seconds a picture is held
  std::optional<std::int16_t> effect;  // of the transition out of this entry
  std::optional<double> duration;      // seconds of the transition out of this entry
};

/// "12.5", "90" or "HH:MM:SS.mmm" / "MM:SS.mmm" as seconds (0 to 86400).
/// Throws std::invalid_argument.
double parse_time(std::string_view text);

/// A list file: one entry a line, `PATH [in=T] [out=T] [hold=SECONDS]
/// [effect=N or NAME] [duration=SECONDS]`; blank lines and lines starting
/// with '#' are skipped; a relative PATH is taken from `folder`. Throws
/// std::invalid_argument naming the line of a bad entry.
std::vector<PartEntry> read_part_list(std::istream& in, const std::filesystem::path& folder);

/// A part, its file read: a clip's stretch, or a picture held.
struct ShowPart {
  PartEntry entry;
  bool picture = false;
  bool animated_webp = false;  // a clip decoded by libwebp
  ClipInfo info;               // clips
  ClipSpan span;               // clips: the stretch used
  double length = 0;           // seconds the part plays
};

/// Reads what each entry is: pictures by their extension (is_picture_file)
/// unless they are animated WebP files, which are clips, clips probed (probe_clip) and their in and out checked against their
/// length. Throws imageio::IoError naming the file.
std::vector<ShowPart> read_parts(const std::vector<PartEntry>& entries, double hold);

struct ShowTransition {
  int from = 0;  // between parts from and from + 1
  std::int16_t effect = 0;
  double start = 0, duration = 0;  // seconds on the show's timeline
  std::int64_t first_frame = 0, frames = 0;
};

struct ClipShowPlan {
  bool overlap = true;
  render::FrameRate fps;
  std::vector<double> starts;  // each part's start on the show's timeline
  std::vector<ShowTransition> transitions;
  double length = 0;        // seconds
  std::int64_t frames = 0;  // output frames: round(length * fps)
};

/// The show's timing. Every transition lasts its entry's duration or
/// `duration`; its effect is the entry's or the next of `choice`. Throws
/// std::invalid_argument, with the numbers, for a transition longer than a
/// part it overlaps (overlap) or a part whose two transitions overlap.
ClipShowPlan plan_clip_show(const std::vector<ShowPart>& parts, render::FrameRate fps, double duration,
                            const render::EffectChoice& choice, bool overlap);

/// The time output frame k starts.
double frame_time(render::FrameRate fps, std::int64_t k);

struct ShowSound {
  bool enabled = true;  // the clips' sound
  AudioFade fade = AudioFade::EqualPower;
  std::optional<std::filesystem::path> soundtrack;  // laid under the whole show
  bool loop_soundtrack = false;                     // else cut at the show's end with a fade-out
};

/// Each output frame and the sound that plays with it (sample frames
/// fps.start_of(k) .. start_of(k + 1) at audio_rate, interleaved; null and
/// 0 without sound), in order.
using ShowFrameCallback =
    std::function<void(const picture::RgbaImage& frame, const float* audio, std::int64_t samples)>;

/// Plays the show. Parts are opened as they are reached, the next one while
/// the one before plays, and let go once played: at most two or three are
/// open at a time. Errors (decoding, a picture's loading, the effect) are
/// thrown as they are met.
void play_clip_show(const ClipShowPlan& plan, const std::vector<ShowPart>& parts, const render::ShowLook& look,
                    const ShowSound& sound,
                    const std::function<picture::RgbaImage(const std::filesystem::path&)>& load_picture,
                    const ShowFrameCallback& on_frame);

}  // namespace StandardEffects::media
