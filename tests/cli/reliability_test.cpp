// The tool under careless use and races: names taken while a render runs,
// older outputs, timings a format cannot hold, hostile file names, killed
// renders, outputs that cannot be written, the limits, galleries in folders
// that are not theirs, standard output that cannot be written and list files
// that never end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include "cli_fixtures.hpp"
#include "component/effect_table.hpp"

namespace StandardEffects::testing {
namespace {

using namespace std::chrono_literals;

// Polls up to 3000 times with 10 ms between tries, so it gives up after about 30 seconds. A false
// result means the awaited state was never seen, and callers assert on it before they go on to
// signal a child or write a file.
bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Work in progress goes under names that begin with a dot, so a hidden entry is the sign that a
// command has begun writing.
bool has_hidden(const TempDir& dir) {
  for (const auto& n : dir.entries())
    if (!n.empty() && n[0] == '.') return true;
  return false;
}

/// Files in the staging folder of a PNG sequence being written in `dir`.
long staged_frames(const TempDir& dir) {
  for (const auto& n : dir.entries()) {
    // `rfind` from position 0 tests for a prefix only.
    if (n.rfind(".effects-frames.", 0) != 0) continue;
    std::error_code ec;
    // The folder may have gone since it was listed. With `ec` the iterator then starts at the end
    // and the count is 0, where the plain constructor would throw.
    return std::distance(std::filesystem::directory_iterator(dir / n, ec), std::filesystem::directory_iterator());
  }
  return 0;
}

// The defaults make a render long enough to be caught in the middle. The output is kept second
// from last, which tests rely on to read it back, and callers may append more options after
// "--quiet".
std::vector<std::string> long_render(const std::string& output, const char* frames = "100000",
                                     const char* size = "64x48") {
  return {"render", "--effect", "41", "--frames", frames, "--size", size, "-o", output, "--quiet"};
}

/// A slideshow of the two fixture pictures: `hold` seconds each and a
/// transition of `duration`, at `fps`.
std::vector<std::string> slideshow(const PictureFiles& pictures, const std::string& output, const char* hold = "0.1",
                                   const char* fps = "10", const char* size = "8x6", const char* duration = "0.1") {
  // As in `long_render`, the output must stay second from last.
  return {"slideshow",
          pictures.old_file.string(),
          pictures.new_file.string(),
          "--effect",
          "7",
          "--hold",
          hold,
          "--duration",
          duration,
          "--fps",
          fps,
          "--size",
          size,
          "-o",
          output,
          "--quiet"};
}

TEST(RenderReliability, WithoutForceAFileThatAppearsWhileRenderingIsKept) {
  const PictureFiles pictures;
  TempDir dir;
  const std::vector<std::string> long_outputs[] = {
      long_render(dir.str("a.webp"), "3000"),
      slideshow(pictures, dir.str("b.webp"), "0.1", "300", "64x48", "10"),  // 3000 transition frames
  };
  // Both renders write into one folder, so the expected contents grow by one name a round.
  // Comparing the whole folder also shows that the temporary file has gone, which the next round
  // needs: a leftover would satisfy `has_hidden` at once.
  std::set<std::string> taken;
  for (const auto& args : long_outputs) {
    const std::string name = std::filesystem::path(args[args.size() - 2]).filename().string();
    SCOPED_TRACE(args[0] + " " + name);
    Child child(effects_binary(), args);
    // The other file must appear only after the render has started. Written sooner, it could be
    // refused by a check made at the start, and the check made when the finished output takes its
    // name would go untested.
    ASSERT_TRUE(wait_until([&] { return has_hidden(dir); })) << "the command never opened its temporary file";
    write_file(dir / name, "someone else's");
    const RunResult r = child.wait();
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / name), "someone else's");
    taken.insert(name);
    EXPECT_EQ(dir.entries(), taken);
  }

  // A PNG sequence: a frame's name taken meanwhile, and no frame appears.
  {
    Child child(effects_binary(), long_render(dir.str("f%04d.png"), "3000", "160x120"));
    // More than three staged frames means the sequence is well under way, while most of the 3000
    // are still to come when the name is taken.
    ASSERT_TRUE(wait_until([&] { return staged_frames(dir) > 3; })) << "the render never staged a frame";
    write_file(dir / "f0002.png", "someone else's");
    const RunResult r = child.wait();
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("f0002.png: already exists"), std::string::npos) << r.err;
  }
  // A sequence appears whole or not at all: one taken name keeps every other frame out, and the
  // staging folder is removed as well.
  EXPECT_EQ(read_file(dir / "f0002.png"), "someone else's");
  taken.insert("f0002.png");
  EXPECT_EQ(dir.entries(), taken);
}

