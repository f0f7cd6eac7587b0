// Compile-time checks of the family files. Each check finds the first effect
// number that breaks one rule; a check that fails instantiates its template
// with that number, so the compiler's error names the effect:
//
//   In instantiation of 'struct ...::checks::effect_has_no_drawing_rows<41>'
//   error: static assertion failed: this effect's family file has no drawing rows for it
//
// The rules: the effects are numbered 1 to their count, each described once;
// a family file lists its effects and its drawing rows in ascending order; an
// effect's rows sit in the file that describes it, one adjacent run with its
// calls numbered 1, 2, ... (each phase of 115 on its own); every description
// is filled in; the old picture moves exactly when a row paints Old; and each
// effect's name is well formed and its own.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "effects/family_table.hpp"

namespace StandardEffects::effects::checks {

using Tables = std::span<const FamilyTable* const>;

/// What a check returns when no effect breaks its rule (beyond any 16-bit number).
inline constexpr int no_effect = 1 << 16;

constexpr std::size_t effect_count(Tables tables) {
  std::size_t n = 0;
  for (const FamilyTable* t : tables) n += t->effects.size();
  return n;
}

constexpr bool describes(const FamilyTable& t, int effect) {
  for (const Effect& e : t.effects)
    if (e.number == effect) return true;
  return false;
}

constexpr bool has_rows_for(const FamilyTable& t, int effect) {
  for (const notation::Row& r : t.rows)
    if (r.effect == effect) return true;
  return false;
}

constexpr int first_number_outside_the_catalogue(Tables tables) {
  const auto outside = [&](int n) { return n < 1 || static_cast<std::size_t>(n) > effect_count(tables); };
  for (const FamilyTable* t : tables) {
    for (const Effect& e : t->effects)
      if (outside(e.number)) return e.number;
    for (const notation::Row& r : t->rows)
      if (outside(r.effect)) return r.effect;
  }
  return no_effect;
}

constexpr int first_number_described_twice(Tables tables) {
  for (std::size_t a = 0; a < tables.size(); ++a)
    for (std::size_t i = 0; i < tables[a]->effects.size(); ++i) {
      const int n = tables[a]->effects[i].number;
      for (std::size_t j = i + 1; j < tables[a]->effects.size(); ++j)
        if (tables[a]->effects[j].number == n) return n;
      for (std::size_t b = a + 1; b < tables.size(); ++b)
        if (describes(*tables[b], n)) return n;
    }
  return no_effect;
}

constexpr int first_number_not_described(Tables tables) {
  for (int n = 1; static_cast<std::size_t>(n) <= effect_count(tables); ++n) {
    bool found = false;
    for (const FamilyTable* t : tables) found = found || describes(*t, n);
    if (!found) return n;
  }
  return no_effect;
}

constexpr int first_effect_out_of_order(Tables tables) {
  for (const FamilyTable* t : tables)
    for (std::size_t i = 1; i < t->effects.size(); ++i)
      if (t->effects[i].number <= t->effects[i - 1].number) return t->effects[i].number;
  return no_effect;
}

constexpr int first_rows_out_of_order(Tables tables) {
  for (const FamilyTable* t : tables)
    for (std::size_t i = 1; i < t->rows.size(); ++i)
      if (t->rows[i].effect < t->rows[i - 1].effect) return t->rows[i].effect;
  return no_effect;
}

constexpr int first_effect_without_rows(Tables tables) {
  for (const FamilyTable* t : tables)
    for (const Effect& e : t->effects)
      if (!has_rows_for(*t, e.number)) return e.number;
  return no_effect;
}

constexpr int first_rows_without_effect(Tables tables) {
  for (const FamilyTable* t : tables)
    for (const notation::Row& r : t->rows)
      if (!describes(*t, r.effect)) return r.effect;
  return no_effect;
}

constexpr int first_calls_misnumbered(Tables tables) {
  for (const FamilyTable* t : tables) {
    const std::span<const notation::Row> rows = t->rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      int expected = 1;
      for (std::size_t j = i; j > 0 && rows[j - 1].effect == rows[i].effect; --j)
        if (rows[j - 1].call.phase == rows[i].call.phase) ++expected;
      if (rows[i].call.number != expected) return rows[i].effect;
    }
  }
  return no_effect;
}

constexpr int first_effect_not_filled_in(Tables tables) {
  for (const FamilyTable* t : tables)
    for (const Effect& e : t->effects)
      if (e.from.empty() || e.description.size() < 20 || e.description.back() != '.') return e.number;
  return no_effect;
}

constexpr int first_old_picture_disagrees_with_rows(Tables tables) {
  for (const FamilyTable* t : tables)
    for (const Effect& e : t->effects) {
      bool paints_old = false;
      for (const notation::Row& r : t->rows)
        paints_old = paints_old || (r.effect == e.number && r.picture == notation::Old);
      if (paints_old != (e.old_picture != OldPicture::stays)) return e.number;
    }
  return no_effect;
}

