// The timing of a show: where each part starts, where each transition lies
// and which output frames they take. One planner for every show; the only
// thing that makes a show a join is where its transitions lie:
//   between  (slideshow) a transition comes after its part has played, from
//            the old part's last frame into the new part's first, and the
//            show lasts the parts and the transitions added up;
//   overlap  (join) a transition lies over the end of the part before it and
//            the start of the next, both playing on, and the show lasts the
//            parts less the transitions.
// A part or transition starting at time t starts on output frame
// round(t * fps), so rounding never adds up over a long show.
#pragma once

#include <cstdint>
#include <vector>

#include "show/effect_choice.hpp"
#include "show/parts.hpp"
#include "units/frame_rate.hpp"

namespace StandardEffects::show {

struct ShowTiming {
  units::FrameRate fps;
  double duration = 1;   // seconds each transition takes, unless its part says otherwise
  bool overlap = false;  // join: transitions over the parts' ends
  bool loop = false;     // end with a transition back to the first part
};

struct PlannedTransition {
  int from = 0, to = 0;  // the parts; to is from + 1, or 0 for the transition that closes a loop
  std::int16_t effect = 0;
  double start = 0, duration = 0;  // seconds on the show's timeline
  std::int64_t first_frame = 0, frames = 0;

  /// The frame of the effect that output frame `first_frame + j` shows, of
  /// `frames`: between parts the frame before the transition showed the old
  /// part whole, so its frames are 1 .. frames (the last shows the new part
  /// whole); over the parts' ends the new part begins on its first frame, so
  /// they are 0 .. frames - 1 (0: the old part alone).
  int effect_frame(std::int64_t j, bool overlap) const { return static_cast<int>(overlap ? j : j + 1); }
};

struct ShowPlan {
  ShowTiming timing;
  std::vector<double> starts;                  // each part's start on the timeline, seconds
  std::vector<std::int64_t> first_frames;      // each part's first frame shown alone: round(start * fps)
  std::vector<PlannedTransition> transitions;  // in order; those that round to no frames are left out
  double length = 0;                           // seconds
  std::int64_t frames = 0;                     // output frames: round(length * fps)

  /// The time output frame k starts.
  double time_of(std::int64_t k) const { return timing.fps.seconds_of(k); }
};

/// The show's timing. Every transition lasts its part's duration= or the
/// timing's; its effect is its part's effect= or the next of `choice`.
/// Throws std::invalid_argument, with the numbers, for a transition longer
/// than a part it overlaps or a part whose two transitions overlap.
ShowPlan plan_show(const std::vector<ShowPart>& parts, const ShowTiming& timing, const EffectChoice& choice);

/// A stretch of output frames that show one thing: a part alone, or one
/// transition (`transition` >= 0). The show is these in order.
struct FrameRun {
  int part = 0;         // the part shown alone (-1 in a transition)
  int transition = -1;  // the index into ShowPlan::transitions
  std::int64_t first = 0, frames = 0;
};
std::vector<FrameRun> frame_runs(const ShowPlan& plan);

}  // namespace StandardEffects::show
