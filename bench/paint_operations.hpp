// paint_operations.hpp - the paints the raster bench measures, each written
// twice: as our PaintPicture call and as the pixman composite that draws the
// same thing.
//
// Every operation paints a player of the regime's size from a picture of the
// same size, in pixel units (the boxes keep their default scale size):
//
//   slide-in copy   X2 = W/4: picture columns W/4 .. W land on box columns
//                   0 .. 3W/4, unscaled (effect 5's shape)
//   shift 4px copy  X1 = 4: the picture moved 4 pixels right, unscaled; each
//                   row's copy writes 16 bytes past where it reads, modulo
//                   4 KiB (see "Buffer placement" in raster_bench.cpp)
//   squeeze         Width1 = W/2: the whole picture on the left half
//   stretch         Height1 = 2H: the top half of the picture, twice as tall
//   zoom            Width1 = 10W, Height1 = 10H, X1 = -4.5W, Y1 = -4.5H:
//                   the middle tenth of the picture, ten times its size
//   bilinear zoom   the same with Filter::Bilinear
//
// pixman is given the same picture and a destination over our own buffers,
// PIXMAN_OP_SRC, and a scale transform (destination to source, as pixman
// wants it) with the translation passed as src_x / src_y: pixman samples the
// source at transform(src_x + i + 0.5, src_y + j + 0.5) for destination pixel
// (i, j), which is where our paint samples box pixel (i, j).
#pragma once

#include <pixman.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {

/// A player size, painted from a picture of the same size.
struct Regime {
  const char* name;  // "1920x1080"
  int width, height;
};

inline constexpr std::array<Regime, 2> kRegimes = {{
    {"1920x1080", 1920, 1080},  // 8.3 MB a buffer: beyond L2, near the L3's share
    {"256x128", 256, 128},      // 128 KB a buffer: picture and player stay in L2
}};

enum class Operation { SlideIn, Shift4, Squeeze, Stretch, Zoom, BilinearZoom };

inline constexpr std::array<Operation, 6> kOperations = {Operation::SlideIn, Operation::Shift4,
                                                         Operation::Squeeze, Operation::Stretch,
                                                         Operation::Zoom,    Operation::BilinearZoom};

inline const char* operation_name(Operation op) {
  switch (op) {
    case Operation::SlideIn: return "slide-in copy";
    case Operation::Shift4: return "shift 4px copy";
    case Operation::Squeeze: return "squeeze W/2";
    case Operation::Stretch: return "stretch 2H";
    case Operation::Zoom: return "zoom 10x";
    case Operation::BilinearZoom: return "bilinear zoom 10x";
  }
  return "?";
}

/// The operation's part of a benchmark name, e.g. "zoom/1920x1080/fast".
inline const char* operation_key(Operation op) {
  switch (op) {
    case Operation::SlideIn: return "slide_in";
    case Operation::Shift4: return "shift4";
    case Operation::Squeeze: return "squeeze";
    case Operation::Stretch: return "stretch";
    case Operation::Zoom: return "zoom";
    case Operation::BilinearZoom: return "bilinear_zoom";
  }
  return "?";
}

/// One paint, as our call and as pixman's.
struct PaintOperation {
  // Ours.
  float x1 = 0, y1 = 0;
  PaintArgs args;
  raster::Filter filter = raster::Filter::Nearest;
  // pixman's: source pixels per destination pixel (1 and 1: no transform),
  // the composite's source origin and the destination rectangle.
  double scale_x = 1, scale_y = 1;
  int src_x = 0, src_y = 0;
  int dst_x = 0;
  int dst_width = 0, dst_height = 0;
  pixman_filter_t pixman_filter = PIXMAN_FILTER_NEAREST;
};

inline PaintOperation make_operation(Operation op, const Regime& r) {
  const int W = r.width, H = r.height;  // both even, so W/4 * 2, 4.5W and 4.5H are whole
  PaintOperation p;
  p.dst_width = W;
  p.dst_height = H;
  switch (op) {
    case Operation::SlideIn:
      p.args.X2 = double(W / 4);
      p.src_x = W / 4;
      p.dst_width = W - W / 4;
      break;
    case Operation::Shift4:
      p.x1 = 4;
      p.dst_x = 4;
      p.dst_width = W - 4;
      break;
    case Operation::Squeeze:
      p.args.Width1 = double(W / 2);
      p.scale_x = 2;
      p.dst_width = W / 2;
      break;
    case Operation::Stretch:
      p.args.Height1 = double(2 * H);
      p.scale_y = 0.5;
      break;
    case Operation::Zoom:
    case Operation::BilinearZoom:
      p.x1 = -4.5f * float(W);
      p.y1 = -4.5f * float(H);
      p.args.Width1 = 10.0 * W;
      p.args.Height1 = 10.0 * H;
      p.scale_x = p.scale_y = 0.1;
      p.src_x = W * 9 / 2;
      p.src_y = H * 9 / 2;
      if (op == Operation::BilinearZoom) {
        p.filter = raster::Filter::Bilinear;
        p.pixman_filter = PIXMAN_FILTER_BILINEAR;
      }
      break;
  }
  return p;
}

/// Our paint path's short name, as the table shows it.
inline const char* path_name(raster::PaintPath path) {
  switch (path) {
    case raster::PaintPath::Fastest: return "fast";
    case raster::PaintPath::GatherOnly: return "gather";
    case raster::PaintPath::GenericOnly: return "generic";
  }
  return "?";
}

inline constexpr std::array<raster::PaintPath, 3> kPaths = {raster::PaintPath::Fastest, raster::PaintPath::GatherOnly,
                                                            raster::PaintPath::GenericOnly};

/// A scale in pixman's 16.16 fixed point, rounded to nearest. 1/10 is not
/// representable: 6554 / 65536 = 0.10000610, so pixman's zoom samples drift
/// by up to about 0.07 picture pixels across the player relative to ours.
inline pixman_fixed_t to_fixed(double v) { return static_cast<pixman_fixed_t>(std::lround(v * 65536.0)); }

}  // namespace StandardEffects::bench
