// The notation in which every effect's drawing sequence is written.
//
// A drawing sequence is a table: one row per PaintPicture call on the player,
// made in the order of the rows. A row names its effect, its call number, the
// picture it paints (New or Old), the formulas for X1 and Y1, and six optional
// cells Width1, Height1, X2, Y2, Width2, Height2 (Opcode is never passed):
//
//   // Effect Call Picture X1             Y1  Width1     Height1 X2 Y2 Width2 Height2
//   {  2,     1,   New,    W - W / m * v, 0,  W / m * v, _,      _, _, _,     _ },
//
// Formulas are written exactly as in the tables. C++ gives `*` and `/`
// precedence over `+` and `-`, left to right, which is the tables' own rule,
// so `W / m * v` is `(W / m) * v`. The symbols are
//   W, H    the player's ScaleWidth and ScaleHeight (a fresh read each time)
//   W1, H1  the new-picture holder's ScaleWidth and ScaleHeight
//   v, m    the frame index and the frame count, as doubles
//   vp      effect 115's phase frame index v' (v - m / 2 rounded half to even)
// and numerals are exact constants. A formula is stored as a short postfix
// program, evaluated in double precision by the frame operation.
//
// A cell is one of
//   _                 omitted
//   a formula         passed as a double
//   single(formula)   computed in double, passed as a single
//   int16(n)          the 16-bit integer n
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace StandardEffects::notation {

enum class Symbol : std::uint8_t { W, H, W1, H1, v, m, vp };

enum class Op : std::uint8_t { Push, Number, Add, Sub, Mul, Div, Neg };

struct Token {
  Op op = Op::Number;
  std::uint8_t arg = 0;  // the Symbol of a Push, the value of a Number
};

class Formula {
 public:
  static constexpr std::size_t capacity = 32;

  /// A numeral of the tables (0, 2, 3, 5, 10).
  constexpr Formula(int numeral) {  // NOLINT: implicit, so tables can write 0
    if (numeral < 0 || numeral > 255) throw std::out_of_range("a numeral of a formula is 0 to 255");
    append({Op::Number, static_cast<std::uint8_t>(numeral)});
  }
  constexpr explicit Formula(Symbol s) { append({Op::Push, static_cast<std::uint8_t>(s)}); }

  constexpr std::span<const Token> tokens() const { return {code_.data(), size_}; }

  /// True when the formula reads `s` somewhere.
  constexpr bool names(Symbol s) const {
    for (const Token& t : tokens())
      if (t.op == Op::Push && t.arg == static_cast<std::uint8_t>(s)) return true;
    return false;
  }

  friend constexpr Formula operator+(const Formula& a, const Formula& b) { return binary(a, b, Op::Add); }
  friend constexpr Formula operator-(const Formula& a, const Formula& b) { return binary(a, b, Op::Sub); }
  friend constexpr Formula operator*(const Formula& a, const Formula& b) { return binary(a, b, Op::Mul); }
  friend constexpr Formula operator/(const Formula& a, const Formula& b) { return binary(a, b, Op::Div); }
  friend constexpr Formula operator-(const Formula& a) {
    Formula r = a;
    r.append({Op::Neg, 0});
    return r;
  }

  friend constexpr bool operator==(const Formula& a, const Formula& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i)
      if (a.code_[i].op != b.code_[i].op || a.code_[i].arg != b.code_[i].arg) return false;
    return true;
  }

 private:
  constexpr Formula() = default;
  constexpr void append(Token t) {
    if (size_ == capacity) throw std::length_error("formula too long");  // a compile error in a constexpr table
    code_[size_++] = t;
  }
  static constexpr Formula binary(const Formula& a, const Formula& b, Op op) {
    Formula r = a;
    for (const Token& t : b.tokens()) r.append(t);
    r.append({op, 0});
    return r;
  }

  std::array<Token, capacity> code_{};
  std::uint8_t size_ = 0;
};

/// The formula as the tables write it: "W * 10 - (W * 10 - W) / m * v".
std::string to_string(const Formula& f);

inline constexpr Formula W{Symbol::W};
inline constexpr Formula H{Symbol::H};
inline constexpr Formula W1{Symbol::W1};
inline constexpr Formula H1{Symbol::H1};
inline constexpr Formula v{Symbol::v};
inline constexpr Formula m{Symbol::m};
inline constexpr Formula vp{Symbol::vp};

/// The dash of the tables: an omitted argument.
struct Omitted {};
inline constexpr Omitted _{};

class Cell {
 public:
  enum class Kind : std::uint8_t { Omitted, Double, Single, Int16 };

  constexpr Cell(Omitted) {}                                              // NOLINT: implicit, tables write _
  constexpr Cell(const Formula& f) : kind_(Kind::Double), formula_(f) {}  // NOLINT: implicit

  static constexpr Cell single(const Formula& f) { return Cell(Kind::Single, f); }
  static constexpr Cell int16(std::int16_t n) { return Cell(Kind::Int16, Formula(0), n); }

  constexpr Kind kind() const { return kind_; }
  constexpr const Formula& formula() const { return formula_; }
  constexpr std::int16_t constant() const { return constant_; }

 private:
  constexpr Cell(Kind k, const Formula& f, std::int16_t n = 0) : kind_(k), formula_(f), constant_(n) {}

  Kind kind_ = Kind::Omitted;
  Formula formula_{0};
  std::int16_t constant_ = 0;
};

constexpr Cell single(const Formula& f) { return Cell::single(f); }
constexpr Cell int16(std::int16_t n) { return Cell::int16(n); }

/// The picture a row paints: the Image of the new- or the old-picture holder.
enum class Source : std::uint8_t { New, Old };
inline constexpr Source New = Source::New;
inline constexpr Source Old = Source::Old;

/// Which frames a row belongs to. Only effect 115 has phases: its first phase
/// runs while m / 2 >= v, its second when v > m / 2.
enum class Phase : std::uint8_t { Always, First, Second };

struct CallNumber {
  std::uint8_t number = 0;
  Phase phase = Phase::Always;
  constexpr CallNumber(int n, Phase p = Phase::Always)  // NOLINT: implicit, tables write 1
      : number(static_cast<std::uint8_t>(n)), phase(p) {}
};
constexpr CallNumber first_phase(int n) { return {n, Phase::First}; }
constexpr CallNumber second_phase(int n) { return {n, Phase::Second}; }

/// One row of a drawing sequence: one PaintPicture call on the player.
struct Row {
  std::int16_t effect;
  CallNumber call;
  Source picture;
  Formula X1, Y1;
  Cell Width1, Height1, X2, Y2, Width2, Height2;
};

}  // namespace StandardEffects::notation
