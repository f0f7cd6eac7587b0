/*
 * Lays parts and transitions on one timeline in seconds, then cuts that timeline into runs of
 * output frames. plan_show walks the parts once with a running time t, checking overlaps as it
 * goes. frame_runs takes the finished plan and fills the gaps between transitions with the part
 * showing there. Both work from frame numbers rounded from absolute times, so neighbouring
 * stretches meet without a gap.
 */
#include "show/plan.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "units/time.hpp"

namespace StandardEffects::show {

ShowPlan plan_show(const std::vector<ShowPart>& parts, const ShowTiming& timing, const EffectChoice& choice) {
  ShowPlan plan;
  plan.timing = timing;
  const double rate = timing.fps.value();
  const auto frame_at = [rate](double t) { return static_cast<std::int64_t>(std::llround(t * rate)); };
  const auto name = [](const ShowPart& p) { return p.entry.file.filename().string(); };
  const auto seconds = [](double s) { return fmt::format("{:.3f} s", s); };
  EffectSequence effects(choice);
  const int count = static_cast<int>(parts.size());
  const bool overlap = timing.overlap;
  double t = 0;
  double entering = 0;  // the transition into the part, over its start
  for (int i = 0; i < count; ++i) {
    const ShowPart& part = parts[static_cast<std::size_t>(i)];
    plan.starts.push_back(t);
    plan.first_frames.push_back(frame_at(t));
    const bool last = i + 1 == count;
    // The last part only gets a transition when the show loops, and a single part has nothing else
    // to go to.
    if (last && (!timing.loop || count < 2)) {
      t += part.length;
      break;
    }
    const int to = last ? 0 : i + 1;
    const ShowPart& next = parts[static_cast<std::size_t>(to)];
    const double d = part.entry.duration.value_or(timing.duration);
    if (overlap) {
      if (d > part.length + 1e-9 || d > next.length + 1e-9) {
        const ShowPart& shorter = d > part.length + 1e-9 ? part : next;
        throw std::invalid_argument(fmt::format("the transition from {} to {} lasts {}, longer than {}, which plays {}",
                                                name(part), name(next), seconds(d), name(shorter),
                                                seconds(shorter.length)));
      }
      // Two transitions may touch inside a part but not cross: a part of 2 s with 1.2 s entering
      // and 1 s leaving needs 2.2 s and is refused. The 1e-9 absorbs floating-point error in an
      // exact fit.
      if (entering + d > part.length + 1e-9)
        throw std::invalid_argument(fmt::format(
            "{} plays {}, less than the {} and {} of the transitions into it and out of it; make them shorter or the "
            "part longer",
            name(part), seconds(part.length), seconds(entering), seconds(d)));
    }
    PlannedTransition transition;
    transition.from = i;
    transition.to = to;
    transition.effect = effects.next(part.entry.effect);
    transition.start = overlap ? t + part.length - d : t + part.length;
    transition.duration = d;
    transition.first_frame = frame_at(transition.start);
    // The count is the difference of two rounded ends, not a rounded duration. At 25 fps, 0.5 s
    // from 0.5 gives frames 13 to 25, so 12, while 0.5 s from 1.0 gives 25 to 38, so 13.
    transition.frames = frame_at(transition.start + d) - transition.first_frame;
    if (transition.frames > 0) plan.transitions.push_back(transition);
    // Parts of 3 s and 2 s with a 1 s transition: the second starts at 2 and the show lasts 4 s
    // when overlapping, or starts at 4 and lasts 6 s otherwise.
    t = overlap ? transition.start : transition.start + d;
    entering = d;
  }
  plan.length = t;
  plan.frames = frame_at(t);
  return plan;
}

std::vector<FrameRun> frame_runs(const ShowPlan& plan) {
  std::vector<FrameRun> runs;
  const int parts = static_cast<int>(plan.first_frames.size());
  // Frames [from, to) outside the transitions: each shows the last part
  // started by then.
  const auto alone = [&](std::int64_t from, std::int64_t to) {
    while (from < to) {
      int p = 0;
      while (p + 1 < parts && plan.first_frames[static_cast<std::size_t>(p + 1)] <= from) ++p;
      // The search above stopped at a part starting after `from`, so each run has at least one
      // frame and the loop moves on. Parts that share a first frame yield to the last of them.
      const std::int64_t end = p + 1 < parts ? std::min(to, plan.first_frames[static_cast<std::size_t>(p + 1)]) : to;
      runs.push_back({p, -1, from, end - from});
      from = end;
    }
  };
  std::int64_t k = 0;
  for (std::size_t j = 0; j < plan.transitions.size(); ++j) {
    const PlannedTransition& t = plan.transitions[j];
    // Trimmed to what is not yet covered and to the show's end, so runs never overlap; a
    // transition with nothing left is skipped.
    const std::int64_t first = std::max(k, t.first_frame), end = std::min(plan.frames, t.first_frame + t.frames);
    if (end <= first) continue;
    alone(k, first);
    runs.push_back({-1, static_cast<int>(j), first, end - first});
    k = end;
  }
  alone(k, plan.frames);
  return runs;
}

}  // namespace StandardEffects::show
