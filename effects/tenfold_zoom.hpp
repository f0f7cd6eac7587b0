// Tenfold-zoom effects: the new picture starts at ten times the player's
// extent along one or both axes and shrinks towards the player's own extent,
// S * 10 - (S * 10 - S) / m * v, while one edge, corner or the centre stays
// fixed. Offsets along a zoomed
// axis: 0 (near edge fixed), (S * 10 - S) / m * v - (S * 10 - S) (far edge
// fixed) or (S * 5 - S / 2) / m * v - (S * 5 - S / 2) (centre fixed).
//   13 to 17, 21  one axis: 13 left, 14 right, 15 top, 16 bottom edge fixed,
//                 17 vertical and 21 horizontal centre line fixed
//   37 to 41      both axes: corners top-left, top-right, bottom-left,
//                 bottom-right, then the centre
//   111 to 114    two halves with opposite anchors; the halves' W / 2 and
//                 H / 2 source cells are passed as singles, and the right
//                 half of 113 and 114 keeps the default source width
//   115           zoom-through: while m / 2 >= v the old picture grows out
//                 of the centre to nine times the player's size; after the
//                 half the new picture shrinks in from ten times, indexed by
//                 vp = v - m / 2 rounded half to even
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto tenfold_zoom_effects = std::to_array<Effect>({
// Effect Name                             Entry          From                       Old picture  Description
  {  13,  "zoom-to-left",                  zoom,          "left edge",               stays,       "The new picture, stretched to ten times the width, narrows to fit with its left side pinned." },
  {  14,  "zoom-to-right",                 zoom,          "right edge",              stays,       "The new picture, stretched to ten times the width, narrows to fit with its right side pinned." },
  {  15,  "zoom-to-top",                   zoom,          "top edge",                stays,       "The new picture, stretched to ten times the height, shortens to fit with its top pinned." },
  {  16,  "zoom-to-bottom",                zoom,          "bottom edge",             stays,       "The new picture, stretched to ten times the height, shortens to fit with its bottom pinned." },
  {  17,  "zoom-to-centre-column",         zoom,          "vertical centre line",    stays,       "The new picture, stretched to ten times the width, narrows to fit about the vertical midline." },
  {  21,  "zoom-to-centre-row",            zoom,          "horizontal centre line",  stays,       "The new picture, stretched to ten times the height, shortens to fit about the horizontal midline." },
  {  37,  "zoom-to-top-left",              zoom,          "top-left corner",         stays,       "The new picture, ten times too large both ways, shrinks to fit with its top-left corner pinned." },
  {  38,  "zoom-to-top-right",             zoom,          "top-right corner",        stays,       "The new picture, ten times too large both ways, shrinks to fit with its top-right corner pinned." },
  {  39,  "zoom-to-bottom-left",           zoom,          "bottom-left corner",      stays,       "The new picture, ten times too large both ways, shrinks to fit with its bottom-left corner pinned." },
  {  40,  "zoom-to-bottom-right",          zoom,          "bottom-right corner",     stays,       "The new picture, ten times too large both ways, shrinks to fit with its bottom-right corner pinned." },
  {  41,  "zoom-to-centre",                zoom,          "centre",                  stays,       "The new picture, ten times too large both ways, shrinks to fit about the centre." },
  { 111,  "zoom-halves-to-left-right",     zoom,          "left and right edges",    stays,       "Both halves narrow from ten times the width, the upper pinned at the left and the lower at the right, sliding past each other." },
  { 112,  "zoom-halves-to-right-left",     zoom,          "left and right edges",    stays,       "Both halves narrow from ten times the width, the upper pinned at the right and the lower at the left, sliding past each other." },
  { 113,  "zoom-halves-to-top-bottom",     zoom,          "top and bottom edges",    stays,       "Both halves shorten from ten times the height, the left pinned at the top and the right at the bottom, sliding past each other." },
  { 114,  "zoom-halves-to-bottom-top",     zoom,          "top and bottom edges",    stays,       "Both halves shorten from ten times the height, the left pinned at the bottom and the right at the top, sliding past each other." },
  { 115,  "zoom-through-centre",           zoom_through,  "centre",                  grows,       "The old picture balloons out of the centre to nine times its size, then the new one takes over at ten times and shrinks to fit." },
});

