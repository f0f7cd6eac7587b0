/*
 * Builds the gallery as one HTML string, along with the file names and shell commands it shows.
 * gallery_html groups the numbered effects by family, turns each effect into a Shown record and
 * has figure_html write it, then puts the navigation, sections, summary and scripts into a
 * template through fill. Text from the page's settings and the catalogue is escaped where it
 * enters the HTML, while the finished fragments and scripts go into the template as they are. The
 * player and its scripts appear only when the module's bytes are present.
 */
#include "web_gallery/page.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "picture/limits.hpp"
#include "render/catalogue.hpp"

namespace StandardEffects::web_gallery {

using namespace StandardEffects::render;  // the effect catalogue

namespace {

#include "web_gallery/page_files.inc"

// The template with each @@name@@ replaced by its text, in one pass (what
// goes in is not searched again).
std::string fill(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // In "a@@nav@@b" open is 1 and close is 6, so the name is the 3 characters from 3 and the search
  // goes on at 8. A "@@" with no partner ends the loop and stays in the output as text.
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("@@", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("@@", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    // A placeholder without a value is a mistake in the template or in the caller's list, so it
    // throws instead of leaving a gap in the page.
    if (value == values.end()) throw std::logic_error(fmt::format("the page's template names @@{}@@", name));
    out.append(text.substr(at, open - at)).append(value->second);
    at = close + 2;
  }
  return out.append(text.substr(at));
}

// Bytes in base64 with - and _ for + and / (the page holds no "//"), no padding.
std::string base64_of(std::string_view bytes) {
  static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // The four bytes "\0asm" take two rounds: 00 61 73 gives the digits 0, 6, 5, 51, "AGFz"; the
    // lone 6d is padded with zero bits to 27, 16, "bQ". A group of n bytes yields n + 1 digits, so
    // the length alone tells a decoder how many bytes the last group holds.
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < n + 1; ++k) out += digits[(group >> (18 - 6 * k)) & 63];
  }
  return out;
}

// The player's scripts: the module's loader, the package's interface, the
// module's bytes and the player; none when the tool was built without the
// module.
std::string player_scripts() {
  if (module.empty()) return {};
  // The pictures the tool reads, by its picture-side and picture-pixels
  // limits: the player refuses what the tool would.
  const picture::Limits limits;
  // The scripts are passed as arguments, so braces in them are left alone; only the literal braces
  // of this format string have to be doubled.
  return fmt::format(
      "<script>\n{}</script>\n<script>\n{}</script>\n<script>\nvar standardEffectsWasm = \"{}\";\n"
      "var standardEffectsLimits = {{ pictureSide: {}, picturePixels: {} }};\n"
      "</script>\n<script>\n{}</script>\n",
      loader_script, interface_es_script, base64_of(module), limits.picture_side, limits.picture_pixels, player_script);
}

// One effect's <figure>: its thumbnail and caption, and what the large view
// shows of it in data- attributes.
struct Shown {
  std::string key;     // "41", or an effect file's effect name
  std::string number;  // "41", or empty
  std::string name;
  std::string image;  // its file in the folder
  std::string title;  // "41  zoom-to-centre"
  std::string description;
  std::string tags;
  std::string command;
  std::string search;  // lower case: number, name, family, description
};

// Changes ASCII letters only, so the bytes of other UTF-8 characters pass through unharmed.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string figure_html(const Shown& s, const GalleryPage& page) {
  // The prefix keeps the two kinds of id apart: an effect file's effect named "41" gets
  // "custom-41", not "effect-41". An empty number is what marks an effect of one's own, here and
  // in the caption.
  const std::string id = s.number.empty() ? "custom-" + s.key : "effect-" + s.key;
  // The arguments are used by position: name {3}, description {5} and tags {6} each appear in an
  // attribute and again in the caption. One escaped copy serves both, since html_escape covers
  // quotes as well as angle brackets.
  return fmt::format(
      "<figure id=\"{0}\" tabindex=\"0\" data-key=\"{1}\" data-number=\"{2}\" data-name=\"{3}\" data-title=\"{4}\" "
      "data-description=\"{5}\" data-tags=\"{6}\" data-command=\"{7}\" data-search=\"{8}\">\n"
      "<img src=\"{9}\" width=\"{10}\" height=\"{11}\" alt=\"{12}\">\n"
      "<figcaption>{13}<span class=\"name\">{3}</span>{5}<span class=\"tags\">{6}</span></figcaption>\n</figure>\n",
      html_escape(id), html_escape(s.key), html_escape(s.number), html_escape(s.name), html_escape(s.title),
      html_escape(s.description), html_escape(s.tags), html_escape(s.command), html_escape(s.search),
      html_escape(s.image), page.size.width, page.size.height, html_escape(s.title + ": " + s.description),
      s.number.empty() ? std::string() : fmt::format("<b>{}</b>", html_escape(s.number)));
}

}  // namespace

// The number is padded to three digits, so 41 gives "effect-041.webp". The page's image sources
// and the rendered files both take their names from here and must keep agreeing.
std::string gallery_image_name(std::int16_t effect) { return fmt::format("effect-{:03}.webp", effect); }

std::string custom_image_name(std::string_view name) { return fmt::format("custom-{}.webp", name); }

