/*
 * Turns the text of an effect choice into effect numbers, then hands one out per transition. A
 * list is split at commas and each item is resolved against the catalogue, so an unknown effect is
 * refused while parsing, and EffectSequence::next reads the numbers back by position.
 */
#include "show/effect_choice.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "render/catalogue.hpp"

namespace StandardEffects::show {

std::int16_t parse_effect_number(std::string_view text) {
  if (const render::EffectInfo* e = render::find_effect(text)) return e->number;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    const std::vector<std::string_view> close = render::closest_effect_names(text);
    if (close.empty()) throw std::invalid_argument(fmt::format("'{}' is not an effect number or name", text));
    throw std::invalid_argument(fmt::format("no effect is named '{}'; did you mean {}?", text, fmt::join(close, ", ")));
  }
  // Clamping before the narrowing keeps a large number from wrapping onto a real effect: 65588
  // would become 52 in 16 bits, but is looked up as 1000.
  if (render::find_effect(static_cast<std::int16_t>(std::clamp(number, -1, 1000))) == nullptr)
    throw std::invalid_argument(
        fmt::format("there is no effect {} (effects are 1 to {})", number, render::catalogue.size()));
  return static_cast<std::int16_t>(number);
}

EffectChoice parse_effect_choice(std::string_view text) {
  EffectChoice choice;
  if (text == "cycle") {
    choice.kind = EffectChoice::Kind::Cycle;
    return choice;
  }
  if (text == "random") {
    choice.kind = EffectChoice::Kind::Random;
    return choice;
  }
  choice.list.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last item, comma is npos and the huge count is cut at the end of the text.
    choice.list.push_back(parse_effect_number(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return choice;
}

std::int16_t EffectSequence::next(std::optional<std::int16_t> own) {
  const std::size_t j = taken_++;
  if (own) return *own;
  switch (choice_.kind) {
    // Wraps round: with three effects, j = 3 takes the first again. The list must not be empty.
    case EffectChoice::Kind::List: return choice_.list[j % choice_.list.size()];
    case EffectChoice::Kind::Cycle: return render::catalogue[j % render::catalogue.size()].number;
    case EffectChoice::Kind::Random: return render::catalogue[random_() % render::catalogue.size()].number;
  }
  return choice_.list.front();
}

}  // namespace StandardEffects::show
