// Quadrant pinwheel and door effects: the new picture comes in as four
// quadrants or two halves, each piece W / 2 / m * v (or H / 2 / m * v)
// deep at frame v, so that it would fill its region exactly at v = m.
//   96 to 98    pinwheel clockwise: the top-left quadrant from the left edge,
//               the top-right from the top, the bottom-left from the bottom,
//               the bottom-right from the right; stretch-in, slide-in, reveal
//   99 to 101   pinwheel anticlockwise: top-left from the top, top-right from
//               the right, bottom-left from the left, bottom-right from the
//               bottom; stretch-in, slide-in, reveal
//   102, 103    left and right doors from the side edges: stretch-in, slide-in
//   104, 105    top and bottom doors from the top and bottom edges:
//               stretch-in, slide-in
// Every quadrant call gives its whole source rectangle. The fixed fractions
// W / 2, H / 2, W1 / 2 and H1 / 2 are passed as singles. The stretching doors
// 102 and 104 cut the new picture at the middle of the new-picture holder
// (W1 / 2, H1 / 2), the only cuts of the catalogue made on the holder's size;
// their destinations and every other cut use the player's W and H.
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto pinwheel_door_effects = std::to_array<Effect>({
// Effect Name                             Entry        From                     Old picture  Description
  {  96,  "stretch-pinwheel-clockwise",    stretch_in,  "all four edges",        stays,       "The four quarters of the new picture grow in squashed, each from a different side, turning clockwise about the centre." },
  {  97,  "slide-pinwheel-clockwise",      slide_in,    "all four edges",        stays,       "The four quarters of the new picture slide in unscaled, each from a different side, turning clockwise about the centre." },
  {  98,  "reveal-pinwheel-clockwise",     reveal,      "all four edges",        stays,       "The four quarters of the new picture are uncovered in place, each from a different side, turning clockwise." },
  {  99,  "stretch-pinwheel-anticlockwise",stretch_in,  "all four edges",        stays,       "The four quarters of the new picture grow in squashed, each from a different side, turning anticlockwise about the centre." },
  { 100,  "slide-pinwheel-anticlockwise",  slide_in,    "all four edges",        stays,       "The four quarters of the new picture slide in unscaled, each from a different side, turning anticlockwise about the centre." },
  { 101,  "reveal-pinwheel-anticlockwise", reveal,      "all four edges",        stays,       "The four quarters of the new picture are uncovered in place, each from a different side, turning anticlockwise." },
  { 102,  "stretch-doors-from-sides",      stretch_in,  "left and right edges",  stays,       "The new picture's left and right halves, squashed, close in from the sides like a pair of doors." },
  { 103,  "slide-doors-from-sides",        slide_in,    "left and right edges",  stays,       "The new picture's left and right halves slide in unscaled from the sides like closing doors." },
  { 104,  "stretch-doors-from-top-bottom", stretch_in,  "top and bottom edges",  stays,       "The new picture's top and bottom halves, flattened, close in from above and below like a pair of doors." },
  { 105,  "slide-doors-from-top-bottom",   slide_in,    "top and bottom edges",  stays,       "The new picture's top and bottom halves slide in unscaled from above and below like closing doors." },
});

