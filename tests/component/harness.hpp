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
//
// An effect family's table is an array of FrameCase (or CallsCase) rows that
// expect_frames() plays, each on a fresh harness; a table of injected
// failures is an array of FailureCase rows for expect_failures().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "component/standard_effects.hpp"
#include "recording/recording_surface.hpp"

namespace StandardEffects::testing {

inline std::string describe_arg(const OptionalArg& a) {
  return std::visit(
      Overloaded{[](std::monostate) -> std::string { return "_"; }, [](double d) { return fmt::format("{}", d); },
                 [](float f) { return fmt::format("{}f", static_cast<double>(f)); },
                 [](std::int16_t i) { return fmt::format("{}i", i); }},
      a);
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
      for (const OptionalArg& a : {OptionalArg(op.X1), OptionalArg(op.Y1), op.args.Width1, op.args.Height1, op.args.X2,
                                   op.args.Y2, op.args.Width2, op.args.Height2, op.args.Opcode})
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
    const bool read =
        op.kind == recording::OperationKind::ScaleWidth || op.kind == recording::OperationKind::ScaleHeight;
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
    process(effect, v, m);
    return describe(journal->operations(), error ? std::string(error_kind_name(error->kind())) : std::string());
  }

  /// Runs one frame of an effect of one's own and describes it.
  std::string custom_frame(const CustomEffect& custom, std::int32_t v, std::int32_t m) {
    journal->clear();
    error.reset();
    try {
      effects.process_custom_effect(custom, v, m);
    } catch (const EffectError& e) {
      error = e;
    }
    return describe(journal->operations(), error ? std::string(error_kind_name(error->kind())) : std::string());
  }

  /// The frame with a failure injected at the `fail_at`-th operation, the
  /// error shown with the surface's code: "=> kind (code N)".
  std::string failing_frame(std::int16_t effect, std::int32_t v, std::int32_t m, int fail_at, std::int32_t code) {
    journal->clear();
    journal->fail_at(fail_at, code);
    process(effect, v, m);
    std::string shown;
    if (error) {
      const std::string_view kind = error_kind_name(error->kind());
      shown = error->surface_code() ? fmt::format("{} (code {})", kind, *error->surface_code()) : std::string(kind);
    }
    return describe(journal->operations(), shown);
  }

  /// The surface's code that the last frame's error carries, if any.
  std::optional<std::int32_t> surface_code() const { return error ? error->surface_code() : std::nullopt; }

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
  /// What the last frame() or failing_frame() raised, if anything.
  std::optional<EffectError> error;

 private:
  /// Plays one frame, keeps what it raised and ends any injected failure.
  void process(std::int16_t effect, std::int32_t v, std::int32_t m) {
    error.reset();
    try {
      effects.sProcessEffect(effect, v, m);
    } catch (const EffectError& e) {
      error = e;
    }
    journal->fail_at(0, 1);
  }
};

/// The descriptions of a frame's calls, in order, as one description.
inline std::string join_calls(const std::vector<std::string>& calls) {
  return fmt::format("{}", fmt::join(calls, "; "));
}

/// One row of an effect family's table: frame v of m of `effect` on a player
/// and old-picture holder of W x H, with a new-picture holder of W1 x H1
/// (default: the player's size), and the harness description it gives.
struct FrameCase {
  constexpr FrameCase(std::int16_t effect, std::int32_t v, std::int32_t m, float W, float H, const char* expected)
      : effect(effect), v(v), m(m), W(W), H(H), expected(expected) {}
  constexpr FrameCase(std::int16_t effect, std::int32_t v, std::int32_t m, float W, float H, float W1, float H1,
                      const char* expected)
      : effect(effect), v(v), m(m), W(W), H(H), W1(W1), H1(H1), expected(expected) {}

  std::int16_t effect;
  std::int32_t v, m;
  float W, H;
  std::optional<float> W1, H1;
  const char* expected;  // harness description of the frame
};

/// A table row like FrameCase whose description is given call by call.
struct CallsCase {
  std::int16_t effect;
  std::int32_t v, m;
  float W, H;
  std::vector<std::string> calls;  // harness description of each call, in order
};

namespace detail {

inline void expect_frame(std::int16_t effect, std::int32_t v, std::int32_t m, float W, float H, std::optional<float> W1,
                         std::optional<float> H1, const std::string& expected) {
  Harness h(W, H, W1, H1);
  EXPECT_EQ(h.frame(effect, v, m), expected)
      << fmt::format("effect {} v={} m={} W={} H={}{}", effect, v, m, W, H,
                     W1 || H1 ? fmt::format(" holder {}x{}", W1.value_or(W), H1.value_or(H)) : std::string());
}

}  // namespace detail

/// Plays every row's frame on a fresh harness of the row's sizes and expects
/// its description; a mismatch names the effect, v, m and the sizes.
inline void expect_frames(std::span<const FrameCase> rows) {
  for (const FrameCase& c : rows) detail::expect_frame(c.effect, c.v, c.m, c.W, c.H, c.W1, c.H1, c.expected);
}

inline void expect_frames(std::span<const CallsCase> rows) {
  for (const CallsCase& c : rows) detail::expect_frame(c.effect, c.v, c.m, c.W, c.H, {}, {}, join_calls(c.calls));
}

/// One row of a table of injected failures: the frame of `effect` whose
/// `fail_at`-th operation fails with `code`, and its failing_frame()
/// description.
struct FailureCase {
  std::int16_t effect;
  int fail_at;
  std::int32_t code;
  const char* expected;
};

/// Plays frame v of m of every row on a fresh W x H harness with the row's
/// failure injected; expects its description and every fetched picture
/// released.
inline void expect_failures(std::span<const FailureCase> rows, float W, float H, std::int32_t v, std::int32_t m) {
  for (const FailureCase& f : rows) {
    Harness h(W, H);
    const std::string where = fmt::format("effect {}, failing operation {}", f.effect, f.fail_at);
    EXPECT_EQ(h.failing_frame(f.effect, v, m, f.fail_at, f.code), f.expected) << where;
    EXPECT_EQ(h.journal->live_pictures(), 0) << where;
  }
}

/// Expects frame 3 of 7 of every effect on a W x H player to draw the same
/// with new-picture holders of 1600 x 1200 and 333 x 77 as with a holder of
/// the player's size.
inline void expect_whatever_the_holder(std::span<const std::int16_t> effects, float W, float H) {
  for (const std::int16_t effect : effects) {
    Harness same(W, H);
    const std::string expected = same.frame(effect, 3, 7);
    for (const auto& [W1, H1] : {std::pair{1600.0f, 1200.0f}, std::pair{333.0f, 77.0f}}) {
      Harness other(W, H, W1, H1);
      EXPECT_EQ(other.frame(effect, 3, 7), expected) << "effect " << effect << " holder " << W1 << "x" << H1;
    }
  }
}

}  // namespace StandardEffects::testing
