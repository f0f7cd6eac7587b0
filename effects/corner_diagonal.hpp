// Corner and diagonal effects, 25 to 36 and 45 to 47.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> corner_diagonal{};

}  // namespace StandardEffects::effects
