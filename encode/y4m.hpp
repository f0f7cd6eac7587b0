// YUV4MPEG2: 4:4:4 ("C444"), BT.601 limited range, progressive, square
// pixels, the frame rate as a fraction; flattened onto the background colour.
// Written frame by frame. The pieces below are exposed for tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "render/settings.hpp"

namespace StandardEffects::encode {

/// "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1 C444 XCOLORRANGE=LIMITED\n"
std::string y4m_header(render::Size size, render::FrameRate fps);
/// BT.601 limited range: Y in 16..235, Cb and Cr in 16..240.
std::array<std::uint8_t, 3> rgb_to_ycbcr601(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace StandardEffects::encode
