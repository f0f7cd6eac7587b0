// Effect files through the tool: `show` and `check`, and `--effect-file` for
// render, trace and gallery, with their exit statuses and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "component/effect_text.hpp"
#include "render/catalogue.hpp"
#include "tests/cli/cli_fixtures.hpp"
#include "tests/support/decoders.hpp"
#include "tests/support/process.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::testing {
namespace {

// Runs the tool with lists of arguments and compares its exit status, output and error text with
// what is expected. Most inputs start as text that this helper puts into a temporary folder, and
// the path it returns goes back to the tool as an argument. The stream is a temporary, so the file
// is flushed and closed before the path is handed on. Several tests feed the output of `show` back
// into `check`, `render` or `trace`, which ties the printed format to the parser. Status 1 stands
// for a file or an effect that fails, status 2 for a wrong command line.
std::filesystem::path write(const TempDir& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir / name, std::ios::binary) << text;
  return dir / name;
}

// Changes only the first match. A missing `from` is reported as a test failure and the text comes
// back unchanged, so a caller does not go on unnoticed with an edit that never happened.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The `q` is character 24 of the third line, which is where the `:3:24:` in the expected messages
// of the check, render and gallery tests comes from. Changing the padding or adding a line here
// moves that position.
const std::string bad_row_file =
    "effect bad\n"
    "| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |\n"
    "| 1    | New     | W / q | 0 | — | — | — | — | — | — |\n";

