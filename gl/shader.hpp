// A shader transition: a GLSL file that defines `vec4 transition(vec2 uv)`
// and reads `progress` (0 to 1), `ratio` (the player's width over its
// height), `getFromColor(uv)` and `getToColor(uv)` (the old and the new
// picture, uv from 0,0 at the bottom left to 1,1 at the top right). Its
// parameters are the uniforms it declares, each with the default written in
// a comment after it:
//
//   uniform float amplitude; // = 100.0
//   uniform vec2 direction;  // = vec2(0.0, 1.0)
//   uniform sampler2D luma;  // a picture: no default, the caller gives one
//
//   gl::Shader s = gl::Shader::parse(text, "ripple.glsl");
//   s.set("amplitude", "80");
//
// Standard library only; drawing is in gl/host.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::gl {

/// A shader file that the compiler refused, or a parameter declaration that
/// cannot be read. `what()` is "FILE:LINE:COLUMN: error: MESSAGE" followed by
/// the line and a caret, the line and column counted in the user's file;
/// the line is 0 where the place is not in the file.
class ShaderError : public std::runtime_error {
 public:
  ShaderError(std::string file, std::size_t line, std::size_t column, std::string message, std::string excerpt);
  const std::string& file() const { return file_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  std::size_t line_, column_;
  std::string message_;
};

/// The types a parameter may have.
enum class ParamType { Float, Int, Bool, Vec2, Vec3, Vec4, IVec2, IVec3, IVec4, Sampler2D };

/// "float", "ivec2", "sampler2D": as GLSL writes them.
std::string_view type_name(ParamType type);
/// How many numbers a value of the type has (1 for float, int, bool; 0 for a picture).
int component_count(ParamType type);

struct Parameter {
  std::string name;
  ParamType type = ParamType::Float;
  std::array<double, 4> value{};  // the first component_count(type) are used
  bool has_default = false;       // the file gives a default (zeros otherwise, as GL would)
  std::size_t line = 0;           // where it is declared
  /// A picture parameter's picture, shared by every copy of the shader.
  std::shared_ptr<const picture::RgbaImage> picture;

  /// The value as it is written back: "0.5", "true", "0.5,0.5"; a picture's is empty.
  std::string value_text() const;
};

class Shader {
 public:
  /// Reads the parameters of a shader's text; `file` names it in messages.
  /// Throws ShaderError for a uniform of a type that cannot be a parameter or
  /// a default that cannot be read.
  static Shader parse(std::string source, std::string file);
  /// Reads FILE and parses it. Throws ShaderError (line 0) when it cannot be read.
  static Shader read_file(const std::string& path);

  /// The file's name without folder and extension: "ripple".
  const std::string& name() const { return name_; }
  const std::string& file() const { return file_; }
  const std::string& source() const { return source_; }
  const std::vector<Parameter>& parameters() const { return parameters_; }
  const Parameter* find(std::string_view name) const;

  /// Sets a parameter from text: a number for float and int, true, false, 1 or
  /// 0 for bool, numbers separated by commas for a vector ("0.5,0.5"; one
  /// number sets every component). Throws std::invalid_argument naming the
  /// parameter and what it takes, or the parameters there are.
  void set(std::string_view name, std::string_view text);
  /// Gives a picture parameter its picture. Throws std::invalid_argument when
  /// `name` is not a picture parameter.
  void set_picture(std::string_view name, picture::RgbaImage image);

  /// The text the compiler is given: the wrapper's declarations, the file,
  /// then main(). Lines of the file are lines first_line() onwards of it.
  /// The initializers of the file's global variables that are not const are
  /// moved into a function main() calls first (GLSL ES takes only constant
  /// ones, and shaders written for WebGL initialise globals from uniforms).
  const std::string& wrapped() const { return wrapped_; }
  std::size_t first_line() const { return first_line_; }
  /// A line of the file (1-based), for an excerpt; empty past the end.
  std::string_view line_text(std::size_t line) const;
  /// Whether the file asks for GLSL ES 3.00 (`#version 300 es`).
  bool es3() const { return es3_; }

  /// A compiler's log with each place moved to the user's file: Mesa's
  /// "0:12(5): error: x" (columns from 0) and "ERROR: 0:12: x" become
  /// ShaderErrors' text.
  /// Returns the first error, with the whole log as its excerpt.
  ShaderError compile_error(std::string_view log) const;

 private:
  Parameter& parameter(std::string_view name);

  std::string name_, file_, source_, wrapped_;
  std::size_t first_line_ = 1;
  std::vector<std::pair<std::size_t, std::size_t>> extra_lines_;  // a line after the file's: the file's line it shows
  bool es3_ = false;
  std::vector<Parameter> parameters_;
};

}  // namespace StandardEffects::gl
