// The GL host: opened only when a shader is drawn, uv and rows the right way
// up, pictures and parameters reaching the shader, compiler errors in the
// user's lines, a context per thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gl/host.hpp"
#include "gl/shader.hpp"
#include "tests/support/egl.hpp"

namespace StandardEffects::gl {
namespace {

using picture::RgbaImage;

// Each pixel says where it is and which picture it is from.
RgbaImage position_picture(int w, int h, int which) {
  // Red runs from 0 to 255 across the width and green down the height, so a flipped or shifted
  // picture does not compare equal. Both sides must be at least 2, as the code divides by w - 1
  // and h - 1. With w = 37, x = 18 gives 18 * 255 / 36 = 127. Blue stays within a byte for the
  // values of which used here: at most 2 * 100 + 6 = 206.
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 255 / (w - 1)), static_cast<std::uint8_t>(y * 255 / (h - 1)),
                 static_cast<std::uint8_t>(which * 100 + (x + y) % 7), 255});
  return image;
}

// The name given to parse is the one that compiler errors start with, which the test of error
// positions relies on.
std::shared_ptr<const Shader> shader_of(const std::string& text) {
  return std::make_shared<const Shader>(Shader::parse(text, "test.glsl"));
}

// The output is filled with 1, 2, 3, 4 beforehand, so pixels that the draw leaves alone do not
// pass for a drawn black or transparent result.
RgbaImage drawn(Drawing& d, double progress, const RgbaImage& from, const RgbaImage& to) {
  RgbaImage out = RgbaImage::filled(d.width(), d.height(), {1, 2, 3, 4});
  d.draw(progress, from, to, out.row(0), out.stride);
  return out;
}

// Compares by pixel and not by buffer, so a different stride or different padding bytes do not
// matter.
bool same(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!(a.at(x, y) == b.at(x, y))) return false;
  return true;
}

// Rounds to the nearest of the 256 levels, halves upwards for positive values: 0.5 gives 127.5 and
// so 128, 0.25 gives 63.75 and so 64.
int level(double v) { return static_cast<int>(std::lround(v * 255)); }

TEST(GlHost, NothingOfEglIsLoadedUntilAShaderIsDrawn) {
  // RTLD_NOLOAD yields a handle just when the library is already in the process, so looking does
  // not load it. The result depends on no earlier test in the same process having opened EGL,
  // which is why this test stands first. Both looks come before the skip and so run on machines
  // without EGL too.
  EXPECT_EQ(dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(dlopen("libGLESv2.so.2", RTLD_LAZY | RTLD_NOLOAD), nullptr);
  SKIP_WITHOUT_EGL();
  void* loaded = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  EXPECT_NE(loaded, nullptr);
  // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
  if (loaded != nullptr) dlclose(loaded);
}

TEST(GlHost, MissingLibrariesNameTheDebianPackages) {
  // The missing EGL library ends the attempt, so this half needs no working EGL and comes before
  // the skip. The second half needs the real libEGL, so that the GLES library is the one found
  // missing.
  const std::string no_egl = detail::why_unavailable_with("libEGL-not-here.so.1", "libGLESv2.so.2");
  EXPECT_NE(no_egl.find("libEGL-not-here.so.1 cannot be opened"), std::string::npos) << no_egl;
  EXPECT_NE(no_egl.find("install Debian's libegl1, libgles2, libegl-mesa0 and libgl1-mesa-dri"), std::string::npos)
      << no_egl;
  SKIP_WITHOUT_EGL();
  const std::string no_gles = detail::why_unavailable_with("libEGL.so.1", "libGLESv2-not-here.so.2");
  EXPECT_NE(no_gles.find("libGLESv2-not-here.so.2 cannot be opened"), std::string::npos) << no_gles;
  EXPECT_NE(no_gles.find("install Debian's libgles2"), std::string::npos) << no_gles;
  EXPECT_EQ(detail::why_unavailable_with("libEGL.so.1", "libGLESv2.so.2"), "");
}

TEST(GlHost, UvStartsAtTheBottomLeftAndRowsComeBackTopFirst) {
  SKIP_WITHOUT_EGL();
  const int w = 64, h = 32;
  // The shader writes its inputs out as colours: uv in red and green, ratio in blue and progress
  // in alpha. The ratio is 64 / 32 = 2, and 2 / 4 gives the 0.5 expected in blue.
  Drawing d(shader_of("vec4 transition(vec2 uv) { return vec4(uv, ratio / 4.0, progress); }"), w, h);
  const RgbaImage blank = RgbaImage::filled(w, h, {});
  const RgbaImage out = drawn(d, 0.25, blank, blank);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const picture::Rgba8 p = out.at(x, y);
      ASSERT_NEAR(p.r, level((x + 0.5) / w), 1) << x << "," << y;
      // Row 0 is the top of the image while uv.y grows upwards, hence the 1 - ...; the half is the
      // pixel's centre. For y = 0 it gives 1 - 0.5 / 32 = 0.984, level 251.
      ASSERT_NEAR(p.g, level(1 - (y + 0.5) / h), 1) << x << "," << y;
      ASSERT_NEAR(p.b, level(0.5), 1);
      ASSERT_NEAR(p.a, level(0.25), 1);
    }
}

