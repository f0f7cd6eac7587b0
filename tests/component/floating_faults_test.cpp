// The floating-point fault test before every paint: the tracked faults agree
// with the hardware's own flags, hold in an optimised build, and are reported
// in the order division by zero, invalid operation, overflow.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>

#include "notation/checked_arithmetic.hpp"
#include "notation/evaluate.hpp"
#include "tests/component/harness.hpp"

namespace StandardEffects {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct HardwareFaults {
  bool division_by_zero, invalid, overflow;
};

// The same operation on volatile operands, with the hardware flags read back.
HardwareFaults hardware(char op, double a, double b) {
  volatile double x = a, y = b, r = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  switch (op) {
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*': r = x * y; break;
    case '/': r = x / y; break;
  }
  (void)r;
  return {std::fetestexcept(FE_DIVBYZERO) != 0, std::fetestexcept(FE_INVALID) != 0,
          std::fetestexcept(FE_OVERFLOW) != 0};
}

TEST(CheckedArithmetic, AgreesWithTheHardwareFlags) {
  const double values[] = {0.0, -0.0, 1.0, -3.5, 800.0, 1e-310, DBL_MAX, -DBL_MAX, 1e308, inf, -inf, nan};
  for (const char op : {'+', '-', '*', '/'})
    for (const double a : values)
      for (const double b : values) {
        FloatingFaults f;
        const double r = op == '+'   ? checked::add(a, b, f)
                         : op == '-' ? checked::subtract(a, b, f)
                         : op == '*' ? checked::multiply(a, b, f)
                                     : checked::divide(a, b, f);
        const HardwareFaults h = hardware(op, a, b);
        SCOPED_TRACE(fmt::format("{} {} {} = {}", a, op, b, r));
        EXPECT_EQ(f.division_by_zero, h.division_by_zero);
        EXPECT_EQ(f.invalid, h.invalid);
        EXPECT_EQ(f.overflow, h.overflow);
      }
}

TEST(CheckedArithmetic, RoundingToSingleOverflowsOnlyBeyondTheSingleRange) {
  struct Case {
    double d;
    bool overflow;
  };
  const Case cases[] = {
      {FLT_MAX, false},       {std::nextafter(0x1.ffffffp127, 0.0), false},  // still rounds down to FLT_MAX
      {0x1.ffffffp127, true},                  // halfway: rounds to even, which is infinity
      {-1e39, true},          {1e-50, false},  // underflow is not a fault
      {inf, false},                            // already infinite: no new fault
      {nan, false},
  };
  for (const Case& c : cases) {
    FloatingFaults f;
    const float s = checked::to_single(c.d, f);
    EXPECT_EQ(f.overflow, c.overflow) << c.d;
    volatile double x = c.d;
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float hw = static_cast<float>(x);
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW) != 0, c.overflow) << c.d;
    if (!std::isnan(c.d)) {
      EXPECT_EQ(s, hw);
    }
  }
}

TEST(CheckedArithmetic, RoundsToInt32HalvesToEvenAndOverflowsOutsideTheRange) {
  struct Case {
    double d;
    double rounded;  // NaN: overflow
  };
  const Case cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {3.4999, 3},
      {3.5001, 4},
      {2147483647.0, 2147483647.0},
      {2147483647.4, 2147483647.0},
      {2147483647.5, nan},
      {-2147483648.5, -2147483648.0},
      {-2147483649.0, nan},
      {3221225471.5, nan},
      {inf, nan},
  };
  for (const Case& c : cases) {
    FloatingFaults f;
    const double r = checked::round_to_int32(c.d, f);
    if (std::isnan(c.rounded)) {
      EXPECT_TRUE(f.overflow) << c.d;
    } else {
      EXPECT_FALSE(f.overflow) << c.d;
      EXPECT_EQ(r, c.rounded) << c.d;
    }
  }
}

// W = 800, m = 6, v = 5: W / m * v - W is -133.33333333333326 with one
// rounding per operation; a fused multiply-subtract would give
// -133.33333333333329. Effect 6 passes exactly that formula as X2.
TEST(Evaluation, OneRoundingPerOperationWithoutFusion) {
  testing::Harness h(800, 600);
  EXPECT_EQ(h.paints(6, 5, 6), "paint new 0f 0f _ _ -133.33333333333326 _ _ _ _");
}

TEST(Evaluation, SeveralFaultsAtOneTestReportDivisionByZeroFirst) {
  using namespace notation;
  // With m = 0: W / m * v is infinite (division by zero), and the infinite
  // terms then cancel (invalid operation).
  const Formula f = W / m * v - (W - W / m * v) - W / m * v;
  FloatingFaults faults;
  const double r = evaluate(
      f, [](Symbol s) { return s == Symbol::m   ? 0.0
                               : s == Symbol::v ? 3.0
                                                : 800.0; }, faults);
  EXPECT_TRUE(std::isnan(r));
  EXPECT_TRUE(faults.division_by_zero);
  EXPECT_TRUE(faults.invalid);

  testing::Harness h(800, 600);
  EXPECT_EQ(h.frame(9, -2, 0), "new.Image; player.W; => division-by-zero");  // -800 / 0
  EXPECT_EQ(h.frame(5, 3, 0), "new.Image; player.W x2; => division-by-zero");
  testing::Harness zero(0, 0);
  EXPECT_EQ(zero.frame(9, 3, 0), "new.Image; player.W; => invalid-operation");  // 0 / 0
}

TEST(Evaluation, RoundingTheDestinationToSingleCanOverflow) {
  // Effect 2 with v = -m: X1 = W - W / m * v = 2 * W, a finite double of
  // 6e38 that lies beyond the single range; the double Width1 is fine.
  testing::Harness h(3e38f, 600);
  EXPECT_EQ(h.frame(2, -10, 10), "new.Image; player.W x3; => overflow");
  EXPECT_EQ(h.journal->live_pictures(), 0);
}

}  // namespace
}  // namespace StandardEffects
