/*
 * Draws one frame of an effect on picture boxes that record their calls, and prints that record.
 * The command's action checks the options, builds up to three recording surfaces that share one
 * journal, binds them to the component and plays the frame. A fault raised while playing is kept
 * rather than passed on, so the operations made before it are still printed. The journal then goes
 * either to trace_table() or, one operation at a time, to trace_line() followed by result_line().
 * The exit status is 0 for a frame that finished and 1 for one that failed.
 */
#include "cli/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/effect_option.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "component/standard_effects.hpp"

namespace StandardEffects::cli {
namespace {

// Returns the text with its quotes, escaped for JSON. Bytes from 0x80 up pass through unchanged,
// so UTF-8 text stays as it is.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
          out += c;
    }
  }
  return out + "\"";
}

// Shortest digits that read back as exactly this double. A single is printed
// as the double it converts to exactly, so it also reads back exactly as a
// single. The component never paints a non-finite value (a fault stops the
// paint first); should a surface pass one, it is printed as a string.
std::string json_number(double d) {
  // JSON has no literal for infinity or NaN, so a bare inf would make the whole line unreadable to
  // a parser.
  if (!std::isfinite(d)) return json_string(fmt::format("{}", d));
  return fmt::format("{}", d);
}

// The kind of the argument becomes the key of a small object, so a reader can tell a single 0 from
// a double 0 or an int16 0. An omitted argument is null and keeps its place in the list.
std::string json_arg(const OptionalArg& a) {
  return std::visit(Overloaded{[](std::monostate) -> std::string { return "null"; },
                               [](double d) { return "{\"double\":" + json_number(d) + "}"; },
                               [](float f) { return "{\"single\":" + json_number(static_cast<double>(f)) + "}"; },
                               [](std::int16_t i) { return fmt::format("{{\"int16\":{}}}", i); }},
                    a);
}

// An argument as a person reads it: the shortest digits of its own kind
// (a single as a single), "-" when omitted.
std::string table_arg(const OptionalArg& a) {
  // A single is formatted as a float here, not widened first: 0.1f shows as 0.1, while
  // json_number() would give 0.10000000149011612.
  return std::visit(
      Overloaded{[](std::monostate) -> std::string { return "-"; }, [](double d) { return fmt::format("{}", d); },
                 [](float f) { return fmt::format("{}", f); }, [](std::int16_t i) { return fmt::format("{}", i); }},
      a);
}

}  // namespace