TEST(GlHost, PicturesAreReadTheRightWayUpAtTheirOwnTexels) {
  SKIP_WITHOUT_EGL();
  const int w = 37, h = 23;  // odd sizes: rows that are not a multiple of 8 bytes
  const RgbaImage from = position_picture(w, h, 1), to = position_picture(w, h, 2);
  Drawing d(shader_of("vec4 transition(vec2 uv) {\n"
                      "  return progress < 0.5 ? getFromColor(uv) : getToColor(uv);\n}\n"),
            w, h);
  // The comparison is exact: drawn at the pictures' own size, the pixel centres fall on texel
  // centres and no neighbour may be blended in.
  EXPECT_TRUE(same(drawn(d, 0, from, to), from));
  EXPECT_TRUE(same(drawn(d, 1, from, to), to));
  // Other pictures of the same size, after pictures_changed().
  const RgbaImage other = position_picture(w, h, 0);
  // d has already drawn with from, so it is told that the pictures are different before it gets
  // other.
  d.pictures_changed();
  EXPECT_TRUE(same(drawn(d, 0, other, to), other));
  EXPECT_THROW(drawn(d, 0, position_picture(w + 1, h, 1), to), std::invalid_argument);

  // Rows further apart than the width: the stride is kept.
  RgbaImage padded = RgbaImage::filled(w, h, {});
  // The packed row is 37 * 4 = 148 bytes and the stride 160. The padding is filled with 9, and the
  // loop below expects those 12 bytes of each row unchanged.
  padded.stride = static_cast<std::size_t>(w) * 4 + 12;
  padded.pixels.assign(padded.stride * static_cast<std::size_t>(h), 9);
  // At progress 1 the shader reads the second picture, which is the same as in the draws before,
  // so going back from other to from does not enter the result.
  d.draw(1, from, to, padded.row(0), padded.stride);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_TRUE(padded.at(x, y) == to.at(x, y)) << x << "," << y;
    for (std::size_t i = static_cast<std::size_t>(w) * 4; i < padded.stride; ++i) ASSERT_EQ(padded.row(y)[i], 9);
  }
}

TEST(GlHost, EveryTypeOfParameterReachesTheShader) {
  SKIP_WITHOUT_EGL();
  // The starting values come from the comments after the uniforms. The shader splits the picture
  // into four upright bands by uv.x, and each returns three of the twelve numbers to check, with
  // alpha held at 1.
  Shader s = Shader::parse(
      "uniform float f; // = 0.2\n"
      "uniform int i; // = 3\n"
      "uniform bool b; // = true\n"
      "uniform vec2 v; // = vec2(0.4, 0.6)\n"
      "uniform vec3 c; // = vec3(0.1, 0.3, 0.5)\n"
      "uniform vec4 q; // = vec4(0.7, 0.8, 0.9, 1.0)\n"
      "uniform ivec2 n; // = ivec2(2, 5)\n"
      "vec4 transition(vec2 uv) {\n"
      "  if (uv.x < 0.25) return vec4(f, float(i) / 10.0, b ? 1.0 : 0.0, 1.0);\n"
      "  if (uv.x < 0.5) return vec4(v, c.x, 1.0);\n"
      "  if (uv.x < 0.75) return vec4(c.yz, q.x, 1.0);\n"
      "  return vec4(q.yz, float(n.x) / 10.0 + float(n.y) / 100.0, 1.0);\n"
      "}\n",
      "p.glsl");
  const RgbaImage blank = RgbaImage::filled(8, 2, {});
  // The GL's own rounding to 8 bits: within a level.
  const auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (std::abs(got[i] - want[i]) > 1) return false;
    return true;
  };
  // Makes a new Drawing from a copy of the shader, so values set on s later reach the second call.
  // At width 8 the columns 1, 3, 5 and 7 have uv.x of 0.1875, 0.4375, 0.6875 and 0.9375, one in
  // each band.
  const auto colours = [&](const Shader& shader) {
    Drawing d(std::make_shared<const Shader>(shader), 8, 2);
    const RgbaImage out = drawn(d, 0.5, blank, blank);
    std::vector<int> levels;
    for (int x = 1; x < 8; x += 2)
      for (const std::uint8_t channel : {out.at(x, 1).r, out.at(x, 1).g, out.at(x, 1).b}) levels.push_back(channel);
    return levels;
  };
  // The last number packs both parts of n: 2 / 10 + 5 / 100 = 0.25.
  EXPECT_TRUE(near(colours(s), {level(0.2), level(0.3), 255, level(0.4), level(0.6), level(0.1), level(0.3), level(0.5),
                                level(0.7), level(0.8), level(0.9), level(0.25)}));
  // c and q are left alone, so their numbers must come out as before, while n = 1,0 turns the last
  // one into 1 / 10 = 0.1.
  s.set("f", "1");
  s.set("i", "0");
  s.set("b", "false");
  s.set("v", "0,1");
  s.set("n", "1,0");
  EXPECT_TRUE(near(colours(s), {255, 0, 0, 0, 255, level(0.1), level(0.3), level(0.5), level(0.7), level(0.8),
                                level(0.9), level(0.1)}));
}

