// The effect grammar on any text: it either gives an effect or throws one of
// its two errors, never anything else; an effect it gives writes itself back
// (name()) as text that reads as the same effect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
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
  return 0;
}
