// Single-edge effects, 1 to 12: the new picture comes in from one edge in a
// band whose depth grows by W / m (or H / m) per frame. Three ways, each for
// the edges left, right, top, bottom:
//   1 to 4   stretch-in  the whole picture squeezed into the band
//   5 to 8   slide-in    the picture at its own size, moved by its source offset
//   9 to 12  reveal      the part of the picture under the band, in place
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto single_edge = std::to_array<Row>({
// Effect Call Picture X1             Y1             Width1     Height1    X2             Y2             Width2     Height2
  {  1,   1,   New,    0,             0,             W / m * v, _,         _,             _,             _,         _         },
  {  2,   1,   New,    W - W / m * v, 0,             W / m * v, _,         _,             _,             _,         _         },
  {  3,   1,   New,    0,             0,             _,         H / m * v, _,             _,             _,         _         },
  {  4,   1,   New,    0,             H - H / m * v, _,         H / m * v, _,             _,             _,         _         },
  {  5,   1,   New,    0,             0,             _,         _,         W - W / m * v, _,             _,         _         },
  {  6,   1,   New,    0,             0,             _,         _,         W / m * v - W, _,             _,         _         },
  {  7,   1,   New,    0,             0,             _,         _,         _,             H - H / m * v, _,         _         },
  {  8,   1,   New,    0,             0,             _,         _,         _,             H / m * v - H, _,         _         },
  {  9,   1,   New,    0,             0,             _,         _,         _,             _,             W / m * v, _         },
  { 10,   1,   New,    W - W / m * v, 0,             _,         _,         W - W / m * v, _,             W / m * v, _         },
  { 11,   1,   New,    0,             0,             _,         _,         _,             _,             _,         H / m * v },
  { 12,   1,   New,    0,             H - H / m * v, _,         _,         _,             H - H / m * v, _,         H / m * v },
});
// clang-format on

}  // namespace StandardEffects::effects
