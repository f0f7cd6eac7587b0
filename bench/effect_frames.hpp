// effect_frames.hpp - whole component frames on raster boxes, each effect's
// mean frame as a ratio to one memcpy of the full picture.
//
//   raster_bench --effect_frames=13,60 [--frame_sizes=1920x1080,3840x2160] [--frame_threads=1,4]
//   raster_bench --effect_frames=all
//
// For each size, effect and thread count: the old picture smooth, the new one
// position-encoded, player-sized; frames v = 1 .. m - 1 (m = 30) played in
// turn on a player box of that size. A sweep of the 29 frames is timed (wall
// clock) again and again for at least a quarter of a second; the figure is
// the median sweep over 29. The baseline is the median of as many memcpys of
// one full picture (W x H x 4 bytes) from one buffer to another. Given these
// flags, raster_bench runs this table alone, not its Google Benchmark cases.
#pragma once

#include <string>
#include <vector>

namespace StandardEffects::bench {

struct EffectFrameOptions {
  std::vector<int> effects;  // 1 .. 115
  std::vector<std::pair<int, int>> sizes{{1920, 1080}};
  std::vector<int> threads{1};  // the player's thread counts
};

/// Parses and removes --effect_frames, --frame_sizes and --frame_threads from
/// argv; false when --effect_frames is not given. Throws std::invalid_argument
/// for a value it cannot read.
bool take_effect_frame_flags(int& argc, char** argv, EffectFrameOptions& options);

/// Runs and prints the table.
void run_effect_frames(const EffectFrameOptions& options);

}  // namespace StandardEffects::bench
