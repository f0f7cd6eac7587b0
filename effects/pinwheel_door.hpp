// Quadrant pinwheel and door effects, 96 to 105.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> pinwheel_door{};

}  // namespace StandardEffects::effects
