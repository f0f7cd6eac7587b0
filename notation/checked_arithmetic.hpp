// Double-precision arithmetic that records the floating-point faults it
// meets, the way the hardware's status flags would: invalid operation,
// division by zero and overflow. Underflow and inexact results are not faults.
//
// Tracking the faults where the formulas are evaluated, instead of testing
// the hardware flags afterwards, keeps the test exact under any optimisation:
// GCC does not honour FENV_ACCESS, so flag tests around inlined arithmetic
// are unreliable.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace StandardEffects {

struct FloatingFaults {
  bool division_by_zero = false;
  bool invalid = false;
  bool overflow = false;

  constexpr bool any() const { return division_by_zero || invalid || overflow; }
};

namespace checked {

// Records the faults of an operation that gave r from a and b. Quiet NaN
// operands propagate without a fault, as in IEEE 754.
inline double classify(double r, double a, double b, FloatingFaults& f) {
  const bool operands_nan = std::isnan(a) || std::isnan(b);
  if (std::isnan(r) && !operands_nan) f.invalid = true;  // inf - inf, 0 * inf, 0 / 0, inf / inf
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) f.overflow = true;
  return r;
}

inline double add(double a, double b, FloatingFaults& f) { return classify(a + b, a, b, f); }
inline double subtract(double a, double b, FloatingFaults& f) { return classify(a - b, a, b, f); }
inline double multiply(double a, double b, FloatingFaults& f) { return classify(a * b, a, b, f); }
inline double divide(double a, double b, FloatingFaults& f) {
  if (b == 0 && std::isfinite(a) && a != 0) {
    f.division_by_zero = true;  // finite non-zero / 0: an exact infinity, no overflow
    return a / b;
  }
  return classify(a / b, a, b, f);
}

/// -a: never a fault.
inline double negate(double a) { return -a; }

/// The double rounded to the nearest single. A finite value beyond the
/// single range overflows; the conversion itself is done only for values in
/// range, since converting an out-of-range value is undefined.
inline float to_single(double d, FloatingFaults& f) {
  // Values at or beyond the halfway point between FLT_MAX and 2^128 round to infinity.
  constexpr double limit = 0x1.ffffffp127;
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (std::isinf(d)) return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  if (d >= limit || d <= -limit) {
    f.overflow = true;
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

/// d rounded to the nearest 32-bit signed integer, halves to even, as a
/// double. Outside the 32-bit range (or NaN, or infinite) the conversion
/// overflows; the result is then d itself and must not be used.
inline double round_to_int32(double d, FloatingFaults& f) {
  if (!std::isfinite(d)) {
    f.overflow = true;
    return d;
  }
  double lower = std::floor(d);
  const double fraction = d - lower;
  double r = lower;
  if (fraction > 0.5) {
    r = lower + 1;
  } else if (fraction == 0.5) {
    r = std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
  }
  if (r < -2147483648.0 || r > 2147483647.0) {
    f.overflow = true;
    return d;
  }
  return r;
}

}  // namespace checked
}  // namespace StandardEffects