// Writing five frames over f00 .. f19 must also remove f05 .. f19, or a player would run on into
// the old pictures. f20 is missing, so the old sequence ends there and f40.png stays.
TEST(RenderReliability, ForceOntoALongerSequenceLeavesOneSequence) {
  const PictureFiles pictures;
  struct Case {
    const char* what;
    std::vector<std::string> args;  // writes f00 .. f04 into OUT/
  } cases[] = {
      {"render", {"render", "--effect", "3", "--frames", "4", "--size", "8x6", "-o", "OUT/f%02d.png", "--quiet"}},
      // Held 0.2 s at 10 fps: two frames, a transition frame, two frames.
      {"slideshow", slideshow(pictures, "OUT/f%02d.png", "0.2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(run_effects(
                  {"render", "--effect", "3", "--frames", "19", "--size", "8x6", "-o", dir.str("f%02d.png"), "--quiet"})
                  .status,
              0);  // f00 .. f19
    write_file(dir / "f40.png", "not of the sequence: a gap before it");
    write_file(dir / "notes.txt", "the user's");
    std::vector<std::string> args;
    // The table is built before this round's folder exists, so "OUT/" stands in for it and its 4
    // characters are cut off here.
    for (const std::string& a : c.args) args.push_back(a.rfind("OUT/", 0) == 0 ? dir.str(a.substr(4)) : a);
    args.push_back("--force");
    const RunResult r = run_effects(args);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(dir.entries(),
              (std::set<std::string>{"f00.png", "f01.png", "f02.png", "f03.png", "f04.png", "f40.png", "notes.txt"}));
  }
}

