// Evaluates a formula of the drawing-sequence notation in double precision.
#pragma once

#include <array>
#include <cstddef>

#include "notation/checked_arithmetic.hpp"
#include "notation/drawing_sequence.hpp"

namespace StandardEffects {

/// Runs the formula's postfix program left to right. `value_of(symbol)` is
/// called once for every place the formula names a symbol, in the order they
/// are written, so a surface read happens once per W, H, W1 or H1.
template <class ValueOf>
double evaluate(const notation::Formula& formula, ValueOf&& value_of, FloatingFaults& faults) {
  using notation::Op;
  std::array<double, notation::Formula::capacity> stack{};
  std::size_t depth = 0;
  for (const notation::Token& t : formula.tokens()) {
    switch (t.op) {
      case Op::Push: stack[depth++] = value_of(static_cast<notation::Symbol>(t.arg)); break;
      case Op::Number: stack[depth++] = static_cast<double>(t.arg); break;
      case Op::Neg: stack[depth - 1] = checked::negate(stack[depth - 1]); break;
      case Op::Add:
        --depth;
        stack[depth - 1] = checked::add(stack[depth - 1], stack[depth], faults);
        break;
      case Op::Sub:
        --depth;
        stack[depth - 1] = checked::subtract(stack[depth - 1], stack[depth], faults);
        break;
      case Op::Mul:
        --depth;
        stack[depth - 1] = checked::multiply(stack[depth - 1], stack[depth], faults);
        break;
      case Op::Div:
        --depth;
        stack[depth - 1] = checked::divide(stack[depth - 1], stack[depth], faults);
        break;
    }
  }
  return stack[0];
}

}  // namespace StandardEffects
