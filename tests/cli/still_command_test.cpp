// `effects still`: one frame, the same pixels as the frame `render` writes
// with the same options; its errors; and `effects --version`.
#include <gtest/gtest.h>

#include "cli_fixtures.hpp"
#include "imageio/load.hpp"

namespace StandardEffects::testing {
namespace {

// Renders the whole sequence and a single still from the same inputs and options, into a fresh
// directory for each case, then compares the still with the frame file that the case names.
TEST(StillCommand, IsTheFrameThatRenderWrites) {
  const PictureFiles pictures;  // two sizes, so --fit none leaves parts of the player as they were
  const std::vector<std::string> files = {pictures.old_file.string(), pictures.new_file.string()};
  struct Case {
    std::string name;
    std::vector<std::string> inputs, options, choice;
    int frame;  // the render's frame that the still must be
  };
  // --at is a fraction of the last frame number: 0.5 of 8 is frame 4, and 0.7 of 5 is 3.5, for
  // which frame 4 is expected. A duration of 0.3 at 20 fps gives 6, so --at 1 must be frame 6.
  // --frame gives the number directly.
  const Case cases[] = {
      {"zoom at the half", {}, {"--effect", "41", "--frames", "8", "--size", "48x32"}, {"--at", "0.5"}, 4},
      {"push, eased, bilinear",
       {},
       {"--effect", "52", "--frames", "6", "--size", "40x24", "--ease", "in-out", "--filter", "bilinear"},
       {"--frame", "2"},
       2},
      {"fit none keeps earlier paints",
       files,
       {"--effect", "12", "--frames", "5", "--fit", "none"},
       {"--at", "0.7"},
       4},
      {"duration and rate",
       {},
       {"--effect", "106", "--duration", "0.3", "--fps", "20", "--size", "30x30"},
       {"--at", "1"},
       6},
      {"the first frame", {}, {"--effect", "96", "--frames", "4", "--size", "16x16"}, {"--frame", "0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The two-digit pattern must agree with the {:02} names built below, or the expected frame
    // won't be found.
    std::vector<std::string> render = {"render", "-o", dir.str("f%02d.png"), "--quiet"};
    std::vector<std::string> still = {"still", "-o", dir.str("still.png"), "--quiet"};
    for (auto* args : {&render, &still}) {
      args->insert(args->end(), c.inputs.begin(), c.inputs.end());
      args->insert(args->end(), c.options.begin(), c.options.end());
    }
    // Only the still gets the choice of frame; everything else is shared, so a pixel difference
    // can't come from differing options.
    still.insert(still.end(), c.choice.begin(), c.choice.end());
    const RunResult r = run_effects(render);
    ASSERT_EQ(r.status, 0) << describe(r);
    const RunResult s = run_effects(still);
    ASSERT_EQ(s.status, 0) << describe(s);
    EXPECT_EQ(s.err, "");
    const picture::RgbaImage expected = imageio::load_image(dir / fmt::format("f{:02}.png", c.frame));
    EXPECT_TRUE(same_pixels(imageio::load_image(dir / "still.png"), expected));
    // Frame 0 has no frame before it to compare with.
    if (c.frame > 0) {  // and not merely the frame before
      EXPECT_FALSE(same_pixels(imageio::load_image(dir / fmt::format("f{:02}.png", c.frame - 1)), expected));
    }
  }
}

TEST(StillCommand, SaysWhatItWroteAndRefusesBadChoices) {
  TempDir dir;
  const RunResult ok = run_effects({"still", "--effect", "41", "--size", "24x16", "-o", dir.str("a.png")});
  ASSERT_EQ(ok.status, 0) << describe(ok);
  // With no frame count given the last frame is 30, and half of that is 15.
  EXPECT_NE(ok.err.find("frame 15 of 0 to 30, 24x16"), std::string::npos) << ok.err;  // --at 0.5 by default
  EXPECT_EQ(line_count(ok.err), 1);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 2 goes with a bad option value, 1 with a file that can't be written. The a.png row
  // relies on the run above having created that file. Frame 31 is one past the default last frame
  // 30, and 9 one past 8.
  const Case cases[] = {
      {{"--at", "1.5"}, 2, "--at"},
      {{"--at", "-0.1"}, 2, "--at"},
      {{"--frame", "31"}, 2, "--frame"},
      {{"--frames", "8", "--frame", "9"}, 2, "--frame"},
      {{"--at", "0.5", "--frame", "3"}, 2, "give one of them"},
      {{"-o", dir.str("a.webp")}, 2, "end the name in .png"},
      {{"--effect", "116"}, 2, "--effect"},
      {{"-o", dir.str("a.png")}, 1, "already exists"},
      {{"-o", dir.str("no/such/folder/b.png")}, 1, "b.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"still", "--effect", "41", "--size", "24x16", "-o", dir.str("new.png")};
    // Arguments come as name and value pairs. A name already in the base command has its value
    // replaced, as with -o; a new one, such as --at, is appended.
    for (std::size_t i = 0; i + 1 < c.args.size(); i += 2) {
      const auto at = std::find(args.begin(), args.end(), c.args[i]);
      if (at != args.end())
        *(at + 1) = c.args[i + 1];
      else
        args.insert(args.end(), {c.args[i], c.args[i + 1]});
    }
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(line_count(r.err), 1);
  }
  // No refused run may leave a file behind, not even new.png.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"a.png"}));
}

TEST(Tool, PrintsItsVersion) {
  const RunResult r = run_effects({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "effects 1.0\n");
}

}  // namespace
}  // namespace StandardEffects::testing
