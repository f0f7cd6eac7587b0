// Two-picture push and squeeze effects, 48 to 71: the new picture comes in
// from one edge in a band whose depth grows by W / m (or H / m) per frame,
// while the old picture makes room. Every frame paints the new picture first
// (call 1) and the old picture over it (call 2). Six groups, each for the
// edges left, right, top, bottom:
//   48 to 51  stretch-in + push     new squeezed into the band, old shifted away at its own size
//   52 to 55  slide-in   + push     new at its own size moving in, old shifted away
//   56 to 59  reveal     + push     new uncovered in place, old shifted away
//   60 to 63  stretch-in + squeeze  new squeezed into the band, old squeezed into the rest
//   64 to 67  slide-in   + squeeze  new moving in, old squeezed into the rest
//   68 to 71  reveal     + squeeze  new uncovered in place, old squeezed into the rest
// Horizontal effects read only W, vertical effects only H; nothing is scaled
// or shifted across the axis of motion.
#pragma once

#include <array>

#include "component/drawing_sequence.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto push_squeeze = std::to_array<Row>({
// Effect Call Picture X1             Y1             Width1         Height1        X2             Y2             Width2     Height2
  { 48,   1,   New,    0,             0,             W / m * v,     _,             _,             _,             _,         _         },
  { 48,   2,   Old,    W / m * v,     0,             _,             _,             _,             _,             _,         _         },
  { 49,   1,   New,    W - W / m * v, 0,             W / m * v,     _,             _,             _,             _,         _         },
  { 49,   2,   Old,    -(W / m * v),  0,             _,             _,             _,             _,             _,         _         },
  { 50,   1,   New,    0,             0,             _,             H / m * v,     _,             _,             _,         _         },
  { 50,   2,   Old,    0,             H / m * v,     _,             _,             _,             _,             _,         _         },
  { 51,   1,   New,    0,             H - H / m * v, _,             H / m * v,     _,             _,             _,         _         },
  { 51,   2,   Old,    0,             -(H / m * v),  _,             _,             _,             _,             _,         _         },

  { 52,   1,   New,    W / m * v - W, 0,             _,             _,             _,             _,             _,         _         },
  { 52,   2,   Old,    W / m * v,     0,             _,             _,             _,             _,             _,         _         },
  { 53,   1,   New,    W - W / m * v, 0,             _,             _,             _,             _,             _,         _         },
  { 53,   2,   Old,    -(W / m * v),  0,             _,             _,             _,             _,             _,         _         },
  { 54,   1,   New,    0,             H / m * v - H, _,             _,             _,             _,             _,         _         },
  { 54,   2,   Old,    0,             H / m * v,     _,             _,             _,             _,             _,         _         },
  { 55,   1,   New,    0,             H - H / m * v, _,             _,             _,             _,             _,         _         },
  { 55,   2,   Old,    0,             -(H / m * v),  _,             _,             _,             _,             _,         _         },

  { 56,   1,   New,    0,             0,             _,             _,             _,             _,             W / m * v, _         },
  { 56,   2,   Old,    W / m * v,     0,             _,             _,             _,             _,             _,         _         },
  { 57,   1,   New,    W - W / m * v, 0,             _,             _,             W - W / m * v, _,             W / m * v, _         },
  { 57,   2,   Old,    -(W / m * v),  0,             _,             _,             _,             _,             _,         _         },
  { 58,   1,   New,    0,             0,             _,             _,             _,             _,             _,         H / m * v },
  { 58,   2,   Old,    0,             H / m * v,     _,             _,             _,             _,             _,         _         },
  { 59,   1,   New,    0,             H - H / m * v, _,             _,             _,             H - H / m * v, _,         H / m * v },
  { 59,   2,   Old,    0,             -(H / m * v),  _,             _,             _,             _,             _,         _         },

  { 60,   1,   New,    0,             0,             W / m * v,     _,             _,             _,             _,         _         },
  { 60,   2,   Old,    W / m * v,     0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 61,   1,   New,    W - W / m * v, 0,             W / m * v,     _,             _,             _,             _,         _         },
  { 61,   2,   Old,    0,             0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 62,   1,   New,    0,             0,             _,             H / m * v,     _,             _,             _,         _         },
  { 62,   2,   Old,    0,             H / m * v,     _,             H - H / m * v, _,             _,             _,         _         },
  { 63,   1,   New,    0,             H - H / m * v, _,             H / m * v,     _,             _,             _,         _         },
  { 63,   2,   Old,    0,             0,             _,             H - H / m * v, _,             _,             _,         _         },

  { 64,   1,   New,    W / m * v - W, 0,             _,             _,             _,             _,             _,         _         },
  { 64,   2,   Old,    W / m * v,     0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 65,   1,   New,    W - W / m * v, 0,             _,             _,             _,             _,             _,         _         },
  { 65,   2,   Old,    0,             0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 66,   1,   New,    0,             H / m * v - H, _,             _,             _,             _,             _,         _         },
  { 66,   2,   Old,    0,             H / m * v,     _,             H - H / m * v, _,             _,             _,         _         },
  { 67,   1,   New,    0,             H - H / m * v, _,             _,             _,             _,             _,         _         },
  { 67,   2,   Old,    0,             0,             _,             H - H / m * v, _,             _,             _,         _         },

  { 68,   1,   New,    0,             0,             _,             _,             _,             _,             W / m * v, _         },
  { 68,   2,   Old,    W / m * v,     0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 69,   1,   New,    W - W / m * v, 0,             _,             _,             W - W / m * v, _,             W / m * v, _         },
  { 69,   2,   Old,    0,             0,             W - W / m * v, _,             _,             _,             _,         _         },
  { 70,   1,   New,    0,             0,             _,             _,             _,             _,             _,         H / m * v },
  { 70,   2,   Old,    0,             H / m * v,     _,             H - H / m * v, _,             _,             _,         _         },
  { 71,   1,   New,    0,             H - H / m * v, _,             _,             _,             H - H / m * v, _,         H / m * v },
  { 71,   2,   Old,    0,             0,             _,             H - H / m * v, _,             _,             _,         _         },
});
// clang-format on

}  // namespace StandardEffects::effects