TEST(GlHost, APictureParameterIsReadTheRightWayUp) {
  SKIP_WITHOUT_EGL();
  Shader s =
      Shader::parse("uniform sampler2D map;\nvec4 transition(vec2 uv) { return texture2D(map, uv); }\n", "m.glsl");
  EXPECT_THROW(Drawing(std::make_shared<const Shader>(s), 9, 5), std::invalid_argument);  // no picture yet
  const RgbaImage map = position_picture(9, 5, 2);
  s.set_picture("map", map);
  // The map has the drawing's own size, so uv falls on its texel centres and the result can be
  // compared exactly. The copy of s is taken after set_picture, so it has the picture.
  Drawing d(std::make_shared<const Shader>(s), 9, 5);
  const RgbaImage blank = RgbaImage::filled(9, 5, {});
  EXPECT_TRUE(same(drawn(d, 0.5, blank, blank), map));
}

TEST(GlHost, GlslEs3ShadersDrawToo) {
  SKIP_WITHOUT_EGL();
  const RgbaImage from = position_picture(6, 4, 1), to = position_picture(6, 4, 2);
  // GLSL wants #version ahead of any other code, so the host cannot simply put its own
  // declarations before this text. The shader also reads the sampler to by name instead of calling
  // getToColor.
  Drawing d(shader_of("#version 300 es\nvec4 transition(vec2 uv) { return texture(to, uv); }\n"), 6, 4);
  EXPECT_TRUE(same(drawn(d, 0.5, from, to), to));
}

TEST(GlHost, ACompilerErrorPointsAtTheUsersLineAndColumn) {
  SKIP_WITHOUT_EGL();
  try {
    Drawing d(shader_of("// a comment\nvec4 transition(vec2 uv) {\n  return vec4(undeclared);\n}\n"), 4, 4);
    FAIL() << "compiled";
  } catch (const ShaderError& e) {
    EXPECT_EQ(e.line(), 3u) << e.what();
    EXPECT_EQ(e.column(), 15u) << e.what();
    EXPECT_NE(e.message().find("undeclared"), std::string::npos) << e.what();
    // rfind with position 0 can match just at the start, so this checks that the message begins
    // with file, line and column.
    EXPECT_EQ(std::string(e.what()).rfind("test.glsl:3:15: error: ", 0), 0u) << e.what();
  }
  try {
    Drawing d(shader_of("vec4 not_the_function(vec2 uv) { return vec4(1.0); }\n"), 4, 4);
    FAIL() << "compiled";
  } catch (const ShaderError& e) {
    EXPECT_EQ(e.line(), 0u);
    EXPECT_NE(std::string(e.what()).find("transition"), std::string::npos) << e.what();
  }
}

