// Centre, split and edge-midpoint effects: the new picture comes in through a
// region that grows by the same amount every frame.
//   18, 22, 42  split reveal   strips W / 2 / m * v wide (H / 2 / m * v high)
//                              uncovered in place from two opposite edges;
//                              42 makes the calls of 18, then those of 22
//   19, 23      centre band    the whole picture squeezed into a band centred
//                              on a centre line (19 vertical, 23 horizontal)
//   20, 24      centre band    the same band, revealed in place
//   43          centre box     the whole picture squeezed into a box grown
//                              from the centre
//   44          centre box     the same box, revealed in place (it passes
//                              Width1 and Height1 as well)
//   84 to 95    edge-midpoint  a box W / m * v by H / m * v grown from the
//                              midpoint of the left, right, top or bottom edge:
//                              84 to 87 stretch the picture into it, 88 to 91
//                              show the picture's top-left corner in it, 92 to
//                              95 reveal the picture under it
// A band or box centred on an axis of extent S starts at S / 2 minus half its
// extent, written S / 2 - S / 2 / m * v in 19 to 44 and S / 2 - S / m * v / 2
// in 84 to 95 (halving is exact, so both give the same value). Every optional
// argument is passed as a double.
#pragma once

#include <array>

#include "effects/family_table.hpp"