/// A name is lower-case words of letters and digits joined by single "-",
/// beginning with a letter (so it never reads as a number), 3 to 32 long.
constexpr bool well_formed_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 32 || name.front() < 'a' || name.front() > 'z' || name.back() == '-')
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word && (c != '-' || name[i - 1] == '-')) return false;
  }
  return true;
}

constexpr int first_name_malformed(Tables tables) {
  for (const FamilyTable* t : tables)
    for (const Effect& e : t->effects)
      if (!well_formed_name(e.name)) return e.number;
  return no_effect;
}

constexpr int first_name_repeated(Tables tables) {
  for (std::size_t a = 0; a < tables.size(); ++a)
    for (std::size_t i = 0; i < tables[a]->effects.size(); ++i)
      for (std::size_t b = 0; b <= a; ++b)
        for (std::size_t j = 0; j < (b == a ? i : tables[b]->effects.size()); ++j)
          if (tables[b]->effects[j].name == tables[a]->effects[i].name) return tables[a]->effects[i].number;
  return no_effect;
}

/// The position in the list of the first family without a name and title of its own.
constexpr int first_family_not_named_apart(Tables tables) {
  for (std::size_t a = 0; a < tables.size(); ++a) {
    if (tables[a]->name.empty() || tables[a]->title.empty()) return static_cast<int>(a);
    for (std::size_t b = 0; b < a; ++b)
      if (tables[a]->name == tables[b]->name || tables[a]->title == tables[b]->title) return static_cast<int>(a);
  }
  return no_effect;
}

// One template per rule, named for what is wrong; its argument is the effect.
// clang-format off
template <int effect> struct effect_number_outside_1_to_the_count { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect number lies outside 1 to the number of effects the family files describe"); };
template <int effect> struct effect_described_twice { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect is described in two rows of the effects tables"); };
template <int effect> struct effect_number_not_described { static constexpr bool passed = true;
  static_assert(effect == no_effect, "no family file describes this effect number (the effects are numbered 1 to their count)"); };
template <int effect> struct effect_out_of_order { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect is out of order in its family's effects table (numbers ascend)"); };
template <int effect> struct drawing_rows_out_of_order { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's drawing rows are out of order or split (effect numbers ascend, an effect's rows adjacent)"); };
template <int effect> struct effect_has_no_drawing_rows { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's family file has no drawing rows for it"); };
template <int effect> struct drawing_rows_in_a_file_that_does_not_describe_them { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's drawing rows sit in a family file whose effects table does not describe it"); };
template <int effect> struct calls_misnumbered { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's calls are not numbered 1, 2, ... in order (each phase on its own)"); };
template <int effect> struct effect_not_filled_in { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect lacks its origin, or its description is not a full sentence"); };
template <int effect> struct old_picture_column_disagrees_with_the_rows { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's old-picture column disagrees with its rows (the old picture moves exactly when a row paints Old)"); };
template <int effect> struct effect_name_malformed { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's name is not lower-case words joined by single hyphens, beginning with a letter, 3 to 32 long"); };
template <int effect> struct effect_name_taken_by_an_earlier_effect { static constexpr bool passed = true;
  static_assert(effect == no_effect, "this effect's name is already the name of another effect (names are unique)"); };
template <int position> struct family_not_named_apart_at { static constexpr bool passed = true;
  static_assert(position == no_effect, "the family at this position of the list lacks a name or title, or repeats another's"); };
// clang-format on

/// True when the family tables keep every rule; otherwise the build stops at the broken rule.
// clang-format off
template <const auto& tables>
inline constexpr bool family_tables_are_sound =
    effect_described_twice<first_number_described_twice(tables)>::passed &&
    effect_number_not_described<first_number_not_described(tables)>::passed &&
    effect_number_outside_1_to_the_count<first_number_outside_the_catalogue(tables)>::passed &&
    effect_out_of_order<first_effect_out_of_order(tables)>::passed &&
    drawing_rows_out_of_order<first_rows_out_of_order(tables)>::passed &&
    effect_has_no_drawing_rows<first_effect_without_rows(tables)>::passed &&
    drawing_rows_in_a_file_that_does_not_describe_them<first_rows_without_effect(tables)>::passed &&
    calls_misnumbered<first_calls_misnumbered(tables)>::passed &&
    effect_not_filled_in<first_effect_not_filled_in(tables)>::passed &&
    old_picture_column_disagrees_with_the_rows<first_old_picture_disagrees_with_rows(tables)>::passed &&
    effect_name_malformed<first_name_malformed(tables)>::passed &&
    effect_name_taken_by_an_earlier_effect<first_name_repeated(tables)>::passed &&
    family_not_named_apart_at<first_family_not_named_apart(tables)>::passed;
// clang-format on

}  // namespace StandardEffects::effects::checks
