// The effect a render plays, as a command chose it: a numbered effect (1 to 115), an effect of
// one's own from an effect file, or a shader transition (a GLSL file, gl/shader.hpp). Commands
// choose one, and everything that draws frames takes one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "component/custom_effect.hpp"
#include "gl/shader.hpp"

namespace StandardEffects {
class BrelmStandardEffects;
}

namespace StandardEffects::render {

class ChosenEffect {
 public:
  ChosenEffect(std::int16_t number) : which_(number) {}  // NOLINT: a number is an effect
  ChosenEffect(CustomEffect effect) : which_(std::make_shared<const CustomEffect>(std::move(effect))) {}  // NOLINT
  ChosenEffect(gl::Shader shader) : which_(std::make_shared<const gl::Shader>(std::move(shader))) {}      // NOLINT

  /// The number of a numbered effect; null for an effect of one's own.
  const std::int16_t* number() const { return std::get_if<std::int16_t>(&which_); }
  /// The effect of one's own; null for a numbered effect.
  const CustomEffect* custom() const {
    const auto* p = std::get_if<std::shared_ptr<const CustomEffect>>(&which_);
    return p != nullptr ? p->get() : nullptr;
  }
  /// The shader of a shader transition; null for the others.
  const std::shared_ptr<const gl::Shader>* shader() const {
    return std::get_if<std::shared_ptr<const gl::Shader>>(&which_);
  }
  /// "41", the effect's own name, or the shader file's name ("ripple").
  std::string name() const {
    if (shader() != nullptr) return (*shader())->name();
    return custom() != nullptr ? custom()->name : std::to_string(*number());
  }

  /// Draws frame v of m with the component's rules for a numbered effect or
  /// one's own (a shader is drawn by render::Transition).
  void play(BrelmStandardEffects& effects, std::int32_t v, std::int32_t m) const;

 private:
  std::variant<std::int16_t, std::shared_ptr<const CustomEffect>, std::shared_ptr<const gl::Shader>> which_;
};

}  // namespace StandardEffects::render
