// Half-band and third-band effects: the player is cut into regions and each
// region of the new picture enters on its own.
//   72 to 77    top and bottom halves, the top from the left (72 to 74) or
//               the right (75 to 77), the bottom from the opposite edge:
//               stretch-in, slide-in, reveal
//   78 to 83    left and right halves, the left from the top (78 to 80) or
//               the bottom (81 to 83), the right from the opposite edge:
//               stretch-in, slide-in, reveal
//   106 to 110  three bands H / 3 high, starting at 0, H / 3 and H / 3 * 2:
//               106 and 107 reveal, slide and stretch one band each from
//               alternate edges; 108 closes every band from both side edges;
//               109 (reveal) and 110 (stretch-in) open the top band from the
//               left, the bottom band from the right and the middle band
//               from the vertical centre line
// The fixed fractions W / 2, H / 2, H / 3 and H / 3 * 2 are passed as singles;
// the first call of 74 passes its zero source offsets as 16-bit integers.
// A first (top or left) half of a stretch or slide gives the region as its
// source size; the second half gives only the offset, so its source runs on
// to the picture's own edge and the player clips it.
// The slid middle bands of 107 and 108 keep their left-to-right forms:
// W / m * v - (W - W / m * v) - W / m * v is W / m * v - W, and the 108 one
// is W / 2 / m * v - W / 2, each as evaluated in that order.
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto half_third_band_effects = std::to_array<Effect>({
// Effect Name                             Entry        From                       Old picture  Description
  {  72,  "stretch-halves-left-right",     stretch_in,  "left and right edges",    stays,       "The new picture's top half grows in squashed from the left while its bottom half grows in from the right." },
  {  73,  "slide-halves-left-right",       slide_in,    "left and right edges",    stays,       "The new picture's top half slides in unscaled from the left while its bottom half slides in from the right." },
  {  74,  "reveal-halves-left-right",      reveal,      "left and right edges",    stays,       "The new picture's top half is uncovered in place from the left, its bottom half from the right." },
  {  75,  "stretch-halves-right-left",     stretch_in,  "left and right edges",    stays,       "The new picture's top half grows in squashed from the right while its bottom half grows in from the left." },
  {  76,  "slide-halves-right-left",       slide_in,    "left and right edges",    stays,       "The new picture's top half slides in unscaled from the right while its bottom half slides in from the left." },
  {  77,  "reveal-halves-right-left",      reveal,      "left and right edges",    stays,       "The new picture's top half is uncovered in place from the right, its bottom half from the left." },
  {  78,  "stretch-halves-top-bottom",     stretch_in,  "top and bottom edges",    stays,       "The new picture's left half grows down squashed from the top while its right half grows up from the bottom." },
  {  79,  "slide-halves-top-bottom",       slide_in,    "top and bottom edges",    stays,       "The new picture's left half slides down unscaled from above while its right half slides up from below." },
  {  80,  "reveal-halves-top-bottom",      reveal,      "top and bottom edges",    stays,       "The new picture's left half is uncovered downwards from the top, its right half upwards from the bottom." },
  {  81,  "stretch-halves-bottom-top",     stretch_in,  "top and bottom edges",    stays,       "The new picture's left half grows up squashed from the bottom while its right half grows down from the top." },
  {  82,  "slide-halves-bottom-top",       slide_in,    "top and bottom edges",    stays,       "The new picture's left half slides up unscaled from below while its right half slides down from above." },
  {  83,  "reveal-halves-bottom-top",      reveal,      "top and bottom edges",    stays,       "The new picture's left half is uncovered upwards from the bottom, its right half downwards from the top." },
  { 106,  "three-bands-from-left",         mixed,       "left and right edges",    stays,       "Three bands: the top is uncovered from the left, the middle slides in from the right, the bottom grows squashed from the left." },
  { 107,  "three-bands-from-right",        mixed,       "left and right edges",    stays,       "Three bands: the top is uncovered from the right, the middle slides in from the left, the bottom grows squashed from the right." },
  { 108,  "three-bands-from-sides",        mixed,       "left and right edges",    stays,       "Three bands close in from both sides at once: the top uncovered, the middle sliding, the bottom squashed." },
  { 109,  "reveal-three-bands",            reveal,      "left, centre and right",  stays,       "Three bands are uncovered in place: the top from the left, the middle outwards from the vertical midline, the bottom from the right." },
  { 110,  "stretch-three-bands",           stretch_in,  "left, centre and right",  stays,       "Three bands grow in squashed: the top from the left, the middle outwards from the vertical midline, the bottom from the right." },
});

