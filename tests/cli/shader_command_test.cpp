// Shader transitions in the tool: `--effect-file NAME.glsl` with `--param`
// for render and still, frames in any order, the mistakes a user makes, and
// `effects list --glsl DIR`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_fixtures.hpp"
#include "imageio/load.hpp"
#include "tests/support/egl.hpp"

namespace StandardEffects::testing {
namespace {

// Runs the built tool on small shader files written to a temporary folder, then compares the
// pictures it saves, its exit status and its printed text. The tests share this wipe, whose two
// uniforms carry their defaults in trailing comments, so one source serves for drawing, for
// parameters and for listing. Where pictures are drawn, the expected one comes from another run of
// the tool or from a picture the test saved itself, not from stored images. Tests that draw
// throughout are skipped without EGL, while those about messages and listing still run.
constexpr const char* wipe =
    "// A wipe from the left, its edge softened.\n"
    "uniform float smoothness; // = 0.0\n"
    "uniform vec2 direction; // = vec2(1.0, 0.0)\n"
    "vec4 transition(vec2 uv) {\n"
    "  float edge = dot(uv, direction);\n"
    "  return mix(getToColor(uv), getFromColor(uv), smoothstep(progress, progress + smoothness, edge));\n"
    "}\n";

// The order of the members matters: wipe_file is built from pictures.dir, so pictures must be
// declared before it. The constructor body runs after both exist and puts the shader on disk.
struct ShaderFiles {
  PictureFiles pictures;
  std::filesystem::path wipe_file = pictures.dir / "wipe.glsl";
  ShaderFiles() { write_file(wipe_file, wipe); }
  // The old picture comes first and the new one second, the order in which the command line takes
  // them.
  std::vector<std::string> inputs() const { return {pictures.old_file.string(), pictures.new_file.string()}; }
};

TEST(ShaderCommand, RenderAndStillDrawTheSameFramesInAnyOrder) {
  SKIP_WITHOUT_EGL();
  const ShaderFiles f;
  const std::vector<std::string> inputs = f.inputs();
  std::vector<std::string> render = {"render",
                                     "--effect-file",
                                     f.wipe_file.string(),
                                     "--frames",
                                     "4",
                                     "--size",
                                     "40x24",
                                     "-o",
                                     f.pictures.dir.str("f%d.png"),
                                     "--quiet"};
  // The two pictures go in right after the command word, ahead of the options.
  render.insert(render.begin() + 1, inputs.begin(), inputs.end());
  const RunResult r = run_effects(render);
  ASSERT_EQ(r.status, 0) << describe(r);
  // With --frames 4 the frames are numbered 0 to 4, so f0 is at progress 0 and f4 at progress 1.
  const picture::RgbaImage first = imageio::load_image(f.pictures.dir / "f0.png");
  const picture::RgbaImage last = imageio::load_image(f.pictures.dir / "f4.png");
  // The old picture at 0, the new one at the end, and the edge between them part of the way.
  std::vector<std::string> numbered = {
      "render", "--effect", "1", "--frames", "1", "--size", "40x24", "-o", f.pictures.dir.str("n%d.png"), "--quiet"};
  // A numbered effect with --frames 1 gives just its two ends, n0 and n1. They serve as the
  // reference for the whole old and the whole new picture at 40x24, drawn without the shader.
  numbered.insert(numbered.begin() + 1, inputs.begin(), inputs.end());
  ASSERT_EQ(run_effects(numbered).status, 0);
  EXPECT_TRUE(same_pixels(first, imageio::load_image(f.pictures.dir / "n0.png")));
  EXPECT_TRUE(same_pixels(last, imageio::load_image(f.pictures.dir / "n1.png")));
  // Frame 1 of 4 is at progress 0.25. Column 2 of 40 has its centre at 2.5 / 40 = 0.06, before the
  // edge, and column 37 at 0.94, well past it, so neither sample lies near the edge.
  const picture::RgbaImage quarter = imageio::load_image(f.pictures.dir / "f1.png");
  EXPECT_TRUE(quarter.at(2, 12) == last.at(2, 12));     // the left of the player shows the new picture
  EXPECT_TRUE(quarter.at(37, 12) == first.at(37, 12));  // the right still the old one

  // The frames are asked for out of order, and a still must not depend on which frame was drawn
  // before it. All three go to the same s.png, hence --force.
  for (const std::string k : {"3", "1", "2"}) {
    std::vector<std::string> still = {"still",
                                      "--effect-file",
                                      f.wipe_file.string(),
                                      "--frames",
                                      "4",
                                      "--frame",
                                      k,
                                      "--size",
                                      "40x24",
                                      "-o",
                                      f.pictures.dir.str("s.png"),
                                      "--force",
                                      "--quiet"};
    still.insert(still.begin() + 1, inputs.begin(), inputs.end());
    const RunResult s = run_effects(still);
    ASSERT_EQ(s.status, 0) << describe(s);
    // The still has to match the frame of the same number from the render above, pixel for pixel.
    EXPECT_TRUE(same_pixels(imageio::load_image(f.pictures.dir / "s.png"),
                            imageio::load_image(f.pictures.dir / ("f" + k + ".png"))))
        << "frame " << k;
  }
}

TEST(ShaderCommand, ParamsSetNumbersVectorsAndPictures) {
  SKIP_WITHOUT_EGL();
  const ShaderFiles f;
  // Draws the wipe at its middle with the given extra arguments and loads the result. It uses
  // EXPECT because an ASSERT returns without a value, which a lambda that returns a picture cannot
  // do.
  const auto still = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args = {"still",
                                     "--effect-file",
                                     f.wipe_file.string(),
                                     "--at",
                                     "0.5",
                                     "--size",
                                     "32x32",
                                     "-o",
                                     f.pictures.dir.str(out),
                                     "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 0) << describe(r);
    return imageio::load_image(f.pictures.dir / out);
  };
  const picture::RgbaImage plain = still({}, "plain.png");
  const picture::RgbaImage down = still({"--param", "direction=0,1"}, "down.png");
  // The direction given here equals the default, so any difference from plain is due to
  // smoothness. At progress 0.5 the soft edge runs from 0.5 to 1, and a pixel at 0.75 is an even
  // mix where plain shows the old picture.
  const picture::RgbaImage soft = still({"--param", "smoothness=0.5", "--param", "direction=1,0"}, "soft.png");
  EXPECT_FALSE(same_pixels(plain, down));
  EXPECT_FALSE(same_pixels(plain, soft));
  // The GLSL spelling of a vector is accepted as well as bare numbers, and since it repeats the
  // default the picture must not change.
  EXPECT_TRUE(same_pixels(plain, still({"--param", "direction=vec2(1, 0)"}, "same.png")));

  // A picture parameter is a picture file.
  const std::filesystem::path mask_shader = f.pictures.dir / "mask.glsl";
  // The shader returns the mask alone, so the output depends on neither the two pictures nor
  // progress.
  write_file(mask_shader,
             "uniform sampler2D mask;\n"
             "vec4 transition(vec2 uv) { return texture2D(mask, uv); }\n");
  // The mask has the size of the output, 32x32, so no scaling can blur the exact comparison below.
  const picture::RgbaImage mask = render::demo_new_picture(32, 32);
  imageio::save_png(f.pictures.dir / "mask.png", mask);
  const RunResult r = run_effects({"still", "--effect-file", mask_shader.string(), "--param",
                                   "mask=" + (f.pictures.dir / "mask.png").string(), "--size", "32x32", "-o",
                                   f.pictures.dir.str("masked.png"), "--quiet"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(same_pixels(imageio::load_image(f.pictures.dir / "masked.png"), mask));  // and the right way up
}

TEST(ShaderCommand, MistakesAreNamedInTheUsersTerms) {
  const ShaderFiles f;
  const std::filesystem::path broken = f.pictures.dir / "broken.glsl";
  // The undeclared name starts at column 29 of the third line. The message expected below is 3:29,
  // a position in the user's own file, followed by that line indented two more spaces.
  write_file(broken, "// one\nvec4 transition(vec2 uv) {\n  return getFromColor(uv) * amount;\n}\n");
  const std::filesystem::path pictured = f.pictures.dir / "pictured.glsl";
  write_file(pictured, "uniform sampler2D map;\nvec4 transition(vec2 uv) { return texture2D(map, uv); }\n");
  const std::string wipe_file = f.wipe_file.string();
  // One wrong command line and what it must give. In these cases status 2 goes with arguments that
  // do not fit, and status 1 with a file that cannot be read, compiled or used as a picture. The
  // text in says need only occur somewhere in the error output.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string says;
    bool needs_gl = false;
  };
  const Case cases[] = {
      {"a shader that does not compile",
       {"still", "--effect-file", broken.string(), "-o", f.pictures.dir.str("x.png")},
       1,
       broken.string() + ":3:29: error: `amount' undeclared\n    return getFromColor(uv) * amount;\n",
       true},
      {"no such parameter",
       {"still", "--effect-file", wipe_file, "--param", "smooth=1", "-o", f.pictures.dir.str("x.png")},
       2,
       "effects: --param smooth=1: " + wipe_file + " has no parameter 'smooth'; it has smoothness, direction"},
      {"a vector of one number too many",
       {"still", "--effect-file", wipe_file, "--param", "direction=1,0,0", "-o", f.pictures.dir.str("x.png")},
       2,
       "is a vec2, as 0.5,0.5: '1,0,0' will not do (it takes 2 numbers, not 3)"},
      {"a param without =",
       {"still", "--effect-file", wipe_file, "--param", "smoothness", "-o", f.pictures.dir.str("x.png")},
       2,
       "--param smoothness: give KEY=VALUE"},
      {"--param with a numbered effect",
       {"still", "--effect", "3", "--param", "a=1", "-o", f.pictures.dir.str("x.png")},
       2,
       "--param sets a shader's parameters: give --effect-file NAME.glsl"},
      {"--effect with a shader",
       {"still", "--effect-file", wipe_file, "--effect", "3", "-o", f.pictures.dir.str("x.png")},
       2,
       "is a shader, one transition of its own; leave out --effect"},
      {"a picture parameter left without one",
       {"still", "--effect-file", pictured.string(), "-o", f.pictures.dir.str("x.png")},
       2,
       "parameter 'map' is a picture: give --param map=FILE"},
      {"a picture parameter that is not a picture",
       {"still", "--effect-file", pictured.string(), "--param", "map=" + wipe_file, "-o", f.pictures.dir.str("x.png")},
       1,
       "effects: "},
      {"no such file",
       {"still", "--effect-file", f.pictures.dir.str("gone.glsl"), "-o", f.pictures.dir.str("x.png")},
       1,
       "gone.glsl: error: cannot be read"},
      {"trace",
       {"trace", "--effect-file", wipe_file, "--frame", "1", "--frames", "2", "--player", "8x8"},
       2,
       "a shader transition makes none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_gl) {
      std::string why;
      // Leaves out this one case where GL is unavailable; a skip macro here would end the whole
      // test and lose the cases after it.
      if (!gl::available(&why)) continue;
    }
    const RunResult r = run_effects(c.args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The cases that name an output all name x.png, so a failed run must leave nothing there, or
    // the cases after it would fail here too.
    EXPECT_FALSE(std::filesystem::exists(f.pictures.dir / "x.png"));
  }
}

TEST(ShaderCommand, ListGlslShowsAFoldersShadersAndTheirDefaults) {
  const ShaderFiles f;
  TempDir folder;
  write_file(folder / "wipe.glsl", wipe);
  // The extension in capitals must be recognised too, and a shader without uniforms is listed with
  // a dash.
  write_file(folder / "plain.GLSL", "vec4 transition(vec2 uv) { return getToColor(uv); }\n");
  write_file(folder / "notes.txt", "not a shader");
  const RunResult table = run_effects({"list", "--glsl", folder.path().string()});
  ASSERT_EQ(table.status, 0) << describe(table);
  EXPECT_NE(table.out.find("plain  -\n"), std::string::npos) << table.out;
  // Names are padded to the longest, plain, plus two spaces, so wipe is followed by three. The
  // default 0.0 is printed as 0 and the vector as 1,0, the form --param takes.
  EXPECT_NE(table.out.find("wipe   smoothness float = 0; direction vec2 = 1,0\n"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("notes"), std::string::npos);

  const RunResult json = run_effects({"list", "--glsl", folder.path().string(), "--json"});
  ASSERT_EQ(json.status, 0) << describe(json);
  const nlohmann::json listed = nlohmann::json::parse(json.out);
  // Two entries, as notes.txt is not a shader. The wipe is at index 1 although it was written
  // first, and its parameters keep the order of their declarations, so direction is also at 1.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["name"], "wipe");
  EXPECT_EQ(listed[1]["parameters"][1],
            (nlohmann::json{{"name", "direction"}, {"type", "vec2"}, {"default", {1.0, 0.0}}, {"has_default", true}}));

  // A file that cannot be read is named, and the others listed.
  write_file(folder / "bad.glsl", "uniform mat4 m;\n");
  // The type mat4 begins at column 9, after "uniform" and a space. The status is 1 even though the
  // listing of the good files is still printed.
  const RunResult bad = run_effects({"list", "--glsl", folder.path().string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.glsl:1:9: error: uniform mat4"), std::string::npos) << bad.err;
  EXPECT_NE(bad.out.find("wipe"), std::string::npos);

  // A folder that does not exist, and --family together with --glsl, count as mistakes in the
  // command line and give 2, unlike the unreadable shader above.
  EXPECT_EQ(run_effects({"list", "--glsl", folder.str("missing")}).status, 2);
  EXPECT_EQ(run_effects({"list", "--glsl", folder.path().string(), "--family", "zoom"}).status, 2);
}

}  // namespace
}  // namespace StandardEffects::testing