TEST(GlHost, GlobalsInitialisedFromUniformsAsWebGlTakesThem) {
  SKIP_WITHOUT_EGL();
  const RgbaImage blank = RgbaImage::filled(4, 2, {});
  // GLSL ES wants constant initializers for globals, so these have to be moved to where uniforms
  // can be read, in their written order, because both uses half_way. Here half_way is 0.8 * 0.5 =
  // 0.4 and both is (0.4, 0.6); unset has no initializer and is expected to read as 0.
  Drawing d(shader_of("uniform float gain; // = 0.5\n"
                      "const float one = 1.0;\n"
                      "float half_way = progress * gain, unset;\n"
                      "vec2 both = vec2(half_way,\n"
                      "                 one - half_way);\n"
                      "vec4 transition(vec2 uv) { return vec4(both, unset, 1.0); }\n"),
            4, 2);
  const picture::Rgba8 p = drawn(d, 0.8, blank, blank).at(1, 1);
  EXPECT_NEAR(p.r, level(0.4), 1);
  EXPECT_NEAR(p.g, level(0.6), 1);
  EXPECT_EQ(p.b, 0);
  // A mistake in a moved initializer is still at its place in the file.
  try {
    Drawing bad(shader_of("uniform float gain;\nfloat x = 1.0,\n  y = gain * nothing;\n"
                          "vec4 transition(vec2 uv) { return vec4(x, y, 0.0, 1.0); }\n"),
                4, 2);
    FAIL() << "compiled";
  } catch (const ShaderError& e) {
    EXPECT_EQ(e.line(), 3u) << e.what();
    EXPECT_NEAR(static_cast<double>(e.column()), 14, 1) << e.what();  // Mesa's column of an assignment's operand
  }
}

TEST(GlHost, NumbersAreComputedAtFullPrecision) {
  SKIP_WITHOUT_EGL();
  // An int is mediump in a fragment shader; 16 bits would make this infinite.
  const RgbaImage blank = RgbaImage::filled(2, 1, {});
  // 67123.313 is above 65504, the largest 16-bit float, so the product needs full precision even
  // though the shader asks for mediump. As 12 * 5593 = 67116, the remainder is 7.313.
  Drawing d(shader_of("precision mediump float;\n"
                      "float f(int n) { return mod(float(n) * 67123.313, 12.0) / 12.0; }\n"
                      "vec4 transition(vec2 uv) { return vec4(f(1), 0.0, 0.0, 1.0); }\n"),
            2, 1);
  EXPECT_NEAR(drawn(d, 0, blank, blank).at(0, 0).r, level(7.313 / 12), 1);
}

TEST(GlHost, SizesOutsideTheGlsTexturesAreRefused) {
  SKIP_WITHOUT_EGL();
  const auto s = shader_of("vec4 transition(vec2 uv) { return vec4(1.0); }");
  EXPECT_THROW(Drawing(s, 0, 4), std::invalid_argument);
  // 1 << 20 is 1048576 pixels, beyond the texture size the GL takes. The refusal comes from the
  // constructor, so no Drawing exists afterwards.
  EXPECT_THROW(Drawing(s, 4, 1 << 20), std::invalid_argument);
}

TEST(GlHost, EachThreadDrawsWithAContextOfItsOwn) {
  SKIP_WITHOUT_EGL();
  const int w = 48, h = 30;
  const RgbaImage from = position_picture(w, h, 1), to = position_picture(w, h, 2);
  // The parsed shader is const and shared by the drawings of all the threads below; the state of
  // drawing is in each Drawing.
  const auto s =
      shader_of("vec4 transition(vec2 uv) { return mix(getFromColor(uv), getToColor(uv.yx), progress * uv.x); }\n");
  Drawing here(s, w, h);
  const RgbaImage expected = drawn(here, 0.6, from, to);

  // Made on this thread, drawn on another: the pictures go to its context.
  std::thread([&] { EXPECT_TRUE(same(drawn(here, 0.6, from, to), expected)); }).join();
  // Back on the first thread after a draw elsewhere, the same Drawing must still give the same
  // pixels.
  EXPECT_TRUE(same(drawn(here, 0.6, from, to), expected));

  // Four threads at once, each with a drawing of its own.
  std::vector<std::thread> threads;
  // One int for each thread, so no two threads write the same element. The counts are read after
  // the joins.
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Made, used and destroyed on its own thread, while the pictures, the shader and expected
      // are shared and just read. t is captured by value because the loop goes on changing it.
      Drawing d(s, w, h);
      for (int k = 0; k < 10; ++k) matches[static_cast<std::size_t>(t)] += same(drawn(d, 0.6, from, to), expected);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(matches, (std::vector<int>{10, 10, 10, 10}));
}

}  // namespace
}  // namespace StandardEffects::gl
