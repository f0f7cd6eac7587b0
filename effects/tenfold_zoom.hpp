// Tenfold-zoom effects, 13 to 17, 21, 37 to 41 and 111 to 115.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> tenfold_zoom{};

}  // namespace StandardEffects::effects
