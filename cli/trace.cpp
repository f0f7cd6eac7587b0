#include "cli/trace.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/effect_files.hpp"
#include "cli/parse.hpp"
#include "component/standard_effects.hpp"

namespace StandardEffects::cli {
namespace {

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
  if (!std::isfinite(d)) return json_string(fmt::format("{}", d));
  return fmt::format("{}", d);
}

std::string json_arg(const OptionalArg& a) {
  return std::visit(
      Overloaded{[](std::monostate) -> std::string { return "null"; },
                 [](double d) { return "{\"double\":" + json_number(d) + "}"; },
                 [](float f) { return "{\"single\":" + json_number(static_cast<double>(f)) + "}"; },
                 [](std::int16_t i) { return fmt::format("{{\"int16\":{}}}", i); }},
      a);
}

}  // namespace

std::string trace_line(const recording::Operation& op) {
  std::string line = "{\"surface\":" + json_string(op.surface) + ",\"op\":" +
                     json_string(recording::operation_name(op.kind));
  if (op.kind == recording::OperationKind::PaintPicture) {
    line += ",\"picture\":" + json_string(op.picture) + ",\"args\":[";
    const OptionalArg x1 = op.X1, y1 = op.Y1;
    for (const OptionalArg* a : {&x1, &y1, &op.args.Width1, &op.args.Height1, &op.args.X2, &op.args.Y2,
                                 &op.args.Width2, &op.args.Height2, &op.args.Opcode}) {
      if (a != &x1) line += ",";
      line += json_arg(*a);
    }
    line += "]";
  }
  return line + "}";
}

std::string result_line(const EffectError* error) {
  if (!error) return "{\"result\":\"ok\"}";
  std::string line = "{\"result\":\"error\",\"error\":" + json_string(error_kind_name(error->kind())) +
                     ",\"message\":" + json_string(error->what());
  if (error->surface_code()) line += fmt::format(",\"code\":{}", *error->surface_code());
  return line + "}";
}

Command add_trace_command(CLI::App& parent) {
  struct Options {
    std::string effect, effect_file, frame, frames, player, holder, fail_at, fail_code = "1";
    std::vector<std::string> unbound;
  };
  auto o = std::make_shared<Options>();
  CLI::App* app = parent.add_subcommand(
      "trace", "Print, as JSON Lines, every surface operation the component makes for one frame");
  app->add_option("--effect", o->effect, "effect number N (16-bit); with --effect-file, the name of one of its effects");
  app->add_option("--effect-file", o->effect_file, "trace an effect of your own from an effect file")->type_name("FILE");
  app->add_option("--frame", o->frame, "frame index V (32-bit)")->required();
  app->add_option("--frames", o->frames, "frame count M (32-bit)")->required();
  app->add_option("--player", o->player, "the player's ScaleWidth,ScaleHeight")->required();
  app->add_option("--holder", o->holder, "the new-picture holder's ScaleWidth,ScaleHeight (default: the player's)");
  app->add_option("--unbound", o->unbound, "leave a member unbound: new, old or player (repeatable)")
      ->check(CLI::IsMember({"new", "old", "player"}))
      ->take_all();
  CLI::Option* fail_at = app->add_option("--fail-at", o->fail_at, "make the K-th surface operation fail (from 1)");
  app->add_option("--fail-code", o->fail_code, "the failure code C of --fail-at (default 1)")->needs(fail_at);

  return {app, [o]() -> int {
            constexpr int int32_min = std::numeric_limits<std::int32_t>::min();
            constexpr int int32_max = std::numeric_limits<std::int32_t>::max();
            std::int16_t effect = 0;
            std::optional<CustomEffect> custom;
            if (!o->effect_file.empty()) {
              custom = effect_from_file(o->effect_file, o->effect);
            } else {
              if (o->effect.empty()) throw UsageError("give --effect N, or --effect-file FILE");
              effect = static_cast<std::int16_t>(parse_int_in_range(o->effect, "--effect",
                                                                    std::numeric_limits<std::int16_t>::min(),
                                                                    std::numeric_limits<std::int16_t>::max()));
            }
            const std::int32_t v = parse_int_in_range(o->frame, "--frame", int32_min, int32_max);
            const std::int32_t m = parse_int_in_range(o->frames, "--frames", int32_min, int32_max);
            const auto [w, h] = parse_size_pair(o->player, "--player");
            const auto [w1, h1] = o->holder.empty() ? std::pair{w, h} : parse_size_pair(o->holder, "--holder");
            int fail_k = 0;
            std::int32_t fail_code = 1;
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

            auto journal = std::make_shared<recording::Journal>();
            auto surface = [&](const char* name, float sw, float sh) -> ObjectRef {
              if (is_unbound(name)) return nullptr;
              return std::make_shared<recording::RecordingSurface>(name, sw, sh, journal);
            };
            BrelmStandardEffects effects;
            effects.sSetStartupParamaters(surface("new", w1, h1), surface("old", w, h), surface("player", w, h));
            if (fail_k > 0) journal->fail_at(fail_k, fail_code);

            int status = 0;
            std::string result;
            try {
              if (custom)
                effects.process_custom_effect(*custom, v, m);
              else
                effects.sProcessEffect(effect, v, m);
              result = result_line(nullptr);
            } catch (const EffectError& e) {
              result = result_line(&e);
              status = 1;
            }
            std::string out;
            for (const recording::Operation& op : journal->operations()) out += trace_line(op) + "\n";
            out += result + "\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (std::fflush(stdout) != 0) return 1;
            return status;
          }};
}

}  // namespace StandardEffects::cli
