// `effects list`: every effect's number, name and a few words on what it
// looks like, in 80 columns; --long adds its family, how and from where the
// new picture enters and what the old picture does, with the full
// description; `effects list 41 push-from-left` shows the effects named in
// full; --family keeps one family; --json prints it all for programs.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cli/effect_files.hpp"
#include "cli/parse.hpp"
#include "cli/standard_output.hpp"
#include "render/catalogue.hpp"
#include "render/named_transition.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::render;

using Named = std::vector<const NamedTransitionInfo*>;

// The parsed command line. An empty list or string means the option was not given: no effects
// selects the whole catalogue, an empty family filters nothing, and a non-empty glsl switches
// run_list to listing shaders instead.
struct ListArguments {
  std::vector<std::string> effects;
  std::string family, glsl;
  bool json = false, long_form = false;
};

// The width counts the indent too, so text wrapped at indent 5 has 75 columns left. The rows of
// the short and long tables do not go through wrapped and are not broken.
constexpr std::size_t line_width = 80;

// Words of `text` in lines of at most `width` after `indent` spaces.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width = line_width) {
  // `line` collects words without the indent, which is put in front when the line moves to `out`.
  // Empty text gives an empty string, not a blank line.
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the space that would join the word on. At indent 5 and width 80, a line of 70
    // characters takes a word of 4 (5 + 70 + 1 + 4 = 80) and sends a word of 5 to the next line. A
    // word too long for any line is not cut: it gets an over-long line of its own.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  // The loop writes a line out only when the next word overflows it, so the last line is still
  // waiting here.
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// Starts at 4, the length of the heading NAME, so the heading fits even when the list is empty.
std::size_t name_width(const std::vector<const EffectInfo*>& effects) {
  std::size_t width = 4;
  for (const EffectInfo* e : effects) width = std::max(width, e->name.size());
  return width;
}

std::string short_table(const std::vector<const EffectInfo*>& effects) {
  const std::size_t name = name_width(effects);
  std::string out = fmt::format("{:>3}  {:<{}}  {}\n", "N", "NAME", name, "WHAT HAPPENS");
  for (const EffectInfo* e : effects)
    out += fmt::format("{:>3}  {:<{}}  {}\n", e->number, e->name, name, short_description(*e));
  return out;
}

// Measures the columns between the number and the description first, then writes heading and rows
// through one lambda so that they stay aligned. The starting widths 6, 5, 4 and 3 are the lengths
// of the headings themselves.
std::string long_table(const std::vector<const EffectInfo*>& effects) {
  // Columns as wide as their widest entry.
  std::size_t family = 6, entry = 5, from = 4, old = 3;
  for (const EffectInfo* e : effects) {
    family = std::max(family, family_name(e->family).size());
    entry = std::max(entry, entry_name(e->entry).size());
    from = std::max(from, e->from.size());
    old = std::max(old, old_picture_name(e->old_picture).size());
  }
  const std::size_t name = name_width(effects);
  // `number` is auto because the heading passes the text "N" and the rows pass the effect's
  // number. In the argument list each column's width must directly follow the text it pads.
  const auto line = [&](auto number, std::string_view n, std::string_view f, std::string_view en, std::string_view fr,
                        std::string_view o, std::string_view description) {
    return fmt::format("{:>3}  {:<{}}  {:<{}}  {:<{}}  {:<{}}  {:<{}}  {}\n", number, n, name, f, family, en, entry, fr,
                       from, o, old, description);
  };
  std::string out = line("N", "NAME", "FAMILY", "ENTRY", "FROM", "OLD", "DESCRIPTION");
  for (const EffectInfo* e : effects)
    out += line(e->number, e->name, family_name(e->family), entry_name(e->entry), e->from,
                old_picture_name(e->old_picture), e->description);
  return out;
}

// One effect in full, for `effects list 41`.
std::string detail(const EffectInfo& e) {
  // The number takes three columns and the gap two, so the indent of 5 below sets the text under
  // the name.
  std::string out = fmt::format("{:>3}  {}\n", e.number, e.name);
  out += wrapped(e.description, 5);
  std::string facts = fmt::format("family {}; enters: {} from {}; old picture: {}", family_name(e.family),
                                  entry_name(e.entry), e.from, old_picture_name(e.old_picture));
  out += wrapped(facts, 5);
  out += wrapped(fmt::format("try: effects render --effect {0} -o {0}.webp", e.name), 5);
  return out;
}

