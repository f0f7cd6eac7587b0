// YUV4MPEG2: progressive, square pixels, the frame rate as a fraction, in
// 4:2:0 by default ("C420mpeg2": chroma left-aligned between rows, what
// H.264 and most players expect) or 4:4:4 ("C444"). Colours go through the
// one conversion of yuv_conversion.hpp: BT.709 matrix, limited
// range, flattened onto the background colour; the header says the range
// (XCOLORRANGE=LIMITED), the matrix has no field in the format. Written
// frame by frame. The pieces below are exposed for tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "encode/yuv_conversion.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

namespace StandardEffects::encode {

/// "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED\n"
std::string y4m_header(units::Size size, units::FrameRate fps, Chroma chroma);

/// The reference conversion, in floating point: BT.709 limited range, Y' in
/// 16..235, Cb and Cr in 16..240, rounded to nearest.
std::array<std::uint8_t, 3> rgb_to_ycbcr709(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace StandardEffects::encode
