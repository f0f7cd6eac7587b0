#include "web_gallery/page.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "render/catalogue.hpp"

namespace StandardEffects::web_gallery {

using namespace StandardEffects::render;  // the effect catalogue

namespace {

constexpr std::string_view style = R"css(
  :root { color-scheme: dark; }
  body { margin: 0; padding: 1.5rem 2rem 3rem; background: #16181d; color: #e6e6e6;
         font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Helvetica, Arial, sans-serif; }
  header h1 { margin: 0 0 .25rem; font-size: 1.6rem; }
  header p { margin: 0 0 1rem; color: #a8adb7; }
  nav { margin: 0 0 1.5rem; }
  nav a { color: #8ab4f8; margin-right: 1rem; text-decoration: none; white-space: nowrap; }
  nav a:hover { text-decoration: underline; }
  section h2 { margin: 2rem 0 .75rem; font-size: 1.2rem; border-bottom: 1px solid #333842; padding-bottom: .3rem; }
  .grid { display: grid; gap: 1rem; grid-template-columns: repeat(auto-fill, minmax(var(--cell), 1fr)); }
  figure { margin: 0; background: #1f2229; border-radius: 6px; padding: .5rem; }
  figure img { display: block; width: 100%; height: auto; background: #000; border-radius: 3px;
               image-rendering: auto; }
  figcaption { margin-top: .4rem; font-size: .85rem; color: #c9cdd4; }
  figcaption b { color: #fff; margin-right: .35rem; }
  figcaption .tags { display: block; color: #8d939e; font-size: .78rem; margin-top: .15rem; }
  footer { margin-top: 2.5rem; color: #7d838e; font-size: .8rem; }
)css";

// Counts the images that decoded once everything has loaded.
constexpr std::string_view script = R"js(
  window.addEventListener('load', function () {
    var images = document.querySelectorAll('img');
    var decoded = 0;
    for (var i = 0; i < images.length; i++)
      if (images[i].complete && images[i].naturalWidth > 0) decoded++;
    document.body.setAttribute('data-decoded', String(decoded));
    var status = document.getElementById('status');
    if (status) status.textContent = decoded + ' of ' + images.length + ' animations loaded.';
  });
)js";

}  // namespace

std::string gallery_image_name(std::int16_t effect) { return fmt::format("effect-{:03}.webp", effect); }

std::string custom_image_name(std::string_view name) { return fmt::format("custom-{}.webp", name); }

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string gallery_html(const GalleryPage& page) {
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += fmt::format("{}\n", gallery_marker);
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>Transition effects gallery</title>\n";
  html += fmt::format("<style>{}  .grid {{ --cell: {}px; }}\n</style>\n", style, std::clamp(page.size.width, 120, 480));
  html += fmt::format("<script>{}</script>\n", script);
  html += "</head>\n<body data-decoded=\"0\">\n<header>\n<h1>Transition effects gallery</h1>\n";
  html += fmt::format("<p>{} effects, {} frames each at {}&#215;{} pixels, {} frames a second, looping. Pictures: {}.</p>\n",
                      page.effects.size() + page.custom.size(), page.frames + 1, page.size.width, page.size.height,
                      html_escape(fmt::format("{:g}", page.fps.value())), html_escape(page.pictures));
  html += "</header>\n";

  // Families in the order of their first effect number.
  std::vector<Family> families;
  for (const std::int16_t n : page.effects) {
    const EffectInfo* info = find_effect(n);
    if (info != nullptr && std::find(families.begin(), families.end(), info->family) == families.end())
      families.push_back(info->family);
  }
  html += "<nav>";
  for (const Family f : families)
    html += fmt::format("<a href=\"#{}\">{}</a>", html_escape(family_name(f)), html_escape(family_title(f)));
  if (!page.custom.empty()) html += "<a href=\"#custom\">Effects of your own</a>";
  html += "</nav>\n<main>\n";

  for (const Family f : families) {
    html += fmt::format("<section id=\"{}\">\n<h2>{}</h2>\n<div class=\"grid\">\n", html_escape(family_name(f)),
                        html_escape(family_title(f)));
    for (const std::int16_t n : page.effects) {
      const EffectInfo* info = find_effect(n);
      if (info == nullptr || info->family != f) continue;
      std::string tags = fmt::format("{} &#183; from {}", html_escape(entry_name(info->entry)), html_escape(info->from));
      if (old_picture_moves(*info)) tags += fmt::format(" &#183; old picture {}", html_escape(old_picture_name(info->old_picture)));
      html += fmt::format(
          "<figure id=\"effect-{0}\">\n<img src=\"{1}\" width=\"{2}\" height=\"{3}\" alt=\"Effect {0}: {4}\">\n"
          "<figcaption><b>{0}</b>{4}<span class=\"tags\">{5}</span></figcaption>\n</figure>\n",
          n, html_escape(gallery_image_name(n)), page.size.width, page.size.height, html_escape(info->description),
          tags);
    }
    html += "</div>\n</section>\n";
  }
  if (!page.custom.empty()) {
    html += "<section id=\"custom\">\n<h2>Effects of your own</h2>\n<div class=\"grid\">\n";
    for (const CustomEntry& e : page.custom)
      html += fmt::format(
          "<figure id=\"custom-{0}\">\n<img src=\"{1}\" width=\"{2}\" height=\"{3}\" alt=\"{0}: {4}\">\n"
          "<figcaption><b>{0}</b>{4}<span class=\"tags\">from {5}</span></figcaption>\n</figure>\n",
          html_escape(e.name), html_escape(custom_image_name(e.name)), page.size.width, page.size.height,
          html_escape(e.description), html_escape(e.file));
    html += "</div>\n</section>\n";
  }
  html += "</main>\n<footer><p id=\"status\"></p></footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace StandardEffects::web_gallery
