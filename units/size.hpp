// A size in pixels, as players, pictures and video frames have it.
#pragma once

namespace StandardEffects::units {

struct Size {
  int width = 0, height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

}  // namespace StandardEffects::units
