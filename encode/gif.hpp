// Animated GIF with adaptive palettes from libimagequant.
//
// Every frame is flattened onto the background colour and compared with the
// one before; only the rectangle that changed is stored, and inside it the
// pixels a viewer already shows closely enough are left transparent (the
// previous frame stays in place under them). The rectangle's colours are
// quantised by libimagequant to a palette of their own, and remapped to both
// that palette and the file's global one (the first frame's colours): the
// global one is used when it is about as good, since it costs no colour table.
// Frames that change nothing lengthen the delay of the frame before instead,
// up to the longest delay GIF stores (655.35 s); a still that lasts longer
// goes on in a frame of one unchanged pixel, so the running time stays exact.
//
// With a transparent background (--background none) pixels at least half
// opaque are shown and the rest are transparent, through GIF's one
// transparent index: each frame is then stored whole on a cleared canvas.
//
// Dithering: `diffusion` (libimagequant's error diffusion, the default),
// `ordered` (an 8 x 8 Bayer threshold added before the nearest colour: no
// crawling patterns in still areas, a coarser look), or `none`.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "encode/frame_sink.hpp"

namespace StandardEffects::encode {

/// Hundredths of a second for each of `count` frames at `fps` (each at least 2).
std::vector<int> gif_delays(int count, FrameRate fps);

}  // namespace StandardEffects::encode
