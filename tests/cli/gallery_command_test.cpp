// `effects gallery`: the page and its animations, re-runs in the same
// folder, and the page opened in a headless browser.
#include <gtest/gtest.h>

#include "cli_fixtures.hpp"
#include "render/catalogue.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::testing {
namespace {

// The tests count on these values: each animation must read back as 48x32, and the browser test
// looks for "--frames 4 --size 48x32" in the command it is shown.
const std::vector<std::string> small = {"--size", "48x32", "--frames", "4", "--quiet"};

// Puts more after the small options, so a test can add pictures or repeat an option: {"--frames",
// "0"} gives "--frames 4 --quiet --frames 0".
std::vector<std::string> gallery_args(const std::filesystem::path& folder, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"gallery", "-o", folder.string()};
  args.insert(args.end(), small.begin(), small.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The exact contents of a finished folder: 115 animations and the page, 116 names. Tests compare
// it for equality, so a leftover file fails them as surely as a missing one.
std::set<std::string> gallery_files() {
  std::set<std::string> names = {"index.html"};
  for (std::int16_t e = 1; e <= 115; ++e) names.insert(web_gallery::gallery_image_name(e));
  return names;
}

TEST(GalleryCommand, WritesThePageAndEveryAnimation) {
  TempDir dir;
  const auto folder = dir / "new folder";  // created, and a name with a space
  const RunResult r = run_effects(gallery_args(folder));
  ASSERT_EQ(r.status, 0) << describe(r);
  // It says where to open it: the absolute path of the page.
  EXPECT_EQ(r.out, fmt::format("{}\n", (folder / "index.html").string()));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, gallery_files());

  for (std::int16_t e = 1; e <= 115; ++e) {
    const Frames f = decode_webp_animation(read_file(folder / web_gallery::gallery_image_name(e)));
    EXPECT_EQ(f.width, 48) << e;
    EXPECT_EQ(f.height, 32) << e;
    EXPECT_EQ(f.loop_count, 0) << e;
    // Identical frames are merged by the encoder, so at most 5; the total
    // running time is that of 5 frames at 30 fps.
    EXPECT_LE(f.frames.size(), 5u) << e;
    int total = 0;
    for (int d : f.durations) total += d;
    // Five frames of 33.3 ms make 167 ms. The tolerance is one frame: with the last one missing,
    // four make 133, exactly 34 below.
    EXPECT_NEAR(total, 167, 34) << e;  // the last frame's duration is not in the timestamps
  }
  const std::string html = read_file(folder / "index.html");
  std::set<std::string> referenced;
  const std::string tag = "<img src=\"";
  // Steps through the page one tag at a time: at lands on the tag, then moves past it to the file
  // name, where the next search begins. When find returns npos, the assignment stores it and ends
  // the loop.
  for (std::size_t at = 0; (at = html.find(tag, at)) != std::string::npos;) {
    at += tag.size();
    referenced.insert(html.substr(at, html.find('"', at) - at));
  }
  std::set<std::string> images = gallery_files();
  images.erase("index.html");
  // Compared as sets, so this holds both ways: no effect lacks an image tag, and no tag read here
  // points to a file outside the gallery.
  EXPECT_EQ(referenced, images);
}

TEST(GalleryCommand, ReplacesItsOwnFilesAndLeavesOthersAlone) {
  TempDir dir;
  ASSERT_EQ(run_effects(gallery_args(dir.path())).status, 0);
  // Not a WebP at all, so the check below can tell a rewritten file from one skipped because it
  // already existed.
  write_file(dir / "effect-007.webp", "stale");
  write_file(dir / "my-notes.txt", "keep me");
  // One past the last effect: a re-run that cleared the folder by name pattern would take this
  // file with it.
  write_file(dir / "effect-116.webp", "not one of ours");
  const RunResult again = run_effects(gallery_args(dir.path()));
  ASSERT_EQ(again.status, 0) << describe(again);
  EXPECT_NE(read_file(dir / "effect-007.webp"), "stale");
  EXPECT_EQ(read_file(dir / "my-notes.txt"), "keep me");
  EXPECT_EQ(read_file(dir / "effect-116.webp"), "not one of ours");
  std::set<std::string> expected = gallery_files();
  expected.insert({"my-notes.txt", "effect-116.webp"});
  EXPECT_EQ(dir.entries(), expected);
}

TEST(GalleryCommand, DoesNotReplaceSomeoneElsesPageWithoutForce) {
  TempDir dir;
  write_file(dir / "index.html", "<html>my home page</html>");
  const RunResult refused = run_effects(gallery_args(dir.path()));
  // Status 1 is for a run that the state of the file system stops; malformed arguments give 2, as
  // in the next test.
  EXPECT_EQ(refused.status, 1) << describe(refused);
  EXPECT_NE(refused.err.find("index.html"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(dir / "index.html"), "<html>my home page</html>");
  // The page alone remains: a refusal that came after some animations were written would leave
  // them here.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"index.html"}));
  const RunResult forced = run_effects(gallery_args(dir.path(), {"--force"}));
  EXPECT_EQ(forced.status, 0) << describe(forced);
  EXPECT_NE(read_file(dir / "index.html").find(web_gallery::gallery_marker), std::string::npos);
}

TEST(GalleryCommand, DefaultFolderAndErrors) {
  TempDir dir;
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  const RunResult r = run_effects({"gallery", "--size", "24x16", "--frames", "2", "--quiet"}, in_dir);
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(std::filesystem::exists(dir / "gallery" / "index.html"));
  EXPECT_EQ(r.out, fmt::format("{}\n", (dir / "gallery" / "index.html").string()));

  write_file(dir / "plain-file", "x");
  EXPECT_EQ(run_effects(gallery_args(dir / "plain-file")).status, 1);
  EXPECT_EQ(run_effects(gallery_args(dir / "g", {"--frames", "0"})).status, 2);
  EXPECT_EQ(run_effects(gallery_args(dir / "g", {"--size", "big"})).status, 2);
  // Pictures are taken as a pair. The file named here was never created, yet 2 is expected: the
  // count is at fault, not the reading.
  EXPECT_EQ(run_effects(gallery_args(dir / "g", {dir.str("only-one.png")})).status, 2);
  // The three refused runs share this path, so none of them may create the folder before its
  // arguments are checked.
  EXPECT_FALSE(std::filesystem::exists(dir / "g"));
}

TEST(GalleryCommand, UsesTheGivenPictures) {
  const PictureFiles pictures;
  const auto folder = pictures.dir / "g";
  const RunResult r = run_effects(gallery_args(folder, {pictures.old_file.string(), pictures.new_file.string()}));
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(read_file(folder / "index.html").find("old.png to new.png"), std::string::npos);
}

// The page, opened from the disk in a headless browser, decodes all 115
// animations (its own script counts them after the load event).
TEST(GalleryCommand, EveryAnimationDecodesInABrowser) {
  const std::filesystem::path chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no Chromium found (set EFFECTS_CHROMIUM or put chromium on PATH)";
  TempDir dir;
  const auto folder = dir / "gallery";
  ASSERT_EQ(run_effects(gallery_args(folder)).status, 0);
  const std::string url = fmt::format("file://{}", (folder / "index.html").string());

  int profiles = 0;
  // Starts one browser run with a profile folder of its own (profile-1, profile-2 and so on), so
  // no run meets the lock or state of an earlier one. The wrote argument tells where the result
  // should appear: standard output for a DOM dump, a file for the screenshot.
  const auto browser = [&](std::vector<std::string> extra, const std::string& hash = "",
                           std::function<bool(const RunResult&)> wrote = wrote_output) {
    std::vector<std::string> args = headless_browser_args(dir / fmt::format("profile-{}", ++profiles), 5000);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url + hash);
    RunOptions options;
    options.timeout = std::chrono::seconds(120);
    return run_host(chromium, args, options, wrote);
  };

  // --dump-dom prints the document after its scripts have run, so the count the script sets can be
  // read from it.
  const RunResult dom = browser({"--dump-dom"});
  ASSERT_EQ(dom.status, 0) << describe(dom);
  EXPECT_NE(dom.out.find("data-decoded=\"115\""), std::string::npos)
      << "the page did not report 115 decoded images; body: " << dom.out.substr(0, 400);
  EXPECT_NE(dom.out.find("115 of 115 animations loaded"), std::string::npos);

  const std::filesystem::path screenshot = std::filesystem::path(EFFECTS_TEST_OUTPUT_DIR) / "gallery-screenshot.png";
  // This folder outlives the test, and a picture from an earlier run would satisfy the checks
  // below.
  std::filesystem::remove(screenshot);
  const RunResult shot = browser({fmt::format("--screenshot={}", screenshot.string()), "--window-size=1280,4000"}, "",
                                 wrote_file(screenshot));
  EXPECT_EQ(shot.status, 0) << describe(shot);
  EXPECT_TRUE(std::filesystem::exists(screenshot)) << "no screenshot at " << screenshot;

  // A link to #open=41 clicks effect 41 once the page has loaded: the large
  // view shows it, with its name, description and the command that makes it;
  // a name opens an effect too.
  const RunResult open = browser({"--dump-dom"}, "#open=41");
  ASSERT_EQ(open.status, 0) << describe(open);
  const std::string& page = open.out;
  EXPECT_NE(page.find("data-open=\"41\""), std::string::npos) << page.substr(0, 400);
  // In the dump a closed viewer has hidden right after its id, as the last check of this test
  // shows; role in that place means it is open.
  EXPECT_NE(page.find("<div id=\"viewer\" role=\"dialog\""), std::string::npos) << "the large view is hidden";
  EXPECT_NE(page.find("<h2 id=\"viewer-title\">41  zoom-to-centre</h2>"), std::string::npos);
  EXPECT_NE(page.find(fmt::format("<p id=\"viewer-description\">{}</p>",
                                  web_gallery::html_escape(render::find_effect(41)->description))),
            std::string::npos);
  // Frames and size repeat what gallery_args passed, while quality 75 was not passed and so comes
  // from the tool itself.
  EXPECT_NE(page.find("<code id=\"viewer-command\">effects render --effect zoom-to-centre --frames 4 --size 48x32 "
                      "--quality 75 -o zoom-to-centre.webp</code>"),
            std::string::npos);
  EXPECT_NE(page.find("src=\"effect-041.webp?play="), std::string::npos);  // started over in the large view
  const RunResult by_name = browser({"--dump-dom"}, "#open=push-from-left");
  EXPECT_NE(by_name.out.find("data-open=\"52\""), std::string::npos);
  EXPECT_NE(dom.out.find("<div id=\"viewer\" hidden=\"\""), std::string::npos);  // closed without the link
}

}  // namespace
}  // namespace StandardEffects::testing
