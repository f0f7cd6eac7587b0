// Test harness: a component bound to three recording surfaces, and a compact,
// readable description of what a frame did.
//
//   Harness h(800, 600);
//   EXPECT_EQ(h.frame(10, 3, 7),
//             "new.Image; player.W x5; paint new 457.1428527832031f 0f _ _ 457.1428571428571 _ 342.8571428571429 _ _");
//
// In a description, operations are separated by "; ". Reads are
// "player.W" / "player.H" (the player's ScaleWidth / ScaleHeight) and
// "new.W" / "new.H" (the new-picture holder's); n equal reads in a row print
// as "player.W xn". A paint lists the picture and its nine arguments X1, Y1,
// Width1, Height1, X2, Y2, Width2, Height2, Opcode: "_" omitted, "240" a
// double, "240f" a single, "0i" a 16-bit integer. A failed operation ends in
// "!"; the frame's error, if any, ends the description as "=> kind".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "component/standard_effects.hpp"
#include "recording/recording_surface.hpp"

namespace StandardEffects::testing {

inline std::string describe_arg(const OptionalArg& a) {
  switch (a.index()) {
    case 1: return fmt::format("{}", std::get<double>(a));
    case 2: return fmt::format("{}f", static_cast<double>(std::get<float>(a)));
    case 3: return fmt::format("{}i", std::get<std::int16_t>(a));
    default: return "_";
  }
}

inline std::string describe_operation(const recording::Operation& op) {
  using recording::OperationKind;
  std::string s;
  switch (op.kind) {
    case OperationKind::ScaleWidth: s = fmt::format("{}.W", op.surface); break;
    case OperationKind::ScaleHeight: s = fmt::format("{}.H", op.surface); break;
    case OperationKind::Image: s = fmt::format("{}.Image", op.surface); break;
    case OperationKind::PaintPicture: {
      s = fmt::format("paint {}", op.picture);
      for (const OptionalArg& a : {OptionalArg(op.X1), OptionalArg(op.Y1), op.args.Width1, op.args.Height1,
                                   op.args.X2, op.args.Y2, op.args.Width2, op.args.Height2, op.args.Opcode})
        s += fmt::format(" {}", describe_arg(a));
      if (op.surface != "player") s += fmt::format(" on {}", op.surface);
      break;
    }
  }
  if (op.failed) s += '!';
  return s;
}

inline std::string describe(const std::vector<recording::Operation>& ops, const std::string& error = {}) {
  std::vector<std::string> parts;
  std::string last;
  int repeat = 0;
  auto flush = [&] {
    if (repeat == 0) return;
    parts.push_back(repeat == 1 ? last : fmt::format("{} x{}", last, repeat));
  };
  for (const recording::Operation& op : ops) {
    std::string d = describe_operation(op);
    const bool read = op.kind == recording::OperationKind::ScaleWidth || op.kind == recording::OperationKind::ScaleHeight;
    if (read && !op.failed && d == last) {
      ++repeat;
      continue;
    }
    flush();
    last = d;
    repeat = 1;
    if (!read || op.failed) {
      parts.push_back(d);
      repeat = 0;
    }
  }
  flush();
  if (!error.empty()) parts.push_back(fmt::format("=> {}", error));
  return fmt::format("{}", fmt::join(parts, "; "));
}

class Harness {
 public:
  /// A player and an old-picture holder of W x H, a new-picture holder of
  /// W1 x H1 (default: the player's size), all bound.
  explicit Harness(float W, float H, std::optional<float> W1 = {}, std::optional<float> H1 = {})
      : journal(std::make_shared<recording::Journal>()),
        new_holder(std::make_shared<recording::RecordingSurface>("new", W1.value_or(W), H1.value_or(H), journal)),
        old_holder(std::make_shared<recording::RecordingSurface>("old", W, H, journal)),
        player(std::make_shared<recording::RecordingSurface>("player", W, H, journal)) {
    effects.sSetStartupParamaters(new_holder, old_holder, player);
  }

  /// Runs one frame and describes it. `fail_at` fails the K-th operation.
  std::string frame(std::int16_t effect, std::int32_t v, std::int32_t m, int fail_at = 0, std::int32_t code = 1) {
    journal->clear();
    if (fail_at > 0) journal->fail_at(fail_at, code);
    std::string error;
    try {
      effects.sProcessEffect(effect, v, m);
    } catch (const EffectError& e) {
      error = std::string(error_kind_name(e.kind()));
    }
    journal->fail_at(0, 1);
    return describe(journal->operations(), error);
  }

  /// The paints of one frame only, "|"-separated (no reads, no fetches).
  std::string paints(std::int16_t effect, std::int32_t v, std::int32_t m) {
    frame(effect, v, m);
    std::vector<std::string> out;
    for (const recording::Operation& op : journal->operations())
      if (op.kind == recording::OperationKind::PaintPicture) out.push_back(describe_operation(op));
    return fmt::format("{}", fmt::join(out, " | "));
  }

  std::shared_ptr<recording::Journal> journal;
  std::shared_ptr<recording::RecordingSurface> new_holder, old_holder, player;
  BrelmStandardEffects effects;
};

}  // namespace StandardEffects::testing
