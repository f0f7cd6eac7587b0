// How far a decoded frame of a lossy format may be from the frame rendered.
// One home for every bound the tests put on lossy output, each with what it
// was measured on; "mean" bounds are the mean absolute difference per channel
// over the whole frame (0 to 255, tests/support/decoders.hpp's mean_difference).
#pragma once

namespace StandardEffects::testing::tolerance {

// A frame at least this far on the mean from a picture shows another one:
// the pictures these tests tell apart are further apart than this (the demo
// pictures by 47).
inline constexpr double distinct_pictures = 40.0;

// Y'CbCr planes (y4m, the video encoders' input): the fixed-point
// BT.709 conversion against the floating-point reference, in code values.
inline constexpr int ycbcr_conversion = 1;

// Animated WebP, lossy at the default quality 90 with half-resolution colour,
// on the demo pictures: measured 3.1 to 7.3 on the mean.
inline constexpr double webp_lossy_mean = 12.0;

// GIF with an adaptive palette per frame: the demo pictures hold few colours
// and come back nearly exact (measured 0 to 0.03 on the mean).
inline constexpr double gif_demo_mean = 1.0;
// A moving square over a gradient, the worst frame, in dB: measured diffusion
// 35.2, ordered 33.6, none 36.6; the bounds leave room for other
// libimagequant versions.
inline constexpr double gif_diffusion_psnr = 33.0;
inline constexpr double gif_ordered_psnr = 31.0;
inline constexpr double gif_undithered_psnr = 34.0;

// Video codecs on flat colours through 4:2:0: a few levels, with edges
// blurred over a pixel or two. Mean over the frame.
inline constexpr double h264_mean = 2.5;
inline constexpr double mpeg4_mean = 4.0;
inline constexpr double vp9_mean = 2.5;
// A picture of odd size coded padded: its visible part on the mean, and one
// pixel of the padding against the edge column it repeats.
inline constexpr double video_visible_part_mean = 6.0;
inline constexpr int video_padding_pixel = 12;
// A flat colour of an H.264 slideshow as a browser decodes and draws it, per
// channel.
inline constexpr int browser_video_colour = 8;

}  // namespace StandardEffects::testing::tolerance
