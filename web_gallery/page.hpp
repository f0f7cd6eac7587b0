// The gallery's index page: every effect's animation, grouped by family and
// captioned with its number, name and description, to browse: a search box
// (number or name), a click opens an effect large with the `effects render`
// command that makes it, the left and right keys go to the effect before and
// after, and each animation starts over when it scrolls into view.
//
// Above the effects, a player plays any effect live on the reader's own
// pictures (or the demo pictures) with the WebAssembly module, which the
// page carries; its HTML, CSS and scripts are the files of web_gallery/page/.
//
// The page stands alone: CSS and script inline, images by relative names, no
// fonts, scripts or anything else from elsewhere, so it works opened straight
// from the disk and offline. Every piece of text is HTML-escaped. After the
// window's load event a small script counts the images that decoded and
// writes the count into `data-decoded` on <body> (and the footer), which is
// how tests check the page in a headless browser. A link to
// index.html#open=41 (or #open=NAME) opens that effect large once the page
// has loaded, through the same click a reader makes; <body> then carries
// data-open="41".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/look.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

namespace StandardEffects::web_gallery {

/// The file name of an effect's animation in the gallery folder: "effect-007.webp".
std::string gallery_image_name(std::int16_t effect);
/// The file name of an effect of one's own: "custom-four-way-split.webp".
/// (An effect's name is letters, digits, - and _, so it is a safe file name.)
std::string custom_image_name(std::string_view name);

/// What the page shows of an effect of one's own.
struct CustomEntry {
  std::string name, description, file;  // file: the effect file it came from
};

/// The name of the page: "index.html".
inline constexpr std::string_view gallery_page_name = "index.html";

/// Marks a page this tool wrote, so that it can tell its own page from another.
inline constexpr std::string_view gallery_marker = "<meta name=\"generator\" content=\"effects gallery\">";

struct GalleryPage {
  units::Size size;  // of each animation
  int frames = 30;   // M
  units::FrameRate fps;
  std::string pictures;               // e.g. "built-in demo pictures", or the two file names
  std::vector<std::int16_t> effects;  // the effects shown, in number order
  std::vector<CustomEntry> custom;    // effects of one's own, in a section after them
  // The command that makes an animation, shown with each effect:
  //   {command_prefix} --effect NAME {command_options} -o NAME.webp
  // (with --effect-file FILE before --effect for one's own), each already
  // written as shell words.
  std::string command_prefix = "effects render";
  std::string command_options;
};

/// The `effects render` command shown for a numbered effect, and for one of one's own.
std::string render_command(const GalleryPage& page, std::int16_t effect);
std::string render_command(const GalleryPage& page, const CustomEntry& effect);

/// `word` as one word of a POSIX shell command: as it is when it holds only
/// letters, digits and _ @ % + = : , . / -, otherwise in single quotes.
std::string shell_word(std::string_view word);

/// `text` with & < > " ' replaced by entities.
std::string html_escape(std::string_view text);

std::string gallery_html(const GalleryPage& page);

/// Whether the tool was built with the WebAssembly module, so that the page
/// has its player.
bool gallery_has_player();

}  // namespace StandardEffects::web_gallery
