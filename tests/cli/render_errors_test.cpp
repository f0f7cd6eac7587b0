// `effects render` on bad input, existing files, signals and closed pipes:
// clear errors with the right status, and never a partial or damaged file.
#include <gtest/gtest.h>

#include <thread>

#include "cli_fixtures.hpp"

namespace StandardEffects::testing {
namespace {

using namespace std::chrono_literals;

// Usage errors: status 2, nothing written, nothing left behind.
TEST(RenderErrors, UsageErrorsExitWithTwoAndWriteNothing) {
  // These picture files live in a folder of their own, apart from the output folder each case
  // gets, so they never show up in the check for leftovers.
  const PictureFiles pictures;
  const std::string old_file = pictures.old_file.string(), new_file = pictures.new_file.string();
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUT in place of the output folder
    // True asks for exactly one line starting with "effects: "; false only asks that stderr is not
    // empty, since the parser's wording and line count are not fixed here.
    bool own_message;               // one line of our own (CLI parsing errors come from the parser)
  } cases[] = {
      {"unknown option", {"--effect", "1", "-o", "OUT/a.webp", "--bogus"}, false},
      {"missing --effect", {"-o", "OUT/a.webp"}, false},
      {"missing -o", {"--effect", "1"}, false},
      {"effect 0", {"--effect", "0", "-o", "OUT/a.webp"}, true},
      {"effect 116", {"--effect", "116", "-o", "OUT/a.webp"}, true},
      {"effect not a number", {"--effect", "5x", "-o", "OUT/a.webp"}, true},
      {"frames 0", {"--effect", "1", "--frames", "0", "-o", "OUT/a.webp"}, true},
      {"frames negative", {"--effect", "1", "--frames=-4", "-o", "OUT/a.webp"}, true},
      {"unknown format", {"--effect", "1", "--format", "bmp", "-o", "OUT/a.webp"}, true},
      {"unknown extension", {"--effect", "1", "-o", "OUT/a.bmp"}, true},
      {"no extension", {"--effect", "1", "-o", "OUT/movie"}, true},
      {"png without field", {"--effect", "1", "-o", "OUT/frames.png"}, true},
      {"png with two fields", {"--effect", "1", "-o", "OUT/f%d_%03d.png"}, true},
      {"png with %s", {"--effect", "1", "-o", "OUT/f%s.png"}, true},
      {"png with %n", {"--effect", "1", "-o", "OUT/f%n%d.png"}, true},
      {"png field in folder", {"--effect", "1", "-o", "OUT/%03d/f.png"}, true},
      {"webp to stdout", {"--effect", "1", "--format", "webp", "-o", "-"}, true},
      {"bad size", {"--effect", "1", "--size", "0x10", "-o", "OUT/a.webp"}, true},
      {"size over webp limit", {"--effect", "1", "--size", "16384x2", "-o", "OUT/a.webp"}, true},
      {"bad fit", {"--effect", "1", "--fit", "squash", "-o", "OUT/a.webp"}, true},
      {"bad ease", {"--effect", "1", "--ease", "bounce", "-o", "OUT/a.webp"}, true},
      {"bad colour", {"--effect", "1", "--background", "puce", "-o", "OUT/a.webp"}, true},
      {"bad fps", {"--effect", "1", "--fps", "0", "-o", "OUT/a.webp"}, true},
      {"bad quality", {"--effect", "1", "--quality", "101", "-o", "OUT/a.webp"}, true},
      {"bad compression", {"--effect", "1", "--compression", "10", "-o", "OUT/f%03d.png"}, true},
      {"threads 0", {"--effect", "1", "--threads", "0", "-o", "OUT/a.webp"}, true},
      {"threads above 64", {"--effect", "1", "--threads", "65", "-o", "OUT/a.webp"}, true},
      {"one picture", {old_file, "--effect", "1", "-o", "OUT/a.webp"}, true},
      {"three pictures", {old_file, new_file, old_file, "--effect", "1", "-o", "OUT/a.webp"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so a file left by one cannot make a later one fail.
    TempDir out;
    std::vector<std::string> args = {"render"};
    for (std::string a : c.args) {
      // rfind with position 0 matches only at the start of the argument. "OUT/a.webp" loses its
      // first four characters and becomes a.webp inside the case's folder; arguments such as "-"
      // or "--effect" pass through unchanged.
      if (a.rfind("OUT/", 0) == 0) a = (out.path() / a.substr(4)).string();
      args.push_back(a);
    }
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_FALSE(r.err.empty());
    if (c.own_message) {
      EXPECT_EQ(line_count(r.err), 1) << r.err;
      EXPECT_EQ(r.err.rfind("effects: ", 0), 0u) << r.err;
    }
    // The streamed text is evaluated only when the check fails, which means the folder has at
    // least one entry, so begin() can be dereferenced.
    EXPECT_TRUE(out.entries().empty()) << "left behind: " << *out.entries().begin();
  }
}

// Runtime errors: status 1, one line naming the file, nothing left behind.
TEST(RenderErrors, RuntimeErrorsExitWithOneAndNameTheFile) {
  const PictureFiles pictures;
  TempDir dir;
  // The length is given because the literal contains NUL bytes, at which a plain C string would
  // end. The 24 bytes are the 8-byte PNG signature, a 4-byte chunk length of 13 (the final \r),
  // the 4 letters IHDR and the 8 bytes of " garbage", so the header chunk is cut short.
  write_file(dir / "corrupt.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR garbage", 24));
  write_file(dir / "notes.txt", "a file, not a folder");
  // Serves two cases: as an input picture that cannot be read, and as an output path that --force
  // must not replace.
  std::filesystem::create_directory(dir / "folder.webp");
  const std::string old_file = pictures.old_file.string(), new_file = pictures.new_file.string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // For a PNG sequence this is the expanded name of the first frame, not the pattern: f%02d.png
    // with frame 0 gives f00.png.
    std::string named;  // must appear in the message
  } cases[] = {
      {"missing old picture", {dir.str("missing.png"), new_file, "-o", dir.str("a.webp")}, "missing.png"},
      {"corrupt new picture", {old_file, dir.str("corrupt.png"), "-o", dir.str("a.webp")}, "corrupt.png"},
      {"folder as a picture", {old_file, dir.str("folder.webp"), "-o", dir.str("a.webp")}, "folder.webp"},
      {"missing output folder", {"-o", dir.str("no/such/folder/a.webp")}, "a.webp"},
      {"output under a file", {"-o", dir.str("notes.txt/a.webp")}, "a.webp"},
      {"png under a file", {"-o", dir.str("notes.txt/f%02d.png")}, "f00.png"},
      {"output is a folder", {"-o", dir.str("folder.webp"), "--force"}, "folder.webp"},
  };
  // Taken once the fixtures are in place and before the first run. All cases share the folder, so
  // each must leave exactly this set.
  const std::set<std::string> before = dir.entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"render", "--effect", "3", "--frames", "3", "--size", "16x12"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), before);
  }
}

