/*
 * Plays a planned show by walking its frame runs and handing each frame, with its sound, to a
 * callback. For each run, `ready` closes finished readers and opens the coming ones, `moment`
 * turns an output frame into a time within a part, and `emit` mixes the matching samples. Frames
 * and sound must be asked for in order, since the readers move forward only. A still part's run
 * goes out as one call covering many periods, and count_frames predicts those calls without
 * opening a file.
 */
#include "show/player.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "media/webp_clip.hpp"

namespace StandardEffects::show {
namespace {

// Decided from the plan's data alone, so frames can be counted before any reader exists. Motion
// makes even a picture change from frame to frame.
bool held_still(const ShowPart& part, const ShowLook& look) { return part.picture() && look.motion == Motion::None; }

}  // namespace

// For two held pictures of 75 and 50 frames with a 25-frame transition between them, periods is
// 150, stored is 1 + 25 + 1 = 27 and longest is 75. Only still runs count towards longest.
FrameCount count_frames(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowLook& look) {
  FrameCount count;
  for (const FrameRun& run : frame_runs(plan)) {
    count.periods += run.frames;
    if (run.transition < 0 && held_still(parts[static_cast<std::size_t>(run.part)], look)) {
      count.stored += 1;
      count.longest = std::max(count.longest, run.frames);
    } else {
      count.stored += run.frames;
    }
  }
  return count;
}

void play_show(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowLook& look, const ShowSound& sound,
               const PictureLoader& load, const ShowFrameCallback& on_frame) {
  const bool moving = look.motion == Motion::KenBurns;
  // Both checks come before any reader is opened, so a bad combination fails without starting a
  // load.
  if (moving && look.look.fit == render::Fit::None)
    throw std::invalid_argument("moving parts need a fit other than none");
  if (look.look.background.blur && look.look.fit == render::Fit::None)
    throw std::invalid_argument("a blurred background needs a fit other than none");
  const auto count = static_cast<int>(parts.size());
  const media::FrameShape shape{look.size, look.look};
  const std::vector<Drift> drifts =
      moving ? plan_drifts(count, look.motion_scale, look.motion_seed) : std::vector<Drift>{};
  const auto clock = std::make_shared<const DriftClock>(plan);
  const AheadBudget budget = ahead_budget(look.look.threads);

  std::vector<std::unique_ptr<PartReader>> readers(parts.size());
  // Does nothing for an index out of range or a part already open, so callers can pass oldest + 1
  // at the last part, or -1 for no extra part, and repeat the call for each frame.
  const auto open = [&](int i) {
    if (i < 0 || i >= count || readers[static_cast<std::size_t>(i)]) return;
    const ShowPart& part = parts[static_cast<std::size_t>(i)];
    std::unique_ptr<PartReader> reader;
    switch (part.kind) {
      case ShowPart::Kind::Picture:
        reader = std::make_unique<PictureReader>(part.entry.file, look.size, look.look, load);
        break;
      case ShowPart::Kind::AnimatedWebp:
        reader = std::make_unique<ClipPart>(std::make_unique<media::AnimatedWebpReader>(part.info, part.span, shape));
        break;
      case ShowPart::Kind::Clip:
        // The clip's sound is asked for only if it will be heard: sound is on, the file has some
        // and the part is not muted.
        reader = std::make_unique<ClipPart>(
            std::make_unique<media::ClipReader>(part.info, part.span, shape,
                                                sound.enabled && part.info.has_audio && !part.entry.speed_mute, true,
                                                look.decoding),
            part.entry.speed.value_or(1.0), part.entry.speed_mute);
        break;
    }
    // Wrapped last, so the motion works on any kind of part. `drifts` is filled only when moving,
    // which is why it is indexed only here.
    if (moving)
      reader = std::make_unique<MovingReader>(std::move(reader), i, drifts[static_cast<std::size_t>(i)], clock,
                                              look.size, budget);
    readers[static_cast<std::size_t>(i)] = std::move(reader);
  };
  // A frame outside the part's own time is held at its nearest end. With transitions between
  // parts, a 3 s part starting at 0 is asked for frame 80 at 25 fps, 3.2 s, and gets 2.999999,
  // still inside its last frame. The inner max keeps clamp's bounds in order for a part shorter
  // than a microsecond.
  const auto moment = [&](int i, std::int64_t k) {
    const double t = plan.time_of(k) - plan.starts[static_cast<std::size_t>(i)];
    return Moment{std::clamp(t, 0.0, std::max(0.0, parts[static_cast<std::size_t>(i)].length - 1e-6)), k};
  };

  // The frames of a transition are drawn by one Transition: pictures held at
  // their own size (Fit::None) with the show's look; the parts' frames,
  // already at the player's size and laid on the background, as they are.
  const render::Look drawn_as = look.look.fit == render::Fit::None
                                    ? look.look
                                    : render::Look{.fit = render::Fit::Stretch,
                                                   .background = render::Background::none(),
                                                   .filter = look.look.filter,
                                                   .ease = look.look.ease,
                                                   .threads = look.look.threads};
  // Kept across the frames of one transition and rebuilt when the index in drawn_for changes; -1
  // matches no transition, so the first one builds it.
  std::unique_ptr<render::Transition> drawing;
  int drawn_for = -1;

  SoundMix mix(plan, parts, sound);
  const auto reader_of = [&](int i) { return readers[static_cast<std::size_t>(i)].get(); };
  // Let go of the parts played and heard; open the one shown and the next;
  // emit a frame with the sound of its periods.
  const auto emit = [&](int oldest, std::int64_t k, const picture::RgbaImage& frame, std::int64_t periods) {
    // Both ends come from first_sample, so one call's sound ends exactly where the next begins,
    // however unevenly samples divide into frames.
    const std::int64_t s0 = mix.first_sample(k), s1 = mix.first_sample(k + periods);
    const float* audio = mix.audible() ? mix.mix(s0, s1, oldest, reader_of) : nullptr;
    on_frame(frame, periods, audio, audio != nullptr ? s1 - s0 : 0);
  };
  // `also`: a part a transition goes to besides the next (the first, when a
  // loop closes).
  const auto ready = [&](int oldest, std::int64_t k, int also = -1) {
    // A part no longer shown may still be sounding, so its reader stays until the mix has passed
    // its end. `also` is spared because the part a loop returns to has a lower index than `oldest`
    // and would be closed just before it is needed.
    const std::int64_t s0 = mix.first_sample(k);
    for (int i = 0; i < oldest; ++i)
      if (i != also && mix.heard_until(i) <= s0) readers[static_cast<std::size_t>(i)].reset();
    open(oldest);
    open(oldest + 1);
    open(also);
  };

  for (const FrameRun& run : frame_runs(plan)) {
    if (run.transition < 0) {
      const int p = run.part;
      ready(p, run.first);
      PartReader& reader = *readers[static_cast<std::size_t>(p)];
      // Without sound there is nothing to mix, so the frame goes straight to the callback with the
      // whole run's length.
      if (reader.still() && !mix.audible()) {
        on_frame(reader.frame_at(moment(p, run.first)), run.frames, nullptr, 0);
        continue;
      }
      if (reader.still()) {
        emit(p, run.first, reader.frame_at(moment(p, run.first)), run.frames);
        continue;
      }
      for (std::int64_t k = run.first; k < run.first + run.frames; ++k) {
        // Called for every frame, not once a run, so that an earlier part is let go as soon as its
        // sound ends.
        ready(p, k);
        emit(p, k, readers[static_cast<std::size_t>(p)]->frame_at(moment(p, k)), 1);
      }
      continue;
    }
    const PlannedTransition& t = plan.transitions[static_cast<std::size_t>(run.transition)];
    for (std::int64_t k = run.first; k < run.first + run.frames; ++k) {
      ready(t.from, k, t.to);
      PartReader& a = *readers[static_cast<std::size_t>(t.from)];
      PartReader& b = *readers[static_cast<std::size_t>(t.to)];
      // Counted from the transition's own first frame, not the run's, so a trimmed run keeps its
      // place in the effect. For 25 frames v goes 1 to 25 between parts, or 0 to 24 over their
      // ends.
      const int v = t.effect_frame(k - t.first_frame, plan.timing.overlap);
      if (v == 0) {
        // The old part alone; the new one is still read, so that it moves
        // on with the transition.
        const picture::RgbaImage& old_frame = a.frame_at(moment(t.from, k));
        // The result is dropped. old_frame stays valid through this call because a and b are
        // different readers: no transition is planned for a show of one part.
        b.frame_at(moment(t.to, k));
        emit(t.from, k, old_frame, 1);
        continue;
      }
      const render::PictureRows old_rows = a.transition_picture(moment(t.from, k));
      const render::PictureRows new_rows = b.transition_picture(moment(t.to, k));
      if (drawn_for != run.transition) {
        drawing = std::make_unique<render::Transition>(t.effect, old_rows, new_rows, look.size, drawn_as);
        drawn_for = run.transition;
      } else if (!(a.still() && b.still())) {
        // Two still pictures do not change during the transition, so those given at construction
        // serve for all of it.
        drawing->set_pictures(old_rows, new_rows);
      }
      emit(t.from, k, drawing->draw(render::FramePoint::of(v, static_cast<int>(t.frames))), 1);
    }
  }
}

}  // namespace StandardEffects::show
