// Shader transitions in the render step: a shader between two fitted
// pictures, frames in any order, new pictures for the same transition, and
// every shader of the gl-transitions collection drawn at 0, 0.5 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gl/shader.hpp"
#include "render/transition.hpp"
#include "tests/support/egl.hpp"

namespace StandardEffects::render {
namespace {

using picture::Rgba8;
using picture::RgbaImage;

// Smooth, position-encoding pictures: each channel a slope, one picture
// brighter than the other.
RgbaImage slopes(int w, int h, int which) {
  // Red rises from 0 to 255 across and green from 0 to 255 down, while blue is flat at 40 or 210
  // and tells the two pictures apart. Dividing by w - 1 and h - 1 makes the last pixel exactly 255
  // (x = 89 of 90 gives 89 * 255 / 89), so both sides must be at least 2.
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.set(x, y,
                {static_cast<std::uint8_t>(x * 255 / (w - 1)), static_cast<std::uint8_t>(y * 255 / (h - 1)),
                 static_cast<std::uint8_t>(which == 0 ? 40 : 210), 255});
  return image;
}

// Walks a's size in bytes, four to a pixel, and leaves any padding after a row out; b must be at
// least as large. The bytes are promoted to int before the subtraction, so a negative difference
// survives for std::abs.
int largest_difference(const RgbaImage& a, const RgbaImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width * 4; ++x) worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
  return worst;
}

// How many pixels differ by more than a level, and the first of them.
std::string differences(const RgbaImage& got, const RgbaImage& want) {
  int count = 0;
  std::string first;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const Rgba8 a = got.at(x, y), b = want.at(x, y);
      if (std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1 || std::abs(a.a - b.a) > 1) {
        // The old count is tested, so only the first differing pixel in row order is spelled out,
        // however many follow.
        if (count++ == 0)
          first = " (the first at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.r) + " " +
                  std::to_string(a.g) + " " + std::to_string(a.b) + " " + std::to_string(a.a) + " for " +
                  std::to_string(b.r) + " " + std::to_string(b.g) + " " + std::to_string(b.b) + " " +
                  std::to_string(b.a) + ")";
      }
    }
  return std::to_string(count) + " of " + std::to_string(got.width * got.height) + " pixels differ" + first;
}

// The name given here matters: the first test expects the effect to be called "t", the file name
// without its extension.
ChosenEffect shader(const std::string& text) { return gl::Shader::parse(text, "t.glsl"); }

// A plain linear mix, so progress 0 and 1 give the two pictures exactly and any frame between can
// be worked out by hand.
constexpr const char* mix_shader =
    "vec4 transition(vec2 uv) { return mix(getFromColor(uv), getToColor(uv), progress); }\n";

TEST(ShaderTransition, FramesInAnyOrderAndTheEndsAreThePictures) {
  SKIP_WITHOUT_EGL();
  Look options;
  options.threads = 1;
  const RgbaImage old_picture = slopes(90, 60, 0), new_picture = slopes(90, 60, 1);
  Transition t(shader(mix_shader), old_picture, new_picture, {90, 60}, options);
  EXPECT_EQ(t.effect().name(), "t");
  const RgbaImage first = t.draw(FramePoint::of(0, 4));
  EXPECT_EQ(largest_difference(first, old_picture), 0);
  const RgbaImage last = t.draw(FramePoint::of(4, 4));
  EXPECT_EQ(largest_difference(last, new_picture), 0);
  // Going from frame 4 back to 3 and then to 1 shows that a frame does not depend on the one drawn
  // before it.
  const RgbaImage third = t.draw(FramePoint::of(3, 4));
  const RgbaImage first_again = t.draw(FramePoint::of(1, 4));
  // Reports on the latest draw, frame 1 after frame 3: the whole 90x60 player counts as changed.
  EXPECT_EQ(t.changed(), (picture::PixelRect{0, 0, 90, 60}));
  EXPECT_EQ(largest_difference(t.draw(FramePoint::of(3, 4)), third), 0);
  // Frame 1 of 4 and the point 0.25 are the same progress, so the pixels must be identical.
  EXPECT_EQ(largest_difference(t.draw(FramePoint::at(0.25)), first_again), 0);
  // The half of the way, by hand: the blue channel goes 40 to 210.
  EXPECT_NEAR(t.draw(FramePoint::at(0.5)).at(10, 10).b, 125, 1);
}

