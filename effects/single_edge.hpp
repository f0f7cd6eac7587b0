// Single-edge effects: the new picture comes in from one edge in a band whose
// depth grows by W / m (or H / m) per frame. Three ways, each for the edges
// left, right, top, bottom:
//   stretch-in  the whole picture squeezed into the band
//   slide-in    the picture at its own size, moved by its source offset
//   reveal      the part of the picture under the band, in place
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto single_edge_effects = std::to_array<Effect>({
// Effect Name                             Entry        From            Old picture  Description
  {   1,  "stretch-from-left",             stretch_in,  "left edge",    stays,       "The whole new picture, squashed into a strip on the left, widens to the right until it covers the frame." },
  {   2,  "stretch-from-right",            stretch_in,  "right edge",   stays,       "The whole new picture, squashed into a strip on the right, widens to the left until it covers the frame." },
  {   3,  "stretch-from-top",              stretch_in,  "top edge",     stays,       "The whole new picture, flattened into a strip along the top, deepens downwards until it covers the frame." },
  {   4,  "stretch-from-bottom",           stretch_in,  "bottom edge",  stays,       "The whole new picture, flattened into a strip along the bottom, grows upwards until it covers the frame." },
  {   5,  "slide-from-left",               slide_in,    "left edge",    stays,       "The new picture glides in unscaled from off the left side, passing over the old picture, which stays put." },
  {   6,  "slide-from-right",              slide_in,    "right edge",   stays,       "The new picture glides in unscaled from off the right side over the motionless old picture." },
  {   7,  "slide-from-top",                slide_in,    "top edge",     stays,       "The new picture drops in unscaled from above over the motionless old picture." },
  {   8,  "slide-from-bottom",             slide_in,    "bottom edge",  stays,       "The new picture rises in unscaled from below over the motionless old picture." },
  {   9,  "reveal-from-left",              reveal,      "left edge",    stays,       "A window widening from the left uncovers the new picture where it stands." },
  {  10,  "reveal-from-right",             reveal,      "right edge",   stays,       "A window widening from the right uncovers the new picture where it stands." },
  {  11,  "reveal-from-top",               reveal,      "top edge",     stays,       "A window deepening from the top uncovers the new picture where it stands." },
  {  12,  "reveal-from-bottom",            reveal,      "bottom edge",  stays,       "A window growing up from the bottom uncovers the new picture where it stands." },
});

inline constexpr auto single_edge_rows = std::to_array<Row>({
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

inline constexpr FamilyTable single_edge = {"single-edge", "Single edge", single_edge_effects, single_edge_rows};

}  // namespace StandardEffects::effects