// Collects the cells of all rows first, since a column's width is known only when its longest cell
// has been seen. Operations other than paints get no row but are counted in the closing line.
std::string trace_table(const std::vector<recording::Operation>& operations, const EffectError* error) {
  using Cells = std::vector<std::string>;
  std::vector<Cells> rows = {
      {"PAINT", "ON", "PICTURE", "X1", "Y1", "WIDTH1", "HEIGHT1", "X2", "Y2", "WIDTH2", "HEIGHT2", "OPCODE"}};
  int paints = 0;
  for (const recording::Operation& op : operations) {
    if (op.kind != recording::OperationKind::PaintPicture) continue;
    // A failed paint takes a number and a row like the others, marked in its first cell, so the
    // paint count includes it.
    Cells row = {fmt::format("{}{}", ++paints, op.failed ? " failed" : ""), op.surface, op.picture};
    // Copies in the common OptionalArg type let X1 and Y1 be walked through the same pointer list
    // as the optional arguments. The order of that list must match the header row above.
    const OptionalArg x1 = op.X1, y1 = op.Y1;
    for (const OptionalArg* a : {&x1, &y1, &op.args.Width1, &op.args.Height1, &op.args.X2, &op.args.Y2, &op.args.Width2,
                                 &op.args.Height2, &op.args.Opcode})
      row.push_back(table_arg(*a));
    rows.push_back(std::move(row));
  }
  // Starts at zero for each header cell. Every row has the same twelve cells, so indexing by c
  // stays in range.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const Cells& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  std::string out;
  for (const Cells& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Numbers to the right, names to the left; two spaces between columns.
      const bool name = c == 1 || c == 2;
      if (c > 0) line += "  ";
      // The inner braces take the column width as an argument. With width 6, a name `new` gets
      // three spaces after it and a number `800` three before it.
      line += name ? fmt::format("{:<{}}", row[c], width[c]) : fmt::format("{:>{}}", row[c], width[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += fmt::format("{} paint{}, {} surface operation{} in all: ", paints, paints == 1 ? "" : "s", operations.size(),
                     operations.size() == 1 ? "" : "s");
  // A null error means the frame finished. Otherwise the kind, the surface's code if there is one,
  // and the message close the line.
  if (!error) return out + "ok\n";
  out += fmt::format("error ({}", error_kind_name(error->kind()));
  if (error->surface_code()) out += fmt::format(", code {}", *error->surface_code());
  return out + fmt::format("): {}\n", error->what());
}

// Only paints carry a picture and arguments; for other operations the object ends after the
// operation's name.
std::string trace_line(const recording::Operation& op) {
  std::string line =
      "{\"surface\":" + json_string(op.surface) + ",\"op\":" + json_string(recording::operation_name(op.kind));
  if (op.kind == recording::OperationKind::PaintPicture) {
    line += ",\"picture\":" + json_string(op.picture) + ",\"args\":[";
    const OptionalArg x1 = op.X1, y1 = op.Y1;
    for (const OptionalArg* a : {&x1, &y1, &op.args.Width1, &op.args.Height1, &op.args.X2, &op.args.Y2, &op.args.Width2,
                                 &op.args.Height2, &op.args.Opcode}) {
      // Comparing addresses, not values, finds the first argument, so a later argument equal to X1
      // still gets its comma.
      if (a != &x1) line += ",";
      line += json_arg(*a);
    }
    line += "]";
  }
  return line + "}";
}

// The code is written only when the error carries one from a surface, so a reader must treat that
// key as optional.
std::string result_line(const EffectError* error) {
  if (!error) return "{\"result\":\"ok\"}";
  std::string line = "{\"result\":\"error\",\"error\":" + json_string(error_kind_name(error->kind())) +
                     ",\"message\":" + json_string(error->what());
  if (error->surface_code()) line += fmt::format(",\"code\":{}", *error->surface_code());
  return line + "}";
}

// Registers the options as plain text and leaves most checks to the action, where a bad value
// becomes a UsageError that names its option.
Command add_trace_command(CLI::App& parent) {
  struct Options {
    std::shared_ptr<EffectOption> effect;
    std::string frame, frames, player, holder, fail_at, fail_code = "1", format = "json";
    std::vector<std::string> unbound;
  };
  // CLI11 writes parsed values through references to these fields, and the action reads them after
  // this function has returned. The shared_ptr captured by the action keeps them alive until then.
  auto o = std::make_shared<Options>();
  CLI::App* app = parent.add_subcommand(
      "trace", "Show every call the component makes on its picture boxes to draw one frame of an effect");
  app->footer(
      "What the words mean:\n"
      "  frame    an effect is drawn frame by frame; frame V of M is the picture V/M of\n"
      "           the way through (0 shows only the old picture, M only the new one)\n"
      "  player   the picture box the viewer sees; every paint is made on it, and its\n"
      "           size (W,H) is what the effect's sizes and places are fractions of\n"
      "  holder   a picture box that holds a picture: the new one (new) or the old one\n"
      "           (old); a paint takes a holder's Image and draws part of it\n"
      "No pixels are drawn here: the boxes only record each call made on them (a size\n"
      "read, an Image taken, a paint) and the calls are printed in order, as one JSON\n"
      "object a line. With --format table only the paints are printed, one row each:\n"
      "X1,Y1 is where on the player, WIDTH1,HEIGHT1 the size drawn there; X2,Y2 and\n"
      "WIDTH2,HEIGHT2 the part of the picture taken; - means left out (X2, Y2: 0;\n"
      "WIDTH2, HEIGHT2: all of the picture; WIDTH1, HEIGHT1: the size taken).\n\n"
      "Example: effects trace --effect 10 --frame 3 --frames 7 --player 800,600 --format table");
  o->effect = std::make_shared<EffectOption>(
      *app,
      "the effect, by number or name (see `effects list`); any 16-bit number is taken, those outside the "
      "catalogue draw nothing; with --effect-file, the name of one of its effects",
      "trace an effect of your own from an effect file", EffectOption::Numbers::Any);
  app->add_option("--frame", o->frame, "V: which frame (a 32-bit whole number)")->type_name("V")->required();
  app->add_option("--frames", o->frames, "M: the frame count the effect divides by (a 32-bit whole number)")
      ->type_name("M")
      ->required();
  app->add_option("--player", o->player, "the player's size, as its ScaleWidth,ScaleHeight (e.g. 800,600)")
      ->type_name("W,H")
      ->required();
  app->add_option("--holder", o->holder,
                  "the new picture holder's size, ScaleWidth,ScaleHeight (default: the player's)")
      ->type_name("W,H");
  app->add_option("--unbound", o->unbound, "leave a box unbound: new, old or player (repeatable)")
      ->check(CLI::IsMember({"new", "old", "player"}))
      ->take_all();
  // Kept in a variable so that --fail-code can be tied to it: a code given without --fail-at is
  // refused while parsing.
  CLI::Option* fail_at =
      app->add_option("--fail-at", o->fail_at, "make the K-th call on a box fail (from 1), as a box reporting a fault")
          ->type_name("K");
  app->add_option("--fail-code", o->fail_code, "the failure code C of --fail-at (default 1)")
      ->type_name("C")
      ->needs(fail_at);
  app->add_option("--format", o->format,
                  "json: every call as JSON Lines, numbers exact in their kind (the default); table: the paints as "
                  "an aligned table")
      ->type_name("json|table");

  return {app, [o]() -> int {
            constexpr int int32_min = std::numeric_limits<std::int32_t>::min();
            constexpr int int32_max = std::numeric_limits<std::int32_t>::max();
            enum class Format { Json, Table };
            static constexpr Choice<Format> formats[] = {{"json", Format::Json}, {"table", Format::Table}};
            const Format format = parse_choice(o->format, "--format", formats);
            const render::ChosenEffect effect = o->effect->resolve();
            // These refusals come before the sizes and frame numbers are parsed, so an effect that
            // cannot be traced is reported first.
            if (effect.shader() != nullptr)
              throw UsageError("trace records an effect's paints, and a shader transition makes none");
            // The render step draws these; the component makes no calls for them.
            if (effect.named() != nullptr)
              throw UsageError(
                  fmt::format("--effect: {} is a named transition, drawn by the render step without "
                              "the component's calls; trace takes a numbered effect or an effect file",
                              effect.name()));
            if (effect.reversed())
              throw UsageError("--effect: reverse=1 is the render step's; trace the effect as the component plays it");
            const std::int32_t v = parse_int_in_range(o->frame, "--frame", int32_min, int32_max);
            const std::int32_t m = parse_int_in_range(o->frames, "--frames", int32_min, int32_max);
            const auto [w, h] = parse_size_pair(o->player, "--player");
            // An omitted --holder copies the player's size. Only the new picture's holder takes
            // this size; the old one is given the player's below.
            const auto [w1, h1] = o->holder.empty() ? std::pair{w, h} : parse_size_pair(o->holder, "--holder");
            int fail_k = 0;
            std::int32_t fail_code = 1;
            // Zero in fail_k means that no failure was asked for. The option itself starts at 1,
            // so the two cannot be confused.
            if (!o->fail_at.empty()) {
              fail_k = parse_int_in_range(o->fail_at, "--fail-at (K counts operations from 1)", 1, int32_max);
              fail_code = parse_int_in_range(o->fail_code, "--fail-code", int32_min, int32_max);
              if (fail_code == 0) throw UsageError("--fail-code: 0 means success; give a non-zero code");
            }
            auto is_unbound = [&](const char* member) {
              for (const std::string& u : o->unbound)
                if (u == member) return true;
              return false;
            };

            // One journal for all the boxes keeps their calls in a single sequence, and makes the
            // K of --fail-at count across boxes rather than per box.
            auto journal = std::make_shared<recording::Journal>();
            auto surface = [&](const char* name, float sw, float sh) -> ObjectRef {
              // A null reference stands for an unbound box, so whatever the component does without
              // that box shows in the trace.
              if (is_unbound(name)) return nullptr;
              return std::make_shared<recording::RecordingSurface>(name, sw, sh, journal);
            };
            BrelmStandardEffects effects;
            // The order of the arguments is new, old, player.
            effects.sSetStartupParamaters(surface("new", w1, h1), surface("old", w, h), surface("player", w, h));
            if (fail_k > 0) journal->fail_at(fail_k, fail_code);

            std::optional<EffectError> error;
            try {
              // A UsageError or other exception is not caught here; only an EffectError is a
              // result of the trace.
              effect.play(effects, v, m);
            } catch (const EffectError& e) {
              error = e;
            }
            // The printing functions take a pointer where null means success, and the exit status
            // below uses the same test.
            const EffectError* failed = error ? &*error : nullptr;
            std::string out;
            if (format == Format::Table) {
              out = trace_table(journal->operations(), failed);
            } else {
              for (const recording::Operation& op : journal->operations()) out += trace_line(op) + "\n";
              // The result line is written for success too, so JSON output with no operations
              // still has one line.
              out += result_line(failed) + "\n";
            }
            print_stdout(out);
            return failed ? 1 : 0;
          }};
}

}  // namespace StandardEffects::cli
