/*
 * Reads the text of one effect into a ChosenEffect, or throws with a message that names the
 * trouble. read_effect cuts the name off at the first ':', looks it up among the named transitions
 * and splits the rest into settings. Every setting then passes setting_info, which finds its key
 * in the table that applies, and value_of, which checks the value by its kind, before it is used.
 * A name that is no named transition goes to `numbered` and takes only the reverse setting; a
 * named one fills a NamedTransition, whose text is rebuilt in table order.
 */
#include "render/effect_grammar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "render/catalogue.hpp"
#include "render/look.hpp"
#include "render/decimal.hpp"

namespace StandardEffects::render {

namespace {

// Changes A to Z only, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool key_letter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// Whether a setting KEY= starts at `text[i]`.
bool setting_starts(std::string_view text, std::size_t i) {
  std::size_t j = i;
  while (j < text.size() && key_letter(text[j])) ++j;
  // The j > i test comes before text[i] is read, so an `i` at the end of the text is simply no
  // setting.
  return j > i && j < text.size() && text[j] == '=' && text[i] != '-';
}

struct Setting {
  std::string_view key, value;
};

// The settings after the name: KEY=VALUE, each starting after a ':' that
// KEY= follows.
std::vector<Setting> settings_of(std::string_view rest, std::string_view effect) {
  // The pieces are views into the caller's text. In "matte=C:/a.png:softness=0.1" the first ':' is
  // followed by '/', so it stays in the value; the second is followed by "softness=" and ends it.
  // A value that itself holds something like ":b=" is split there.
  std::vector<Setting> out;
  std::size_t start = 0;
  // The <= lets an empty rest through once, so "dip:" is refused as an empty setting. A ':' at the
  // very end of a value, as in "colour=white:", stays in the value.
  while (start <= rest.size()) {
    std::size_t end = start;
    for (;;) {
      end = rest.find(':', end);
      if (end == std::string_view::npos || setting_starts(rest, end + 1)) break;
      ++end;
    }
    const std::string_view item = rest.substr(start, end == std::string_view::npos ? rest.size() - start : end - start);
    const std::size_t equals = item.find('=');
    // Only the first item can fail here, since each later one starts where setting_starts already
    // said yes.
    if (equals == std::string_view::npos || equals == 0 || !setting_starts(item, 0))
      throw BadEffectSetting(std::string(effect) + ": " + quoted_text(item) +
                             " is not a setting; write KEY=VALUE after a ':' (" + std::string(effect) + ":reverse=1)");
    // Cut at the first '=', so a value may hold more of them.
    out.push_back({item.substr(0, equals), item.substr(equals + 1)});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::string keys_of(std::span<const SettingInfo> settings) {
  std::vector<std::string_view> keys;
  for (const SettingInfo& s : settings) keys.push_back(s.key);
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i > 0 ? ", " : "") + std::string(keys[i]);
  return out;
}

// Returns a reference into the table itself, not a copy; read_effect works out the setting's
// position from its address.
const SettingInfo& setting_info(std::span<const SettingInfo> settings, std::string_view key, std::string_view effect) {
  for (const SettingInfo& s : settings)
    if (s.key == key) return s;
  std::vector<std::string_view> close;
  std::size_t best = std::numeric_limits<std::size_t>::max();
  for (const SettingInfo& s : settings) {
    const std::size_t d = edit_distance(key, s.key);
    // Up to two edits count as close, or a third of the key's length if that is more: "color" is
    // one edit from "colour" and is suggested, and a key of 12 letters may be 4 off.
    if (d > std::max<std::size_t>(2, key.size() / 3)) continue;
    if (d < best) {
      best = d;
      // A closer key starts the list afresh; equally close ones are all offered.
      close.assign(1, s.key);
    } else if (d == best) {
      close.push_back(s.key);
    }
  }
  std::string message = std::string(effect) + ": no setting " + quoted_text(key);
  if (!close.empty()) message += "; did you mean " + list_or(close) + "?";
  throw BadEffectSetting(message + " (" + std::string(effect) + " takes " + keys_of(settings) + ")");
}

// A value checked against its setting's kind.
struct Value {
  // value_of fills only the field of the setting's kind, and none for a file, whose text the
  // caller takes from the setting.
  bool flag = false;
  double number = 0;
  int pixels = 0;
  picture::Rgba8 colour;
  std::string_view choice;
};

constexpr int max_border = 10'000;

Value value_of(const SettingInfo& s, std::string_view value, std::string_view effect) {
  const std::string where = std::string(effect) + ": " + std::string(s.key) + "=" + std::string(value);
  const auto bad = [&](const std::string& why) { return BadEffectSetting(quoted_text(where) + " " + why); };
  if (value.empty())
    throw BadEffectSetting(std::string(effect) + ": " + std::string(s.key) + "= needs a value (" + std::string(s.form) +
                           ")");
  Value v;
  switch (s.value) {
    case SettingValue::Flag:
      if (value != "0" && value != "1") throw bad("is not 0 or 1");
      v.flag = value == "1";
      break;
    case SettingValue::Fraction: {
      const std::optional<double> number = parse_decimal(value);
      if (!number) throw bad("is not a number from 0 to 1");
      v.number = *number;
      if (v.number < 0 || v.number > 1) throw bad("is outside 0 to 1");
      break;
    }
    case SettingValue::Pixels: {
      // A number too large for an int, or one with anything after it such as "4px", is refused
      // along with those out of range.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v.pixels);
      if (error != std::errc() || end != value.data() + value.size() || v.pixels < 0 || v.pixels > max_border)
        throw bad("is not a whole number of pixels from 0 to " + std::to_string(max_border));
      break;
    }
    case SettingValue::Colour:
      if (const std::optional<picture::Rgba8> c = parse_colour(value))
        v.colour = *c;
      else
        throw bad("is not a colour (use " + std::string(colour_forms) + ")");
      break;
    case SettingValue::Choice: {
      std::string_view forms = s.form;
      for (;;) {
        const std::size_t bar = forms.find('|');
        // Walks the alternatives of the form text. With "a|b" and the value "b", the first pass
        // compares "a" and drops it with its bar; the second finds no bar and compares all that is
        // left. The choice kept is a view of the table's text, not of the input.
        if (forms.substr(0, bar) == value) {
          v.choice = forms.substr(0, bar);
          break;
        }
        if (bar == std::string_view::npos) {
          std::string list(s.form);
          std::replace(list.begin(), list.end(), '|', ' ');
          throw bad("is not one of " + list);
        }
        forms.remove_prefix(bar + 1);
      }
      break;
    }
    case SettingValue::File:
      // C file functions end a name at a NUL, so they would open another file than the one
      // written.
      if (value.find('\0') != std::string_view::npos) throw bad("holds a NUL byte");
      break;
  }
  return v;
}

std::optional<std::string_view> close_named(std::string_view name) {
  std::optional<std::string_view> best;
  // One more than the largest distance allowed, so that the strict comparison below accepts the
  // limit itself. Of equally close names the first in the table wins.
  std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const NamedTransitionInfo& t : named_transitions) {
    std::vector<std::string_view> names{t.name};
    names.insert(names.end(), t.aliases.begin(), t.aliases.end());
    for (const std::string_view n : names)
      if (const std::size_t d = edit_distance(name, n); d < best_distance) {
        best_distance = d;
        best = n;
      }
  }
  return best;
}

ChosenEffect numbered(std::string_view name, bool any_number) {
  // A lone "-" leaves all_of nothing to test, which counts as true, so it is ruled out separately.
  const bool digits = !name.empty() && std::all_of(name.begin() + (name[0] == '-' ? 1 : 0), name.end(), [](char c) {
    return c >= '0' && c <= '9';
  }) && name != "-";
  if (any_number && digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size() || value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
      throw NoSuchEffect("effect " + quoted_text(name) + " is outside " +
                         std::to_string(std::numeric_limits<std::int16_t>::min()) + " to " +
                         std::to_string(std::numeric_limits<std::int16_t>::max()));
    // The range check above makes this cast lossless: 40000 has been refused, -5 passes.
    return static_cast<std::int16_t>(value);
  }
  try {
    return numbered_effect(name);
  } catch (const NoSuchEffect&) {
    // The work of edit_distance grows with the name's length, so names over 64 bytes get no
    // suggestion and the first error goes on unchanged.
    if (const std::optional<std::string_view> close = name.size() <= 64 ? close_named(lower(name)) : std::nullopt)
      throw NoSuchEffect("no effect is named " + quoted_text(name) + "; did you mean " + std::string(*close) + "?");
    throw;
  }
}

}  // namespace

ChosenEffect read_effect(std::string_view text, bool any_number) {
  if (text.empty()) throw NoSuchEffect("no effect given: write a number, a name or NAME:KEY=VALUE");
  // The whole text is searched, so a comma in a matte's file name is refused too.
  if (text.find(',') != std::string_view::npos)
    throw NoSuchEffect(quoted_text(text) +
                       " holds a comma, which separates the effects of a list; give one effect here");
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  const std::string lowered = lower(name);
  const NamedTransitionInfo* info = find_named_transition(lowered);
  const std::string effect = info != nullptr ? std::string(info->name) : std::string(name);
  // Settings are split before an unknown name is refused, so a text with both faults reports the
  // setting.
  const std::vector<Setting> settings =
      colon == std::string_view::npos ? std::vector<Setting>{} : settings_of(rest, effect);

  // Each key once.
  for (std::size_t i = 0; i < settings.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (settings[i].key == settings[j].key)
        throw BadEffectSetting(effect + ": " + std::string(settings[i].key) + " is given twice");

  if (info == nullptr) {
    ChosenEffect chosen = numbered(name, any_number);
    // A table of one entry makes setting_info refuse every other key and list just this one as
    // taken.
    static constexpr SettingInfo numbered_settings[] = {reverse_setting};
    const std::string label = "effect " + std::string(name);
    for (const Setting& s : settings) {
      const SettingInfo& si = setting_info(numbered_settings, s.key, label);
      chosen.set_reversed(value_of(si, s.value, label).flag);
    }
    return chosen;
  }

  NamedTransition t;
  t.kind = info->kind;
  t.text = info->name;
  bool reversed = false, has_shape = false;
  // Settings written back in the order of the transition's table.
  std::vector<std::pair<std::size_t, std::string>> written;
  for (const Setting& s : settings) {
    const SettingInfo& si = setting_info(info->settings, s.key, effect);
    const Value v = value_of(si, s.value, effect);
    const std::string_view key = si.key;
    // Reversal belongs to the ChosenEffect, so it is left out of the rebuilt text and set at the
    // end.
    if (key == "reverse") {
      reversed = v.flag;
      continue;
    }
    // The address difference is the setting's row in the table, by which the text is sorted below.
    // The value is kept as typed: 0.10 stays 0.10.
    written.emplace_back(static_cast<std::size_t>(&si - info->settings.data()),
                         std::string(key) + "=" + std::string(s.value));
    // A key added to a transition's table needs a branch here; without one it would be accepted
    // and written into the text but change nothing else.
    if (key == "light") {
      t.linear_light = v.choice == "linear";
    } else if (key == "colour") {
      t.colour = v.colour;
    } else if (key == "matte") {
      t.matte_file = std::string(s.value);
    } else if (key == "shape") {
      has_shape = true;
      // The position in matte_shapes becomes the enumerator, so both must stay in the same order.
      for (std::size_t i = 0; i < std::size(matte_shapes); ++i)
        if (matte_shapes[i] == v.choice) t.shape = static_cast<MatteShape>(i);
    } else if (key == "softness") {
      t.softness = v.number;
    } else if (key == "invert") {
      t.invert = v.flag;
    } else if (key == "border") {
      t.border = v.pixels;
    } else if (key == "border-colour") {
      t.border_colour = v.colour;
    }
  }
  // Checked after the loop so that either order is caught; value_of refuses empty values, so a
  // matte that was given is never empty here.
  if (has_shape && !t.matte_file.empty()) throw BadEffectSetting(effect + ": give matte=FILE or shape=, not both");
  // Two texts with the same settings in a different order thus end with the same t.text.
  std::stable_sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, text_of] : written) t.text += ":" + text_of;
  ChosenEffect chosen(std::move(t));
  chosen.set_reversed(reversed);
  return chosen;
}

}  // namespace StandardEffects::render