std::string shell_word(std::string_view word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  // all_of is true for an empty word, so that case is tested first; it has to come out as '' or
  // the shell would drop the argument.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's.jpg becomes 'it'\''s.jpg'.
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The prefix and options are pasted in unquoted, so the caller must already have made them shell
// words. A number the catalogue does not know stands in the command as its digits.
std::string render_command(const GalleryPage& page, std::int16_t effect) {
  const EffectInfo* info = find_effect(effect);
  const std::string name = info != nullptr ? std::string(info->name) : std::to_string(effect);
  std::string command = fmt::format("{} --effect {}", page.command_prefix, name);
  if (!page.command_options.empty()) command += " " + page.command_options;
  return command + fmt::format(" -o {}.webp", name);
}

std::string render_command(const GalleryPage& page, const CustomEntry& effect) {
  std::string command = fmt::format("{} --effect-file {} --effect {}", page.command_prefix, shell_word(effect.file),
                                    shell_word(effect.name));
  if (!page.command_options.empty()) command += " " + page.command_options;
  // The shell joins a quoted word to the text that touches it, so 'my split'.webp is still one
  // argument.
  return command + fmt::format(" -o {}.webp", shell_word(effect.name));
}

// Works on one character at a time, so the ampersands it writes are not escaped again. Calling it
// on text already escaped would do so: &amp; would become &amp;amp;.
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

bool gallery_has_player() { return !module.empty(); }

std::string gallery_html(const GalleryPage& page) {
  // Families in the order of their first effect number.
  std::vector<Family> families;
  // Numbers that are not in the catalogue are passed over here and again when the sections are
  // written.
  for (const std::int16_t n : page.effects) {
    const EffectInfo* info = find_effect(n);
    if (info != nullptr && std::find(families.begin(), families.end(), info->family) == families.end())
      families.push_back(info->family);
  }
  std::string nav;
  // The link target and the section's id below come from the same expression, which is what makes
  // the links land.
  for (const Family f : families)
    nav += fmt::format("<a href=\"#{}\">{}</a>", html_escape(family_name(f)), html_escape(family_title(f)));
  if (!page.custom.empty()) nav += "<a href=\"#custom\">Effects of your own</a>";

  std::string sections;
  for (const Family f : families) {
    sections += fmt::format("<section id=\"{}\">\n<h2>{}</h2>\n<div class=\"grid\">\n", html_escape(family_name(f)),
                            html_escape(family_title(f)));
    // Going through the whole list once per family keeps the page's own order of effects within
    // each section.
    for (const std::int16_t n : page.effects) {
      const EffectInfo* info = find_effect(n);
      if (info == nullptr || info->family != f) continue;
      std::string tags = fmt::format("{} from {}", entry_name(info->entry), info->from);
      if (old_picture_moves(*info)) tags += fmt::format(" \u00b7 old picture {}", old_picture_name(info->old_picture));
      // The values are matched to Shown's members by position, and nearly all are strings, so a
      // changed order would still compile.
      const Shown shown{std::to_string(n),
                        std::to_string(n),
                        std::string(info->name),
                        gallery_image_name(n),
                        fmt::format("{}  {}", n, info->name),
                        std::string(info->description),
                        tags,
                        render_command(page, n),
                        lower(fmt::format("{} {} {} {}", n, info->name, family_name(f), info->description))};
      sections += figure_html(shown, page);
    }
    sections += "</div>\n</section>\n";
  }
  if (!page.custom.empty()) {
    sections += "<section id=\"custom\">\n<h2>Effects of your own</h2>\n<div class=\"grid\">\n";
    for (const CustomEntry& e : page.custom) {
      const Shown shown{lower(e.name),
                        "",
                        e.name,
                        custom_image_name(e.name),
                        e.name,
                        e.description,
                        "from " + e.file,
                        render_command(page, e),
                        lower(fmt::format("{} {} {}", e.name, e.file, e.description))};
      sections += figure_html(shown, page);
    }
    sections += "</div>\n</section>\n";
  }

  // The format string is HTML already, hence the bare &#215;, and only what is filled in gets
  // escaped. With page.frames at 30 it says 31 frames, counting both ends; {:g} writes 30000/1001
  // as 29.97.
  const std::string summary =
      fmt::format("{} effects, {} frames each at {}&#215;{} pixels, {} frames a second, looping. Pictures: {}.",
                  page.effects.size() + page.custom.size(), page.frames + 1, page.size.width, page.size.height,
                  html_escape(fmt::format("{:g}", page.fps.value())), html_escape(page.pictures));
  // The cell follows the picture's width within bounds: 240 stays 240, 1000 becomes 480.
  const std::string cell = std::to_string(std::clamp(page.size.width, 120, 480));
  const std::string scripts = player_scripts();
  // The list holds views, so the strings built above must be named locals that outlive this call.
  return fill(page_template, {{"marker", gallery_marker},
                              {"style", style},
                              {"cell", cell},
                              {"script", gallery_script},
                              {"summary", summary},
                              {"player", scripts.empty() ? std::string_view() : player},
                              {"nav", nav},
                              {"sections", sections},
                              {"viewer", viewer},
                              {"player_scripts", scripts}});
}

}  // namespace StandardEffects::web_gallery
