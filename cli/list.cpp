// `effects list`: every effect with its family, how the new picture enters,
// from where, what the old picture does, and a one-line description.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "render/catalogue.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::render;

std::string list_text() {
  // Columns as wide as their widest entry.
  std::size_t family = 6, entry = 5, from = 4, old = 3;
  for (const EffectInfo& e : catalogue) {
    family = std::max(family, family_name(e.family).size());
    entry = std::max(entry, entry_name(e.entry).size());
    from = std::max(from, e.from.size());
    old = std::max(old, old_picture_name(e.old_picture).size());
  }
  const auto line = [&](auto number, std::string_view f, std::string_view en, std::string_view fr, std::string_view o,
                        std::string_view description) {
    return fmt::format("{:>3}  {:<{}}  {:<{}}  {:<{}}  {:<{}}  {}\n", number, f, family, en, entry, fr, from, o, old,
                       description);
  };
  std::string out = line("N", "FAMILY", "ENTRY", "FROM", "OLD", "DESCRIPTION");
  for (const EffectInfo& e : catalogue)
    out += line(e.number, family_name(e.family), entry_name(e.entry), e.from, old_picture_name(e.old_picture),
                e.description);
  return out;
}

std::string list_json() {
  nlohmann::ordered_json effects = nlohmann::ordered_json::array();
  for (const EffectInfo& e : catalogue) {
    effects.push_back({
        {"number", e.number},
        {"family", std::string(family_name(e.family))},
        {"entry", std::string(entry_name(e.entry))},
        {"from", std::string(e.from)},
        {"old_picture", std::string(old_picture_name(e.old_picture))},
        {"old_picture_moves", old_picture_moves(e)},
        {"description", std::string(e.description)},
    });
  }
  return fmt::format("{}\n", effects.dump(2));
}

}  // namespace

Command add_list_command(CLI::App& parent) {
  auto json = std::make_shared<bool>(false);
  CLI::App* app = parent.add_subcommand(
      "list", fmt::format("List the {} effects: family, how and from where the new picture enters, what the old "
                          "picture does",
                          last_effect));
  app->add_flag("--json", *json, "print a JSON array, one object per effect");
  return {app, [json]() -> int {
            // A reader that stops early (`effects list | head`) ends the
            // listing with status 1, without a message and without SIGPIPE.
            std::signal(SIGPIPE, SIG_IGN);
            const std::string out = *json ? list_json() : list_text();
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return 1;
            return 0;
          }};
}

}  // namespace StandardEffects::cli
