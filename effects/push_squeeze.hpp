// Two-picture push and squeeze effects, 48 to 71.
// (Not built yet: these effect numbers draw nothing until their rows land.)
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

inline constexpr std::array<Row, 0> push_squeeze{};

}  // namespace StandardEffects::effects