inline constexpr auto pinwheel_door_rows = std::to_array<Row>({
// Effect Call Picture X1                     Y1                     Width1         Height1        X2                 Y2                 Width2          Height2
  {  96,  1,   New,    0,                     0,                     W / 2 / m * v, _,             _,                 _,                 single(W / 2),  single(H / 2)  },
  {  96,  2,   New,    W / 2,                 0,                     _,             H / 2 / m * v, single(W / 2),     _,                 single(W / 2),  single(H / 2)  },
  {  96,  3,   New,    0,                     H - H / 2 / m * v,     _,             H / 2 / m * v, _,                 single(H / 2),     single(W / 2),  single(H / 2)  },
  {  96,  4,   New,    W - W / 2 / m * v,     H / 2,                 W / 2 / m * v, _,             single(W / 2),     single(H / 2),     single(W / 2),  single(H / 2)  },
  {  97,  1,   New,    W / 2 / m * v - W / 2, 0,                     _,             _,             _,                 _,                 single(W / 2),  single(H / 2)  },
  {  97,  2,   New,    W / 2,                 H / 2 / m * v - H / 2, _,             _,             single(W / 2),     _,                 single(W / 2),  single(H / 2)  },
  {  97,  3,   New,    0,                     H - H / 2 / m * v,     _,             _,             _,                 single(H / 2),     single(W / 2),  single(H / 2)  },
  {  97,  4,   New,    W - W / 2 / m * v,     H / 2,                 _,             _,             single(W / 2),     single(H / 2),     single(W / 2),  single(H / 2)  },
  {  98,  1,   New,    0,                     0,                     _,             _,             _,                 _,                 W / 2 / m * v,  single(H / 2)  },
  {  98,  2,   New,    W / 2,                 0,                     _,             _,             single(W / 2),     _,                 single(W / 2),  H / 2 / m * v  },
  {  98,  3,   New,    0,                     H - H / 2 / m * v,     _,             _,             _,                 H - H / 2 / m * v, single(W / 2),  H / 2 / m * v  },
  {  98,  4,   New,    W - W / 2 / m * v,     H / 2,                 _,             _,             W - W / 2 / m * v, single(H / 2),     W / 2 / m * v,  single(H / 2)  },
  {  99,  1,   New,    0,                     0,                     _,             H / 2 / m * v, _,                 _,                 single(W / 2),  single(H / 2)  },
  {  99,  2,   New,    W - W / 2 / m * v,     0,                     W / 2 / m * v, _,             single(W / 2),     _,                 single(W / 2),  single(H / 2)  },
  {  99,  3,   New,    0,                     H / 2,                 W / 2 / m * v, _,             _,                 single(H / 2),     single(W / 2),  single(H / 2)  },
  {  99,  4,   New,    W / 2,                 H - H / 2 / m * v,     _,             H / 2 / m * v, single(W / 2),     single(H / 2),     single(W / 2),  single(H / 2)  },
  { 100,  1,   New,    0,                     H / 2 / m * v - H / 2, _,             _,             _,                 _,                 single(W / 2),  single(H / 2)  },
  { 100,  2,   New,    W - W / 2 / m * v,     0,                     _,             _,             single(W / 2),     _,                 single(W / 2),  single(H / 2)  },
  { 100,  3,   New,    W / 2 / m * v - W / 2, H / 2,                 _,             _,             _,                 single(H / 2),     single(W / 2),  single(H / 2)  },
  { 100,  4,   New,    W / 2,                 H - H / 2 / m * v,     _,             _,             single(W / 2),     single(H / 2),     single(W / 2),  single(H / 2)  },
  { 101,  1,   New,    0,                     0,                     _,             _,             _,                 _,                 single(W / 2),  H / 2 / m * v  },
  { 101,  2,   New,    W - W / 2 / m * v,     0,                     _,             _,             W - W / 2 / m * v, _,                 W / 2 / m * v,  single(H / 2)  },
  { 101,  3,   New,    0,                     H / 2,                 _,             _,             _,                 single(H / 2),     W / 2 / m * v,  single(H / 2)  },
  { 101,  4,   New,    W / 2,                 H - H / 2 / m * v,     _,             _,             single(W / 2),     H - H / 2 / m * v, single(W / 2),  H / 2 / m * v  },

  { 102,  1,   New,    0,                     0,                     W / 2 / m * v, _,             _,                 _,                 single(W1 / 2), _              },
  { 102,  2,   New,    W - W / 2 / m * v,     0,                     W / 2 / m * v, _,             single(W1 / 2),    _,                 single(W1 / 2), _              },
  { 103,  1,   New,    W / 2 / m * v - W / 2, 0,                     _,             _,             _,                 _,                 single(W / 2),  _              },
  { 103,  2,   New,    W - W / 2 / m * v,     0,                     _,             _,             single(W / 2),     _,                 single(W / 2),  _              },
  { 104,  1,   New,    0,                     0,                     _,             H / 2 / m * v, _,                 _,                 _,              single(H1 / 2) },
  { 104,  2,   New,    0,                     H - H / 2 / m * v,     _,             H / 2 / m * v, _,                 single(H1 / 2),    _,              single(H1 / 2) },
  { 105,  1,   New,    0,                     H / 2 / m * v - H / 2, _,             _,             _,                 _,                 _,              single(H / 2)  },
  { 105,  2,   New,    0,                     H - H / 2 / m * v,     _,             _,             _,                 single(H / 2),     _,              single(H / 2)  },
});
// clang-format on

inline constexpr FamilyTable pinwheel_door = {"pinwheel-door", "Pinwheel and doors", pinwheel_door_effects,
                                              pinwheel_door_rows};

}  // namespace StandardEffects::effects
