// Joins that copy what they do not change. When the clips of a join are
// H.264 streams alike in everything a decoder is set up by (profile, size,
// pixel format, frame rate, time base) and the join's look leaves their
// pixels as they are, the compressed frames outside the transitions are
// copied into the output as they are, and only the groups of pictures that
// a transition (or a trim) touches are decoded, drawn by the show player
// and encoded again, with the same codec at the source's profile, level and
// reference frames, each stretch starting at an IDR picture with its own
// parameter sets, and the source's sets put in front of every copied IDR
// picture (MP4 `avc3`, Matroska), so the output is one stream. The sound is
// mixed as the show mixes it and encoded whole.
//
//   const splice::SplicePlan plan = splice::plan_splice(show, parts, look, container);
//   if (plan.possible()) splice::write_splice(plan, file, ...);
//   else std::puts(plan.refusal.c_str());  // "b.mp4 is 1280x720, a.mp4 1920x1080"
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encode/frame_sink.hpp"
#include "encode/video.hpp"
#include "show/parts.hpp"
#include "show/plan.hpp"
#include "show/player.hpp"
#include "show/sound_mix.hpp"

namespace StandardEffects::splice {

struct ClipIndex;

/// A stretch of output frames [first, first + frames): copied from one part,
/// or drawn and encoded again (a sub-show of parts first_part .. last_part).
struct Segment {
  bool copied = false;
  std::int64_t first = 0, frames = 0;
  int first_part = 0, last_part = 0;  // copied: the same part
  std::int64_t source_first = 0;      // copied: the part's first frame copied, in its stream's frames
};

struct SplicePlan {
  std::string refusal;                // why the join cannot be spliced; empty when it can
  std::vector<show::ShowPart> parts;  // the show's, clips played to their end ending on their last frame
  show::ShowPlan plan;                // the show's plan of those parts
  std::vector<Segment> segments;
  std::vector<std::shared_ptr<const ClipIndex>> clips;  // one a part
  int reorder_delay = 0;                                // frames the output's decoding times run ahead

  bool possible() const { return refusal.empty(); }
  std::int64_t copied_frames() const;
};

/// Whether the show can be spliced into `container`, and how: every part a
/// clip, every clip read through (its packets indexed; nothing decoded). A
/// clip played to its end ends on its last frame, where its container may
/// claim a little more (the end of its sound): the plan is made again then.
/// Throws files::IoError for a clip that cannot be read.
SplicePlan plan_splice(const show::ShowPlan& plan, const std::vector<show::ShowPart>& parts, const show::ShowLook& look,
                       encode::VideoContainer container);

struct SpliceOutput {
  std::filesystem::path file;
  bool replace = false;
  encode::VideoContainer container = encode::VideoContainer::Mp4;
  encode::VideoSettings video;  // of the stretches encoded again (crf -1: near the source's quality)
};

/// Writes the spliced join (see above): `progress` is told of every output
/// frame written. Throws files::IoError naming the file that failed.
void write_splice(const SplicePlan& splice, const show::ShowLook& look, const show::ShowSound& sound,
                  const SpliceOutput& output, const std::function<void(std::int64_t)>& progress);

}  // namespace StandardEffects::splice
