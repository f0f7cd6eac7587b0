#include "render/choose_effect.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "render/catalogue.hpp"

namespace StandardEffects::render {

std::string list_or(const std::vector<std::string_view>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

namespace {

// What of a name a message shows: a name typed by mistake may be a whole
// file's worth of bytes.
constexpr std::size_t shown_name_bytes = 64;

// The text in quotes, control bytes written as \xNN so a message cannot
// move the terminal's cursor; past shown_name_bytes cut, with its length.
std::string quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t whole = text.size();
  if (whole > shown_name_bytes) {
    std::size_t cut = shown_name_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;  // not inside a UTF-8 character
    text = text.substr(0, cut);
  }
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  if (whole > text.size()) return out + "...' (" + std::to_string(whole) + " bytes)";
  return out + "'";
}

}  // namespace

std::int16_t numbered_effect(std::string_view text) {
  const bool digits =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::string range = std::to_string(first_effect) + " to " + std::to_string(last_effect);
  if (digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < first_effect || value > last_effect)
      throw NoSuchEffect("effect " + quoted(text) + " is outside " + range);
    return static_cast<std::int16_t>(value);
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (const EffectInfo* e = find_effect(std::string_view(lower))) return e->number;
  std::string message = "no effect is named " + quoted(text);
  // A name many times longer than any effect's is close to none of them.
  const std::vector<std::string_view> close =
      text.size() > 4 * shown_name_bytes ? std::vector<std::string_view>{} : closest_effect_names(lower);
  if (!close.empty())
    message += "; did you mean " + list_or(close) + "?";
  else
    message += " (give a number, " + range + ", or a name from `effects list`)";
  throw NoSuchEffect(message);
}

CustomEffect effect_of_file(std::vector<CustomEffect> effects, std::string_view name, std::string_view file) {
  std::vector<std::string_view> names;
  for (const CustomEffect& e : effects) names.push_back(e.name);
  std::string held;
  for (std::size_t i = 0; i < names.size(); ++i) held += (i > 0 ? ", " : "") + std::string(names[i]);
  if (name.empty()) {
    if (effects.size() == 1) return std::move(effects.front());
    throw NoSuchEffect(std::string(file) + " holds " + std::to_string(effects.size()) + " effects (" + held +
                       "): choose one by name");
  }
  for (CustomEffect& e : effects)
    if (e.name == name) return std::move(e);
  throw NoSuchEffect(std::string(file) + " holds no effect " + quoted(name) + "; it holds " + held);
}

}  // namespace StandardEffects::render
