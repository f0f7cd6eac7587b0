/*
 * Puts catalogue entries into words and suggests effect names for text that matches none exactly.
 * For suggestions, each catalogue name goes through up to three tests, from containing the text to
 * a small edit distance, and the hits are sorted so that only the best kind is returned. The
 * returned views point at the catalogue's static names, not at the caller's text.
 */
#include "render/catalogue.hpp"

#include <algorithm>
#include <optional>

namespace StandardEffects::render {

std::string_view entry_name(Entry entry) {
  switch (entry) {
    case Entry::stretch_in: return "stretch-in";
    case Entry::slide_in: return "slide-in";
    case Entry::reveal: return "reveal";
    case Entry::crop: return "crop";
    case Entry::zoom: return "zoom";
    case Entry::zoom_through: return "zoom-through";
    case Entry::mixed: return "mixed";
  }
  return "unknown";
}

std::string_view old_picture_name(OldPicture old_picture) {
  switch (old_picture) {
    case OldPicture::stays: return "stays";
    case OldPicture::pushed: return "pushed";
    case OldPicture::squeezed: return "squeezed";
    case OldPicture::grows: return "grows";
  }
  return "unknown";
}

}  // namespace StandardEffects::render

namespace StandardEffects::render {

// Keeps one row of the Levenshtein table: after pass i, row[j] is the distance from the first i
// letters of a to the first j of b. Two swapped letters cost 2, as in "form" and "from".
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, since the next column needs this old value as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

// How many words `name` has besides those of `text`, when it holds each word
// of `text` (two or more, split at '-') in the same order; none otherwise.
std::optional<std::size_t> extra_words(std::string_view text, std::string_view name) {
  // Empty words are dropped, so "push--right" gives push and right. At the last word end is
  // s.size(), and start then passes it and ends the loop.
  const auto words = [](std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0; start <= s.size();) {
      const std::size_t end = std::min(s.find('-', start), s.size());
      if (end > start) out.push_back(s.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  const std::vector<std::string_view> wanted = words(text), have = words(name);
  // Without this, an empty text would have no words to miss and so match every name.
  if (wanted.size() < 2) return std::nullopt;
  std::size_t found = 0;
  // Taking the first occurrence of each word is enough, as it leaves the most words for the rest.
  // "push-right" against "push-from-right" finds both and returns 3 - 2 = 1.
  for (const std::string_view word : have)
    if (found < wanted.size() && word == wanted[found]) ++found;
  if (found < wanted.size()) return std::nullopt;
  return have.size() - wanted.size();
}

}  // namespace

std::vector<std::string_view> closest_effect_names(std::string_view text, std::size_t count) {
  // Closest first: names that contain the text ("from-le"), names that hold
  // each of its words in order ("push-right": push-from-right, with fewest
  // words besides first), then names a few edits away ("push-form-left").
  enum class Match { Contains, Words, Edits };
  struct Scored {
    Match match;
    std::size_t distance;  // extra words, or edits
    std::int16_t number;
    std::string_view name;
  };
  std::vector<Scored> scored;
  // A text of 14 letters allows 14 / 3 = 4 edits; one of 3 letters would allow 1 and is raised to
  // 2.
  const std::size_t limit = std::max<std::size_t>(2, text.size() / 3);
  for (const EffectInfo& e : catalogue) {
    // The tests are exclusive, so a name is scored once, under the best kind it meets.
    if (!text.empty() && e.name.find(text) != std::string_view::npos)
      scored.push_back({Match::Contains, 0, e.number, e.name});
    else if (const std::optional<std::size_t> extra = extra_words(text, e.name))
      scored.push_back({Match::Words, *extra, e.number, e.name});
    else if (const std::size_t edits = edit_distance(text, e.name); edits <= limit)
      scored.push_back({Match::Edits, edits, e.number, e.name});
  }
  // Relies on Match being declared best first. The effect number settles ties, so the order does
  // not depend on std::sort, which is not stable.
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.match != b.match) return a.match < b.match;
    if (a.match != Match::Contains && a.distance != b.distance) return a.distance < b.distance;
    return a.number < b.number;
  });
  // The best kind of match only; edits no more than one beyond the closest.
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < scored.size() && names.size() < count; ++i) {
    const Scored& s = scored[i];
    if (s.match != scored.front().match) break;
    // With a closest name 2 edits away, those at 2 and 3 stay and the first at 4 ends the list.
    if (s.match == Match::Edits && s.distance > scored.front().distance + 1) break;
    names.push_back(s.name);
  }
  return names;
}

std::string short_description(const EffectInfo& e) {
  const std::string from(e.from);
  std::string text;
  switch (e.entry) {
    case Entry::stretch_in: text = "stretched in from " + from; break;
    case Entry::slide_in: text = "slides in from " + from; break;
    case Entry::reveal: text = "uncovered from " + from; break;
    case Entry::crop: text = "cropped box grows from " + from; break;
    case Entry::zoom: text = "shrinks from 10x to " + from; break;
    case Entry::zoom_through: text = "old grows, then new shrinks from 10x"; break;
    case Entry::mixed: text = "mixed bands from " + from; break;
  }
  // An old picture that stays or grows adds nothing here.
  if (e.old_picture == OldPicture::pushed) text += ", old pushed";
  if (e.old_picture == OldPicture::squeezed) text += ", old squeezed";
  return text;
}

}  // namespace StandardEffects::render
