// The timing curve of a render: how far through the transition a moment of
// its time is. The four curves of old (linear, in, out, in-out), the usual
// families (sine, quad, cubic, quart, quint, expo, circ, bounce, each -in,
// -out or -in-out), a cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1) and
// steps. Every curve maps 0 to 1 onto 0 to 1, ending on 1, and never
// decreases but for the bounces, which fall back a little before they land.
//
//   const render::Ease e = render::parse_ease_text("cubic-bezier(0.25,0.1,0.25,1)");
//   const double p = render::ease_value(e, 0.5);
//
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace StandardEffects::render {

struct Ease {
  enum class Kind : std::uint8_t { Linear, In, Out, InOut, Family, Bezier, Steps };
  enum class Family : std::uint8_t { Sine, Quad, Cubic, Quart, Quint, Expo, Circ, Bounce };
  enum class Side : std::uint8_t { In, Out, InOut };

  Kind kind = Kind::Linear;
  Family family = Family::Sine;           // Kind::Family
  Side side = Side::In;                   // Kind::Family
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // Kind::Bezier: the two control points
  int steps = 1;                          // Kind::Steps: 1 .. max_steps
  bool jump_at_start = false;             // Kind::Steps: steps(N,start)

  static const Ease Linear, In, Out, InOut;

  static constexpr Ease of(Family family, Side side) {
    Ease e;
    e.kind = Kind::Family;
    e.family = family;
    e.side = side;
    return e;
  }
  /// The number of the four curves of old, the C interface's EFFECTS_EASE_*
  /// (0 linear .. 3 in-out), as an enumeration's value is cast; 4 and above
  /// for the others, which have none.
  explicit constexpr operator int() const { return static_cast<int>(kind); }
  explicit constexpr operator std::size_t() const { return static_cast<std::size_t>(kind); }

  friend constexpr bool operator==(const Ease&, const Ease&) = default;
};

inline constexpr Ease Ease::Linear{};
inline constexpr Ease Ease::In{Ease::Kind::In};
inline constexpr Ease Ease::Out{Ease::Kind::Out};
inline constexpr Ease Ease::InOut{Ease::Kind::InOut};

inline constexpr int max_steps = 100'000;

/// Not a curve: `what()` names what is wrong ("cubic-bezier: y1 1.5 is
/// outside 0 to 1; the effects cannot draw beyond their ends").
class BadEase : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The curve `text` names: linear, in, out, in-out; FAMILY-in, FAMILY-out,
/// FAMILY-in-out for the families above; cubic-bezier(x1,y1,x2,y2) with all
/// four from 0 to 1; steps(N) or steps(N,end), steps(N,start). Spaces are
/// allowed after commas and around the numbers. Throws BadEase.
Ease parse_ease_text(std::string_view text);

/// The name parse_ease_text reads back: "in-out", "bounce-out",
/// "cubic-bezier(0.25,0.1,0.25,1)", "steps(4,start)".
std::string ease_text(const Ease& ease);

/// The curve's value at t (clamped to 0 to 1): from 0 to 1, 1 at t = 1.
double ease_value(const Ease& ease, double t);

/// Every name of parse_ease_text but the two written with numbers, for help
/// and completion: "linear", "in", ..., "bounce-in-out".
std::string ease_curve_names();

}  // namespace StandardEffects::render
