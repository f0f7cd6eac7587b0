#include "component/effect_table.hpp"

#include <array>

namespace StandardEffects {
namespace {

using Rows = std::span<const notation::Row>;

// Each effect's run of rows in its family's table (the checks of
// effects/family_checks.hpp make every run adjacent and every number present).
constexpr std::array<Rows, last_effect + 1> build_index() {
  std::array<Rows, last_effect + 1> index{};
  for (const effects::FamilyEntry& f : effects::families) {
    const Rows rows = f.table.rows;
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

std::span<const notation::Row> drawing_sequence(std::int16_t effect) {
  if (effect < first_effect || effect > last_effect) return {};
  return sequence_index[static_cast<std::size_t>(effect)];
}

}  // namespace StandardEffects