TEST(RenderReliability, FrameDurationsAFormatCannotHoldAreRefusedBeforeRendering) {
  const PictureFiles pictures;
  TempDir dir;
  const auto render = [&](const char* output, const char* fps) {
    return std::vector<std::string>{"render", "--effect", "7",  "--frames",      "3",      "--size", "8x6",
                                    "--fps",  fps,        "-o", dir.str(output), "--quiet"};
  };
  // At 0.000059 fps a frame lasts about 16949 s, over the WebP limit, and at 0.001 fps it lasts
  // 1000 s, over the GIF limit. At 1 fps the frames themselves are short, but a picture held for
  // 700 s becomes one GIF frame of that length, which is refused; WebP can hold it.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {render("a.webp", "0.000059"), 2, "WebP frames last at most 16777.2 s"},
      {render("a.gif", "0.001"), 2, "GIF frames last at most 655.35 s"},
      {render("a.gif", "0.0016"), 0, ""},  // 625 s a frame
      {render("a.y4m", "0.000059"), 0, ""},
      {render("a.mp4", "0.000059"), 0, ""},
      {slideshow(pictures, dir.str("s.webp"), "20000", "0.000059"), 2, "WebP frames last at most 16777.2 s"},
      {slideshow(pictures, dir.str("s.gif"), "2000", "0.001"), 2, "GIF frames last at most 655.35 s"},
      {slideshow(pictures, dir.str("s.gif"), "700", "1"), 2, "longer than the 655.35 s a GIF frame can last"},
      {slideshow(pictures, dir.str("s.webp"), "700", "1"), 0, ""},
  };
  for (Case& c : cases) {
    // Must be read before "--force" is appended, which would make "--quiet" the second from last.
    SCOPED_TRACE(c.args[0] + " to " + c.args[c.args.size() - 2]);
    // Cases share output names in one folder; this keeps a file left by one case from deciding the
    // result of another.
    c.args.push_back("--force");
    const RunResult r = run_effects(c.args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    // An empty `said` is found at position 0, so the cases that succeed pass whatever is printed.
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(RenderReliability, ControlBytesInFileNamesAreEscapedInMessages) {
  TempDir dir;
  // The escape byte could recolour the terminal and the newline could pass for a second message,
  // so both have to come out as visible text.
  const std::string hostile = "a\x1b[31mred\nsecond line";
  const RunResult missing_input = run_effects(
      {"render", "--effect", "1", dir.str(hostile + ".png"), dir.str("new.png"), "-o", dir.str("out.webp")});
  const RunResult missing_folder =
      run_effects({"render", "--effect", "1", "-o", dir.str(hostile + "/out.webp"), "--quiet"});
  const RunResult missing_show_picture =
      run_effects({"slideshow", dir.str(hostile + ".png"), "-o", dir.str("out.webp"), "--quiet"});
  const RunResult gallery =
      run_effects({"gallery", "-o", dir.str("g\x1b[2J"), "--size", "8x6", "--quiet", "--frames", "1"});
  for (const RunResult* r : {&missing_input, &missing_folder, &missing_show_picture}) {
    EXPECT_EQ(r->status, 1) << describe(*r);
    // The name holds a newline, so a single line of output shows that it was escaped.
    EXPECT_EQ(line_count(r->err), 1) << r->err;
    EXPECT_EQ(r->err.find('\x1b'), std::string::npos) << r->err;
    // The bytes must be shown as \x1b and \x0a, not dropped, so that the user can still tell which
    // file is meant.
    EXPECT_NE(r->err.find("a\\x1b[31mred\\x0asecond line"), std::string::npos) << r->err;
  }
  // What the gallery prints (the page's path) is escaped too.
  ASSERT_EQ(gallery.status, 0) << describe(gallery);
  EXPECT_EQ(gallery.out.find('\x1b'), std::string::npos) << gallery.out;
  EXPECT_NE(gallery.out.find("g\\x1b[2J"), std::string::npos) << gallery.out;
}

TEST(RenderReliability, QuitLeavesNothingAndAKilledRendersLeftoversGoOnTheNextWrite) {
  // Both the soft and the hard limit are 0. The setting belongs to the whole test process and
  // stays for the tests after this one.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);  // SIGQUIT would dump core; the children inherit this
  TempDir dir;
  {
    Child child(effects_binary(), long_render(dir.str("a.webp")));
    ASSERT_TRUE(wait_until([&] { return has_hidden(dir); }));
    child.signal(SIGQUIT);
    const RunResult r = child.wait();
    // The child must end by the signal itself and not by an ordinary exit, so that a calling shell
    // can see what stopped it; its temporary file is gone by then.
    EXPECT_EQ(r.signal, SIGQUIT) << describe(r);
  }
  // Streamed values are evaluated only when the check fails, so `begin` is not dereferenced on an
  // empty set.
  EXPECT_TRUE(dir.entries().empty()) << *dir.entries().begin();

  // SIGKILL cannot be caught, so these two renders have no chance to tidy up and do leave
  // something behind.
  for (const char* output : {"a.webp", "f%05d.png"}) {
    SCOPED_TRACE(output);
    Child child(effects_binary(), long_render(dir.str(output)));
    // In the second round the first render's leftover may still be there, so a hidden entry alone
    // does not prove that the new child has started. Counting staged frames does.
    ASSERT_TRUE(wait_until([&] { return has_hidden(dir) && (output[0] == 'a' || staged_frames(dir) > 2); }));
    child.signal(SIGKILL);
    EXPECT_EQ(child.wait().signal, SIGKILL);
    // Its leftover alone: the second render removed the first one's as it started.
    ASSERT_EQ(dir.entries().size(), 1u);
  }
  // This render has another output name and effect, so clearing the leftovers cannot depend on the
  // name matching.
  const RunResult r =
      run_effects({"render", "--effect", "2", "--frames", "2", "--size", "8x6", "-o", dir.str("b.webp"), "--quiet"});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(dir.entries(), std::set<std::string>{"b.webp"});
}

TEST(RenderReliability, OutputsThatCannotBeWrittenAreRefusedBeforeRendering) {
  const PictureFiles pictures;
  TempDir dir;
  // Each would take hours to render: the refusal comes first.
  const auto render = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"render", "--effect", "9", "--frames", "100000", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const auto show = [&](const std::string& output, const char* size = "8x6") {
    // Two pictures held for 86400 s at 30 fps make 2 * 2,592,000 = 5,184,000 frames.
    return slideshow(pictures, output, "86400", "30", size);  // 5 million frames
  };
  // "-o" comes last so that `still_to` only has to append the file name.
  const std::vector<std::string> still = {"still", "--effect", "9", "--quiet", "-o"};
  const auto still_to = [&](const std::string& output) {
    std::vector<std::string> args = still;
    args.push_back(output);
    return args;
  };
  // 300 letters exceed the 255 on their own. In the frame case the limit applies to the expanded
  // name: 250 letters, 5 digits and ".png" make 259.
  const std::string long_name(300, 'n');
  // A raw frame of 4000x4000 at four bytes a pixel takes 64 MB, so 100000 of them need about 6.4
  // TB. The cases about free space count on the test machine's disk having less than that.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"name too long", render({"-o", dir.str(long_name + ".webp")}), "more than the 255 its folder takes"},
      {"frame names too long", render({"-o", dir.str(std::string(250, 'n') + "%05d.png")}), "more than the 255"},
      {"folder missing", render({"-o", dir.str("missing/a.webp")}), "does not exist"},
      {"folder is a file", render({"-o", dir.str("notes.txt/a.webp")}), "is not a folder"},
      {"no room for raw frames", render({"--size", "4000x4000", "-o", dir.str("a.rgba")}), "free"},
      {"slideshow: name too long", show(dir.str(long_name + ".mp4")), "more than the 255 its folder takes"},
      {"slideshow: folder missing", show(dir.str("missing/a.mp4")), "does not exist"},
      {"slideshow: no room for y4m", show(dir.str("a.y4m"), "4000x4000"), "free"},
      {"still: name too long", still_to(dir.str(long_name + ".png")), "more than the 255 its folder takes"},
      {"still: folder is a file", still_to(dir.str("notes.txt/a.png")), "is not a folder"},
  };
  // Two cases use this file as if it were a folder, so it has to exist before the loop; the table
  // above holds only its name.
  write_file(dir / "notes.txt", "a file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    // If a refusal did not come first, the run would stop here and fail after a minute instead of
    // rendering for hours.
    options.timeout = 60s;
    const RunResult r = run_effects(c.args, options);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // No refused command may leave a temporary file or a newly made folder behind.
  EXPECT_EQ(dir.entries(), std::set<std::string>{"notes.txt"});
}

TEST(RenderReliability, LimitsAreSettingsAndEachOneIsNamedWhenExceeded) {
  const PictureFiles pictures;
  TempDir dir;
  // K counts 1024, so 100K is reported as 102400 bytes. 100x100 is 10000 pixels, one more than the
  // 9999 allowed. The fixture pictures are refused with picture-side=30 and pass with 40. Too many
  // frames or player pixels and malformed settings end with status 2, render memory and picture
  // size with 1.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {"webp memory",
       {"--frames", "100000", "--size", "1280x720", "-o", "OUT/a.webp"},
       1,
       "more than the limit render-memory = "},
      {"webp memory, set",
       {"--frames", "20", "--size", "64x48", "--limits", "render-memory=100K", "-o", "OUT/a.webp"},
       1,
       "would hold about 1 MB, more than the limit render-memory = 102400 bytes; a PNG sequence"},
      {"picture side",
       {"PICTURES", "--limits", "picture-side=30", "-o", "OUT/a.webp"},
       1,
       "more than the limit picture-side = 30 pixels"},
      {"frames", {"--frames", "50", "--limits", "frames=20", "-o", "OUT/a.webp"}, 2, "more than the limit frames = 20"},
      {"player pixels",
       {"--size", "100x100", "--limits", "player-pixels=9999", "-o", "OUT/a.webp"},
       2,
       "more than the limit player-pixels = 9999 pixels"},
      {"unknown limit", {"--limits", "pixels=5", "-o", "OUT/a.webp"}, 2, "not one of picture-side"},
      {"bad value", {"--limits", "frames=-1", "-o", "OUT/a.webp"}, 2, "not a whole number"},
      {"raised", {"PICTURES", "--frames", "2", "--limits", "picture-side=40,file-bytes=1M", "-o", "OUT/a.webp"}, 0, ""},
      {"slideshow: webp memory, set",
       {"slideshow", "PICTURES", "--size", "64x48", "--limits", "render-memory=100K", "-o", "OUT/s.webp"},
       1,
       "render-memory = 102400 bytes; a PNG sequence"},
      {"slideshow: picture side",
       {"slideshow", "PICTURES", "--limits", "picture-side=30", "-o", "OUT/s.webp"},
       1,
       "more than the limit picture-side = 30 pixels"},
      {"still: player pixels",
       {"still", "--size", "100x100", "--limits", "player-pixels=9999", "-o", "OUT/a.png"},
       2,
       "more than the limit player-pixels = 9999 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A render unless the case names its command.
    const bool command = c.args[0] == "slideshow" || c.args[0] == "still";
    // The command has to be the first word, so a name given by the case is moved here and skipped
    // when the rest of its arguments are copied.
    std::vector<std::string> args = {command ? c.args[0] : "render", "--effect", "12", "--quiet", "--force"};
    for (const std::string& a : std::vector<std::string>(c.args.begin() + (command ? 1 : 0), c.args.end())) {
      // This one word becomes two arguments, the old and the new picture, so it cannot be replaced
      // in place like "OUT/".
      if (a == "PICTURES") {
        args.push_back(pictures.old_file.string());
        args.push_back(pictures.new_file.string());
      } else {
        args.push_back(a.rfind("OUT/", 0) == 0 ? dir.str(a.substr(4)) : a);
      }
    }
    const RunResult r = run_effects(args);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(RenderReliability, ASignalAlsoRemovesTheFoldersTheRenderMade) {
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);  // for SIGQUIT
  // The last case has three missing levels, a, a/b and a/b/c. All of them are made by the render,
  // so all must go.
  struct Case {
    int signal;
    const char* output;  // in the test's folder
    const char* folder;  // the render's staging appears here
  } cases[] = {
      {SIGINT, "seq/f%05d.png", "seq"},  {SIGTERM, "seq/f%05d.png", "seq"},     {SIGHUP, "seq/f%05d.png", "seq"},
      {SIGQUIT, "seq/f%05d.png", "seq"}, {SIGTERM, "a/b/c/f%05d.png", "a/b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.output, strsignal(c.signal)));
    TempDir dir;
    std::vector<std::string> args = long_render(dir.str(c.output), "100000", "640x480");  // minutes of frames
    // Asks the render to create the missing folders of its output, which are what the signal has
    // to undo.
    args.push_back("--parents");
    Child child(effects_binary(), args);
    // `staged_frames` looks only at the top of the folder, so the nested one is searched here.
    // Until the render has made it, `ec` turns the failure to open it into an empty loop and the
    // wait goes on.
    ASSERT_TRUE(wait_until([&] {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(dir / c.folder, ec))
        if (e.path().filename().string().rfind(".effects-frames.", 0) == 0) return true;
      return false;
    })) << "the render never staged its frames";
    child.signal(c.signal);
    const RunResult r = child.wait();
    EXPECT_EQ(r.signal, c.signal) << describe(r);
    EXPECT_TRUE(dir.entries().empty()) << *dir.entries().begin();
  }
}

TEST(ToolOutput, AStandardOutputThatCannotBeWrittenIsAFailureWithAMessage) {
  TempDir dir;
  // Gives the check command a valid effect file to read, made by the tool itself.
  write_file(dir / "one.effect", run_effects({"show", "41"}).out);
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--json"},
      {"list", "41"},
      {"show", "41"},
      {"show", "--all"},
      {"check", dir.str("one.effect")},
      {"trace", "--effect", "10", "--frame", "3", "--frames", "7", "--player", "800,600"},
      {"--help"},
      {"--version"},
      {"render", "--help"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(fmt::format("effects {}", fmt::join(args, " ")));
    RunOptions full;
    // On Linux each write to this device fails as if the disk were full. Short output may wait in
    // a buffer, so the error can surface only when that is flushed, and a command that ignored it
    // would end with status 0.
    full.stdout_file = "/dev/full";
    const RunResult r = run_effects(args, full);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("cannot write the standard output: No space left on device"), std::string::npos) << r.err;
    // The same arguments must succeed with a working output, which shows that the failure above
    // came from the output and not from the command.
    EXPECT_EQ(run_effects(args).status, 0) << "and to a pipe it works";
  }
}

TEST(SlideshowReliability, ListFilesAreBoundedAndALineWithANulByteIsRefused) {
  const PictureFiles pictures;
  TempDir dir;
  const std::string old_name = pictures.old_file.string(), new_name = pictures.new_file.string();
  // Read as a C string, the first line would end at the NUL byte and name a picture that exists,
  // so the rest of the line would be silently lost. The length constructor puts a real NUL into
  // the string.
  write_file(dir / "nul.txt", old_name + std::string(1, '\0') + "/nonexistent/other.png\n" + new_name + "\n");
  // The three names together must exceed 40 bytes for the case with the lowered limit to be
  // refused.
  write_file(dir / "three.txt", old_name + "\n" + new_name + "\n" + old_name + "\n");
  {
    // 3 GB, sparse.
    std::FILE* huge = std::fopen(dir.str("huge.txt").c_str(), "w");
    ASSERT_NE(huge, nullptr);
    // Extends the file to 3,221,225,472 bytes without writing data, so it takes up hardly any disk
    // space. The shift needs a long long, because the result does not fit an int.
    ASSERT_EQ(::ftruncate(::fileno(huge), 3ll << 30), 0);
    std::fclose(huge);
  }
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> more;
    const char* said;
  } cases[] = {
      {"a NUL byte", dir.str("nul.txt"), {}, "line 1: the line holds a NUL byte"},
      {"a device that never ends", "/dev/zero", {}, "the list is not a file or a pipe"},
      {"a folder", dir.str(""), {}, "the list is a folder"},
      {"a sparse file of 3 GB", dir.str("huge.txt"), {}, "more than the limit list-bytes = 16777216 bytes"},
      {"a limit set lower",
       dir.str("three.txt"),
       {"--limits", "list-bytes=40"},
       "more than the limit list-bytes = 40 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"slideshow", "--list-file",     c.list,   "--size", "8x6",
                                     "-o",        dir.str("s.webp"), "--quiet"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    RunOptions options;
    // /dev/zero has no end, so a command that tried to read the list to its end would be stopped
    // here.
    options.timeout = 30s;
    const RunResult r = run_effects(args, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // The limit is 200 MiB. Reading the 3 GB list whole before checking its size would go far
    // beyond it.
    EXPECT_LT(r.peak_memory_kib, 200 * 1024);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "s.webp"));
  // Within the limit, the same list plays.
  const RunResult ok = run_effects({"slideshow", "--list-file", dir.str("three.txt"), "--size", "8x6", "--hold", "0.1",
                                    "--duration", "0.1", "--fps", "10", "-o", dir.str("s.webp"), "--quiet"});
  EXPECT_EQ(ok.status, 0) << describe(ok);
}

TEST(GalleryReliability, ASignalRemovesTheFoldersTheGalleryMade) {
  TempDir dir;
  Child child(effects_binary(),
              {"gallery", "-o", dir.str("new/gallery"), "--size", "320x240", "--frames", "300", "--quiet"});
  // The gallery folder does not exist at first; opening it then fails through `ec`, the loop sees
  // nothing and the wait polls again. A name beginning with a dot shows that work has begun.
  ASSERT_TRUE(wait_until([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "new" / "gallery", ec))
      if (e.path().filename().string().front() == '.') return true;
    return false;
  })) << "the gallery never staged its files";
  child.signal(SIGTERM);
  const RunResult r = child.wait();
  EXPECT_EQ(r.signal, SIGTERM) << describe(r);
  // Both levels, `new` and `new/gallery`, were made by the command, so the test's folder must be
  // empty again.
  EXPECT_TRUE(dir.entries().empty()) << *dir.entries().begin();
}

