// Playing a show: every output frame drawn in order, with its sound. Parts
// are opened as they are reached (the next one while the one before plays)
// and let go once played and heard, so a show of any length holds two or
// three parts at a time. One Transition draws all the frames of a
// transition, each frame's two pictures put into its buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "render/look.hpp"
#include "show/motion.hpp"
#include "show/plan.hpp"
#include "show/readers.hpp"
#include "show/sound_mix.hpp"
#include "units/size.hpp"

namespace StandardEffects::show {

/// How a show looks: the player's size, the look of its pictures and
/// transitions, and how the parts move.
struct ShowLook {
  units::Size size;
  render::Look look;
  Motion motion = Motion::None;
  double motion_scale = 1.1;      // kenburns: the closest view shows 1 / scale of the picture each way
  std::uint64_t motion_seed = 1;  // kenburns: the same seed, the same directions
  media::Decoding decoding;       // how the clips are decoded (through damage or not)
};

/// Each output frame, shown for `periods` frame periods (a still part's
/// run of frames comes once), and the sound of those periods (null and 0
/// without sound).
using ShowFrameCallback = std::function<void(const picture::RgbaImage& frame, std::int64_t periods, const float* audio,
                                             std::int64_t samples)>;

/// How many frames reach the sink: all of them, those stored (a still run
/// once) and the longest run.
struct FrameCount {
  std::int64_t periods = 0, stored = 0, longest = 0;
};
FrameCount count_frames(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowLook& look);

/// Plays the show. Errors (decoding, a picture's loading, the effect) are
/// thrown as they are met; moving parts and a blurred background need a fit
/// other than none (std::invalid_argument).
void play_show(const ShowPlan& plan, const std::vector<ShowPart>& parts, const ShowLook& look, const ShowSound& sound,
               const PictureLoader& load, const ShowFrameCallback& on_frame);

}  // namespace StandardEffects::show
