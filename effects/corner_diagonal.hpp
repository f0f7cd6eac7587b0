// Corner and diagonal effects: the new picture comes in from the corners,
// along both axes at once. Each group takes the corners in the order
// top-left, top-right, bottom-left, bottom-right.
//   25 to 28  stretch-in  the whole picture squeezed into a W / m * v by
//                         H / m * v rectangle at one corner
//   29 to 32  slide-in    the whole picture at its own size, moved in
//                         diagonally from beyond one corner
//   33 to 36  reveal      the picture's own corner rectangle, in place
//   45        stretch-in  each quadrant squeezed into a W / 2 / m * v by
//                         H / 2 / m * v rectangle at its own corner
//   46        slide-in    each quadrant at its own size, moved in from beyond
//                         its own corner
//   47        reveal      each quadrant's corner rectangle, in place
// The quadrants of 45 and 46 are given as source rectangles whose offsets and
// extents (W / 2, H / 2) are passed as singles; 47 passes its source values,
// and every family member its other optional arguments, as doubles.
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto corner_diagonal_effects = std::to_array<Effect>({
// Effect Name                             Entry        From                    Old picture  Description
  {  25,  "stretch-from-top-left",         stretch_in,  "top-left corner",      stays,       "The whole new picture, shrunk into a box in the top-left corner, grows towards the far corner until it fills the frame." },
  {  26,  "stretch-from-top-right",        stretch_in,  "top-right corner",     stays,       "The whole new picture, shrunk into a box in the top-right corner, grows towards the far corner until it fills the frame." },
  {  27,  "stretch-from-bottom-left",      stretch_in,  "bottom-left corner",   stays,       "The whole new picture, shrunk into a box in the bottom-left corner, grows towards the far corner until it fills the frame." },
  {  28,  "stretch-from-bottom-right",     stretch_in,  "bottom-right corner",  stays,       "The whole new picture, shrunk into a box in the bottom-right corner, grows towards the far corner until it fills the frame." },
  {  29,  "slide-from-top-left",           slide_in,    "top-left corner",      stays,       "The new picture slides in unscaled on a diagonal from off the top-left corner." },
  {  30,  "slide-from-top-right",          slide_in,    "top-right corner",     stays,       "The new picture slides in unscaled on a diagonal from off the top-right corner." },
  {  31,  "slide-from-bottom-left",        slide_in,    "bottom-left corner",   stays,       "The new picture slides in unscaled on a diagonal from off the bottom-left corner." },
  {  32,  "slide-from-bottom-right",       slide_in,    "bottom-right corner",  stays,       "The new picture slides in unscaled on a diagonal from off the bottom-right corner." },
  {  33,  "reveal-from-top-left",          reveal,      "top-left corner",      stays,       "A box growing out of the top-left corner uncovers the new picture in place." },
  {  34,  "reveal-from-top-right",         reveal,      "top-right corner",     stays,       "A box growing out of the top-right corner uncovers the new picture in place." },
  {  35,  "reveal-from-bottom-left",       reveal,      "bottom-left corner",   stays,       "A box growing out of the bottom-left corner uncovers the new picture in place." },
  {  36,  "reveal-from-bottom-right",      reveal,      "bottom-right corner",  stays,       "A box growing out of the bottom-right corner uncovers the new picture in place." },
  {  45,  "stretch-from-corners",          stretch_in,  "all four corners",     stays,       "Each quarter of the new picture, shrunk into its own corner, grows inwards until the four meet in the middle." },
  {  46,  "slide-from-corners",            slide_in,    "all four corners",     stays,       "Each quarter of the new picture slides in unscaled on a diagonal from off its own corner, the four meeting in the middle." },
  {  47,  "reveal-from-corners",           reveal,      "all four corners",     stays,       "Boxes growing out of all four corners uncover the new picture in place and meet in the middle." },
});

