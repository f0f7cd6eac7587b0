// The list of effect families: the one place that names the family files.
// Everything else about the effects is derived from their tables at compile
// time: the last effect number, the family of each number, its drawing rows
// and its catalogue entry. A mistake in a family file stops the build at a
// check of effects/family_checks.hpp that names the effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "effects/centre_split_edge.hpp"
#include "effects/corner_diagonal.hpp"
#include "effects/family_checks.hpp"
#include "effects/half_third_band.hpp"
#include "effects/pinwheel_door.hpp"
#include "effects/push_squeeze.hpp"
#include "effects/single_edge.hpp"
#include "effects/tenfold_zoom.hpp"

namespace StandardEffects::effects {

enum class Family : std::uint8_t {
  SingleEdge,
  TenfoldZoom,
  CentreSplitEdge,
  CornerDiagonal,
  PushSqueeze,
  HalfThirdBand,
  PinwheelDoor,
};

struct FamilyEntry {
  Family family;
  const FamilyTable& table;
};

// clang-format off
// Family                     Its file's table
inline constexpr std::array families = {
  FamilyEntry{ Family::SingleEdge,      single_edge       },
  FamilyEntry{ Family::TenfoldZoom,     tenfold_zoom      },
  FamilyEntry{ Family::CentreSplitEdge, centre_split_edge },
  FamilyEntry{ Family::CornerDiagonal,  corner_diagonal   },
  FamilyEntry{ Family::PushSqueeze,     push_squeeze      },
  FamilyEntry{ Family::HalfThirdBand,   half_third_band   },
  FamilyEntry{ Family::PinwheelDoor,    pinwheel_door     },
};
// clang-format on

inline constexpr std::array<const FamilyTable*, families.size()> family_tables = [] {
  std::array<const FamilyTable*, families.size()> tables{};
  for (std::size_t f = 0; f < families.size(); ++f) tables[f] = &families[f].table;
  return tables;
}();

namespace checks {
// The list follows the enumerators, so a Family indexes it.
constexpr std::size_t first_family_out_of_place() {
  for (std::size_t f = 0; f < families.size(); ++f)
    if (static_cast<std::size_t>(families[f].family) != f) return f;
  return families.size();
}
template <std::size_t position>
struct family_listed_out_of_order {
  static_assert(position == families.size(), "the family at this position of `families` is not the enumerator there");
  static constexpr bool passed = true;
};
static_assert(family_listed_out_of_order<first_family_out_of_place()>::passed);
static_assert(family_tables_are_sound<family_tables>);
}  // namespace checks

/// The effects are numbered 1 to the number of effects the families describe.
inline constexpr std::int16_t first_effect = 1;
inline constexpr std::int16_t last_effect = static_cast<std::int16_t>(checks::effect_count(family_tables));

}  // namespace StandardEffects::effects