TEST(ShowCommand, PrintsANumberedEffectAsAnEffectFile) {
  const RunResult r = run_effects({"show", "41"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "# Effect 41 (zoom-to-centre), of the tenfold-zoom family.\n" +
                effect_text::show(effect_text::builtin_effect(41, std::string(render::find_effect(41)->description))));
  const RunResult by_name = run_effects({"show", "zoom-to-centre"});
  EXPECT_EQ(by_name.out, r.out);
}

TEST(ShowCommand, AllIsTheWholeCatalogueAndChecksClean) {
  TempDir dir;
  const RunResult all = run_effects({"show", "--all"});
  ASSERT_EQ(all.status, 0) << describe(all);
  const std::vector<CustomEffect> parsed = effect_text::parse(all.out, "all");
  ASSERT_EQ(parsed.size(), 115u);
  // Effects are numbered from 1 and the parsed list from 0, so effect 41 is `parsed[40]`. The
  // order of the output is therefore checked too.
  for (std::int16_t n = 1; n <= 115; ++n) {
    const CustomEffect& e = parsed[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(e.description, render::find_effect(n)->description);
    // Effects are compared through their printed text. The description passed in is the parsed
    // one, which the line before has just compared with the catalogue's.
    EXPECT_EQ(effect_text::show(e), effect_text::show(effect_text::builtin_effect(n, e.description))) << n;
  }
  // check prints it back normalised: the same effects without the comments.
  const RunResult check = run_effects({"check", write(dir, "all.effect", all.out).string()});
  ASSERT_EQ(check.status, 0) << describe(check);
  EXPECT_EQ(check.out, effect_text::show(parsed));
}

TEST(ShowCommand, UsageErrors) {
  // 0 and 116 lie just outside the range 1 to 115, `4x` begins like a number but does not end as
  // one, and the last two name no effect or name it twice over.
  const std::vector<std::vector<std::string>> cases = {
      {"show", "0"}, {"show", "116"}, {"show", "4x"}, {"show"}, {"show", "41", "--all"}};
  for (const auto& args : cases) {
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_EQ(r.out, "");
    // Exactly one newline means a message of one line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(CheckCommand, NormalisesAGoodFileAndPointsAtTheMistakeInABadOne) {
  TempDir dir;
  const auto messy =
      write(dir, "messy.effect",
            "# a comment\neffect  mine\n| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |\n"
            "|1|New|((W))/m*v|0|-|-|-|-|single(H/2)|int16(3)|\n");
  const RunResult good = run_effects({"check", messy.string()});
  EXPECT_EQ(good.status, 0) << describe(good);
  EXPECT_EQ(good.out,
            "effect mine\n\n"
            "| Call | Picture | X1        | Y1 | Width1 | Height1 | X2 | Y2 | Width2        | Height2  |\n"
            "|------|---------|-----------|----|--------|---------|----|----|---------------|----------|\n"
            "| 1    | New     | W / m * v | 0  | —      | —       | —  | —  | single(H / 2) | int16(3) |\n");

  const auto bad = write(dir, "bad.effect", bad_row_file);
  const RunResult r = run_effects({"check", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, bad.string() +
                       ":3:24: unknown symbol `q`: a formula names W, H, W1, H1, v, m and vp\n"
                       "| 1    | New     | W / q | 0 | — | — | — | — | — | — |\n"
                       "                       ^\n");

  const RunResult missing = run_effects({"check", (dir / "missing.effect").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, (dir / "missing.effect").string() + ": cannot be read: No such file or directory\n");

  const RunResult binary = run_effects({"check", write(dir, "picture.png", "\x89PNG\r\n\x1a\n").string()});
  EXPECT_EQ(binary.status, 1);
  EXPECT_EQ(binary.err.substr(binary.err.find(':')), ":1:1: bytes that are not text: 0x89 is not UTF-8\n?PNG\n^\n");

  // A pipe is refused at once, not waited on for a writer that never comes.
  const auto fifo = dir / "fifo.effect";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunOptions soon;
  soon.timeout = std::chrono::seconds(60);
  const RunResult pipe = run_effects({"check", fifo.string()}, soon);
  EXPECT_FALSE(pipe.timed_out);
  EXPECT_EQ(pipe.status, 1) << describe(pipe);
  EXPECT_EQ(pipe.err, fifo.string() + ": cannot be read: it is a pipe (FIFO), not a regular file\n");
  const RunResult render =
      run_effects({"render", "--effect-file", fifo.string(), "-o", (dir / "x.webp").string()}, soon);
  EXPECT_FALSE(render.timed_out);
  EXPECT_EQ(render.status, 1) << describe(render);

  EXPECT_EQ(run_effects({"check"}).status, 2);
}

// The promise of the format: copy `show 41` into a file, change a formula,
// render it. Unchanged, the file renders exactly what --effect 41 renders.
TEST(RenderCommand, PlaysAnEffectFile) {
  TempDir dir;
  const std::string shown = run_effects({"show", "41"}).out;
  const auto same = write(dir, "41.effect", shown);
  const auto changed =
      write(dir, "41-changed.effect",
            replaced(shown, "| W * 10 - (W * 10 - W) / m * v |", "| W * 10 - (W * 10 - W) / m * v / 2 |"));
  auto frames = [&](std::vector<std::string> effect) {
    std::vector<std::string> args = {"render", "-o", "-", "--format", "rgba", "--size", "64x48", "--frames", "6"};
    args.insert(args.end(), effect.begin(), effect.end());
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out.size(), 7u * 64 * 48 * 4);
    return r.out;
  };
  const std::string builtin = frames({"--effect", "41"});
  EXPECT_EQ(frames({"--effect-file", same.string()}), builtin);
  EXPECT_NE(frames({"--effect-file", changed.string()}), builtin);

  const RunResult webp = run_effects({"render", "--effect-file", changed.string(), "-o", (dir / "z.webp").string(),
                                      "--size", "64x48", "--frames", "6", "--quiet"});
  ASSERT_EQ(webp.status, 0) << describe(webp);
  const Frames animation = decode_webp_animation(read_file(dir / "z.webp"));
  EXPECT_EQ(animation.width, 64);
  EXPECT_FALSE(animation.frames.empty());
}

TEST(RenderCommand, EffectFileErrorsAndChoices) {
  TempDir dir;
  const auto bad = write(dir, "bad.effect", bad_row_file);
  const auto two = write(dir, "two.effect",
                         read_file(EFFECTS_SOURCE_DIR "/examples/effects/four-way-split.effect") + "\n" +
                             read_file(EFFECTS_SOURCE_DIR "/examples/effects/off-centre-iris.effect"));
  const std::string out = (dir / "out.webp").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // its first line
  };
  const Case cases[] = {
      {{"render", "--effect-file", bad.string(), "-o", out},
       1,
       bad.string() + ":3:24: unknown symbol `q`: a formula names W, H, W1, H1, v, m and vp"},
      {{"render", "--effect-file", two.string(), "-o", out},
       2,
       "effects: " + two.string() +
           " holds 2 effects (four-way-split, off-centre-iris): choose one with --effect NAME"},
      {{"render", "--effect-file", two.string(), "--effect", "iris", "-o", out},
       2,
       "effects: --effect: " + two.string() + " holds no effect 'iris'; it holds four-way-split, off-centre-iris"},
      {{"render", "-o", out}, 2, "effects: give --effect N, or --effect-file FILE"},
      {{"render", "--effect-file", (dir / "none.effect").string(), "-o", out},
       1,
       (dir / "none.effect").string() + ": cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_effects(c.args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const RunResult chosen = run_effects({"render", "--effect-file", two.string(), "--effect", "off-centre-iris", "-o",
                                        out, "--size", "32x24", "--frames", "3", "--quiet"});
  EXPECT_EQ(chosen.status, 0) << describe(chosen);
}

// trace of a parsed numbered effect prints exactly what trace of the number
// prints, faults and their messages included.
TEST(TraceCommand, EffectFileTracesLikeTheNumberedEffect) {
  TempDir dir;
  for (const char* effect : {"9", "72", "102", "115"}) {
    const auto file = write(dir, std::string(effect) + ".effect", run_effects({"show", effect}).out);
    for (const std::vector<std::string>& frame :
         {std::vector<std::string>{"3", "7"}, {"4", "7"}, {"1", "0"}, {"-2", "5"}}) {
      const std::vector<std::string> common = {"--frame",  frame[0],  "--frames", frame[1],
                                               "--player", "640,360", "--holder", "300,200"};
      std::vector<std::string> by_number = {"trace", "--effect", effect},
                               by_file = {"trace", "--effect-file", file.string()};
      by_number.insert(by_number.end(), common.begin(), common.end());
      by_file.insert(by_file.end(), common.begin(), common.end());
      const RunResult a = run_effects(by_number), b = run_effects(by_file);
      EXPECT_EQ(b.status, a.status) << effect;
      EXPECT_EQ(b.out, a.out) << effect << " v=" << frame[0] << " m=" << frame[1];
    }
  }
  const RunResult failing = run_effects(
      {"trace", "--effect-file", (dir / "9.effect").string(), "--frame", "1", "--frames", "0", "--player", "640,360"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.out.find("division by zero in the arguments of effect 9, call 1 (v = 1, m = 0)"),
            std::string::npos);
}

TEST(GalleryCommand, EffectFilesGetASectionOfTheirOwn) {
  TempDir dir;
  const std::string folder = (dir / "gallery").string();
  const std::string examples = EFFECTS_SOURCE_DIR "/examples/effects/";
  const RunResult r =
      run_effects({"gallery", "-o", folder, "--size", "24x16", "--frames", "2", "--quiet", "--effect-file",
                   examples + "four-way-split.effect", examples + "swap-through.effect"});
  ASSERT_EQ(r.status, 0) << describe(r);
  const std::string page = read_file(dir / "gallery" / "index.html");
  const std::size_t section = page.find("<section id=\"custom\">\n<h2>Effects of your own</h2>");
  ASSERT_NE(section, std::string::npos);
  EXPECT_GT(section, page.find("effect-115.webp"));  // after the numbered effects
  for (const char* name : {"four-way-split", "swap-through"}) {
    const std::string image = web_gallery::custom_image_name(name);
    EXPECT_NE(page.find("<img src=\"" + image + "\"", section), std::string::npos) << name;
    EXPECT_EQ(decode_webp_animation(read_file(dir / "gallery" / image)).width, 24) << name;
  }

  const RunResult twice =
      run_effects({"gallery", "-o", folder, "--size", "24x16", "--frames", "2", "--quiet", "--effect-file",
                   examples + "swap-through.effect", examples + "swap-through.effect"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "effects: --effect-file: effect 'swap-through' is in both " + examples +
                           "swap-through.effect and " + examples + "swap-through.effect\n");
  const auto bad = write(dir, "bad.effect", bad_row_file);
  const RunResult broken = run_effects({"gallery", "-o", folder, "--quiet", "--effect-file", bad.string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.substr(0, bad.string().size() + 6), bad.string() + ":3:24:");
}

}  // namespace
}  // namespace StandardEffects::testing
