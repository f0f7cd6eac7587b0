// Which effect each transition of a show takes: one, a list used in turn,
// every effect in number order, or drawn at random from a seed.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace StandardEffects::show {

struct EffectChoice {
  enum class Kind { List, Cycle, Random };
  Kind kind = Kind::List;
  std::vector<std::int16_t> list{52};  // used in turn (kind list)
  std::uint64_t seed = 1;              // kind random: the same seed, the same show
};

/// "52", "52,41,96", "push-from-left,41", "cycle" (every effect in number
/// order) or "random"; effects by number or name.
/// Throws std::invalid_argument naming what is wrong.
EffectChoice parse_effect_choice(std::string_view text);

/// One effect by number or name ("52" or "push-from-left"); a mistyped name
/// gets the closest names. Throws std::invalid_argument.
std::int16_t parse_effect_number(std::string_view text);

/// The effects of a show's transitions in turn: the j-th transition takes
/// the j-th of a list or of the catalogue, or the next random draw, unless
/// it has an effect of its own (which takes the turn of a list or the
/// catalogue but draws nothing).
class EffectSequence {
 public:
  explicit EffectSequence(const EffectChoice& choice) : choice_(choice), random_(choice.seed) {}
  std::int16_t next(std::optional<std::int16_t> own = std::nullopt);

 private:
  EffectChoice choice_;
  std::mt19937_64 random_;
  std::size_t taken_ = 0;
};

}  // namespace StandardEffects::show