std::string list_json(const std::vector<const EffectInfo*>& effects) {
  // ordered_json prints the keys in the order written here, where plain json would sort them.
  // Starting from array() makes an empty choice print as [] rather than null.
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const EffectInfo* e : effects) {
    all.push_back({
        {"number", e->number},
        {"name", std::string(e->name)},
        {"family", std::string(family_name(e->family))},
        {"entry", std::string(entry_name(e->entry))},
        {"from", std::string(e->from)},
        {"old_picture", std::string(old_picture_name(e->old_picture))},
        {"old_picture_moves", old_picture_moves(*e)},
        {"description", std::string(e->description)},
    });
  }
  return fmt::format("{}\n", all.dump(2));
}

// --family: a family's name ("tenfold-zoom") or one of its words ("zoom").
bool family_matches(Family family, std::string_view wanted) {
  const std::string_view name = family_name(family);
  if (name == wanted) return true;
  std::size_t start = 0;
  // Compares whole words between hyphens. For "tenfold-zoom" the first pass tests "tenfold" (0 to
  // 7); then start is 8 and, with no further hyphen, end is 12, which tests "zoom"; start becomes
  // 13 and the loop stops. A part of a word such as "zoo" does not match, and case counts.
  while (start <= name.size()) {
    std::size_t end = name.find('-', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// The named transitions: one line each with their settings, after the
// numbered effects.
std::string named_table(const Named& named) {
  // The leading newline sets this block off from the table before it; run_list cuts it when
  // nothing comes before.
  std::string out = "\nNAMED TRANSITIONS: NAME[:KEY=VALUE]..., e.g. --effect dip:colour=white\n";
  for (const NamedTransitionInfo* t : named) {
    std::string title(t->name);
    for (const std::string_view alias : t->aliases) title += ", " + std::string(alias);
    out += fmt::format("     {}\n", title);
    // Indents of 5, 7 and 9 nest the title, its description and its settings.
    out += wrapped(t->description, 7);
    for (const SettingInfo& s : t->settings) {
      std::string line = fmt::format("{}={}", s.key, s.form);
      // A setting without a default text shows no default rather than an empty one.
      if (!s.default_text.empty()) line += fmt::format(" (default {})", s.default_text);
      out += wrapped(line + ": " + std::string(s.description), 9);
    }
  }
  return out;
}

// The "named" key lets a program tell these objects from the numbered ones, which carry "number"
// instead. Having no settings or aliases gives [], since both start from array().
nlohmann::ordered_json named_json(const NamedTransitionInfo& t) {
  nlohmann::ordered_json settings = nlohmann::ordered_json::array();
  for (const SettingInfo& s : t.settings)
    settings.push_back({{"key", std::string(s.key)},
                        {"value", std::string(s.form)},
                        {"default", std::string(s.default_text)},
                        {"description", std::string(s.description)}});
  nlohmann::ordered_json aliases = nlohmann::ordered_json::array();
  for (const std::string_view alias : t.aliases) aliases.push_back(std::string(alias));
  return {{"name", std::string(t.name)},
          {"named", true},
          {"aliases", aliases},
          {"description", std::string(t.description)},
          {"settings", settings}};
}

// Returns the numbered effects and adds the named transitions to `named`, because the two are
// printed in different forms. Both hold pointers to table entries, not copies, in the order asked
// for and without repeats.
std::vector<const EffectInfo*> chosen_effects(const ListArguments& a, Named& named) {
  std::vector<const EffectInfo*> chosen;
  if (a.effects.empty()) {
    for (const EffectInfo& e : catalogue) chosen.push_back(&e);
    // Named transitions are not tested against a family, so giving --family leaves them out, here
    // and in the branch below.
    if (a.family.empty())
      for (const NamedTransitionInfo& t : named_transitions) named.push_back(&t);
  } else {
    for (const std::string& text : a.effects) {
      // The lowered copy serves only the lookup of named transitions; parse_effect gets the word
      // as typed. Only A to Z change, whatever the locale.
      std::string lowered = text;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      // Named transitions are tried first, and `continue` keeps their names away from parse_effect
      // even when --family drops them.
      if (const NamedTransitionInfo* t = find_named_transition(lowered)) {
        if (a.family.empty() && std::find(named.begin(), named.end(), t) == named.end()) named.push_back(t);
        continue;
      }
      const EffectInfo* e = find_effect(parse_effect(text, "effects list"));
      // Pointers are compared, so an effect asked for twice, as in `effects list 52
      // push-from-left`, is shown once, at its first place.
      if (std::find(chosen.begin(), chosen.end(), e) == chosen.end()) chosen.push_back(e);
    }
  }
  if (!a.family.empty()) {
    bool known = false;
    // The word is tested against the full table of families, not the chosen effects. A valid
    // family that none of them belongs to gives an empty result, while an unknown one is a usage
    // error.
    for (const effects::FamilyEntry& f : effects::families) known = known || family_matches(f.family, a.family);
    if (!known) {
      std::vector<std::string_view> names;
      for (const effects::FamilyEntry& f : effects::families) names.push_back(family_name(f.family));
      throw UsageError(fmt::format("--family: {} is not a family or a word of one; the families are {}",
                                   cli::quoted(a.family), list_or(names)));
    }
    std::erase_if(chosen, [&](const EffectInfo* e) { return !family_matches(e->family, a.family); });
  }
  return chosen;
}

int run_list(const ListArguments& a) {
  // --glsl is a mode of its own, settled before the catalogue is consulted; of the other options
  // only --json combines with it.
  if (!a.glsl.empty()) {
    if (!a.effects.empty() || !a.family.empty() || a.long_form)
      throw UsageError("--glsl lists a folder's shaders: leave out the effects, --family and --long");
    int unreadable = 0;
    const std::string out = list_shaders(a.glsl, a.json, unreadable);
    std::signal(SIGPIPE, SIG_IGN);
    print_stdout(out);
    // The listing has been printed by now, so unreadable shaders change the status but do not
    // suppress the output.
    return unreadable > 0 ? 1 : 0;
  }
  Named named;
  const std::vector<const EffectInfo*> chosen = chosen_effects(a, named);
  std::string out;
  // The order of these tests sets the precedence: --json wins over --long, and --long over the
  // full entries, so `effects list 41 --long` prints one wide row.
  if (a.json) {
    out = list_json(chosen);
    // The whole listing stays the numbered effects, as programs read it;
    // named transitions asked for by name follow them.
    if (!named.empty() && !a.effects.empty()) {
      // list_json returns text, so it is parsed back to append to it. This too must be an
      // ordered_json, or the keys would lose their order.
      nlohmann::ordered_json all = nlohmann::ordered_json::parse(out);
      for (const NamedTransitionInfo* t : named) all.push_back(named_json(*t));
      out = fmt::format("{}\n", all.dump(2));
    }
  } else if (a.long_form) {
    out = long_table(chosen);
    if (!named.empty()) out += named_table(named);
  } else if (!a.effects.empty()) {
    // `out` is empty only before the first effect, so blank lines stand between the entries and
    // not above them.
    for (const EffectInfo* e : chosen) out += (out.empty() ? "" : "\n") + detail(*e);
    // Skips the table's leading newline when only named transitions were asked for.
    if (!named.empty()) out += named_table(named).substr(out.empty() ? 1 : 0);
  } else {
    out = short_table(chosen);
    if (!named.empty()) out += named_table(named);
  }
  // A reader that stops early (`effects list | head`) ends the listing with
  // status 1, without a message and without SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // The text is complete before any of it is written, so a usage error from chosen_effects leaves
  // standard output empty.
  print_stdout(out);
  return 0;
}

}  // namespace

Command add_list_command(CLI::App& parent) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The shared pointer captured by the lambda below keeps them alive until then; a local
  // struct would leave the references dangling.
  auto a = std::make_shared<ListArguments>();
  CLI::App* app = parent.add_subcommand(
      "list", "List the effects: number, name and what happens; give numbers or names to see those in full");
  // A name without dashes makes the option positional, and the vector lets it take several words.
  app->add_option("effects", a->effects,
                  "effects to show in full, by number or name (default: every effect, one line each)")
      ->type_name("EFFECT");
  app->add_option("--family", a->family,
                  "only the effects of one family, by its name or a word of it (zoom, push, corner, ...)")
      ->type_name("FAMILY");
  app->add_flag("--long", a->long_form,
                "one wide line per effect: name, family, how and from where the new picture enters, what the old "
                "picture does, and the full description");
  app->add_flag("--json", a->json, "print a JSON array, one object per effect");
  app->add_option("--glsl", a->glsl,
                  "list the shader transitions of a folder (its .glsl files) with their parameters and defaults")
      ->type_name("DIR");
  app->footer(
      "Every effect has a number and a name, and either goes wherever an effect is\n"
      "asked for: --effect 52 and --effect push-from-left are the same. A name says\n"
      "what happens and where the new picture comes from. The named transitions\n"
      "(dissolve, dip, luma) follow the table, with the settings each takes; the\n"
      "numbered effects take reverse=1 (--effect 52:reverse=1).");
  // The lambda reads the arguments only when called, so it must run after parsing; main finds the
  // command to run through `app`.
  return {app, [a]() { return run_list(*a); }};
}

}  // namespace StandardEffects::cli
