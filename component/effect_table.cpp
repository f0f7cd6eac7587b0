#include "component/effect_table.hpp"

#include <array>

#include "effects/centre_split_edge.hpp"
#include "effects/corner_diagonal.hpp"
#include "effects/half_third_band.hpp"
#include "effects/pinwheel_door.hpp"
#include "effects/push_squeeze.hpp"
#include "effects/single_edge.hpp"
#include "effects/tenfold_zoom.hpp"

namespace StandardEffects {
namespace {

using notation::Row;
using Rows = std::span<const Row>;

// The family tables, in the order of `Family`.
constexpr std::array<Rows, 7> family_rows = {
    Rows(effects::single_edge),     Rows(effects::tenfold_zoom),    Rows(effects::centre_split_edge),
    Rows(effects::corner_diagonal), Rows(effects::push_squeeze),    Rows(effects::half_third_band),
    Rows(effects::pinwheel_door),
};

// Every row sits in the table of its effect's family.
constexpr bool rows_are_in_their_family() {
  for (std::size_t f = 0; f < family_rows.size(); ++f)
    for (const Row& r : family_rows[f]) {
      const auto family = family_of(r.effect);
      if (!family || static_cast<std::size_t>(*family) != f) return false;
    }
  return true;
}

// The rows of one effect are adjacent and numbered 1, 2, ... in call order
// (in each phase on its own), so an effect appears exactly once.
constexpr bool each_effect_is_one_numbered_run() {
  std::array<bool, last_effect + 1> seen{};
  for (const Rows& rows : family_rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      const bool continues = i > 0 && rows[i - 1].effect == r.effect;
      if (!continues) {
        if (seen[static_cast<std::size_t>(r.effect)]) return false;
        seen[static_cast<std::size_t>(r.effect)] = true;
      }
      int expected = 1;
      for (std::size_t j = i; j > 0 && rows[j - 1].effect == r.effect; --j)
        if (rows[j - 1].call.phase == r.call.phase) ++expected;
      if (r.call.number != expected) return false;
    }
  }
  return true;
}

// Every number from 1 to 115 has its drawing sequence.
constexpr bool every_effect_has_rows() {
  for (std::int16_t e = first_effect; e <= last_effect; ++e) {
    bool found = false;
    for (const Row& r : family_rows[static_cast<std::size_t>(*family_of(e))]) found = found || r.effect == e;
    if (!found) return false;
  }
  return true;
}

static_assert(rows_are_in_their_family(), "a row is in the table of another family");
static_assert(each_effect_is_one_numbered_run(), "an effect's rows are split, repeated or misnumbered");
static_assert(every_effect_has_rows(), "an effect number from 1 to 115 has no drawing sequence");

constexpr std::array<Rows, last_effect + 1> build_index() {
  std::array<Rows, last_effect + 1> index{};
  for (const Rows& rows : family_rows) {
    std::size_t i = 0;
    while (i < rows.size()) {
      std::size_t j = i;
      while (j < rows.size() && rows[j].effect == rows[i].effect) ++j;
      index[static_cast<std::size_t>(rows[i].effect)] = rows.subspan(i, j - i);
      i = j;
    }
  }
  return index;
}

constexpr std::array<Rows, last_effect + 1> sequence_index = build_index();

}  // namespace

std::string_view family_name(Family family) {
  switch (family) {
    case Family::SingleEdge: return "single-edge";
    case Family::TenfoldZoom: return "tenfold-zoom";
    case Family::CentreSplitEdge: return "centre-split-edge";
    case Family::CornerDiagonal: return "corner-diagonal";
    case Family::PushSqueeze: return "push-squeeze";
    case Family::HalfThirdBand: return "half-third-band";
    case Family::PinwheelDoor: return "pinwheel-door";
  }
  return "unknown";
}

std::span<const notation::Row> drawing_sequence(std::int16_t effect) {
  if (effect < first_effect || effect > last_effect) return {};
  return sequence_index[static_cast<std::size_t>(effect)];
}

}  // namespace StandardEffects
