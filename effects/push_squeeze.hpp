// Two-picture push and squeeze effects: the new picture comes in from one
// edge in a band whose depth grows by W / m (or H / m) per frame, while the
// old picture makes room. Every frame paints the new picture first (call 1)
// and the old picture over it (call 2). Six groups, each for the edges left,
// right, top, bottom:
//   stretch-in + pushed    new squeezed into the band, old shifted away at its own size
//   slide-in   + pushed    new at its own size moving in, old shifted away
//   reveal     + pushed    new uncovered in place, old shifted away
//   stretch-in + squeezed  new squeezed into the band, old squeezed into the rest
//   slide-in   + squeezed  new moving in, old squeezed into the rest
//   reveal     + squeezed  new uncovered in place, old squeezed into the rest
// Horizontal effects read only W, vertical effects only H; nothing is scaled
// or shifted across the axis of motion.
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto push_squeeze_effects = std::to_array<Effect>({
// Effect Name                             Entry        From            Old picture  Description
  {  48,  "stretch-push-from-left",        stretch_in,  "left edge",    pushed,      "The new picture, squashed into a widening strip on the left, shoves the old picture off to the right." },
  {  49,  "stretch-push-from-right",       stretch_in,  "right edge",   pushed,      "The new picture, squashed into a widening strip on the right, shoves the old picture off to the left." },
  {  50,  "stretch-push-from-top",         stretch_in,  "top edge",     pushed,      "The new picture, flattened into a deepening strip at the top, shoves the old picture down and out." },
  {  51,  "stretch-push-from-bottom",      stretch_in,  "bottom edge",  pushed,      "The new picture, flattened into a strip rising from the bottom, shoves the old picture up and out." },
  {  52,  "push-from-left",                slide_in,    "left edge",    pushed,      "Both pictures travel right together: the new one enters from the left and drives the old one off the right side." },
  {  53,  "push-from-right",               slide_in,    "right edge",   pushed,      "Both pictures travel left together: the new one enters from the right and drives the old one off the left side." },
  {  54,  "push-from-top",                 slide_in,    "top edge",     pushed,      "Both pictures travel down together: the new one enters from above and drives the old one off the bottom." },
  {  55,  "push-from-bottom",              slide_in,    "bottom edge",  pushed,      "Both pictures travel up together: the new one enters from below and drives the old one off the top." },
  {  56,  "reveal-push-from-left",         reveal,      "left edge",    pushed,      "The new picture is uncovered in place from the left while the old one is shoved off to the right." },
  {  57,  "reveal-push-from-right",        reveal,      "right edge",   pushed,      "The new picture is uncovered in place from the right while the old one is shoved off to the left." },
  {  58,  "reveal-push-from-top",          reveal,      "top edge",     pushed,      "The new picture is uncovered in place from the top while the old one is shoved down and out." },
  {  59,  "reveal-push-from-bottom",       reveal,      "bottom edge",  pushed,      "The new picture is uncovered in place from the bottom while the old one is shoved up and out." },
  {  60,  "stretch-squeeze-from-left",     stretch_in,  "left edge",    squeezed,    "A divider sweeps from left to right: the whole new picture is squashed to its left, the whole old picture to its right." },
  {  61,  "stretch-squeeze-from-right",    stretch_in,  "right edge",   squeezed,    "A divider sweeps from right to left: the whole new picture is squashed to its right, the whole old picture to its left." },
  {  62,  "stretch-squeeze-from-top",      stretch_in,  "top edge",     squeezed,    "A divider sweeps downwards: the whole new picture is flattened above it, the whole old picture below it." },
  {  63,  "stretch-squeeze-from-bottom",   stretch_in,  "bottom edge",  squeezed,    "A divider sweeps upwards: the whole new picture is flattened below it, the whole old picture above it." },
  {  64,  "slide-squeeze-from-left",       slide_in,    "left edge",    squeezed,    "The new picture slides in unscaled from the left, compressing the old picture into the shrinking space on the right." },
  {  65,  "slide-squeeze-from-right",      slide_in,    "right edge",   squeezed,    "The new picture slides in unscaled from the right, compressing the old picture into the shrinking space on the left." },
  {  66,  "slide-squeeze-from-top",        slide_in,    "top edge",     squeezed,    "The new picture drops in unscaled from above, compressing the old picture into the shrinking space below." },
  {  67,  "slide-squeeze-from-bottom",     slide_in,    "bottom edge",  squeezed,    "The new picture rises in unscaled from below, compressing the old picture into the shrinking space above." },
  {  68,  "reveal-squeeze-from-left",      reveal,      "left edge",    squeezed,    "The new picture is uncovered in place from the left while the old one is compressed into the space on the right." },
  {  69,  "reveal-squeeze-from-right",     reveal,      "right edge",   squeezed,    "The new picture is uncovered in place from the right while the old one is compressed into the space on the left." },
  {  70,  "reveal-squeeze-from-top",       reveal,      "top edge",     squeezed,    "The new picture is uncovered in place from the top while the old one is compressed into the space below." },
  {  71,  "reveal-squeeze-from-bottom",    reveal,      "bottom edge",  squeezed,    "The new picture is uncovered in place from the bottom while the old one is compressed into the space above." },
});

// Each effect has two rows, call 1 for the new picture and call 2 for the old, and both are built
// from the same depth W / m * v (or H / m * v). That shared term keeps the edges of the two
// pictures together, so a change to one row of a pair needs the same change in the other. With W =
// 640, m = 20 and v = 5 the depth is 640 / 20 * 5 = 160: effect 48 paints the new picture in 0 to
// 160 and starts the old one at 160.
inline constexpr auto push_squeeze_rows = std::to_array<Row>({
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

inline constexpr FamilyTable push_squeeze = {"push-squeeze", "Push and squeeze", push_squeeze_effects,
                                             push_squeeze_rows};

}  // namespace StandardEffects::effects
