// The effect grammar on any text: it either gives an effect or throws one of
// its two errors, never anything else; an effect it gives writes itself back
// (name()) as text that reads as the same effect. The timing curves' names
// the same way: a curve or BadEase, its value within 0 to 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "render/ease.hpp"
#include "render/effect_grammar.hpp"

using namespace StandardEffects;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool any_number : {false, true}) {
    try {
      const render::ChosenEffect effect = render::read_effect(text, any_number);
      const std::string again = effect.name();
      fuzz::consume(again.size());
      const render::ChosenEffect reread = render::read_effect(again, any_number);
      if (reread.name() != again) fuzz::finding("an effect's name does not read back as the same effect");
      if (reread.reversed() != effect.reversed()) fuzz::finding("reverse= is lost when read back");
    } catch (const render::NoSuchEffect& e) {
      fuzz::consume(std::string_view(e.what()).size());
    } catch (const render::BadEffectSetting& e) {
      fuzz::consume(std::string_view(e.what()).size());
    }
  }
  try {
    const render::Ease ease = render::parse_ease_text(text);
    if (render::parse_ease_text(render::ease_text(ease)) != ease) fuzz::finding("a curve's name does not read back");
    for (const double t : {0.0, 0.25, 0.5, 0.999, 1.0}) {
      const double v = render::ease_value(ease, t);
      if (!(v >= 0 && v <= 1)) fuzz::finding("a curve leaves 0 to 1");
    }
    if (render::ease_value(ease, 1) != 1) fuzz::finding("a curve does not end on 1");
  } catch (const render::BadEase& e) {
    fuzz::consume(std::string_view(e.what()).size());
  }
  return 0;
}
