// The gallery page: self-contained, escaped, every effect in its family.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "render/catalogue.hpp"
#include "tests/support/every_effect.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::web_gallery {
namespace {

using namespace render;

GalleryPage full_page(std::string pictures = "built-in demo pictures") {
  GalleryPage page;
  page.size = {240, 160};
  page.frames = 30;
  page.pictures = std::move(pictures);
  for (std::int16_t e = first_effect; e <= last_effect; ++e) page.effects.push_back(e);
  return page;
}

TEST(HtmlEscape, SpecialCharacters) {
  EXPECT_EQ(html_escape(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
  EXPECT_EQ(html_escape("plain"), "plain");
}

TEST(GalleryHtml, OneImagePerEffect) {
  const std::string html = gallery_html(full_page());
  std::ptrdiff_t images = 0;
  for (std::size_t at = 0; (at = html.find("<img src=", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, last_effect);
  EXPECT_NE(html.find("<img id=\"viewer-image\""), std::string::npos);  // and the large view's, empty until opened
}

// Each effect on the page of all of them, once per effect (EveryEffect/GalleryEffect.*/Effect041).
class GalleryEffect : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { html = new std::string(gallery_html(full_page())); }
  static void TearDownTestSuite() { delete html; }
  static const std::string* html;
};
const std::string* GalleryEffect::html = nullptr;
INSTANTIATE_TEST_SUITE_P(EveryEffect, GalleryEffect, testing::every_effect(), testing::effect_test_name);

TEST_P(GalleryEffect, ShownOnceInsideItsFamilysSection) {
  const EffectInfo& e = *find_effect(testing::effect_number(GetParam()));
  const std::string img = fmt::format("src=\"effect-{:03}.webp\"", e.number);
  const std::size_t at = html->find(img);
  ASSERT_NE(at, std::string::npos) << img;
  EXPECT_EQ(html->find(img, at + 1), std::string::npos) << img << " twice";
  // The nearest section opened before the image is the effect's family.
  const std::size_t section = html->rfind("<section id=\"", at);
  ASSERT_NE(section, std::string::npos);
  EXPECT_EQ(html->compare(section + 13, family_name(e.family).size(), family_name(e.family)), 0);
  EXPECT_NE(html->find(html_escape(e.description)), std::string::npos);
  // Its name, for the search box and the large view, and the command that makes it.
  const std::size_t figure = html->rfind("<figure ", at);
  ASSERT_NE(figure, std::string::npos);
  const std::string tag = html->substr(figure, html->find('>', figure) - figure);
  EXPECT_NE(tag.find(fmt::format("data-key=\"{}\" data-number=\"{}\" data-name=\"{}\"", e.number, e.number, e.name)),
            std::string::npos)
      << tag;
  EXPECT_NE(tag.find(fmt::format("data-command=\"effects render --effect {0} -o {0}.webp\"", e.name)),
            std::string::npos)
      << tag;
}

TEST(GalleryHtml, TheRenderCommandIsShellWords) {
  GalleryPage page = full_page();
  page.command_prefix = "effects render " + shell_word("my pictures/old.png") + " " + shell_word("it's.jpg");
  page.command_options = "--size 240x160 --background " + shell_word("#102030");
  EXPECT_EQ(render_command(page, 52),
            "effects render 'my pictures/old.png' 'it'\\''s.jpg' --effect push-from-left --size 240x160 "
            "--background '#102030' -o push-from-left.webp");
  EXPECT_EQ(render_command(page, CustomEntry{"four-way-split", "Four.", "examples/effects/four-way-split.effect"}),
            "effects render 'my pictures/old.png' 'it'\\''s.jpg' --effect-file examples/effects/four-way-split.effect "
            "--effect four-way-split --size 240x160 --background '#102030' -o four-way-split.webp");
  EXPECT_EQ(shell_word("a-b_c.png"), "a-b_c.png");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("$(rm -rf x)"), "'$(rm -rf x)'");
}

TEST(GalleryHtml, NeedsNothingFromElsewhere) {
  const std::string html = gallery_html(full_page());
  for (const char* outside : {"http:", "https:", "//", "url(", "@import", "src=\"/", "href=\"/", "<link"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_NE(html.find(gallery_marker), std::string::npos);
  EXPECT_NE(html.find("data-decoded"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  // Images load at once (a lazy image would not count as decoded off screen).
  EXPECT_EQ(html.find("loading=\"lazy\""), std::string::npos);
}

// The player above the effects, with the module's bytes on the page itself
// (the page plays opened from the disk); a tool built without the module
// writes the page without it.
TEST(GalleryHtml, CarriesThePlayerAndItsModule) {
  const std::string html = gallery_html(full_page());
  if (!gallery_has_player()) {
    EXPECT_EQ(html.find("id=\"player\""), std::string::npos);
    GTEST_SKIP() << "built without the WebAssembly module";
  }
  const std::size_t player = html.find("<section id=\"player\"");
  ASSERT_NE(player, std::string::npos);
  EXPECT_LT(player, html.find("<nav>"));
  EXPECT_NE(html.find("var standardEffectsWasm = \"AGFzbQ"), std::string::npos);  // "\0asm", in base64
  EXPECT_NE(html.find("function makeEffects(core, options)"), std::string::npos);
  EXPECT_EQ(html.find("\nexport "), std::string::npos);
  EXPECT_EQ(html.find("@@"), std::string::npos);
}

TEST(GalleryHtml, PictureNamesAreEscaped) {
  const std::string html = gallery_html(full_page("<script>alert(1)</script>.png to a&b.png"));
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;.png to a&amp;b.png"), std::string::npos);
}

}  // namespace
}  // namespace StandardEffects::web_gallery