TEST(ShaderTransition, FitsAndBackgroundAsForEveryEffect) {
  SKIP_WITHOUT_EGL();
  const RgbaImage wide = RgbaImage::filled(40, 10, {200, 0, 0, 255});
  const RgbaImage tall = RgbaImage::filled(10, 40, {0, 200, 0, 255});
  Look options;
  options.background = Background::of({0, 0, 50, 255});
  {
    options.fit = Fit::Contain;
    // Contained in 40x40, the 40x10 picture fills rows 15 to 24 and the 10x40 one columns 15 to
    // 24. The centre is therefore always picture, while row 2 at the start and column 2 at the end
    // are background.
    Transition t(shader(mix_shader), wide, tall, {40, 40}, options);
    const RgbaImage& start = t.draw(FramePoint::at(0));
    EXPECT_TRUE(start.at(20, 20) == (Rgba8{200, 0, 0, 255}));
    EXPECT_TRUE(start.at(20, 2) == (Rgba8{0, 0, 50, 255}));  // a bar
    const RgbaImage& end = t.draw(FramePoint::at(1));
    EXPECT_TRUE(end.at(20, 20) == (Rgba8{0, 200, 0, 255}));
    EXPECT_TRUE(end.at(2, 20) == (Rgba8{0, 0, 50, 255}));
  }
  {
    // None: each picture at its own size at the top left, on the background.
    options.fit = Fit::None;
    // Unscaled, the wide picture covers rows 0 to 9 and the tall one columns 0 to 9, so the
    // corners (39,0) and (0,39) swap between picture and background from start to end.
    Transition t(shader(mix_shader), wide, tall, {40, 40}, options);
    const RgbaImage& start = t.draw(FramePoint::at(0));
    EXPECT_TRUE(start.at(39, 0) == (Rgba8{200, 0, 0, 255}));
    EXPECT_TRUE(start.at(0, 39) == (Rgba8{0, 0, 50, 255}));
    const RgbaImage& end = t.draw(FramePoint::at(1));
    EXPECT_TRUE(end.at(0, 39) == (Rgba8{0, 200, 0, 255}));
    EXPECT_TRUE(end.at(39, 0) == (Rgba8{0, 0, 50, 255}));
  }
}

TEST(ShaderTransition, NewPicturesAreUploadedForTheNextFrame) {
  SKIP_WITHOUT_EGL();
  Look options;
  Transition t(shader(mix_shader), slopes(32, 24, 0), slopes(32, 24, 1), {32, 24}, options);
  // Draws once with the first pictures, so that the frames below would show any of their pixels
  // still in use after the change.
  t.draw(FramePoint::at(0.5));
  const RgbaImage a = RgbaImage::filled(32, 24, {10, 20, 30, 255}), b = RgbaImage::filled(32, 24, {30, 40, 50, 255});
  // These rows point into a and b, which must outlive them; rows_b is passed a second time further
  // down.
  const PictureRows rows_a{a.row(0), a.width, a.height, a.stride}, rows_b{b.row(0), b.width, b.height, b.stride};
  t.set_pictures(rows_a, rows_b);  // the player's size: into the buffers the transition has
  EXPECT_TRUE(t.draw(FramePoint::at(0)).at(5, 5) == (Rgba8{10, 20, 30, 255}));
  EXPECT_TRUE(t.draw(FramePoint::at(1)).at(5, 5) == (Rgba8{30, 40, 50, 255}));
  // A flat colour looks the same at any scale, and the centre pixel stays clear of any bars the
  // fit leaves at the edges.
  const RgbaImage c = RgbaImage::filled(8, 8, {90, 0, 0, 255});
  t.set_pictures({c.row(0), c.width, c.height, c.stride}, rows_b);  // another size: fitted again
  EXPECT_TRUE(t.draw(FramePoint::at(0)).at(16, 12) == (Rgba8{90, 0, 0, 255}));
}

TEST(ShaderTransition, AShaderThatDoesNotCompileFailsBeforeAnyFrame) {
  SKIP_WITHOUT_EGL();
  Look options;
  // The undeclared name nope is the compile error. No draw is called, so the exception has to come
  // from building the transition.
  EXPECT_THROW(Transition(shader("vec4 transition(vec2 uv) { return nope; }"), slopes(8, 8, 0), slopes(8, 8, 1), {8, 8},
                          options),
               gl::ShaderError);
}

