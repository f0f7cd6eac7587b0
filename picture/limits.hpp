// The largest picture the library handles: the one home of these limits for
// loading, the raster picture box's users and the renderer.
#pragma once

#include <cstdint>

namespace StandardEffects::picture {

inline constexpr int max_side = 16384;                  // pixels, in either direction
inline constexpr std::int64_t max_pixels = 64'000'000;  // width * height

}  // namespace StandardEffects::picture