// A reveal row gives X1 and X2 the same value, and Y1 and Y2 likewise, so each uncovered pixel
// already sits at its final place; change one of a pair alone and the picture drifts as the window
// grows. With W = 400 and W / m * v = 100, call 2 of 74 draws at 300 from source offset 300, 100
// wide. The middle band of 109 and 110 starts at 200 - 50 = 150 and is 100 wide, so it stays
// centred on 200. Call 4 of 108 gives 50 - 175 - 25 = -150, which is 50 - 200, and reaches 0 when
// W / 2 / m * v reaches W / 2.
inline constexpr auto half_third_band_rows = std::to_array<Row>({
// Effect Call Picture X1                                                           Y1             Width1         Height1    X2                      Y2                     Width2          Height2
  {  72,  1,   New,    0,                                                           0,             W / m * v,     _,         _,                      _,                     _,              single(H / 2) },
  {  72,  2,   New,    W - W / m * v,                                               H / 2,         W / m * v,     _,         _,                      single(H / 2),         _,              _             },
  {  73,  1,   New,    W / m * v - W,                                               0,             _,             _,         _,                      _,                     _,              single(H / 2) },
  {  73,  2,   New,    W - W / m * v,                                               H / 2,         _,             _,         _,                      single(H / 2),         _,              _             },
  {  74,  1,   New,    0,                                                           0,             _,             _,         int16(0),               int16(0),              W / m * v,      single(H / 2) },
  {  74,  2,   New,    W - W / m * v,                                               H / 2,         _,             _,         W - W / m * v,          single(H / 2),         W / m * v,      single(H / 2) },
  {  75,  1,   New,    W - W / m * v,                                               0,             W / m * v,     _,         _,                      _,                     _,              single(H / 2) },
  {  75,  2,   New,    0,                                                           H / 2,         W / m * v,     _,         _,                      single(H / 2),         _,              _             },
  {  76,  1,   New,    W - W / m * v,                                               0,             _,             _,         _,                      _,                     _,              single(H / 2) },
  {  76,  2,   New,    W / m * v - W,                                               H / 2,         _,             _,         _,                      single(H / 2),         _,              _             },
  {  77,  1,   New,    W - W / m * v,                                               0,             _,             _,         W - W / m * v,          _,                     W / m * v,      single(H / 2) },
  {  77,  2,   New,    0,                                                           H / 2,         _,             _,         _,                      single(H / 2),         W / m * v,      single(H / 2) },
  {  78,  1,   New,    0,                                                           0,             _,             H / m * v, _,                      _,                     single(W / 2),  _             },
  {  78,  2,   New,    W / 2,                                                       H - H / m * v, _,             H / m * v, single(W / 2),          _,                     _,              _             },
  {  79,  1,   New,    0,                                                           H / m * v - H, _,             _,         _,                      _,                     single(W / 2),  _             },
  {  79,  2,   New,    W / 2,                                                       H - H / m * v, _,             _,         single(W / 2),          _,                     _,              _             },
  {  80,  1,   New,    0,                                                           0,             _,             _,         _,                      _,                     single(W / 2),  H / m * v     },
  {  80,  2,   New,    W / 2,                                                       H - H / m * v, _,             _,         single(W / 2),          H - H / m * v,         single(W / 2),  H / m * v     },
  {  81,  1,   New,    0,                                                           H - H / m * v, _,             H / m * v, _,                      _,                     single(W / 2),  _             },
  {  81,  2,   New,    W / 2,                                                       0,             _,             H / m * v, single(W / 2),          _,                     _,              _             },
  {  82,  1,   New,    0,                                                           H - H / m * v, _,             _,         _,                      _,                     single(W / 2),  _             },
  {  82,  2,   New,    W / 2,                                                       H / m * v - H, _,             _,         single(W / 2),          _,                     _,              _             },
  {  83,  1,   New,    0,                                                           H - H / m * v, _,             _,         _,                      H - H / m * v,         single(W / 2),  H / m * v     },
  {  83,  2,   New,    W / 2,                                                       0,             _,             _,         single(W / 2),          _,                     single(W / 2),  H / m * v     },

  { 106,  1,   New,    0,                                                           0,             _,             _,         _,                      _,                     W / m * v,      single(H / 3) },
  { 106,  2,   New,    W - W / m * v,                                               H / 3,         _,             _,         _,                      single(H / 3),         _,              single(H / 3) },
  { 106,  3,   New,    0,                                                           H / 3 * 2,     W / m * v,     _,         _,                      single(H / 3 * 2),     _,              single(H / 3) },
  { 107,  1,   New,    W - W / m * v,                                               0,             _,             _,         W - W / m * v,          _,                     W / m * v,      single(H / 3) },
  { 107,  2,   New,    W / m * v - (W - W / m * v) - W / m * v,                     H / 3,         _,             _,         _,                      single(H / 3),         _,              single(H / 3) },
  { 107,  3,   New,    W - W / m * v,                                               H / 3 * 2,     W / m * v,     _,         _,                      single(H / 3 * 2),     _,              single(H / 3) },
  { 108,  1,   New,    0,                                                           0,             _,             _,         _,                      _,                     W / 2 / m * v,  single(H / 3) },
  { 108,  2,   New,    W - W / 2 / m * v,                                           0,             _,             _,         W - W / 2 / m * v,      _,                     W / 2 / m * v,  single(H / 3) },
  { 108,  3,   New,    W - W / 2 / m * v,                                           H / 3,         _,             _,         single(W / 2),          single(H / 3),         single(W / 2),  single(H / 3) },
  { 108,  4,   New,    W / 2 / m * v - (W - W / 2 / m * v) / 2 - W / 2 / m * v / 2, H / 3,         _,             _,         _,                      single(H / 3),         single(W / 2),  single(H / 3) },
  { 108,  5,   New,    0,                                                           H / 3 * 2,     W / 2 / m * v, _,         _,                      single(H / 3 * 2),     single(W / 2),  single(H / 3) },
  { 108,  6,   New,    W - W / 2 / m * v,                                           H / 3 * 2,     W / 2 / m * v, _,         single(W / 2),          single(H / 3 * 2),     single(W / 2),  single(H / 3) },
  { 109,  1,   New,    0,                                                           0,             _,             _,         _,                      _,                     W / m * v,      single(H / 3) },
  { 109,  2,   New,    W - W / m * v,                                               H / 3 * 2,     _,             _,         W - W / m * v,          single(H / 3 * 2),     W / m * v,      single(H / 3) },
  { 109,  3,   New,    W / 2 - W / 2 / m * v,                                       H / 3,         _,             _,         W / 2 - W / 2 / m * v,  single(H / 3),         W / m * v,      single(H / 3) },
  { 110,  1,   New,    0,                                                           0,             W / m * v,     _,         _,                      _,                     _,              single(H / 3) },
  { 110,  2,   New,    W - W / m * v,                                               H / 3 * 2,     W / m * v,     _,         _,                      single(H / 3 * 2),     _,              single(H / 3) },
  { 110,  3,   New,    W / 2 - W / 2 / m * v,                                       H / 3,         W / m * v,     _,         _,                      single(H / 3),         _,              single(H / 3) },
});
// clang-format on

inline constexpr FamilyTable half_third_band = {"half-third-band", "Half and third bands", half_third_band_effects,
                                                half_third_band_rows};

}  // namespace StandardEffects::effects
