// The effect table: every effect number 1 to 115 and its drawing sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "component/drawing_sequence.hpp"

namespace StandardEffects {

enum class Family : std::uint8_t {
  SingleEdge,         //   1 to  12
  TenfoldZoom,        //  13 to  17, 21, 37 to 41, 111 to 115
  CentreSplitEdge,    //  18 to  20, 22 to 24, 42 to 44, 84 to 95
  CornerDiagonal,     //  25 to  36, 45 to 47
  PushSqueeze,        //  48 to  71
  HalfThirdBand,      //  72 to  83, 106 to 110
  PinwheelDoor,       //  96 to 105
};

struct EffectRange {
  std::int16_t first, last;
  Family family;
};

// clang-format off
// Effect numbers      Family
inline constexpr EffectRange effect_ranges[] = {
  {   1,  12,          Family::SingleEdge },
  {  13,  17,          Family::TenfoldZoom },
  {  18,  20,          Family::CentreSplitEdge },
  {  21,  21,          Family::TenfoldZoom },
  {  22,  24,          Family::CentreSplitEdge },
  {  25,  36,          Family::CornerDiagonal },
  {  37,  41,          Family::TenfoldZoom },
  {  42,  44,          Family::CentreSplitEdge },
  {  45,  47,          Family::CornerDiagonal },
  {  48,  71,          Family::PushSqueeze },
  {  72,  83,          Family::HalfThirdBand },
  {  84,  95,          Family::CentreSplitEdge },
  {  96, 105,          Family::PinwheelDoor },
  { 106, 110,          Family::HalfThirdBand },
  { 111, 115,          Family::TenfoldZoom },
};
// clang-format on

inline constexpr std::int16_t first_effect = 1;
inline constexpr std::int16_t last_effect = 115;

/// The family of an effect number; empty outside 1 to 115.
constexpr std::optional<Family> family_of(std::int16_t effect) {
  for (const EffectRange& r : effect_ranges)
    if (effect >= r.first && effect <= r.last) return r.family;
  return std::nullopt;
}

/// "single-edge", "tenfold-zoom", ...
std::string_view family_name(Family family);

/// The rows of an effect's drawing sequence, in call order (for effect 115,
/// the rows of both phases); empty for a number outside 1 to 115.
std::span<const notation::Row> drawing_sequence(std::int16_t effect);

}  // namespace StandardEffects
