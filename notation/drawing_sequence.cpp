/*
 * Turns a formula's postfix tokens back into infix text on a stack of pieces, each carrying the
 * precedence of its outermost operator, which decides whether a binary operator must parenthesise
 * it.
 */
#include "notation/drawing_sequence.hpp"

#include <vector>

namespace StandardEffects::notation {
namespace {

const char* symbol_text(Symbol s) {
  switch (s) {
    case Symbol::W: return "W";
    case Symbol::H: return "H";
    case Symbol::W1: return "W1";
    case Symbol::H1: return "H1";
    case Symbol::v: return "v";
    case Symbol::m: return "m";
    case Symbol::vp: return "v'";
  }
  return "?";
}

int precedence(Op op) {
  switch (op) {
    case Op::Add:
    case Op::Sub: return 1;
    case Op::Mul:
    case Op::Div: return 2;
    default: return 3;  // atoms and negation bind tightest
  }
}

}  // namespace

std::string to_string(const Formula& f) {
  struct Part {
    std::string text;
    int precedence;
  };
  // Operands precede their operator in the tokens, so an operator finds its text on top, and one
  // piece remains at the end.
  std::vector<Part> stack;
  for (const Token& t : f.tokens()) {
    switch (t.op) {
      case Op::Push: stack.push_back({symbol_text(static_cast<Symbol>(t.arg)), 3}); break;
      case Op::Number: stack.push_back({std::to_string(t.arg), 3}); break;
      case Op::Neg: {
        Part& a = stack.back();
        // Parenthesised unconditionally, so the result can count as an atom.
        a.text = "-(" + a.text + ")";
        a.precedence = 3;
        break;
      }
      default: {
        // The right operand was pushed last; taking it as the left would reverse - and /.
        Part b = std::move(stack.back());
        stack.pop_back();
        Part& a = stack.back();
        const int p = precedence(t.op);
        // Left to right: a left operand needs parentheses only when it binds
        // looser, a right operand also when it binds equally.
        if (a.precedence < p) a.text = "(" + a.text + ")";
        // W - (H - v) keeps its parentheses as 1 <= 1; (W - H) - v prints as W - H - v.
        if (b.precedence <= p) b.text = "(" + b.text + ")";
        const char* op = t.op == Op::Add ? " + " : t.op == Op::Sub ? " - " : t.op == Op::Mul ? " * " : " / ";
        a.text += op + b.text;
        a.precedence = p;
      }
    }
  }
  return stack.empty() ? std::string() : stack.back().text;
}

}  // namespace StandardEffects::notation
