// What each of the 115 effects looks like: one row per effect number, for the
// `list` command, the gallery captions and anyone choosing an effect.
//
// The table is the single source of this metadata. Compile-time checks below
// make sure every number from 1 to 115 has exactly one row, in order, and that
// the family column agrees with the component's own effect table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "component/effect_table.hpp"

namespace StandardEffects::render {

/// How the new picture comes onto the player.
enum class Entry : std::uint8_t {
  stretch_in,    // the whole picture (or one part of it) squashed into a growing region
  slide_in,      // the picture at its own size, moving in from beyond an edge or corner
  reveal,        // the picture stands still and a growing window uncovers it
  crop,          // a growing box shows the picture's top-left part, riding along with the box
  zoom,          // the picture starts ten times too large and shrinks to fit
  zoom_through,  // the old picture swells, then the new one shrinks in from ten times
  mixed,         // several regions, each entering its own way
};

/// What happens to the old picture while the new one comes in.
enum class OldPicture : std::uint8_t {
  stays,     // it stays where it is and is painted over
  pushed,    // it is shoved out at its own size
  squeezed,  // it is compressed into the shrinking rest of the player
  grows,     // it swells out of the centre (the first half of effect 115)
};

struct EffectInfo {
  std::int16_t number;
  Family family;
  Entry entry;
  std::string_view from;  // where the new picture enters: "left edge", "centre", ...
  OldPicture old_picture;
  std::string_view description;  // one line, a full sentence
};

/// "stretch-in", "slide-in", "reveal", "crop", "zoom", "zoom-through", "mixed".
std::string_view entry_name(Entry entry);
/// "stays", "pushed", "squeezed", "grows".
std::string_view old_picture_name(OldPicture old_picture);
/// A heading for a family: "Single edge", "Tenfold zoom", ...
std::string_view family_title(Family family);

constexpr bool old_picture_moves(const EffectInfo& e) { return e.old_picture != OldPicture::stays; }

// clang-format off
inline constexpr std::array<EffectInfo, 115> catalogue = {{
  {  1, Family::SingleEdge, Entry::stretch_in, "left edge", OldPicture::stays,
     "The whole new picture, squashed into a strip on the left, widens to the right until it covers the frame." },
  {  2, Family::SingleEdge, Entry::stretch_in, "right edge", OldPicture::stays,
     "The whole new picture, squashed into a strip on the right, widens to the left until it covers the frame." },
  {  3, Family::SingleEdge, Entry::stretch_in, "top edge", OldPicture::stays,
     "The whole new picture, flattened into a strip along the top, deepens downwards until it covers the frame." },
  {  4, Family::SingleEdge, Entry::stretch_in, "bottom edge", OldPicture::stays,
     "The whole new picture, flattened into a strip along the bottom, grows upwards until it covers the frame." },
  {  5, Family::SingleEdge, Entry::slide_in, "left edge", OldPicture::stays,
     "The new picture glides in unscaled from off the left side, passing over the old picture, which stays put." },
  {  6, Family::SingleEdge, Entry::slide_in, "right edge", OldPicture::stays,
     "The new picture glides in unscaled from off the right side over the motionless old picture." },
  {  7, Family::SingleEdge, Entry::slide_in, "top edge", OldPicture::stays,
     "The new picture drops in unscaled from above over the motionless old picture." },
  {  8, Family::SingleEdge, Entry::slide_in, "bottom edge", OldPicture::stays,
     "The new picture rises in unscaled from below over the motionless old picture." },
  {  9, Family::SingleEdge, Entry::reveal, "left edge", OldPicture::stays,
     "A window widening from the left uncovers the new picture where it stands." },
  { 10, Family::SingleEdge, Entry::reveal, "right edge", OldPicture::stays,
     "A window widening from the right uncovers the new picture where it stands." },
  { 11, Family::SingleEdge, Entry::reveal, "top edge", OldPicture::stays,
     "A window deepening from the top uncovers the new picture where it stands." },
  { 12, Family::SingleEdge, Entry::reveal, "bottom edge", OldPicture::stays,
     "A window growing up from the bottom uncovers the new picture where it stands." },
  { 13, Family::TenfoldZoom, Entry::zoom, "left edge", OldPicture::stays,
     "The new picture, stretched to ten times the width, narrows to fit with its left side pinned." },
  { 14, Family::TenfoldZoom, Entry::zoom, "right edge", OldPicture::stays,
     "The new picture, stretched to ten times the width, narrows to fit with its right side pinned." },
  { 15, Family::TenfoldZoom, Entry::zoom, "top edge", OldPicture::stays,
     "The new picture, stretched to ten times the height, shortens to fit with its top pinned." },
  { 16, Family::TenfoldZoom, Entry::zoom, "bottom edge", OldPicture::stays,
     "The new picture, stretched to ten times the height, shortens to fit with its bottom pinned." },
  { 17, Family::TenfoldZoom, Entry::zoom, "vertical centre line", OldPicture::stays,
     "The new picture, stretched to ten times the width, narrows to fit about the vertical midline." },
  { 18, Family::CentreSplitEdge, Entry::reveal, "left and right edges", OldPicture::stays,
     "Two strips opening from the left and right sides uncover the new picture in place and meet in the middle." },
  { 19, Family::CentreSplitEdge, Entry::stretch_in, "vertical centre line", OldPicture::stays,
     "The whole new picture, squashed into a column on the vertical midline, widens both ways to fill the frame." },
  { 20, Family::CentreSplitEdge, Entry::reveal, "vertical centre line", OldPicture::stays,
     "A column on the vertical midline widens both ways, uncovering the new picture in place." },
  { 21, Family::TenfoldZoom, Entry::zoom, "horizontal centre line", OldPicture::stays,
     "The new picture, stretched to ten times the height, shortens to fit about the horizontal midline." },
  { 22, Family::CentreSplitEdge, Entry::reveal, "top and bottom edges", OldPicture::stays,
     "Two strips opening from the top and bottom uncover the new picture in place and meet in the middle." },
  { 23, Family::CentreSplitEdge, Entry::stretch_in, "horizontal centre line", OldPicture::stays,
     "The whole new picture, squashed into a row on the horizontal midline, grows taller both ways to fill the frame." },
  { 24, Family::CentreSplitEdge, Entry::reveal, "horizontal centre line", OldPicture::stays,
     "A row on the horizontal midline grows both ways, uncovering the new picture in place." },
  { 25, Family::CornerDiagonal, Entry::stretch_in, "top-left corner", OldPicture::stays,
     "The whole new picture, shrunk into a box in the top-left corner, grows towards the far corner until it fills the frame." },
  { 26, Family::CornerDiagonal, Entry::stretch_in, "top-right corner", OldPicture::stays,
     "The whole new picture, shrunk into a box in the top-right corner, grows towards the far corner until it fills the frame." },
  { 27, Family::CornerDiagonal, Entry::stretch_in, "bottom-left corner", OldPicture::stays,
     "The whole new picture, shrunk into a box in the bottom-left corner, grows towards the far corner until it fills the frame." },
  { 28, Family::CornerDiagonal, Entry::stretch_in, "bottom-right corner", OldPicture::stays,
     "The whole new picture, shrunk into a box in the bottom-right corner, grows towards the far corner until it fills the frame." },
  { 29, Family::CornerDiagonal, Entry::slide_in, "top-left corner", OldPicture::stays,
     "The new picture slides in unscaled on a diagonal from off the top-left corner." },
  { 30, Family::CornerDiagonal, Entry::slide_in, "top-right corner", OldPicture::stays,
     "The new picture slides in unscaled on a diagonal from off the top-right corner." },
  { 31, Family::CornerDiagonal, Entry::slide_in, "bottom-left corner", OldPicture::stays,
     "The new picture slides in unscaled on a diagonal from off the bottom-left corner." },
  { 32, Family::CornerDiagonal, Entry::slide_in, "bottom-right corner", OldPicture::stays,
     "The new picture slides in unscaled on a diagonal from off the bottom-right corner." },
  { 33, Family::CornerDiagonal, Entry::reveal, "top-left corner", OldPicture::stays,
     "A box growing out of the top-left corner uncovers the new picture in place." },
  { 34, Family::CornerDiagonal, Entry::reveal, "top-right corner", OldPicture::stays,
     "A box growing out of the top-right corner uncovers the new picture in place." },
  { 35, Family::CornerDiagonal, Entry::reveal, "bottom-left corner", OldPicture::stays,
     "A box growing out of the bottom-left corner uncovers the new picture in place." },
  { 36, Family::CornerDiagonal, Entry::reveal, "bottom-right corner", OldPicture::stays,
     "A box growing out of the bottom-right corner uncovers the new picture in place." },
  { 37, Family::TenfoldZoom, Entry::zoom, "top-left corner", OldPicture::stays,
     "The new picture, ten times too large both ways, shrinks to fit with its top-left corner pinned." },
  { 38, Family::TenfoldZoom, Entry::zoom, "top-right corner", OldPicture::stays,
     "The new picture, ten times too large both ways, shrinks to fit with its top-right corner pinned." },
  { 39, Family::TenfoldZoom, Entry::zoom, "bottom-left corner", OldPicture::stays,
     "The new picture, ten times too large both ways, shrinks to fit with its bottom-left corner pinned." },
  { 40, Family::TenfoldZoom, Entry::zoom, "bottom-right corner", OldPicture::stays,
     "The new picture, ten times too large both ways, shrinks to fit with its bottom-right corner pinned." },
  { 41, Family::TenfoldZoom, Entry::zoom, "centre", OldPicture::stays,
     "The new picture, ten times too large both ways, shrinks to fit about the centre." },
  { 42, Family::CentreSplitEdge, Entry::reveal, "all four edges", OldPicture::stays,
     "Strips from all four sides uncover the new picture in place, closing the old one into a shrinking central rectangle." },
  { 43, Family::CentreSplitEdge, Entry::stretch_in, "centre", OldPicture::stays,
     "The whole new picture, shrunk into a box at the centre, grows outwards until it fills the frame." },
  { 44, Family::CentreSplitEdge, Entry::reveal, "centre", OldPicture::stays,
     "A box growing out of the centre uncovers the new picture in place." },
  { 45, Family::CornerDiagonal, Entry::stretch_in, "all four corners", OldPicture::stays,
     "Each quarter of the new picture, shrunk into its own corner, grows inwards until the four meet in the middle." },
  { 46, Family::CornerDiagonal, Entry::slide_in, "all four corners", OldPicture::stays,
     "Each quarter of the new picture slides in unscaled on a diagonal from off its own corner, the four meeting in the middle." },
  { 47, Family::CornerDiagonal, Entry::reveal, "all four corners", OldPicture::stays,
     "Boxes growing out of all four corners uncover the new picture in place and meet in the middle." },
  { 48, Family::PushSqueeze, Entry::stretch_in, "left edge", OldPicture::pushed,
     "The new picture, squashed into a widening strip on the left, shoves the old picture off to the right." },
  { 49, Family::PushSqueeze, Entry::stretch_in, "right edge", OldPicture::pushed,
     "The new picture, squashed into a widening strip on the right, shoves the old picture off to the left." },
  { 50, Family::PushSqueeze, Entry::stretch_in, "top edge", OldPicture::pushed,
     "The new picture, flattened into a deepening strip at the top, shoves the old picture down and out." },
  { 51, Family::PushSqueeze, Entry::stretch_in, "bottom edge", OldPicture::pushed,
     "The new picture, flattened into a strip rising from the bottom, shoves the old picture up and out." },
  { 52, Family::PushSqueeze, Entry::slide_in, "left edge", OldPicture::pushed,
     "Both pictures travel right together: the new one enters from the left and drives the old one off the right side." },
  { 53, Family::PushSqueeze, Entry::slide_in, "right edge", OldPicture::pushed,
     "Both pictures travel left together: the new one enters from the right and drives the old one off the left side." },
  { 54, Family::PushSqueeze, Entry::slide_in, "top edge", OldPicture::pushed,
     "Both pictures travel down together: the new one enters from above and drives the old one off the bottom." },
  { 55, Family::PushSqueeze, Entry::slide_in, "bottom edge", OldPicture::pushed,
     "Both pictures travel up together: the new one enters from below and drives the old one off the top." },
  { 56, Family::PushSqueeze, Entry::reveal, "left edge", OldPicture::pushed,
     "The new picture is uncovered in place from the left while the old one is shoved off to the right." },
  { 57, Family::PushSqueeze, Entry::reveal, "right edge", OldPicture::pushed,
     "The new picture is uncovered in place from the right while the old one is shoved off to the left." },
  { 58, Family::PushSqueeze, Entry::reveal, "top edge", OldPicture::pushed,
     "The new picture is uncovered in place from the top while the old one is shoved down and out." },
  { 59, Family::PushSqueeze, Entry::reveal, "bottom edge", OldPicture::pushed,
     "The new picture is uncovered in place from the bottom while the old one is shoved up and out." },
  { 60, Family::PushSqueeze, Entry::stretch_in, "left edge", OldPicture::squeezed,
     "A divider sweeps from left to right: the whole new picture is squashed to its left, the whole old picture to its right." },
  { 61, Family::PushSqueeze, Entry::stretch_in, "right edge", OldPicture::squeezed,
     "A divider sweeps from right to left: the whole new picture is squashed to its right, the whole old picture to its left." },
  { 62, Family::PushSqueeze, Entry::stretch_in, "top edge", OldPicture::squeezed,
     "A divider sweeps downwards: the whole new picture is flattened above it, the whole old picture below it." },
  { 63, Family::PushSqueeze, Entry::stretch_in, "bottom edge", OldPicture::squeezed,
     "A divider sweeps upwards: the whole new picture is flattened below it, the whole old picture above it." },
  { 64, Family::PushSqueeze, Entry::slide_in, "left edge", OldPicture::squeezed,
     "The new picture slides in unscaled from the left, compressing the old picture into the shrinking space on the right." },
  { 65, Family::PushSqueeze, Entry::slide_in, "right edge", OldPicture::squeezed,
     "The new picture slides in unscaled from the right, compressing the old picture into the shrinking space on the left." },
  { 66, Family::PushSqueeze, Entry::slide_in, "top edge", OldPicture::squeezed,
     "The new picture drops in unscaled from above, compressing the old picture into the shrinking space below." },
  { 67, Family::PushSqueeze, Entry::slide_in, "bottom edge", OldPicture::squeezed,
     "The new picture rises in unscaled from below, compressing the old picture into the shrinking space above." },
  { 68, Family::PushSqueeze, Entry::reveal, "left edge", OldPicture::squeezed,
     "The new picture is uncovered in place from the left while the old one is compressed into the space on the right." },
  { 69, Family::PushSqueeze, Entry::reveal, "right edge", OldPicture::squeezed,
     "The new picture is uncovered in place from the right while the old one is compressed into the space on the left." },
  { 70, Family::PushSqueeze, Entry::reveal, "top edge", OldPicture::squeezed,
     "The new picture is uncovered in place from the top while the old one is compressed into the space below." },
  { 71, Family::PushSqueeze, Entry::reveal, "bottom edge", OldPicture::squeezed,
     "The new picture is uncovered in place from the bottom while the old one is compressed into the space above." },
  { 72, Family::HalfThirdBand, Entry::stretch_in, "left and right edges", OldPicture::stays,
     "The new picture's top half grows in squashed from the left while its bottom half grows in from the right." },
  { 73, Family::HalfThirdBand, Entry::slide_in, "left and right edges", OldPicture::stays,
     "The new picture's top half slides in unscaled from the left while its bottom half slides in from the right." },
  { 74, Family::HalfThirdBand, Entry::reveal, "left and right edges", OldPicture::stays,
     "The new picture's top half is uncovered in place from the left, its bottom half from the right." },
  { 75, Family::HalfThirdBand, Entry::stretch_in, "left and right edges", OldPicture::stays,
     "The new picture's top half grows in squashed from the right while its bottom half grows in from the left." },
  { 76, Family::HalfThirdBand, Entry::slide_in, "left and right edges", OldPicture::stays,
     "The new picture's top half slides in unscaled from the right while its bottom half slides in from the left." },
  { 77, Family::HalfThirdBand, Entry::reveal, "left and right edges", OldPicture::stays,
     "The new picture's top half is uncovered in place from the right, its bottom half from the left." },
  { 78, Family::HalfThirdBand, Entry::stretch_in, "top and bottom edges", OldPicture::stays,
     "The new picture's left half grows down squashed from the top while its right half grows up from the bottom." },
  { 79, Family::HalfThirdBand, Entry::slide_in, "top and bottom edges", OldPicture::stays,
     "The new picture's left half slides down unscaled from above while its right half slides up from below." },
  { 80, Family::HalfThirdBand, Entry::reveal, "top and bottom edges", OldPicture::stays,
     "The new picture's left half is uncovered downwards from the top, its right half upwards from the bottom." },
  { 81, Family::HalfThirdBand, Entry::stretch_in, "top and bottom edges", OldPicture::stays,
     "The new picture's left half grows up squashed from the bottom while its right half grows down from the top." },
  { 82, Family::HalfThirdBand, Entry::slide_in, "top and bottom edges", OldPicture::stays,
     "The new picture's left half slides up unscaled from below while its right half slides down from above." },
  { 83, Family::HalfThirdBand, Entry::reveal, "top and bottom edges", OldPicture::stays,
     "The new picture's left half is uncovered upwards from the bottom, its right half downwards from the top." },
  { 84, Family::CentreSplitEdge, Entry::stretch_in, "left-edge midpoint", OldPicture::stays,
     "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the left side." },
  { 85, Family::CentreSplitEdge, Entry::stretch_in, "right-edge midpoint", OldPicture::stays,
     "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the right side." },
  { 86, Family::CentreSplitEdge, Entry::stretch_in, "top-edge midpoint", OldPicture::stays,
     "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the top side." },
  { 87, Family::CentreSplitEdge, Entry::stretch_in, "bottom-edge midpoint", OldPicture::stays,
     "The whole new picture, shrunk into a box of the frame's proportions, grows out of the middle of the bottom side." },
  { 88, Family::CentreSplitEdge, Entry::crop, "left-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the left side shows the new picture's top-left part unscaled, carrying it along." },
  { 89, Family::CentreSplitEdge, Entry::crop, "right-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the right side shows the new picture's top-left part unscaled, carrying it along." },
  { 90, Family::CentreSplitEdge, Entry::crop, "top-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the top side shows the new picture's top-left part unscaled, carrying it along." },
  { 91, Family::CentreSplitEdge, Entry::crop, "bottom-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the bottom side shows the new picture's top-left part unscaled, carrying it along." },
  { 92, Family::CentreSplitEdge, Entry::reveal, "left-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the left side uncovers the new picture in place." },
  { 93, Family::CentreSplitEdge, Entry::reveal, "right-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the right side uncovers the new picture in place." },
  { 94, Family::CentreSplitEdge, Entry::reveal, "top-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the top side uncovers the new picture in place." },
  { 95, Family::CentreSplitEdge, Entry::reveal, "bottom-edge midpoint", OldPicture::stays,
     "A box growing out of the middle of the bottom side uncovers the new picture in place." },
  { 96, Family::PinwheelDoor, Entry::stretch_in, "all four edges", OldPicture::stays,
     "The four quarters of the new picture grow in squashed, each from a different side, turning clockwise about the centre." },
  { 97, Family::PinwheelDoor, Entry::slide_in, "all four edges", OldPicture::stays,
     "The four quarters of the new picture slide in unscaled, each from a different side, turning clockwise about the centre." },
  { 98, Family::PinwheelDoor, Entry::reveal, "all four edges", OldPicture::stays,
     "The four quarters of the new picture are uncovered in place, each from a different side, turning clockwise." },
  { 99, Family::PinwheelDoor, Entry::stretch_in, "all four edges", OldPicture::stays,
     "The four quarters of the new picture grow in squashed, each from a different side, turning anticlockwise about the centre." },
  {100, Family::PinwheelDoor, Entry::slide_in, "all four edges", OldPicture::stays,
     "The four quarters of the new picture slide in unscaled, each from a different side, turning anticlockwise about the centre." },
  {101, Family::PinwheelDoor, Entry::reveal, "all four edges", OldPicture::stays,
     "The four quarters of the new picture are uncovered in place, each from a different side, turning anticlockwise." },
  {102, Family::PinwheelDoor, Entry::stretch_in, "left and right edges", OldPicture::stays,
     "The new picture's left and right halves, squashed, close in from the sides like a pair of doors." },
  {103, Family::PinwheelDoor, Entry::slide_in, "left and right edges", OldPicture::stays,
     "The new picture's left and right halves slide in unscaled from the sides like closing doors." },
  {104, Family::PinwheelDoor, Entry::stretch_in, "top and bottom edges", OldPicture::stays,
     "The new picture's top and bottom halves, flattened, close in from above and below like a pair of doors." },
  {105, Family::PinwheelDoor, Entry::slide_in, "top and bottom edges", OldPicture::stays,
     "The new picture's top and bottom halves slide in unscaled from above and below like closing doors." },
  {106, Family::HalfThirdBand, Entry::mixed, "left and right edges", OldPicture::stays,
     "Three bands: the top is uncovered from the left, the middle slides in from the right, the bottom grows squashed from the left." },
  {107, Family::HalfThirdBand, Entry::mixed, "left and right edges", OldPicture::stays,
     "Three bands: the top is uncovered from the right, the middle slides in from the left, the bottom grows squashed from the right." },
  {108, Family::HalfThirdBand, Entry::mixed, "left and right edges", OldPicture::stays,
     "Three bands close in from both sides at once: the top uncovered, the middle sliding, the bottom squashed." },
  {109, Family::HalfThirdBand, Entry::reveal, "left, centre and right", OldPicture::stays,
     "Three bands are uncovered in place: the top from the left, the middle outwards from the vertical midline, the bottom from the right." },
  {110, Family::HalfThirdBand, Entry::stretch_in, "left, centre and right", OldPicture::stays,
     "Three bands grow in squashed: the top from the left, the middle outwards from the vertical midline, the bottom from the right." },
  {111, Family::TenfoldZoom, Entry::zoom, "left and right edges", OldPicture::stays,
     "Both halves narrow from ten times the width, the upper pinned at the left and the lower at the right, sliding past each other." },
  {112, Family::TenfoldZoom, Entry::zoom, "left and right edges", OldPicture::stays,
     "Both halves narrow from ten times the width, the upper pinned at the right and the lower at the left, sliding past each other." },
  {113, Family::TenfoldZoom, Entry::zoom, "top and bottom edges", OldPicture::stays,
     "Both halves shorten from ten times the height, the left pinned at the top and the right at the bottom, sliding past each other." },
  {114, Family::TenfoldZoom, Entry::zoom, "top and bottom edges", OldPicture::stays,
     "Both halves shorten from ten times the height, the left pinned at the bottom and the right at the top, sliding past each other." },
  {115, Family::TenfoldZoom, Entry::zoom_through, "centre", OldPicture::grows,
     "The old picture balloons out of the centre to nine times its size, then the new one takes over at ten times and shrinks to fit." },
}};
// clang-format on

/// The row of an effect number; null outside 1 to 115.
constexpr const EffectInfo* find_effect(std::int16_t number) {
  if (number < first_effect || number > last_effect) return nullptr;
  return &catalogue[static_cast<std::size_t>(number - first_effect)];
}

namespace detail {
constexpr bool rows_are_numbered_in_order() {
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].number != static_cast<std::int16_t>(first_effect + static_cast<std::int16_t>(i))) return false;
  return catalogue.size() == static_cast<std::size_t>(last_effect - first_effect + 1);
}
constexpr bool families_agree_with_the_effect_table() {
  for (const EffectInfo& e : catalogue)
    if (family_of(e.number) != e.family) return false;
  return true;
}
constexpr bool only_push_squeeze_and_115_move_the_old_picture() {
  for (const EffectInfo& e : catalogue) {
    const bool expected = e.family == Family::PushSqueeze || e.number == 115;
    if (old_picture_moves(e) != expected) return false;
  }
  return true;
}
constexpr bool every_row_is_filled_in() {
  for (const EffectInfo& e : catalogue)
    if (e.from.empty() || e.description.size() < 20 || e.description.back() != '.') return false;
  return true;
}
}  // namespace detail

static_assert(detail::rows_are_numbered_in_order(), "each effect 1 to 115 needs exactly one row, in order");
static_assert(detail::families_agree_with_the_effect_table(), "a row's family differs from family_of");
static_assert(detail::only_push_squeeze_and_115_move_the_old_picture(), "old-picture column out of step");
static_assert(detail::every_row_is_filled_in(), "a row lacks its origin or description");

}  // namespace StandardEffects::render
