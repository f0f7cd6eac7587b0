// libFuzzer target for effect files: any bytes either parse or raise a
// ParseError with a position; what parses prints back to text that parses to
// the same rows, and plays on recording surfaces without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "component/effect_text.hpp"
#include "component/standard_effects.hpp"
#include "recording/recording_surface.hpp"

using namespace StandardEffects;

namespace {

bool same(const notation::Cell& a, const notation::Cell& b) {
  return a.kind() == b.kind() && a.formula() == b.formula() && a.constant() == b.constant();
}

bool same(const notation::Row& a, const notation::Row& b) {
  return a.effect == b.effect && a.call.number == b.call.number && a.call.phase == b.call.phase &&
         a.picture == b.picture && a.X1 == b.X1 && a.Y1 == b.Y1 && same(a.Width1, b.Width1) &&
         same(a.Height1, b.Height1) && same(a.X2, b.X2) && same(a.Y2, b.Y2) && same(a.Width2, b.Width2) &&
         same(a.Height2, b.Height2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<CustomEffect> effects;
  try {
    effects = effect_text::parse(text, "fuzz");
  } catch (const effect_text::ParseError& e) {
    if (e.line() == 0 || e.column() == 0 || e.message().empty()) std::abort();
    return 0;
  }

  // What parses prints back to the same rows.
  const std::vector<CustomEffect> again = effect_text::parse(effect_text::show(effects), "fuzz-again");
  if (again.size() != effects.size()) std::abort();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (again[i].name != effects[i].name || again[i].rows.size() != effects[i].rows.size()) std::abort();
    for (std::size_t r = 0; r < effects[i].rows.size(); ++r)
      if (!same(again[i].rows[r], effects[i].rows[r])) std::abort();
  }

  // And plays: faults are errors, never crashes.
  auto journal = std::make_shared<recording::Journal>();
  auto holder = std::make_shared<recording::RecordingSurface>("new", 640, 480, journal);
  auto old_holder = std::make_shared<recording::RecordingSurface>("old", 320, 200, journal);
  auto player = std::make_shared<recording::RecordingSurface>("player", 800, 600, journal);
  BrelmStandardEffects component;
  component.sSetStartupParamaters(holder, old_holder, player);
  const std::pair<std::int32_t, std::int32_t> frames[] = {{1, 10}, {5, 10}, {4, 7}, {1, 0}, {-3, 2147483647}};
  for (const CustomEffect& e : effects)
    for (const auto& [v, m] : frames) {
      try {
        component.process_custom_effect(e, v, m);
      } catch (const EffectError&) {}
      journal->clear();
    }
  return 0;
}
