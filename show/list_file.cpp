/*
 * Reads a part list line by line into PartEntry values. Each line is trimmed and split by entry_of
 * into a name and its setting words, and apply then parses each word into its field. The helpers
 * throw without knowing the line, and read_part_list adds its number on the way out. The words are
 * views into the caller's text, which must outlive the call; the names are copied.
 */
#include "show/list_file.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "show/effect_choice.hpp"
#include "units/time.hpp"

namespace StandardEffects::show {
namespace {

// The carriage return counts as space so that lines ending in CR LF lose it in trim.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A word is a setting when it is KEY=VALUE with a key of lower-case letters.
bool is_setting(std::string_view word) {
  // The key is not checked against the known settings here: x=1 counts as a setting and apply
  // refuses it, while B=2.jpg does not and can stay in a name. An empty value still counts, and
  // only the first '=' splits the word.
  const std::size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (const char c : word.substr(0, equals))
    if (c < 'a' || c > 'z') return false;
  return true;
}

double time_of(std::string_view key, std::string_view value) {
  if (const std::optional<double> t = units::parse_time(value)) return *t;
  throw std::invalid_argument(fmt::format("{}={}: '{}' is not a time: {}", key, value, value, units::time_forms));
}

void apply(PartEntry& entry, std::string_view word) {
  // Relies on entry_of having passed the word through is_setting, so an '=' is present.
  const std::size_t equals = word.find('=');
  const std::string_view key = word.substr(0, equals), value = word.substr(equals + 1);
  // Generic because the fields are optionals of different types. It must run before the field is
  // assigned, since a filled field is the only record that the key was seen.
  const auto once = [&](const auto& field) {
    if (field) throw std::invalid_argument(fmt::format("{}= is given twice", key));
  };
  if (key == "in") {
    once(entry.in);
    entry.in = time_of(key, value);
  } else if (key == "out") {
    once(entry.out);
    entry.out = time_of(key, value);
  } else if (key == "hold") {
    once(entry.hold);
    entry.hold = time_of(key, value);
  } else if (key == "duration") {
    once(entry.duration);
    entry.duration = time_of(key, value);
  } else if (key == "volume") {
    once(entry.volume);
    const std::optional<double> v = parse_volume(value);
    if (!v) throw std::invalid_argument(fmt::format("volume={}: {}", value, volume_forms));
    entry.volume = *v;
  } else if (key == "speed") {
    once(entry.speed);
    std::string_view number = value;
    if (number.ends_with(":mute")) {
      number.remove_suffix(5);
      entry.speed_mute = true;
    }
    double speed = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), speed);
    // The range test is written as a negation so that NaN, which from_chars can read, fails it
    // too. The end check refuses trailing text such as 2x.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !(speed >= 0.5 && speed <= 4))
      throw std::invalid_argument(fmt::format(
          "speed={}: give a factor from 0.5 to 4 (2 is twice as fast), :mute after it to leave the sound out", value));
    entry.speed = speed;
  } else if (key == "effect") {
    once(entry.effect);
    const EffectChoice choice = parse_effect_choice(value);
    // The choice parser also takes cycle, random and lists, none of which names the single effect
    // that a part's transition needs.
    if (choice.kind != EffectChoice::Kind::List || choice.list.size() != 1)
      throw std::invalid_argument(fmt::format("effect={}: give one effect, by number or name", value));
    entry.effect = choice.list.front();  // a named transition or settings too: effect=dissolve, effect=52:reverse=1
  } else {
    throw std::invalid_argument(fmt::format("{}= is not a setting; a part takes {}", key, list_settings));
  }
}

// The quoted name at the start of `rest`, its escapes undone; `rest` is left
// after the closing quote.
std::string quoted_name(std::string_view& rest) {
  std::string name;
  // Starts at 1 because rest[0] is the opening quote.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
      name += rest[++i];
    } else if (c == '"') {
      rest.remove_prefix(i + 1);
      if (!rest.empty() && !is_space(rest.front()))
        throw std::invalid_argument("the quoted name is followed by more than a space");
      return name;
    } else {
      name += c;
    }
  }
  throw std::invalid_argument("the name's quote is not closed");
}