// ---------------------------------------------------------------------------
// The collection: every shader of the npm package gl-transitions.

std::filesystem::path collection() { return EFFECTS_GL_TRANSITIONS; }

// Called while the tests are being registered, so a missing directory must not throw: with the
// error_code the loop simply finds nothing. Sorting gives a stable test order, as directory order
// is unspecified. An empty result becomes one placeholder name, which turns into a failing test
// instead of no tests at all.
std::vector<std::string> shader_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(collection(), error))
    if (entry.path().extension() == ".glsl") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back("collection_not_installed");
  return names;
}

// The shaders whose own source does not end on the pictures, and why.
// clang-format off
const std::map<std::string, std::string> not_old_at_0 = {
    {"BlockDissolve",     "step(rand, progress) is 1 at progress 0 for the blocks whose hash is exactly 0"},
    {"InvertedPageCurl",  "the page's corner is already turned at progress 0"},
    {"Radial",            "the smoothstep of the sweep is above 0 near the angle -pi at progress 0"},
    {"tangentMotionBlur", "the eased motion blur is not 0 at progress 0"},
    {"undulatingBurnOut", "the burn's edge shows its colour round the centre at progress 0"},
};
// Keys are file names without .glsl, and the text is only for the reader. An entry drops the
// comparison at that one end; the shader must still compile and draw there.
const std::map<std::string, std::string> not_new_at_1 = {
    {"luma",              "step(progress, luma) keeps the old picture where the luma picture is white"},
    {"tangentMotionBlur", "the eased motion blur is not 0 at progress 1"},
};
// clang-format on

class Collection : public testing::TestWithParam<std::string> {};

TEST_P(Collection, CompilesAndDrawsWithItsDefaultsAndEndsOnThePictures) {
  // Comes before the EGL check, so a missing collection fails even on a machine that would skip
  // the drawing.
  ASSERT_NE(GetParam(), "collection_not_installed")
      << "no shaders in " << collection() << ": install them with scripts/install-deps --test-tools";
  SKIP_WITHOUT_EGL();
  gl::Shader s = gl::Shader::read_file((collection() / (GetParam() + ".glsl")).string());
  // Sampler parameters get a picture here, before the shader is moved into the effect.
  for (const gl::Parameter& p : s.parameters())
    if (p.type == gl::ParamType::Sampler2D) s.set_picture(p.name, slopes(64, 64, 1));
  const ChosenEffect effect(std::move(s));
  // Neither picture has the proportions of either player (about 1.67 and 0.8 against 1.78 and
  // 0.75), so Cover has to crop both every time.
  const RgbaImage old_picture = slopes(300, 180, 0), new_picture = slopes(160, 200, 1);
  Look options;
  options.fit = Fit::Cover;
  for (const units::Size size : {units::Size{192, 108}, units::Size{90, 120}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Transition t(effect, old_picture, new_picture, size, options);
    // Effect number 1 with the same pictures, size and options supplies the expected ends: frame 0
    // of 1 is the fitted old picture, frame 1 of 1 the new one.
    const RgbaImage fitted_old =
                        Transition(std::int16_t{1}, old_picture, new_picture, size, options).draw(FramePoint::of(0, 1)),
                    fitted_new =
                        Transition(std::int16_t{1}, old_picture, new_picture, size, options).draw(FramePoint::of(1, 1));
    const RgbaImage at_0 = t.draw(FramePoint::at(0));
    const RgbaImage at_half = t.draw(FramePoint::at(0.5));
    const RgbaImage at_1 = t.draw(FramePoint::at(1));
    // The middle looks different for each shader, so it is only compared with a flat colour.
    EXPECT_GT(largest_difference(at_half, RgbaImage::filled(size.width, size.height, {1, 2, 3, 4})), 0);
    if (!not_old_at_0.contains(GetParam())) {
      EXPECT_LE(largest_difference(at_0, fitted_old), 1) << "at 0: " << differences(at_0, fitted_old);
    }
    if (!not_new_at_1.contains(GetParam())) {
      EXPECT_LE(largest_difference(at_1, fitted_new), 1) << "at 1: " << differences(at_1, fitted_new);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GlTransitions, Collection, testing::ValuesIn(shader_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names. Two files differing only in other characters would end up with
                           // the same name, which it refuses.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace StandardEffects::render
