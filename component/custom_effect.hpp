// An effect of one's own: a drawing sequence written in the tables' notation,
// played by the same frame operation as the numbered effects.
//
//   CustomEffect split = effect_text::parse(text, "split.effect").front();
//   effects.process_custom_effect(split, v, m);
//
// Its rows are the `notation::Row` data of the family tables, so a custom
// effect paints exactly what a numbered effect with the same rows paints, at
// the same cost. Rows built in C++ work as well as rows parsed from text.
#pragma once

#include <string>
#include <vector>

#include "notation/drawing_sequence.hpp"

namespace StandardEffects {

struct CustomEffect {
  /// "41" or "four-way-split": names the effect in listings and in the
  /// message of a floating-point fault.
  std::string name;
  /// One line saying what the viewer sees; may be empty.
  std::string description;
  /// The calls, in order. A row's `effect` is the effect's number when its
  /// name is a number, else 0; the executor does not read it.
  std::vector<notation::Row> rows;
};

}  // namespace StandardEffects