inline constexpr auto corner_diagonal_rows = std::to_array<Row>({
// Effect Call Picture X1                     Y1                     Width1         Height1        X2                 Y2                 Width2           Height2
  { 25,   1,   New,    0,                     0,                     W / m * v,     H / m * v,     _,                 _,                 _,               _               },
  { 26,   1,   New,    W - W / m * v,         0,                     W / m * v,     H / m * v,     _,                 _,                 _,               _               },
  { 27,   1,   New,    0,                     H - H / m * v,         W / m * v,     H / m * v,     _,                 _,                 _,               _               },
  { 28,   1,   New,    W - W / m * v,         H - H / m * v,         W / m * v,     H / m * v,     _,                 _,                 _,               _               },
  { 29,   1,   New,    W / m * v - W,         H / m * v - H,         _,             _,             _,                 _,                 _,               _               },
  { 30,   1,   New,    W - W / m * v,         H / m * v - H,         _,             _,             _,                 _,                 _,               _               },
  { 31,   1,   New,    W / m * v - W,         H - H / m * v,         _,             _,             _,                 _,                 _,               _               },
  { 32,   1,   New,    W - W / m * v,         H - H / m * v,         _,             _,             _,                 _,                 _,               _               },
  { 33,   1,   New,    0,                     0,                     W / m * v,     H / m * v,     _,                 _,                 W / m * v,       H / m * v       },
  { 34,   1,   New,    W - W / m * v,         0,                     W / m * v,     H / m * v,     W - W / m * v,     _,                 W / m * v,       H / m * v       },
  { 35,   1,   New,    0,                     H - H / m * v,         W / m * v,     H / m * v,     _,                 H - H / m * v,     W / m * v,       H / m * v       },
  { 36,   1,   New,    W - W / m * v,         H - H / m * v,         W / m * v,     H / m * v,     W - W / m * v,     H - H / m * v,     W / m * v,       H / m * v       },
  { 45,   1,   New,    0,                     0,                     W / 2 / m * v, H / 2 / m * v, _,                 _,                 single(W / 2),   single(H / 2)   },
  { 45,   2,   New,    W - W / 2 / m * v,     0,                     W / 2 / m * v, H / 2 / m * v, single(W / 2),     _,                 single(W / 2),   single(H / 2)   },
  { 45,   3,   New,    0,                     H - H / 2 / m * v,     W / 2 / m * v, H / 2 / m * v, _,                 single(H / 2),     single(W / 2),   single(H / 2)   },
  { 45,   4,   New,    W - W / 2 / m * v,     H - H / 2 / m * v,     W / 2 / m * v, H / 2 / m * v, single(W / 2),     single(H / 2),     single(W / 2),   single(H / 2)   },
  { 46,   1,   New,    W / 2 / m * v - W / 2, H / 2 / m * v - H / 2, _,             _,             _,                 _,                 single(W / 2),   single(H / 2)   },
  { 46,   2,   New,    W - W / 2 / m * v,     H / 2 / m * v - H / 2, _,             _,             single(W / 2),     _,                 single(W / 2),   single(H / 2)   },
  { 46,   3,   New,    W / 2 / m * v - W / 2, H - H / 2 / m * v,     _,             _,             _,                 single(H / 2),     single(W / 2),   single(H / 2)   },
  { 46,   4,   New,    W - W / 2 / m * v,     H - H / 2 / m * v,     _,             _,             single(W / 2),     single(H / 2),     single(W / 2),   single(H / 2)   },
  { 47,   1,   New,    0,                     0,                     _,             _,             _,                 _,                 W / 2 / m * v,   H / 2 / m * v   },
  { 47,   2,   New,    W - W / 2 / m * v,     0,                     _,             _,             W - W / 2 / m * v, _,                 W / 2 / m * v,   H / 2 / m * v   },
  { 47,   3,   New,    0,                     H - H / 2 / m * v,     _,             _,             _,                 H - H / 2 / m * v, W / 2 / m * v,   H / 2 / m * v   },
  { 47,   4,   New,    W - W / 2 / m * v,     H - H / 2 / m * v,     _,             _,             W - W / 2 / m * v, H - H / 2 / m * v, W / 2 / m * v,   H / 2 / m * v   },
});
// clang-format on

inline constexpr FamilyTable corner_diagonal = {"corner-diagonal", "Corner and diagonal", corner_diagonal_effects,
                                                corner_diagonal_rows};

}  // namespace StandardEffects::effects
