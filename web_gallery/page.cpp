/*
 * Builds the gallery's index page as one string, together with the image names and shell commands
 * it mentions. gallery_html writes the head with style and script inline, then the links, a
 * section per family, the custom effects and the large view. Each effect is first gathered into a
 * Shown, which figure_html turns into a figure with data- attributes. In the browser the script
 * works from those attributes and from fixed element ids, so both must be spelled alike in the C++
 * strings and in the script. The text is returned, and saving it is left to the caller.
 */
#include "web_gallery/page.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "render/catalogue.hpp"

namespace StandardEffects::web_gallery {

using namespace StandardEffects::render;  // the effect catalogue

namespace {

// Two custom properties come from outside this text: gallery_html appends --cell, and the script
// sets --aspect (width over height) when an effect is opened. The large image is as wide as the
// smallest of three limits allows: a 4:3 picture in a window 900 pixels high gets at most 630 * 4
// / 3 = 840 pixels, so its height stays within 70% of the window. The [hidden] rules are needed
// because a display set here would otherwise win over the hidden attribute.
constexpr std::string_view style = R"css(
  :root { color-scheme: dark; }
  body { margin: 0; padding: 1.5rem 2rem 3rem; background: #16181d; color: #e6e6e6;
         font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Helvetica, Arial, sans-serif; }
  header h1 { margin: 0 0 .25rem; font-size: 1.6rem; }
  header p { margin: 0 0 1rem; color: #a8adb7; }
  .tools { display: flex; gap: 1rem; align-items: center; flex-wrap: wrap; margin: 0 0 1rem; }
  .tools input { font: inherit; padding: .35rem .6rem; width: 22rem; max-width: 100%; border-radius: 4px;
                 border: 1px solid #3a3f4a; background: #1f2229; color: #fff; }
  .tools span { color: #8d939e; font-size: .85rem; }
  nav { margin: 0 0 1.5rem; }
  nav a { color: #8ab4f8; margin-right: 1rem; text-decoration: none; white-space: nowrap; }
  nav a:hover { text-decoration: underline; }
  section h2 { margin: 2rem 0 .75rem; font-size: 1.2rem; border-bottom: 1px solid #333842; padding-bottom: .3rem; }
  .grid { display: grid; gap: 1rem; grid-template-columns: repeat(auto-fill, minmax(var(--cell), 1fr)); }
  figure { margin: 0; background: #1f2229; border-radius: 6px; padding: .5rem; cursor: pointer;
           outline: none; border: 1px solid transparent; }
  figure:hover, figure:focus { border-color: #5b8def; }
  figure img { display: block; width: 100%; height: auto; background: #000; border-radius: 3px;
               image-rendering: auto; }
  figcaption { margin-top: .4rem; font-size: .85rem; color: #c9cdd4; }
  figcaption b { color: #fff; margin-right: .35rem; }
  .name { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; color: #ffd37a; }
  figcaption .name { display: block; font-size: .8rem; }
  figcaption .tags { display: block; color: #8d939e; font-size: .78rem; margin-top: .15rem; }
  #viewer { position: fixed; inset: 0; background: rgba(8, 9, 12, .92); display: flex; align-items: center;
            justify-content: center; z-index: 10; }
  #viewer[hidden] { display: none; }
  #viewer .panel { background: #1f2229; border-radius: 8px; padding: 1rem 1.25rem; max-width: min(94vw, 1100px);
                   max-height: 94vh; overflow: auto; box-shadow: 0 10px 40px #000; }
  #viewer .stage { position: relative; }
  #viewer .stage img, #viewer .stage canvas { display: block; width: min(86vw, 960px, calc(70vh * var(--aspect)));
                   height: auto; background: #000; border-radius: 4px; }
  #viewer .stage [hidden] { display: none; }
  #viewer h2 { margin: .75rem 0 .25rem; font-size: 1.25rem; }
  #viewer p { margin: .25rem 0; color: #c9cdd4; }
  #viewer .tags { color: #8d939e; font-size: .85rem; }
  #viewer pre { margin: .6rem 0; padding: .5rem .7rem; background: #111317; border-radius: 4px; white-space: pre-wrap;
                word-break: break-all; }
  #viewer .buttons { display: flex; gap: .5rem; flex-wrap: wrap; margin-top: .5rem; }
  #viewer button { font: inherit; padding: .3rem .8rem; border-radius: 4px; border: 1px solid #3a3f4a;
                   background: #2a2e37; color: #fff; cursor: pointer; }
  #viewer button:hover { background: #353a45; }
  footer { margin-top: 2.5rem; color: #7d838e; font-size: .8rem; }
)css";

/* The page's behaviour, plain script without modules so that it runs from
   the disk. Comments are block comments: nothing on the page contains a
   double slash. */
constexpr std::string_view script = R"js(
(function () {
  var plays = 0;
  /* An animated image starts over when its address changes: the query is
     not part of the file name, so the same file is read again. */
  function restart(img) {
    var base = img.getAttribute('src').split('?')[0];
    img.setAttribute('src', base + '?play=' + (++plays));
  }
  function figures() { return Array.prototype.slice.call(document.querySelectorAll('figure[data-key]')); }
  function shown() { return figures().filter(function (f) { return !f.hidden; }); }

  var current = null;
  function $(id) { return document.getElementById(id); }

  function open(figure) {
    current = figure;
    var img = figure.querySelector('img');
    var big = $('viewer-image');
    big.setAttribute('src', img.getAttribute('src').split('?')[0]);
    big.setAttribute('alt', img.getAttribute('alt'));
    big.style.setProperty('--aspect', img.width / img.height);
    $('viewer-still').style.setProperty('--aspect', img.width / img.height);
    restart(big);
    big.hidden = false;
    $('viewer-still').hidden = true;
    $('viewer-pause').textContent = 'Pause';
    $('viewer-title').textContent = figure.getAttribute('data-title');
    $('viewer-description').textContent = figure.getAttribute('data-description');
    $('viewer-tags').textContent = figure.getAttribute('data-tags');
    $('viewer-command').textContent = figure.getAttribute('data-command');
    $('viewer-copied').textContent = '';
    $('viewer').hidden = false;
    document.body.setAttribute('data-open', figure.getAttribute('data-key'));
    if (history.replaceState) history.replaceState(null, '', '#open=' + figure.getAttribute('data-key'));
    $('viewer-close').focus();
  }
  function close() {
    if (!current) return;
    $('viewer').hidden = true;
    document.body.removeAttribute('data-open');
    var back = current;
    current = null;
    if (history.replaceState) history.replaceState(null, '', location.pathname + location.search);
    back.focus();
  }
  function step(by) {
    var list = shown();
    var at = list.indexOf(current);
    if (at < 0 || list.length === 0) return;
    open(list[(at + by + list.length) % list.length]);
  }
  function pause() {
    var big = $('viewer-image'), still = $('viewer-still');
    if (still.hidden) {
      /* Drawing an animated image draws the frame it is showing. */
      still.width = big.naturalWidth;
      still.height = big.naturalHeight;
      still.getContext('2d').drawImage(big, 0, 0);
      still.hidden = false;
      big.hidden = true;
      $('viewer-pause').textContent = 'Play';
    } else {
      replay();
    }
  }
  function replay() {
    $('viewer-still').hidden = true;
    $('viewer-image').hidden = false;
    $('viewer-pause').textContent = 'Pause';
    restart($('viewer-image'));
  }
  function copy() {
    var text = $('viewer-command').textContent;
    function done(ok) { $('viewer-copied').textContent = ok ? 'Copied.' : 'Select the command and copy it.'; }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(function () { done(true); }, function () { done(false); });
    } else {
      var range = document.createRange();
      range.selectNodeContents($('viewer-command'));
      var selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      try { done(document.execCommand('copy')); } catch (e) { done(false); }
    }
  }

  /* The search box: a number shows that effect; words show the effects whose
     name, family or description holds every one of them. */
  function search() {
    var query = $('search').value.trim().toLowerCase();
    var words = query.split(/\s+/).filter(function (w) { return w.length > 0; });
    var count = 0;
    figures().forEach(function (f) {
      var keep = true;
      if (/^[0-9]+$/.test(query)) keep = f.getAttribute('data-number') === String(Number(query));
      else
        for (var i = 0; i < words.length; i++)
          if (f.getAttribute('data-search').indexOf(words[i]) < 0) keep = false;
      f.hidden = !keep;
      if (keep) count++;
    });
    Array.prototype.forEach.call(document.querySelectorAll('main section'), function (s) {
      s.hidden = s.querySelectorAll('figure[data-key]:not([hidden])').length === 0;
    });
    $('matches').textContent = query ? count + ' of ' + figures().length + ' effects' : '';
  }

  document.addEventListener('DOMContentLoaded', function () {
    figures().forEach(function (f) {
      f.addEventListener('click', function () { open(f); });
      f.addEventListener('keydown', function (e) { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(f); } });
    });
    $('viewer-close').addEventListener('click', close);
    $('viewer-previous').addEventListener('click', function () { step(-1); });
    $('viewer-next').addEventListener('click', function () { step(1); });
    $('viewer-pause').addEventListener('click', pause);
    $('viewer-replay').addEventListener('click', replay);
    $('viewer-copy').addEventListener('click', copy);
    $('viewer').addEventListener('click', function (e) { if (e.target === $('viewer')) close(); });
    $('search').addEventListener('input', search);
    $('search').addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && shown().length > 0) open(shown()[0]);
    });
    document.addEventListener('keydown', function (e) {
      if (!current) return;
      if (e.key === 'ArrowLeft') { e.preventDefault(); step(-1); }
      else if (e.key === 'ArrowRight') { e.preventDefault(); step(1); }
      else if (e.key === 'Escape') close();
    });
  });

  window.addEventListener('load', function () {
    var images = document.querySelectorAll('figure img');
    var decoded = 0;
    for (var i = 0; i < images.length; i++)
      if (images[i].complete && images[i].naturalWidth > 0) decoded++;
    document.body.setAttribute('data-decoded', String(decoded));
    var status = $('status');
    if (status) status.textContent = decoded + ' of ' + images.length + ' animations loaded.';

    /* Each animation starts over as it scrolls into view, so that the ones
       on screen are not all in step and none is half over when first seen. */
    if ('IntersectionObserver' in window) {
      var observer = new IntersectionObserver(function (entries) {
        entries.forEach(function (entry) {
          var img = entry.target;
          if (entry.isIntersecting && img.getAttribute('data-seen') !== 'in') restart(img);
          img.setAttribute('data-seen', entry.isIntersecting ? 'in' : 'out');
        });
      }, { threshold: 0.25 });
      Array.prototype.forEach.call(images, function (img) { observer.observe(img); });
    }

    var wanted = /^#open=(.+)$/.exec(location.hash);
    if (wanted) {
      var key = decodeURIComponent(wanted[1]).toLowerCase();
      figures().forEach(function (f) {
        if (f.getAttribute('data-key') === key || f.getAttribute('data-name') === key) f.click();
      });
    }
  });
})();
)js";

// One dialog serves all the effects: open() in the script fills it from the chosen figure's data-
// attributes. The canvas lies beside the image and stays hidden until Pause draws the current
// frame on it, since an animated image cannot be stopped by itself. The script finds these
// elements by id, so renaming an id here means renaming it there too.
constexpr std::string_view viewer = R"html(
<div id="viewer" hidden role="dialog" aria-modal="true" aria-labelledby="viewer-title">
<div class="panel">
<div class="stage"><img id="viewer-image" alt=""><canvas id="viewer-still" hidden></canvas></div>
<h2 id="viewer-title"></h2>
<p id="viewer-description"></p>
<p id="viewer-tags" class="tags"></p>
<pre><code id="viewer-command"></code></pre>
<div class="buttons">
<button id="viewer-previous" type="button" title="The effect before (left arrow)">&#8592; Previous</button>
<button id="viewer-next" type="button" title="The effect after (right arrow)">Next &#8594;</button>
<button id="viewer-pause" type="button">Pause</button>
<button id="viewer-replay" type="button">Replay</button>
<button id="viewer-copy" type="button">Copy the command</button>
<button id="viewer-close" type="button" title="Escape">Close</button>
<span id="viewer-copied" class="tags"></span>
</div>
</div>
</div>
)html";

// One effect's <figure>: its thumbnail and caption, and what the large view
// shows of it in data- attributes.
struct Shown {
  // Lower case for a custom effect, because the script lowers the #open= part of the address
  // before it compares.
  std::string key;          // "41", or an effect file's effect name
  // Being empty is what marks a custom effect: figure_html then picks the other id prefix and
  // leaves out the bold number. A search made of digits alone is compared with this field, so it
  // finds numbered effects only.
  std::string number;       // "41", or empty
  std::string name;
  std::string image;        // its file in the folder
  std::string title;        // "41  zoom-to-centre"
  // Used three times by figure_html: in the caption, in data-description and in the image's alt
  // text.
  std::string description;
  std::string tags;
  std::string command;
  // Must be lowered beforehand: the script lowers only what the reader types and then looks for
  // each word as a plain substring.
  std::string search;       // lower case: number, name, family, description
};

// Changes ASCII letters alone, whatever the locale. The bytes of a multi-byte UTF-8 character lie
// outside A to Z and pass through, so the text stays valid UTF-8.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes the plain texts of a Shown and escapes each one here, so callers must not escape them
// first. The same escaped value serves as attribute and as caption, which works because
// html_escape replaces quotes as well as angle brackets.
std::string figure_html(const Shown& s, const GalleryPage& page) {
  // The prefix keeps the two kinds apart: effect 41 gets the id effect-41, while a custom effect
  // named 41 gets custom-41.
  const std::string id = s.number.empty() ? "custom-" + s.key : "effect-" + s.key;
  // Arguments are numbered, since name, description and tags each appear twice; a new one is best
  // added at the end so that the others keep their numbers. Width and height let the browser
  // reserve the room before the image has loaded, so the page does not jump. The tabindex lets the
  // keyboard reach a figure, where the script listens for Enter and space.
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

// Three digits are a minimum, not a limit: 41 gives effect-041.webp and 1234 gives
// effect-1234.webp. The padding makes a listing by name follow the numbers up to 999. The renderer
// and the page both call this, so an image and its link agree.
std::string gallery_image_name(std::int16_t effect) { return fmt::format("effect-{:03}.webp", effect); }

// The name goes in unchanged, with its upper and lower case, unlike the lowered key of the figure.
// It is not checked here, so it must already be fit for a file name.
std::string custom_image_name(std::string_view name) { return fmt::format("custom-{}.webp", name); }

std::string shell_word(std::string_view word) {
  // Compares with explicit ranges rather than isalnum, so the locale has no say and bytes of
  // non-ASCII characters count as not plain.
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  // An empty word must be quoted too: left bare it would vanish from the command, and the next
  // word would take its place.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// With the default prefix and no options, an effect called zoom-to-centre gives: effects render
// --effect zoom-to-centre -o zoom-to-centre.webp. Prefix and options are pasted in as they are, so
// they must already be quoted for the shell.
std::string render_command(const GalleryPage& page, std::int16_t effect) {
  const EffectInfo* info = find_effect(effect);
  // A number the catalogue does not know stands for itself, in the option and in the output name
  // alike, so a null info is never followed.
  const std::string name = info != nullptr ? std::string(info->name) : std::to_string(effect);
  std::string command = fmt::format("{} --effect {}", page.command_prefix, name);
  // The space belongs to the options, so having none leaves no double space.
  if (!page.command_options.empty()) command += " " + page.command_options;
  return command + fmt::format(" -o {}.webp", name);
}

// File and name come from outside the catalogue, so both are quoted as needed: file "my set.txt"
// and name split give --effect-file 'my set.txt' --effect split.
std::string render_command(const GalleryPage& page, const CustomEntry& effect) {
  std::string command = fmt::format("{} --effect-file {} --effect {}", page.command_prefix, shell_word(effect.file),
                                    shell_word(effect.name));
  if (!page.command_options.empty()) command += " " + page.command_options;
  // The ending stands outside any quotes; a shell joins touching parts, so 'a b'.webp is still one
  // word.
  return command + fmt::format(" -o {}.webp", shell_word(effect.name));
}

// Goes through the input once and never looks at its own output, so the & of an entity it has just
// written is not escaped again. Calling it twice on one text would do that: < would become &lt;
// and then &amp;lt;, which a reader sees as &lt;.
std::string html_escape(std::string_view text) {
  std::string out;
  // Enough when nothing needs replacing; entities make the string grow past it.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Needed for attribute values, which the page writes in double quotes: a bare one would end
      // the value early.
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Other bytes are copied as they are, which keeps UTF-8 characters whole.
      default: out += c;
    }
  }
  return out;
}

// Appends the page from top to bottom, so the order of the statements is the order of the
// document. Fixed text goes in as markup, while texts from the page's settings and the catalogue
// pass through html_escape, here or in figure_html.
std::string gallery_html(const GalleryPage& page) {
  std::string html;
  // The charset comes first in the head because browsers look for it only near the start of a
  // document, and the tags below contain a non-ASCII dot.
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Written unescaped, since the marker is itself a tag; it must appear exactly as in
  // gallery_marker to be recognised later.
  html += fmt::format("{}\n", gallery_marker);
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>Transition effects gallery</title>\n";
  // Doubled braces stand for single ones in a format string; those inside style need no doubling,
  // as it is passed as an argument. The least column width follows the animations but stays from
  // 120 to 480 pixels: 64 gives 120, 320 stays, 640 gives 480.
  html += fmt::format("<style>{}  .grid {{ --cell: {}px; }}\n</style>\n", style, std::clamp(page.size.width, 120, 480));
  // Runs while the body does not exist yet, which is why the script waits for DOMContentLoaded
  // before it looks for any element.
  html += fmt::format("<script>{}</script>\n", script);
  // The 0 is there from the start, so the attribute can be read before the load event; the script
  // then overwrites it with the real count.
  html += "</head>\n<body data-decoded=\"0\">\n<header>\n<h1>Transition effects gallery</h1>\n";
  // The frame count shown is one more than page.frames: the default 30 reads as 31. The g format
  // drops needless zeros from the rate, so 25 is not printed as 25.000000.
  html += fmt::format("<p>{} effects, {} frames each at {}&#215;{} pixels, {} frames a second, looping. Pictures: {}.</p>\n",
                      page.effects.size() + page.custom.size(), page.frames + 1, page.size.width, page.size.height,
                      html_escape(fmt::format("{:g}", page.fps.value())), html_escape(page.pictures));
  // The script reads the search field by its id and writes the number of hits into the matches
  // span, which stays empty while the query is empty.
  html += "<div class=\"tools\"><input id=\"search\" type=\"search\" placeholder=\"Find an effect by number or "
          "name: 41, zoom, push from left\" aria-label=\"Find an effect\" autocomplete=\"off\">"
          "<span id=\"matches\"></span><span>Click an effect to open it large; left and right go through them.</span>"
          "</div>\n";
  html += "</header>\n";

  // Families in the order of their first effect number.
  std::vector<Family> families;
  // A family is added when its first effect turns up and not again: effects of families A, B, A
  // give A, B. Numbers without a catalogue entry add none. The order rests on page.effects being
  // sorted by number.
  for (const std::int16_t n : page.effects) {
    const EffectInfo* info = find_effect(n);
    if (info != nullptr && std::find(families.begin(), families.end(), info->family) == families.end())
      families.push_back(info->family);
  }
  html += "<nav>";
  // Links to family_name, the same text that becomes the section's id below; the two must stay
  // equal or the link leads nowhere.
  for (const Family f : families)
    html += fmt::format("<a href=\"#{}\">{}</a>", html_escape(family_name(f)), html_escape(family_title(f)));
  // Offered under the same condition as the section itself, so the link has a target.
  if (!page.custom.empty()) html += "<a href=\"#custom\">Effects of your own</a>";
  html += "</nav>\n<main>\n";

  // Each family came from at least one listed effect, so no section starts out empty.
  for (const Family f : families) {
    html += fmt::format("<section id=\"{}\">\n<h2>{}</h2>\n<div class=\"grid\">\n", html_escape(family_name(f)),
                        html_escape(family_title(f)));
    // Goes through the whole list again for each family and keeps its own, which leaves the
    // effects within a section in the order of the list.
    for (const std::int16_t n : page.effects) {
      const EffectInfo* info = find_effect(n);
      // The null test must come first, as the family is read through the pointer.
      if (info == nullptr || info->family != f) continue;
      std::string tags = fmt::format("{} from {}", entry_name(info->entry), info->from);
      // How the old picture behaves is mentioned only where it moves; the escape is a middle dot
      // between the two parts.
      if (old_picture_moves(*info)) tags += fmt::format(" \u00b7 old picture {}", old_picture_name(info->old_picture));
      // Filled by position, so the values must follow the order of Shown's fields: nearly all are
      // strings, and the compiler would not notice two swapped. Key and number are the same here.
      // The search text also holds the family's name, so typing a family finds all its effects.
      const Shown shown{std::to_string(n), std::to_string(n), std::string(info->name), gallery_image_name(n),
                        fmt::format("{}  {}", n, info->name), std::string(info->description), tags,
                        render_command(page, n),
                        lower(fmt::format("{} {} {} {}", n, info->name, family_name(f), info->description))};
      html += figure_html(shown, page);
    }
    html += "</div>\n</section>\n";
  }
  // Custom effects get a single section after the families, in the order given, with nothing
  // written when there are none.
  if (!page.custom.empty()) {
    html += "<section id=\"custom\">\n<h2>Effects of your own</h2>\n<div class=\"grid\">\n";
    for (const CustomEntry& e : page.custom) {
      // The key alone is lowered; name, image and command keep their case, since file names and
      // option values may depend on it. The empty number marks the effect as custom. The effect
      // file's name joins the search text, so typing it finds the effects that came from it.
      const Shown shown{lower(e.name), "", e.name, custom_image_name(e.name), e.name, e.description,
                        "from " + e.file, render_command(page, e),
                        lower(fmt::format("{} {} {}", e.name, e.file, e.description))};
      html += figure_html(shown, page);
    }
    html += "</div>\n</section>\n";
  }
  html += "</main>\n";
  // Placed outside main, so the search, which hides sections and figures, does not affect it.
  html += viewer;
  // The status line stays empty until the load event, when the script writes how many images
  // decoded.
  html += "<footer><p id=\"status\"></p></footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace StandardEffects::web_gallery
