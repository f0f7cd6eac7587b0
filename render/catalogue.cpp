#include "render/catalogue.hpp"

#include <algorithm>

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

namespace {

// Letters inserted, removed or changed to turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string_view> closest_effect_names(std::string_view text, std::size_t count) {
  struct Scored {
    bool contains;
    std::size_t distance;
    std::int16_t number;
    std::string_view name;
  };
  std::vector<Scored> scored;
  const std::size_t limit = std::max<std::size_t>(2, text.size() / 3);
  for (const EffectInfo& e : catalogue) {
    const bool contains = !text.empty() && e.name.find(text) != std::string_view::npos;
    const std::size_t distance = edit_distance(text, e.name);
    if (contains || distance <= limit) scored.push_back({contains, distance, e.number, e.name});
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.contains != b.contains) return a.contains;
    if (!a.contains && a.distance != b.distance) return a.distance < b.distance;
    return a.number < b.number;
  });
  // Names that contain the text, else those as close as the closest or one edit more.
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < scored.size() && names.size() < count; ++i) {
    const Scored& s = scored[i];
    if (s.contains || (!scored.front().contains && s.distance <= scored.front().distance + 1)) names.push_back(s.name);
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
  if (e.old_picture == OldPicture::pushed) text += ", old pushed";
  if (e.old_picture == OldPicture::squeezed) text += ", old squeezed";
  return text;
}

}  // namespace StandardEffects::render