TEST(RenderErrors, AnExistingOutputIsReplacedOnlyWithForce) {
  TempDir dir;
  for (const std::string name : {"a.webp", "a.gif", "a.y4m", "a.rgba", "f1.png"}) {
    SCOPED_TRACE(name);
    write_file(dir / name, "precious");
    // The sequence case puts the existing file in the way of frame 1, not frame 0: --frames 2
    // gives frames 0 to 2, and f%d.png turns 1 into f1.png. A check of the first name alone would
    // miss it.
    const std::string output = name == "f1.png" ? dir.str("f%d.png") : dir.str(name);
    const std::vector<std::string> base = {"render", "--effect", "7", "--frames", "2", "--size", "8x8", "-o", output};
    const RunResult refused = run_effects(base);
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(dir / name), "precious");
    for (const char* flag : {"--force", "-y"}) {
      // Restored for each flag. Otherwise the -y run would start from the output of the --force
      // run, and the last check would pass even if -y had written nothing.
      write_file(dir / name, "precious");
      std::vector<std::string> forced = base;
      forced.push_back(flag);
      const RunResult r = run_effects(forced);
      EXPECT_EQ(r.status, 0) << describe(r);
      EXPECT_NE(read_file(dir / name), "precious");
    }
  }
}

TEST(RenderErrors, AnInputIsNeverTheOutput) {
  const PictureFiles pictures;
  const std::string before = read_file(pictures.new_file);
  // A second name for the same file: comparing the paths as text would not show that this output
  // is the input.
  std::filesystem::create_symlink(pictures.new_file, pictures.dir / "link.png");
  for (const std::string& output : {pictures.new_file.string(), (pictures.dir / "link.png").string()}) {
    // --format rgba is needed because a .png output without a number field is a usage error with
    // status 2. --force rules out the ordinary refusal to replace an existing file, so what
    // remains is the clash with the input.
    const RunResult r = run_effects({"render", pictures.old_file.string(), pictures.new_file.string(), "--effect", "1",
                                     "--frames", "2", "-o", output, "--format", "rgba", "--force"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(pictures.new_file), before);
  }
  // A PNG sequence whose frame would land on an input.
  const RunResult r = run_effects({"render", pictures.old_file.string(), (pictures.dir / "f1.png").string(), "--effect",
                                   "1", "--frames", "2", "-o", (pictures.dir / "f%d.png").string(), "--force"});
  EXPECT_NE(r.status, 0);  // f1.png does not exist: a missing input
  // With the input now present, the run gets past the missing file, and frame 1 of f%d.png has the
  // input's own name.
  imageio::save_png(pictures.dir / "f1.png", pictures.new_picture);
  const RunResult on_input =
      run_effects({"render", pictures.old_file.string(), (pictures.dir / "f1.png").string(), "--effect", "1",
                   "--frames", "2", "-o", (pictures.dir / "f%d.png").string(), "--force"});
  EXPECT_EQ(on_input.status, 1) << describe(on_input);
  // Frame 0 clashes with nothing, so its absence shows that the sequence is refused as a whole and
  // not just at frame 1.
  EXPECT_FALSE(std::filesystem::exists(pictures.dir / "f0.png"));
}

// Waits until `ready(entries)` holds for the folder, or the child ends.
bool wait_for(const TempDir& dir, const std::function<bool(const std::set<std::string>&)>& ready) {
  // At most 3000 polls with 10 ms between them, so it gives up after about 30 seconds and returns
  // false. The folder is checked before the first sleep, so a condition that already holds costs
  // no delay.
  for (int i = 0; i < 3000; ++i) {
    if (ready(dir.entries())) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Tells that the render has opened its temporary file, whose name starts with a dot. The earlier
// output a.webp has no dot in front, so it cannot satisfy this by itself.
bool has_hidden(const std::set<std::string>& names) {
  for (const auto& n : names)
    if (!n.empty() && n[0] == '.') return true;
  return false;
}

// An interrupted render leaves no partial file and the earlier output intact.
TEST(RenderErrors, AnInterruptedRenderLeavesNothingBehind) {
  TempDir dir;
  write_file(dir / "a.webp", "precious");
  {
    // The huge frame count keeps the render busy long enough for the signal to arrive while it is
    // still writing.
    Child child(effects_binary(), {"render", "--effect", "41", "--frames", "100000", "--size", "320x240", "-o",
                                   dir.str("a.webp"), "--force", "--quiet"});
    // The signal must wait for the temporary file. Sent sooner, it could end the child before
    // there was anything to clean up, and the checks below would prove nothing.
    ASSERT_TRUE(wait_for(dir, has_hidden)) << "the render never opened its temporary file";
    child.signal(SIGTERM);
    // The folder is inspected only after the child has ended, so its cleanup is not raced.
    const RunResult r = child.wait();
    // The child must be reported as ended by the signal itself, not as having exited with a status
    // of its own.
    EXPECT_EQ(r.signal, SIGTERM) << describe(r);
  }
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"a.webp"}));
  EXPECT_EQ(read_file(dir / "a.webp"), "precious");

  // A PNG sequence interrupted while frames are staged: the staging folder goes too.
  write_file(dir / "f00001.png", "precious");
  {
    Child child(effects_binary(), {"render", "--effect", "41", "--frames", "100000", "--size", "64x48", "-o",
                                   dir.str("f%05d.png"), "--force", "--quiet"});
    ASSERT_TRUE(wait_for(dir, [&](const std::set<std::string>& names) {
      for (const auto& n : names) {
        if (n.rfind(".effects-frames.", 0) != 0) continue;
        // The folder may vanish between the listing and this call. The error code turns that into
        // "not ready yet" where the constructor would otherwise throw out of the test.
        std::error_code ec;
        const auto staged =
            std::distance(std::filesystem::directory_iterator(dir / n, ec), std::filesystem::directory_iterator());
        // At least four entries, so the interruption falls among staged frames and not just after
        // the folder was made.
        return !ec && staged > 3;
      }
      return false;
    })) << "the render never staged a frame";
    child.signal(SIGINT);
    const RunResult r = child.wait();
    EXPECT_EQ(r.signal, SIGINT) << describe(r);
  }
  // a.webp is still here from the first half. No other frame has appeared under its final name, so
  // an interrupted sequence publishes none of its staged frames.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"a.webp", "f00001.png"}));
  EXPECT_EQ(read_file(dir / "f00001.png"), "precious");
}

// A reader that goes away ends the render with status 1 and a short message,
// not a crash, even though the child starts with SIGPIPE at its default.
TEST(RenderErrors, AClosedPipeEndsTheRenderQuietly) {
  RunOptions options;
  // Less than one frame: "-" defaults to y4m in 4:2:0, which takes 160 * 120 * 3 / 2 = 28800 bytes
  // a frame, so the reader is gone while nearly all the output is still to come.
  options.stdout_limit = 10000;
  const RunResult r = run_effects(
      {"render", "--effect", "20", "--frames", "100000", "--size", "160x120", "-o", "-", "--quiet"}, options);
  // Death by SIGPIPE would show up as a signal here; the render has to notice the failed write and
  // exit by itself.
  EXPECT_EQ(r.signal, 0) << describe(r);
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_LE(line_count(r.err), 1) << r.err;
}

}  // namespace
}  // namespace StandardEffects::testing
