// Half-band and third-band effects, 72 to 83 and 106 to 110.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> half_third_band{};

}  // namespace StandardEffects::effects