TEST(GalleryReliability, AFolderThatIsNotAGalleryIsLeftAsItWas) {
  TempDir dir;
  // Each call writes to the same folder g, and the argument only adds options, so the runs differ
  // in nothing but what is in g and in "--force".
  const auto gallery = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"gallery",  "-o", dir.str("g"), "--size", "8x6",
                                     "--frames", "1",  "--jobs",     "2",      "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return run_effects(args);
  };
  std::filesystem::create_directory(dir / "g");
  // The name is one the gallery would use itself. Without an index.html of its own in the folder,
  // the command must not take the file for its own work and replace it.
  write_file(dir / "g" / "effect-001.webp", "the user's own animation");
  RunResult r = gallery({});
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_NE(r.err.find("no index.html written by `effects gallery`"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "g" / "effect-001.webp"), "the user's own animation");

  // With --force, a name that is a folder stops it before anything is written.
  std::filesystem::create_directory(dir / "g" / "effect-002.webp");
  r = gallery({"--force"});
  EXPECT_EQ(r.status, 1) << describe(r);
  EXPECT_NE(r.err.find("effect-002.webp: is a folder"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "g" / "effect-001.webp"), "the user's own animation");
  // Just the file and the folder made above, so no staged work is left either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "g"), std::filesystem::directory_iterator()), 2);

  // A new folder, then the same folder again: it is the gallery's own.
  r = run_effects({"gallery", "-o", dir.str("h"), "--size", "8x6", "--frames", "1", "--quiet"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // No "--force" is needed here, because the page written by the first run marks the folder as a
  // gallery.
  r = run_effects({"gallery", "-o", dir.str("h"), "--size", "8x6", "--frames", "2", "--quiet"});
  ASSERT_EQ(r.status, 0) << describe(r);
  // The count stays the same after the second run, so its files replaced the earlier ones and no
  // staging was left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "h"), std::filesystem::directory_iterator()),
            last_effect + 1);  // an animation each and the page
}

}  // namespace
}  // namespace StandardEffects::testing
