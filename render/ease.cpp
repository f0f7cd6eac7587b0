/*
 * Turns the text of a timing curve into an Ease, an Ease back into text, and an Ease and a moment
 * into a progress value. parse_ease_text tries the four plain names first, then each family with
 * each side, then the two forms written with numbers, and throws BadEase when none fits. ease_text
 * goes the other way through the same tables, so a name changed there changes in both. ease_value
 * needs no text: it clamps the moment, picks the formula by kind and holds the result within 0 to
 * 1.
 */
#include "render/ease.hpp"

#include "render/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace StandardEffects::render {

namespace {

struct FamilyName {
  std::string_view name;
  Ease::Family family;
};
constexpr FamilyName families[] = {{"sine", Ease::Family::Sine},   {"quad", Ease::Family::Quad},
                                   {"cubic", Ease::Family::Cubic}, {"quart", Ease::Family::Quart},
                                   {"quint", Ease::Family::Quint}, {"expo", Ease::Family::Expo},
                                   {"circ", Ease::Family::Circ},   {"bounce", Ease::Family::Bounce}};
struct SideName {
  std::string_view suffix;
  Ease::Side side;
};
constexpr SideName sides[] = {{"-in-out", Ease::Side::InOut}, {"-in", Ease::Side::In}, {"-out", Ease::Side::Out}};
struct OldName {
  std::string_view name;
  Ease ease;
};
constexpr OldName old_names[] = {
    {"linear", Ease::Linear}, {"in", Ease::In}, {"out", Ease::Out}, {"in-out", Ease::InOut}};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The arguments between "name(" and ")", split at commas; none when `text`
// is not name(...).
std::vector<std::string_view> arguments(std::string_view text, std::string_view name, bool& matched) {
  // At least one character must follow the '('. That keeps the length of `inside` from wrapping
  // below zero: "steps(" is no match, while "steps()" gives an empty inside.
  matched = text.size() > name.size() + 1 && text.substr(0, name.size()) == name && text[name.size()] == '(';
  std::vector<std::string_view> out;
  if (!matched) return out;
  if (text.back() != ')') throw BadEase(std::string(name) + ": the arguments end with ')'");
  std::string_view inside = text.substr(name.size() + 1, text.size() - name.size() - 2);
  // Empty pieces are kept: "()" gives one empty argument and "(4,)" gives two, so the caller's
  // count and number checks see them.
  for (;;) {
    const std::size_t comma = inside.find(',');
    out.push_back(trimmed(inside.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  return out;
}

double number(std::string_view text, const std::string& what) {
  const std::optional<double> value = parse_decimal(text);
  if (!value) throw BadEase(what + ": '" + std::string(text) + "' is not a number");
  return *value;
}

double power_in(int n, double t) { return std::pow(t, n); }

// Four arcs of one parabola, each reaching 1 where it meets the next. The second has its lowest
// point, 0.75, at 1.5 / 2.75; half a unit of 1 / 2.75 to either side adds 7.5625 * 0.25 / 7.5625 =
// 0.25, which makes 1. The offsets and the added heights belong together: changing one alone makes
// the curve jump.
double bounce_out(double t) {
  constexpr double n = 7.5625, d = 2.75;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5 / d;
    return n * t * t + 0.75;
  }
  if (t < 2.5 / d) {
    t -= 2.25 / d;
    return n * t * t + 0.9375;
  }
  t -= 2.625 / d;
  return n * t * t + 0.984375;
}

// The "in" form of a family: from 0 at 0 to 1 at 1.
double family_in(Ease::Family family, double t) {
  switch (family) {
    case Ease::Family::Sine: return 1 - std::cos(t * std::numbers::pi / 2);
    case Ease::Family::Quad: return power_in(2, t);
    case Ease::Family::Cubic: return power_in(3, t);
    case Ease::Family::Quart: return power_in(4, t);
    case Ease::Family::Quint: return power_in(5, t);
    // The power alone would give 2^-10, about 0.001, at 0, so the start is set to 0 outright.
    case Ease::Family::Expo: return t <= 0 ? 0 : std::pow(2, 10 * t - 10);
    // The max keeps rounding from putting a negative number under the root, which would give NaN.
    case Ease::Family::Circ: return 1 - std::sqrt(std::max(0.0, 1 - t * t));
    // The bounce is written in its "out" form, so "in" is that form turned about; family_value
    // turns it back for Side::Out.
    case Ease::Family::Bounce: return 1 - bounce_out(1 - t);
  }
  return t;
}

double family_value(Ease::Family family, Ease::Side side, double t) {
  switch (side) {
    case Ease::Side::In: return family_in(family, t);
    case Ease::Side::Out: return 1 - family_in(family, 1 - t);
    // Two half-size copies joined at 0.5, the second turned about. For quad, 0.25 gives 0.5 * 0.5
    // / 2 = 0.125 and 0.75 gives 1 - 0.125 = 0.875; at 0.5 the second half gives 1 - 1 / 2, so the
    // halves meet.
    case Ease::Side::InOut: return t < 0.5 ? family_in(family, 2 * t) / 2 : 1 - family_in(family, 2 - 2 * t) / 2;
  }
  return t;
}

// The cubic Bézier's y where its x is `x`: x(s) never decreases for control
// points with x in 0 to 1, so bisection finds s.
double bezier_value(const Ease& e, double x) {
  // One coordinate of the curve at parameter s. The end points are 0 and 1, so the first term
  // vanishes and the last is s cubed.
  const auto at = [](double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  double low = 0, high = 1;
  // Sixty halvings narrow s to 2^-60, finer than a double can tell near 1; the fixed count means
  // the loop ends whatever the control points are.
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    if (at(e.x1, e.x2, mid) < x)
      low = mid;
    else
      high = mid;
  }
  return at(e.y1, e.y2, (low + high) / 2);
}

std::string number_text(double value) { return decimal_text(value); }

}  // namespace

Ease parse_ease_text(std::string_view text) {
  for (const OldName& n : old_names)
    if (text == n.name) return n.ease;
  // Name and suffix must fill the text exactly, so "sine-in-out" cannot be taken for "sine-in" and
  // the order of the sides does not matter. Capitals and outer spaces do not match.
  for (const FamilyName& f : families)
    for (const SideName& s : sides)
      if (text.size() == f.name.size() + s.suffix.size() && text.substr(0, f.name.size()) == f.name &&
          text.substr(f.name.size()) == s.suffix)
        return Ease::of(f.family, s.side);

  bool matched = false;
  if (const std::vector<std::string_view> a = arguments(text, "cubic-bezier", matched); matched) {
    if (a.size() != 4) throw BadEase("cubic-bezier takes four numbers, x1,y1,x2,y2");
    static constexpr const char* names[] = {"x1", "y1", "x2", "y2"};
    double v[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = number(a[static_cast<std::size_t>(i)], std::string("cubic-bezier: ") + names[i]);
      if (v[i] < 0 || v[i] > 1)
        throw BadEase(std::string("cubic-bezier: ") + names[i] + " " + number_text(v[i]) +
                      " is outside 0 to 1; the effects cannot draw beyond their ends");
    }
    Ease e;
    e.kind = Ease::Kind::Bezier;
    e.x1 = v[0];
    e.y1 = v[1];
    e.x2 = v[2];
    e.y2 = v[3];
    return e;
  }
  if (const std::vector<std::string_view> a = arguments(text, "steps", matched); matched) {
    if (a.empty() || a.size() > 2) throw BadEase("steps takes a count and, if you like, start or end: steps(4,start)");
    int count = 0;
    const auto [end, error] = std::from_chars(a[0].data(), a[0].data() + a[0].size(), count);
    // The count must use up the whole argument, so "4x" and "2.5" are refused, as is a number too
    // large for an int.
    if (a[0].empty() || error != std::errc() || end != a[0].data() + a[0].size() || count < 1 || count > max_steps)
      throw BadEase("steps: the count '" + std::string(a[0]) + "' is not a whole number from 1 to " +
                    std::to_string(max_steps));
    Ease e;
    e.kind = Ease::Kind::Steps;
    e.steps = count;
    if (a.size() == 2) {
      // The end form leaves the flag false, so "steps(4,end)" equals "steps(4)" and ease_text
      // writes it in the shorter way.
      if (a[1] == "start" || a[1] == "jump-start")
        e.jump_at_start = true;
      else if (a[1] != "end" && a[1] != "jump-end")
        throw BadEase("steps: '" + std::string(a[1]) + "' is not start or end");
    }
    return e;
  }
  throw BadEase("'" + std::string(text) + "' is not a timing curve; give " + ease_curve_names() +
                ", cubic-bezier(x1,y1,x2,y2) or steps(N) / steps(N,start)");
}

std::string ease_text(const Ease& e) {
  switch (e.kind) {
    case Ease::Kind::Linear: return "linear";
    case Ease::Kind::In: return "in";
    case Ease::Kind::Out: return "out";
    case Ease::Kind::InOut: return "in-out";
    case Ease::Kind::Family:
      for (const FamilyName& f : families)
        for (const SideName& s : sides)
          if (f.family == e.family && s.side == e.side) return std::string(f.name) + std::string(s.suffix);
      break;
    case Ease::Kind::Bezier:
      return "cubic-bezier(" + number_text(e.x1) + "," + number_text(e.y1) + "," + number_text(e.x2) + "," +
             number_text(e.y2) + ")";
    case Ease::Kind::Steps: return "steps(" + std::to_string(e.steps) + (e.jump_at_start ? ",start)" : ")");
  }
  return "linear";
}

double ease_value(const Ease& e, double t) {
  t = std::clamp(t, 0.0, 1.0);
  double value = t;
  switch (e.kind) {
    case Ease::Kind::Linear: return t;
    case Ease::Kind::In: return t * t * t;
    case Ease::Kind::Out: {
      const double u = 1.0 - t;
      return 1.0 - u * u * u;
    }
    case Ease::Kind::InOut: {
      if (t < 0.5) return 4.0 * t * t * t;
      const double u = 1.0 - t;
      return 1.0 - 4.0 * u * u * u;
    }
    case Ease::Kind::Family: value = family_value(e.family, e.side, t); break;
    case Ease::Kind::Bezier: value = t >= 1 ? 1 : bezier_value(e, t); break;
    case Ease::Kind::Steps: {
      const double n = std::max(1, e.steps);
      // With 4 steps, 0.3 gives 1.2: rounded down that is step 1, or 0.25, and rounded up step 2,
      // or 0.5.
      value = e.jump_at_start ? std::ceil(t * n) / n : std::floor(t * n) / n;
      // Rounding up leaves 0 at 0, but a jump at the start has already been made by then, so the
      // first step's height is set here.
      if (e.jump_at_start && t <= 0) value = 1 / n;
      break;
    }
  }
  // Rounding in the bisection, the powers or the cosine may land a hair off 1; this makes the end
  // exact for every kind that gets here.
  if (t >= 1) return 1;
  return std::clamp(value, 0.0, 1.0);
}

std::string ease_curve_names() {
  std::string out;
  for (const OldName& n : old_names) out += std::string(n.name) + ", ";
  for (std::size_t i = 0; i < std::size(families); ++i) {
    // The suffixes are spelled out here and not taken from `sides`, so a new side must be added in
    // both places.
    out += std::string(families[i].name) + "-in, -out, -in-out";
    out += i + 1 < std::size(families) ? ", " : "";
  }
  return out;
}

}  // namespace StandardEffects::render
