// A shader file's parameters and defaults as written in the wild, values set
// from text, and compiler logs moved to the user's lines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gl/shader.hpp"

namespace StandardEffects::gl {
namespace {

// The leading newline matters: a declaration often ends in a `//` comment, and without the break
// the function would become part of that comment.
constexpr const char* body = "\nvec4 transition(vec2 uv) { return getFromColor(uv); }\n";

// Declarations come first, so a line or column counted in the string a test passes is the one the
// parser reports. The name `t.glsl` is what the error tests look for at the front of their
// messages.
Shader with(const std::string& declarations) { return Shader::parse(declarations + body, "t.glsl"); }

TEST(ShaderParameters, DefaultsAsTheCollectionWritesThem) {
  struct Case {
    const char* line;
    const char* name;
    ParamType type;
    bool has_default;
    const char* value;  // value_text()
  };
  const Case cases[] = {
      {"uniform float amplitude; // = 100.0", "amplitude", ParamType::Float, true, "100"},
      {"uniform float ampx; // =1.0", "ampx", ParamType::Float, true, "1"},
      {"uniform float scale; // = .7", "scale", ParamType::Float, true, "0.7"},
      {"uniform float speed; // = 5.", "speed", ParamType::Float, true, "5"},
      {"uniform float colorPhase; // = 0.4 ; // if 0.0, there is no black phase", "colorPhase", ParamType::Float, true,
       "0.4"},
      {"uniform float n_noise_pixels ; // = 200.0", "n_noise_pixels", ParamType::Float, true, "200"},
      {"uniform highp float z; // = -1.5e1", "z", ParamType::Float, true, "-15"},
      {"uniform int endy; // = -1", "endy", ParamType::Int, true, "-1"},
      {"uniform bool direction; // = 1 ", "direction", ParamType::Bool, true, "true"},
      {"uniform bool reverse; // = false", "reverse", ParamType::Bool, true, "false"},
      {"uniform vec2 direction;// = vec2(1.0, -0.5)", "direction", ParamType::Vec2, true, "1,-0.5"},
      {"uniform vec2 center; // = vec2(0.5)", "center", ParamType::Vec2, true, "0.5,0.5"},
      // A default is in a `//` comment only, as the collection reads it.
      {"uniform vec3 color /* = vec3(0.9, 0.4, 0.2) */;", "color", ParamType::Vec3, false, "0,0,0"},
      {"uniform vec4 shadow_colour; // = vec4(0.,0.,0.,.6)", "shadow_colour", ParamType::Vec4, true, "0,0,0,0.6"},
      {"uniform ivec2 squaresMin; // = ivec2(20)", "squaresMin", ParamType::IVec2, true, "20,20"},
      {"uniform ivec2 squares;// = ivec2(10,10)", "squares", ParamType::IVec2, true, "10,10"},
      {"uniform float plain;", "plain", ParamType::Float, false, "0"},
      {"uniform vec2 offset; // the offset", "offset", ParamType::Vec2, false, "0,0"},
      {"uniform sampler2D luma;", "luma", ParamType::Sampler2D, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Shader s = with(c.line);
    // Asserted, not expected, because the next line indexes the list and an empty one would be
    // read out of bounds.
    ASSERT_EQ(s.parameters().size(), 1u);
    const Parameter& p = s.parameters()[0];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.has_default, c.has_default);
    EXPECT_EQ(p.value_text(), c.value);
    EXPECT_EQ(p.line, 1u);
  }
}

TEST(ShaderParameters, CommentedOutUniformsAndSeveralNamesOnALine) {
  const Shader s = with(
      "// uniform float gone; // = 1\n"
      "/* uniform float\n   also_gone; */\n"
      "uniform float a, b; // = 2\n");
  ASSERT_EQ(s.parameters().size(), 2u);
  EXPECT_EQ(s.parameters()[0].name, "a");
  EXPECT_EQ(s.parameters()[1].name, "b");
  EXPECT_EQ(s.parameters()[1].value_text(), "2");
  EXPECT_EQ(s.parameters()[1].line, 4u);
}

TEST(ShaderParameters, DeclarationsThatCannotBeParametersAreErrorsAtTheirPlace) {
  struct Case {
    const char* text;
    // Both are counted from 1. An unusable default is placed at its first character: in `uniform
    // vec2 c; // = vec2(1, x)` that is column 22, the `v` of `vec2`, not the `x`. An unusable type
    // is placed at the type, column 9 after `uniform `.
    std::size_t line, column;
    const char* says;
  };
  const Case cases[] = {
      {"// a\nuniform mat3 m;", 2, 9, "uniform mat3: a parameter is a float"},
      {"uniform vec2 c; // = vec2(1, x)", 1, 22, "'x' is not a number"},
      {"uniform vec3 c; // = vec3(1, 2)", 1, 22, "takes 3 numbers, not 2"},
      {"uniform int n; // = 2.5", 1, 21, "'2.5' is not a whole number"},
      {"uniform vec2 c; // = ivec2(1, 2)", 1, 22, "not made by ivec2"},
      {"uniform bool b; // = yes", 1, 22, "a bool is true, false, 1 or 0"},
      {"uniform sampler2D s; // = 1", 1, 1, "a sampler2D has no default"},
      {"#version 310 es\n", 1, 1, "#version 310 es: shaders are GLSL ES 1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The result is dropped because the throw is what is tested. An exception of another type
      // passes the handler below and fails the test in GoogleTest.
      with(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const ShaderError& e) {
      EXPECT_EQ(e.file(), "t.glsl");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // `rfind` with position 0 can match only at the start, so this checks that the text begins
      // with the file and line, in the form editors can jump to.
      EXPECT_EQ(std::string(e.what()).rfind("t.glsl:" + std::to_string(c.line) + ":", 0), 0u) << e.what();
    }
  }
}

TEST(ShaderParameters, SetFromTextOrRefusedWithWhatItTakes) {
  Shader s = with(
      "uniform float f; // = 1\nuniform int i;\nuniform bool b;\nuniform vec2 v;\nuniform ivec2 iv;\n"
      "uniform sampler2D pic;\n");
  s.set("f", "0.25");
  s.set("i", "-3");
  s.set("b", "true");
  s.set("v", "0.5,-1");
  // One number fills both components, as `ivec2(20)` does in a default.
  s.set("iv", "4");
  EXPECT_EQ(s.find("f")->value_text(), "0.25");
  EXPECT_EQ(s.find("i")->value_text(), "-3");
  EXPECT_EQ(s.find("b")->value_text(), "true");
  EXPECT_EQ(s.find("v")->value_text(), "0.5,-1");
  EXPECT_EQ(s.find("iv")->value_text(), "4,4");
  // The constructor spelling of a default is accepted from text too, beside the plain comma list
  // used above.
  s.set("v", "vec2(1, 2)");
  EXPECT_EQ(s.find("v")->value_text(), "1,2");

  struct Refused {
    const char* name;
    const char* text;
    const char* says;
  };
  // Each row must leave the parameters as they were, since one `s` serves the whole loop. C's
  // `strtod` would accept `nan` and `0x10`, so these rows hold the parser to plain decimal
  // numbers; `1e999` is written well but lies outside the range of a double.
  const Refused refused[] = {
      {"nope", "1", "t.glsl has no parameter 'nope'; it has f, i, b, v, iv, pic"},
      {"f", "", "is a float, as 0.5"},
      {"f", "1,2", "takes 1 numbers, not 2"},
      {"f", "nan", "'nan' is not a number"},
      {"f", "0x10", "'0x10' is not a number"},
      {"f", "1e999", "'1e999' is not a number"},
      {"i", "1.5", "is a int, as 3"},
      {"b", "maybe", "a bool is true, false, 1 or 0"},
      {"v", "1,2,3", "is a vec2, as 0.5,0.5"},
      {"pic", "x.png", "is a picture: give a picture file"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.text);
    try {
      s.set(r.name, r.text);
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(s.find("f")->value_text(), "0.25");  // kept through the refusals
  // A picture is refused for a parameter that is not a sampler, with the same exception type as
  // bad text.
  EXPECT_THROW(s.set_picture("f", picture::RgbaImage::filled(1, 1, {})), std::invalid_argument);
  s.set_picture("pic", picture::RgbaImage::filled(2, 1, {1, 2, 3, 4}));
  ASSERT_TRUE(s.find("pic")->picture);
  EXPECT_EQ(s.find("pic")->picture->width, 2);
}

TEST(ShaderWrapper, TheFileFollowsTheWrapperAndItsLinesAreCountedFromIt) {
  const Shader s = Shader::parse("line one\nline two\n", "w.glsl");
  const std::string& text = s.wrapped();
  std::size_t at = 0;
  // Steps over `first_line() - 1` newlines, which leaves `at` on the first character of the user's
  // text. `first_line()` counts from 1 in the wrapped text, so a value of 1 would leave `at` at 0.
  for (std::size_t n = 1; n < s.first_line(); ++n) at = text.find('\n', at) + 1;
  EXPECT_EQ(text.substr(at, 8), "line one");
  EXPECT_NE(text.find("getFromColor"), std::string::npos);
  // The input holds no such call, so it can only come from the wrapper.
  EXPECT_NE(text.find("transition(effects_uv)"), std::string::npos);
  EXPECT_FALSE(s.es3());
  EXPECT_EQ(s.name(), "w");
  EXPECT_EQ(s.line_text(2), "line two");

  // The version directive stands on the second line here, after a comment, and has to be moved to
  // the top of the wrapped text without a second copy staying behind. The name loses its
  // directory, and its extension also when that is in capitals.
  const Shader three = Shader::parse("// A shader of GLSL ES 3\n#version 300 es\nvec4 x;\n", "dir/three.GLSL");
  EXPECT_TRUE(three.es3());
  EXPECT_EQ(three.name(), "three");
  EXPECT_EQ(three.wrapped().rfind("#version 300 es\n", 0), 0u);  // the first line, as GLSL needs
  EXPECT_EQ(three.wrapped().find("#version", 1), std::string::npos);
}

TEST(ShaderWrapper, CompilerLogsPointIntoTheUsersFile) {
  const Shader s = Shader::parse("uniform float a;\nvec4 transition(vec2 uv) {\n  return vec4(b);\n}\n", "u.glsl");
  const std::size_t first = s.first_line();
  const std::string mesa = "0:" + std::to_string(first + 2) +
                           "(14): error: `b' undeclared\n0:" + std::to_string(first + 2) +
                           "(2): error: `return' with wrong type\n";
  const ShaderError e = s.compile_error(mesa);
  EXPECT_EQ(e.line(), 3u);
  // Column 14 in the log becomes 15, where `b` stands in `  return vec4(b);` when counting from 1.
  EXPECT_EQ(e.column(), 15u);
  EXPECT_EQ(e.message(), "`b' undeclared");
  const std::string what = e.what();
  // The source line is quoted with two spaces added to its own two. Later errors follow in the
  // same text, while `line()`, `column()` and `message()` describe the first.
  EXPECT_EQ(what.rfind("u.glsl:3:15: error: `b' undeclared\n    return vec4(b);\n", 0), 0u) << what;
  EXPECT_NE(what.find("\nu.glsl:3:3: `return' with wrong type"), std::string::npos) << what;

  // This form of log gives a line but no column, and column 0 stands for that.
  const ShaderError other = s.compile_error("ERROR: 0:" + std::to_string(first + 1) + ": 'x' : syntax error\n");
  EXPECT_EQ(other.line(), 2u);
  EXPECT_EQ(other.column(), 0u);

  // A place in the wrapper is not a place in the file.
  const ShaderError wrapper =
      s.compile_error("0:" + std::to_string(first + 10) + "(1): error: no function 'transition'\n");
  EXPECT_EQ(wrapper.line(), 0u);
  EXPECT_NE(std::string(wrapper.what()).find("in the wrapper"), std::string::npos);

  // A log in no known form must still reach the user as it is, or the reason for the failure would
  // be lost.
  const ShaderError unknown = s.compile_error("something odd happened\n");
  EXPECT_EQ(unknown.line(), 0u);
  EXPECT_NE(std::string(unknown.what()).find("something odd happened"), std::string::npos);
}

TEST(ShaderFile, AFileThatCannotBeReadSaysSo) {
  try {
    Shader::read_file("/nonexistent/x.glsl");
    FAIL();
  } catch (const ShaderError& e) {
    // With no place to name, the line and column are left out of the prefix altogether and not
    // printed as zeros.
    EXPECT_EQ(std::string(e.what()), "/nonexistent/x.glsl: error: cannot be read");
  }
}

}  // namespace
}  // namespace StandardEffects::gl
