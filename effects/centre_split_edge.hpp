// Centre, split and edge-midpoint effects, 18 to 20, 22 to 24, 42 to 44 and 84 to 95.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> centre_split_edge{};

}  // namespace StandardEffects::effects