// Each zoomed size pairs with an offset that uses the same step, which is what holds the anchor
// still; change one and the other must follow. With W = 100, m = 10 and v = 5, the width is 1000 -
// 90 * 5 = 550. Row 14 starts at 450 - 900 = -450, so its right side lies at 100, and row 17
// starts at 225 - 450 = -225, so its middle lies at 50. Effect 115 steps by m / 2 instead: at v =
// 5 the old picture is 180 * 5 = 900 wide from -400, and at vp = 1 the new one is 820 wide from
// -360.
inline constexpr auto tenfold_zoom_rows = std::to_array<Row>({
// Effect Call             Picture X1                                                Y1                                                Width1                                Height1                               X2             Y2             Width2         Height2
  {  13,  1,               New,    0,                                                0,                                                W * 10 - (W * 10 - W) / m * v,        _,                                    _,             _,             _,             _             },
  {  14,  1,               New,    (W * 10 - W) / m * v - (W * 10 - W),              0,                                                W * 10 - (W * 10 - W) / m * v,        _,                                    _,             _,             _,             _             },
  {  15,  1,               New,    0,                                                0,                                                _,                                    H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  16,  1,               New,    0,                                                (H * 10 - H) / m * v - (H * 10 - H),              _,                                    H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  17,  1,               New,    (W * 5 - W / 2) / m * v - (W * 5 - W / 2),        0,                                                W * 10 - (W * 10 - W) / m * v,        _,                                    _,             _,             _,             _             },

  {  21,  1,               New,    0,                                                (H * 5 - H / 2) / m * v - (H * 5 - H / 2),        _,                                    H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },

  {  37,  1,               New,    0,                                                0,                                                W * 10 - (W * 10 - W) / m * v,        H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  38,  1,               New,    (W * 10 - W) / m * v - (W * 10 - W),              0,                                                W * 10 - (W * 10 - W) / m * v,        H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  39,  1,               New,    0,                                                (H * 10 - H) / m * v - (H * 10 - H),              W * 10 - (W * 10 - W) / m * v,        H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  40,  1,               New,    (W * 10 - W) / m * v - (W * 10 - W),              (H * 10 - H) / m * v - (H * 10 - H),              W * 10 - (W * 10 - W) / m * v,        H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },
  {  41,  1,               New,    (W * 5 - W / 2) / m * v - (W * 5 - W / 2),        (H * 5 - H / 2) / m * v - (H * 5 - H / 2),        W * 10 - (W * 10 - W) / m * v,        H * 10 - (H * 10 - H) / m * v,        _,             _,             _,             _             },

  { 111,  1,               New,    0,                                                0,                                                W * 10 - (W * 10 - W) / m * v,        _,                                    _,             _,             _,             single(H / 2) },
  { 111,  2,               New,    (W * 10 - W) / m * v - (W * 10 - W),              H / 2,                                            W * 10 - (W * 10 - W) / m * v,        _,                                    _,             single(H / 2), _,             single(H / 2) },
  { 112,  1,               New,    (W * 10 - W) / m * v - (W * 10 - W),              0,                                                W * 10 - (W * 10 - W) / m * v,        _,                                    _,             _,             _,             single(H / 2) },
  { 112,  2,               New,    0,                                                H / 2,                                            W * 10 - (W * 10 - W) / m * v,        _,                                    _,             single(H / 2), _,             single(H / 2) },
  { 113,  1,               New,    0,                                                0,                                                _,                                    H * 10 - (H * 10 - H) / m * v,        _,             _,             single(W / 2), _             },
  { 113,  2,               New,    W / 2,                                            (H * 10 - H) / m * v - (H * 10 - H),              _,                                    H * 10 - (H * 10 - H) / m * v,        single(W / 2), _,             _,             _             },
  { 114,  1,               New,    0,                                                (H * 10 - H) / m * v - (H * 10 - H),              _,                                    H * 10 - (H * 10 - H) / m * v,        _,             _,             single(W / 2), _             },
  { 114,  2,               New,    W / 2,                                            0,                                                _,                                    H * 10 - (H * 10 - H) / m * v,        single(W / 2), _,             _,             _             },

  { 115,  first_phase(1),  Old,    (W - (W * 10 - W) / (m / 2) * v) / 2,             (H - (H * 10 - H) / (m / 2) * v) / 2,             (W * 10 - W) / (m / 2) * v,           (H * 10 - H) / (m / 2) * v,           _,             _,             _,             _             },
  { 115,  second_phase(1), New,    (W - (W * 10 - (W * 10 - W) / (m / 2) * vp)) / 2, (H - (H * 10 - (H * 10 - H) / (m / 2) * vp)) / 2, W * 10 - (W * 10 - W) / (m / 2) * vp, H * 10 - (H * 10 - H) / (m / 2) * vp, _,             _,             _,             _             },
});
// clang-format on

inline constexpr FamilyTable tenfold_zoom = {"tenfold-zoom", "Tenfold zoom", tenfold_zoom_effects, tenfold_zoom_rows};

}  // namespace StandardEffects::effects
