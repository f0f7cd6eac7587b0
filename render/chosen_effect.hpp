// The effect a render plays, as a command chose it: a numbered effect (1 to 115), an effect of
// one's own from an effect file, a named transition (dissolve, dip, luma) or a shader
// transition (a GLSL file, gl/shader.hpp), any but the shader played backwards. Commands
// choose one, and everything that draws frames takes one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "component/custom_effect.hpp"
#include "gl/shader.hpp"
#include "render/named_transition.hpp"

namespace StandardEffects {
class BrelmStandardEffects;
}

namespace StandardEffects::render {

class ChosenEffect {
 public:
  ChosenEffect(std::int16_t number) : which_(number) {}  // NOLINT: a number is an effect
  ChosenEffect(CustomEffect effect) : which_(std::make_shared<const CustomEffect>(std::move(effect))) {}  // NOLINT
  ChosenEffect(NamedTransition named)  // NOLINT: a named transition is an effect
      : which_(std::make_shared<const NamedTransition>(std::move(named))) {}
  ChosenEffect(gl::Shader shader) : which_(std::make_shared<const gl::Shader>(std::move(shader))) {}  // NOLINT

  /// The number of a numbered effect; null for an effect of one's own.
  const std::int16_t* number() const { return std::get_if<std::int16_t>(&which_); }
  /// The effect of one's own; null for a numbered effect.
  const CustomEffect* custom() const {
    const auto* p = std::get_if<std::shared_ptr<const CustomEffect>>(&which_);
    return p != nullptr ? p->get() : nullptr;
  }
  /// The named transition; null for the others.
  const NamedTransition* named() const {
    const auto* p = std::get_if<std::shared_ptr<const NamedTransition>>(&which_);
    return p != nullptr ? p->get() : nullptr;
  }
  /// The shader of a shader transition; null for the others.
  const std::shared_ptr<const gl::Shader>* shader() const {
    return std::get_if<std::shared_ptr<const gl::Shader>>(&which_);
  }
  /// Played backwards (reverse=1): frame v of m is frame m - v of the same
  /// effect from the new picture to the old.
  bool reversed() const { return reversed_; }
  void set_reversed(bool reversed) { reversed_ = reversed; }

  /// "41", the effect's own name, the named transition as written
  /// ("dip:colour=white") or the shader file's name ("ripple");
  /// ":reverse=1" after it when played backwards.
  std::string name() const {
    std::string text = shader() != nullptr   ? (*shader())->name()
                       : custom() != nullptr ? custom()->name
                       : named() != nullptr  ? named()->text
                                             : std::to_string(*number());
    return reversed_ ? text + ":reverse=1" : text;
  }

  /// The same effect played the same way: the same number, the same effect
  /// of one's own or shader (the one held), or the same named transition as
  /// written.
  friend bool operator==(const ChosenEffect& a, const ChosenEffect& b) {
    if (a.reversed_ != b.reversed_ || a.which_.index() != b.which_.index()) return false;
    if (a.number() != nullptr) return *a.number() == *b.number();
    if (a.custom() != nullptr) return a.custom() == b.custom();
    if (a.shader() != nullptr) return a.shader()->get() == b.shader()->get();
    return a.named()->text == b.named()->text;
  }

  /// Draws frame v of m with the component's rules for a numbered effect or
  /// one's own (a named transition or a shader is drawn by
  /// render::Transition, and throws std::logic_error here).
  void play(BrelmStandardEffects& effects, std::int32_t v, std::int32_t m) const;

 private:
  std::variant<std::int16_t, std::shared_ptr<const CustomEffect>, std::shared_ptr<const NamedTransition>,
               std::shared_ptr<const gl::Shader>>
      which_;
  bool reversed_ = false;
};

}  // namespace StandardEffects::render