namespace StandardEffects::effects {
using namespace notation;

// clang-format off
inline constexpr auto centre_split_edge_effects = std::to_array<Effect>({
// Effect Name                             Entry        From                       Old picture  Description
  {  18,  "reveal-from-sides",             reveal,      "left and right edges",    stays,       "Two strips opening from the left and right sides uncover the new picture in place and meet in the middle." },
  {  19,  "stretch-from-centre-column",    stretch_in,  "vertical centre line",    stays,       "The whole new picture, squashed into a column on the vertical midline, widens both ways to fill the frame." },
  {  20,  "reveal-from-centre-column",     reveal,      "vertical centre line",    stays,       "A column on the vertical midline widens both ways, uncovering the new picture in place." },
  {  22,  "reveal-from-top-bottom",        reveal,      "top and bottom edges",    stays,       "Two strips opening from the top and bottom uncover the new picture in place and meet in the middle." },
  {  23,  "stretch-from-centre-row",       stretch_in,  "horizontal centre line",  stays,       "The whole new picture, squashed into a row on the horizontal midline, grows taller both ways to fill the frame." },
  {  24,  "reveal-from-centre-row",        reveal,      "horizontal centre line",  stays,       "A row on the horizontal midline grows both ways, uncovering the new picture in place." },
  {  42,  "reveal-from-edges",             reveal,      "all four edges",          stays,       "Strips from all four sides uncover the new picture in place, closing the old one into a shrinking central rectangle." },
  {  43,  "stretch-from-centre",           stretch_in,  "centre",                  stays,       "The whole new picture, shrunk into a box at the centre, grows outwards until it fills the frame." },
  {  44,  "reveal-from-centre",            reveal,      "centre",                  stays,       "A box growing out of the centre uncovers the new picture in place." },
  {  84,  "stretch-from-left-middle",      stretch_in,  "left-edge midpoint",      stays,       "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the left side." },
  {  85,  "stretch-from-right-middle",     stretch_in,  "right-edge midpoint",     stays,       "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the right side." },
  {  86,  "stretch-from-top-middle",       stretch_in,  "top-edge midpoint",       stays,       "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the top side." },
  {  87,  "stretch-from-bottom-middle",    stretch_in,  "bottom-edge midpoint",    stays,       "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the bottom side." },
  {  88,  "crop-from-left-middle",         crop,        "left-edge midpoint",      stays,       "A box growing out of the middle of the left side shows the new picture's top-left part unscaled, carrying it along." },
  {  89,  "crop-from-right-middle",        crop,        "right-edge midpoint",     stays,       "A box growing out of the middle of the right side shows the new picture's top-left part unscaled, carrying it along." },
  {  90,  "crop-from-top-middle",          crop,        "top-edge midpoint",       stays,       "A box growing out of the middle of the top side shows the new picture's top-left part unscaled, carrying it along." },
  {  91,  "crop-from-bottom-middle",       crop,        "bottom-edge midpoint",    stays,       "A box growing out of the middle of the bottom side shows the new picture's top-left part unscaled, carrying it along." },
  {  92,  "reveal-from-left-middle",       reveal,      "left-edge midpoint",      stays,       "A box growing out of the middle of the left side uncovers the new picture in place." },
  {  93,  "reveal-from-right-middle",      reveal,      "right-edge midpoint",     stays,       "A box growing out of the middle of the right side uncovers the new picture in place." },
  {  94,  "reveal-from-top-middle",        reveal,      "top-edge midpoint",       stays,       "A box growing out of the middle of the top side uncovers the new picture in place." },
  {  95,  "reveal-from-bottom-middle",     reveal,      "bottom-edge midpoint",    stays,       "A box growing out of the middle of the bottom side uncovers the new picture in place." },
});

inline constexpr auto centre_split_edge_rows = std::to_array<Row>({
// Effect Call Picture X1                     Y1                     Width1     Height1    X2                     Y2                     Width2         Height2
  { 18,   1,   New,    0,                     0,                     _,         _,         _,                     _,                     W / 2 / m * v, _             },
  { 18,   2,   New,    W - W / 2 / m * v,     0,                     _,         _,         W - W / 2 / m * v,     _,                     W / 2 / m * v, _             },
  { 19,   1,   New,    W / 2 - W / 2 / m * v, 0,                     W / m * v, _,         _,                     _,                     _,             _             },
  { 20,   1,   New,    W / 2 - W / 2 / m * v, 0,                     _,         _,         W / 2 - W / 2 / m * v, _,                     W / m * v,     _             },
  { 22,   1,   New,    0,                     0,                     _,         _,         _,                     _,                     _,             H / 2 / m * v },
  { 22,   2,   New,    0,                     H - H / 2 / m * v,     _,         _,         _,                     H - H / 2 / m * v,     _,             H / 2 / m * v },
  { 23,   1,   New,    0,                     H / 2 - H / 2 / m * v, _,         H / m * v, _,                     _,                     _,             _             },
  { 24,   1,   New,    0,                     H / 2 - H / 2 / m * v, _,         _,         _,                     H / 2 - H / 2 / m * v, _,             H / m * v     },
  { 42,   1,   New,    0,                     0,                     _,         _,         _,                     _,                     W / 2 / m * v, _             },
  { 42,   2,   New,    W - W / 2 / m * v,     0,                     _,         _,         W - W / 2 / m * v,     _,                     W / 2 / m * v, _             },
  { 42,   3,   New,    0,                     0,                     _,         _,         _,                     _,                     _,             H / 2 / m * v },
  { 42,   4,   New,    0,                     H - H / 2 / m * v,     _,         _,         _,                     H - H / 2 / m * v,     _,             H / 2 / m * v },
  { 43,   1,   New,    W / 2 - W / 2 / m * v, H / 2 - H / 2 / m * v, W / m * v, H / m * v, _,                     _,                     _,             _             },
  { 44,   1,   New,    W / 2 - W / 2 / m * v, H / 2 - H / 2 / m * v, W / m * v, H / m * v, W / 2 - W / 2 / m * v, H / 2 - H / 2 / m * v, W / m * v,     H / m * v     },
  { 84,   1,   New,    0,                     H / 2 - H / m * v / 2, W / m * v, H / m * v, _,                     _,                     _,             _             },
  { 85,   1,   New,    W - W / m * v,         H / 2 - H / m * v / 2, W / m * v, H / m * v, _,                     _,                     _,             _             },
  { 86,   1,   New,    W / 2 - W / m * v / 2, 0,                     W / m * v, H / m * v, _,                     _,                     _,             _             },
  { 87,   1,   New,    W / 2 - W / m * v / 2, H - H / m * v,         W / m * v, H / m * v, _,                     _,                     _,             _             },
  { 88,   1,   New,    0,                     H / 2 - H / m * v / 2, _,         _,         _,                     _,                     W / m * v,     H / m * v     },
  { 89,   1,   New,    W - W / m * v,         H / 2 - H / m * v / 2, _,         _,         _,                     _,                     W / m * v,     H / m * v     },
  { 90,   1,   New,    W / 2 - W / m * v / 2, 0,                     _,         _,         _,                     _,                     W / m * v,     H / m * v     },
  { 91,   1,   New,    W / 2 - W / m * v / 2, H - H / m * v,         _,         _,         _,                     _,                     W / m * v,     H / m * v     },
  { 92,   1,   New,    0,                     H / 2 - H / m * v / 2, _,         _,         _,                     H / 2 - H / m * v / 2, W / m * v,     H / m * v     },
  { 93,   1,   New,    W - W / m * v,         H / 2 - H / m * v / 2, _,         _,         W - W / m * v,         H / 2 - H / m * v / 2, W / m * v,     H / m * v     },
  { 94,   1,   New,    W / 2 - W / m * v / 2, 0,                     _,         _,         W / 2 - W / m * v / 2, _,                     W / m * v,     H / m * v     },
  { 95,   1,   New,    W / 2 - W / m * v / 2, H - H / m * v,         _,         _,         W / 2 - W / m * v / 2, H - H / m * v,         W / m * v,     H / m * v     },
});
// clang-format on

inline constexpr FamilyTable centre_split_edge = {"centre-split-edge", "Centre, split and edge midpoint",
                                                  centre_split_edge_effects, centre_split_edge_rows};

}  // namespace StandardEffects::effects