// Expects a trimmed, non-empty line, as front() is read at once. Settings are collected first and
// applied only when the name is settled.
PartEntry entry_of(std::string_view rest) {
  PartEntry entry;
  std::string name;
  std::vector<std::string_view> settings;
  if (rest.front() == '"') {
    name = quoted_name(rest);
    for (;;) {
      rest = trim(rest);
      if (rest.empty()) break;
      // The trim above guarantees a word of at least one character, so each round shortens rest
      // and the loop ends.
      std::size_t end = 0;
      while (end < rest.size() && !is_space(rest[end])) ++end;
      const std::string_view word = rest.substr(0, end);
      if (!is_setting(word))
        throw std::invalid_argument(fmt::format("'{}' after the name is not a setting KEY=VALUE", word));
      settings.push_back(word);
      rest.remove_prefix(end);
    }
  } else {
    // Settings are taken from the end of the line, so a name may hold spaces.
    for (;;) {
      // Works from the right: "my clip.mp4 in=1 hold=3" gives up hold=3, then in=1, and stops at
      // clip.mp4, leaving "my clip.mp4" as the name. Inserting at the front keeps the settings in
      // written order, so the first bad one is the one reported.
      const std::size_t space = rest.find_last_of(" \t");
      if (space == std::string_view::npos) break;
      const std::string_view word = rest.substr(space + 1);
      if (!is_setting(word)) break;
      settings.insert(settings.begin(), word);
      rest = trim(rest.substr(0, space));
    }
    // The loop stops when no space is left, so a line of settings alone, such as "in=1 hold=3",
    // ends here with in=1.
    if (is_setting(rest)) throw std::invalid_argument(fmt::format("'{}' is a setting, with no name before it", rest));
    name = std::string(rest);
  }
  // Reached with an empty name only by a quoted "".
  if (name.empty()) throw std::invalid_argument("the name is empty");
  for (const std::string_view word : settings) apply(entry, word);
  // Checked after all settings are applied, so out= may be written before in=. Equal times are
  // refused as well.
  if (entry.in && entry.out && *entry.out <= *entry.in)
    throw std::invalid_argument(fmt::format("out={} is not after in={}", *entry.out, *entry.in));
  entry.file = name;
  return entry;
}

}  // namespace

std::optional<double> parse_volume(std::string_view text) {
  if (text == "mute") return 0.0;
  std::string number(text);
  bool db = false;
  // A bare "dB" is too short for this branch and fails the character check below.
  if (number.size() > 2 && (number.ends_with("dB") || number.ends_with("db") || number.ends_with("DB"))) {
    number.resize(number.size() - 2);
    db = true;
  }
  // Keeps out forms that stod would accept: leading spaces, exponents, hexadecimal, inf and nan.
  if (number.empty() || number.find_first_not_of("+-.0123456789") != std::string::npos) return std::nullopt;
  double value = 0;
  std::size_t used = 0;
  try {
    value = std::stod(number, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // stod stops at the first character it cannot use: "1.2.3" yields 1.2 with 3 of 5 characters
  // used, and is refused.
  if (used != number.size() || !std::isfinite(value)) return std::nullopt;
  // Decibels become an amplitude factor: -6 gives about 0.5, and the limit of 40 gives 100, the
  // same ceiling as a plain factor. A negative number is valid only here.
  if (db) return value <= 40 ? std::optional(std::pow(10.0, value / 20)) : std::nullopt;
  if (value < 0 || value > 100) return std::nullopt;
  return value;
}

std::vector<PartEntry> read_part_list(std::string_view text, const std::filesystem::path& folder) {
  std::vector<PartEntry> entries;
  int number = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so the number in a message matches the line in the file.
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Tested before comments are skipped, so a NUL byte is refused there as well.
    if (line.find('\0') != std::string_view::npos)
      throw std::invalid_argument(fmt::format("line {}: the line holds a NUL byte", number));
    const std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    try {
      PartEntry entry = entry_of(rest);
      if (!entry.file.is_absolute()) entry.file = folder / entry.file;
      entries.push_back(std::move(entry));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(fmt::format("line {}: {}", number, e.what()));
    }
  }
  return entries;
}

}  // namespace StandardEffects::show
