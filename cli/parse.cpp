/*
 * Turns command-line words into checked values, throwing UsageError when a word does not fit.
 * Number parsers share one pattern: std::from_chars reads the digits, the end pointer must reach
 * the end of the word, and the range is tested before the value is narrowed or multiplied. User
 * text goes into messages through quoted(), which escapes control bytes. Choices from a named set
 * go through a table lookup that lists the accepted names on failure. The functions keep no state
 * between calls; parse_limits is the one that writes into an object of its caller.
 */
#include "cli/parse.hpp"
#include "units/time.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "component/effect_table.hpp"
#include "render/catalogue.hpp"
#include "render/choose_effect.hpp"
#include "picture/limits.hpp"

namespace StandardEffects::cli {

using units::FrameRate;
using units::Size;

namespace {

// Compares with '0' and '9' directly, so the locale plays no part and bytes above 0x7f are simply
// not digits. Empty text gives false, which lets callers skip a separate test.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number made of digits only (no sign, no spaces), or empty when it
// is not one or exceeds `limit`.
std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t limit) {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars itself reports a number too big for 64 bits; `limit` then catches the smaller
  // excesses. Leading zeros are accepted, so "007" is 7.
  if (ec != std::errc() || p != text.data() + text.size() || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Without the cast, a signed char of 0x80 or more would be negative and pass for a control
    // byte, and UTF-8 names would come out escaped.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(u));
    else
      out += c;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += printable(text);
  out += '\'';
  return out;
}

// Items are applied from left to right as they are read: a repeated name keeps its last value, and
// items ahead of a bad one are already stored when it throws. Empty text changes nothing.
void parse_limits(std::string_view text, picture::Limits& limits) {
  std::vector<std::string_view> names;
  for (const picture::LimitSetting& s : picture::limit_settings) names.push_back(s.name);
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // Without a comma, `comma` is npos and substr takes all that is left.
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos)
      throw UsageError(fmt::format("--limits: {} is not NAME=N (names: {})", quoted(item), list_or(names)));
    const picture::LimitSetting* setting = picture::find_limit(item.substr(0, equals));
    if (setting == nullptr) throw_not_one_of(item.substr(0, equals), "--limits", names);
    std::string_view number = item.substr(equals + 1);
    std::int64_t unit = 1;
    if (!number.empty()) {
      switch (number.back()) {
        case 'K': unit = 1ll << 10; break;
        case 'M': unit = 1ll << 20; break;
        case 'G': unit = 1ll << 30; break;
        default: break;
      }
      // Just the upper-case suffixes count; a lower-case "k" stays in the number and fails the end
      // test below. A lone "K" leaves the number empty, which is refused too.
      if (unit != 1) number.remove_suffix(1);
    }
    // from_chars accepts a minus sign, hence the test for negatives. Dividing the maximum by
    // `unit` checks the product before it can overflow: with G the largest number accepted is
    // 8589934591. "2M" stores 2097152.
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc{} || end != number.data() + number.size() || value < 0 ||
        value > std::numeric_limits<std::int64_t>::max() / unit)
      throw UsageError(fmt::format("--limits: {} for {} is not a whole number of {} (0 or more; K, M or G allowed)",
                                   quoted(item.substr(equals + 1)), setting->name, setting->unit));
    limits.*(setting->member) = value * unit;
  }
}

// One item comes back alone, two as "a or b", and an empty list as an empty string.
std::string list_or(std::span<const std::string_view> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string_view> closest_names(std::string_view text, std::span<const std::string_view> names) {
  // Short words still get two edits of slack; a word of 12 letters gets 4.
  const std::size_t limit = std::max<std::size_t>(2, text.size() / 3);
  std::vector<std::pair<std::size_t, std::string_view>> scored;
  for (const std::string_view name : names)
    if (const std::size_t d = render::edit_distance(text, name); d <= limit) scored.emplace_back(d, name);
  // A stable sort keeps names at equal distance in the caller's order.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> out;
  // Names more than one edit behind the best are dropped: distances 1, 2 and 3 keep the first two.
  // The results are views into the caller's text, which must outlive them.
  for (const auto& [d, name] : scored)
    if (out.size() < 3 && d <= scored.front().first + 1) out.push_back(name);
  return out;
}

// {"--loop", "a.png"} becomes {"--loop=0", "a.png"}, while {"--loop", "3"} stays as it is. A word
// already written "--loop=3" does not equal the option name, so it passes through untouched.
std::vector<std::string> bind_optional_values(std::vector<std::string> args,
                                              std::span<const OptionalValue> optional_values) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    const auto found = std::find_if(optional_values.begin(), optional_values.end(),
                                    [&](const OptionalValue& o) { return args[i] == o.option; });
    if (found == optional_values.end()) continue;
    if (i + 1 < args.size() && all_digits(args[i + 1])) {
      // Stepping over the value keeps it from being examined as an option itself.
      ++i;  // the value
      continue;
    }
    args[i] += '=';
    args[i] += found->bare;
  }
  return args;
}

void throw_not_one_of(std::string_view text, std::string_view what, std::span<const std::string_view> names) {
  std::string list;
  for (const std::string_view name : names) list += fmt::format("{}{}", list.empty() ? "" : ", ", name);
  throw UsageError(fmt::format("{}: {} is not one of {}", what, quoted(text), list));
}

Size parse_size(std::string_view text, std::string_view what) {
  const auto x = text.find_first_of("xX");
  const auto fail = [&] {
    return UsageError(fmt::format("{}: expected WIDTHxHEIGHT in pixels (e.g. 640x360), got {}", what, quoted(text)));
  };
  if (x == std::string_view::npos) throw fail();
  // The 2^30 bound is deliberately loose: a side above max_side but below it gets the clearer
  // range message that follows, not the one about form. It also keeps the product of both sides
  // within 64 bits. In "640x360x2" the second part is "360x2", which is not all digits.
  const auto w = parse_digits(text.substr(0, x), 1u << 30);
  const auto h = parse_digits(text.substr(x + 1), 1u << 30);
  if (!w || !h) throw fail();
  if (*w < 1 || *h < 1 || *w > picture::max_side || *h > picture::max_side)
    throw UsageError(
        fmt::format("{}: each side must be 1 to {} pixels, got {}", what, picture::max_side, quoted(text)));
  if (static_cast<std::int64_t>(*w) * static_cast<std::int64_t>(*h) > picture::max_pixels)
    throw UsageError(fmt::format("{}: {} is more than {} pixels", what, quoted(text), picture::max_pixels));
  return {static_cast<int>(*w), static_cast<int>(*h)};
}

picture::Rgba8 parse_colour(std::string_view text, std::string_view what) {
  // The render:: prefix is needed, as the plain name would find this function instead.
  if (const auto colour = render::parse_colour(text)) return *colour;
  throw UsageError(fmt::format("{}: {} is not a colour (use {})", what, quoted(text), render::colour_forms));
}

render::Background parse_background(std::string_view text, std::string_view what) {
  if (text == render::blur_name) return render::Background::blurred();
  return render::Background::of(parse_colour(text, what));
}

// Rates are kept as exact fractions, never as floating point: "12.5" becomes 125/10 and then 25/2,
// and "29.97" becomes 2997/100, not 30000/1001.
FrameRate parse_frame_rate(std::string_view text, std::string_view what) {
  const auto fail = [&] {
    return UsageError(fmt::format("{}: expected a number of frames per second such as 30, 12.5 or 30000/1001, got {}",
                                  what, quoted(text)));
  };
  std::uint64_t num = 0, den = 1;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const auto n = parse_digits(text.substr(0, slash), 1'000'000'000);
    const auto d = parse_digits(text.substr(slash + 1), 1'000'000'000);
    if (!n || !d) throw fail();
    num = *n;
    den = *d;
  } else if (const auto dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view whole = text.substr(0, dot), fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) throw fail();
    // The whole part may be missing, so ".5" is 1/2, but "30." is refused above for its empty
    // fraction.
    const auto w = whole.empty() ? std::optional<std::uint64_t>(0) : parse_digits(whole, 100'000);
    const auto f = parse_digits(fraction, 999'999);
    if (!w || !f) throw fail();
    den = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
    num = *w * den + *f;
  } else {
    const auto n = parse_digits(text, 1'000'000'000);
    if (!n) throw fail();
    num = *n;
  }
  // Multiplying instead of dividing keeps the limit exact, and the digit bounds above keep 1000 *
  // den far below 64-bit overflow. Passing here also means num is at most 1000000000 for either
  // written form, so the casts to 32 bits below lose nothing.
  if (num == 0 || den == 0 || num > 1000 * den)
    throw UsageError(fmt::format("{}: the frame rate must be above 0 and at most 1000, got {}", what, quoted(text)));
  const std::uint64_t g = std::gcd(num, den);
  return {static_cast<std::uint32_t>(num / g), static_cast<std::uint32_t>(den / g)};
}

double parse_seconds(std::string_view text, std::string_view what, bool zero_allowed) {
  const std::optional<double> seconds = units::parse_time(text);
  if (!seconds)
    throw UsageError(fmt::format("{}: expected a time in seconds such as 2, 0.5 or 1.25, or HH:MM:SS.mmm, got {}", what,
                                 quoted(text)));
  // Only exactly 0 is turned away here; the other bounds are left to units::parse_time.
  if (!zero_allowed && *seconds == 0)
    throw UsageError(
        fmt::format("{}: the time must be above 0 and at most {} seconds, got {}", what, max_seconds, quoted(text)));
  return *seconds;
}

render::Fit parse_fit(std::string_view text) { return parse_choice(text, "--fit", fit_choices); }
render::Ease parse_ease(std::string_view text) { return parse_choice(text, "--ease", ease_choices); }
raster::Filter parse_filter(std::string_view text) { return parse_choice(text, "--filter", filter_choices); }

// Returns a reference that choose_output keeps as a pointer, so it must not refer to a temporary.
// The function can end without a return because throw_not_one_of is [[noreturn]].
const encode::OutputFormat& parse_format(std::string_view text) {
  std::array<std::string_view, encode::output_formats.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = encode::output_formats[i].name;
  if (const encode::OutputFormat* format = encode::find_format(text)) return *format;
  throw_not_one_of(text, "--format", names);
}

std::string effect_list_help() {
  return fmt::format(
      "the transitions' effects: one by number (1 to {}) or name, a list used in turn (52,push-from-left,96), cycle "
      "(every effect in order) or random (default cycle)",
      render::catalogue.size());
}

std::int16_t parse_effect(std::string_view text, std::string_view what, bool any_number) {
  // A minus sign followed by digits counts as a number, so "-3" gets the message about the range
  // and not one about an unknown name.
  const bool number = !text.empty() && (all_digits(text) || (text[0] == '-' && all_digits(text.substr(1))));
  if (number) {
    if (any_number)
      return static_cast<std::int16_t>(parse_int_in_range(text, what, std::numeric_limits<std::int16_t>::min(),
                                                          std::numeric_limits<std::int16_t>::max()));
    return static_cast<std::int16_t>(parse_int_in_range(text, what, first_effect, last_effect));
  }
  try {
    return render::numbered_effect(text);
  } catch (const render::NoSuchEffect& e) {
    // Callers expect UsageError, so the lookup's own exception is rethrown as one with the
    // option's name in front.
    throw UsageError(fmt::format("{}: {}", what, e.what()));
  }
}

int parse_int_in_range(std::string_view text, std::string_view what, int low, int high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  // On overflow from_chars still moves past all the digits, so a long row of nines reaches the
  // range message below instead of being called no number. A leading "+" is not accepted.
  if (text.empty() || p != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
    throw UsageError(fmt::format("{}: {} is not a whole number", what, quoted(text)));
  // The overflow test is needed as well as the comparisons: `value` is left at 0 then, which could
  // lie within the range.
  if (ec == std::errc::result_out_of_range || value < low || value > high)
    throw UsageError(fmt::format("{}: {} is outside {} to {}", what, quoted(text), low, high));
  return static_cast<int>(value);
}

encode::FramePattern parse_frame_pattern(std::string_view pattern) {
  const auto fail = [&](std::string_view why) {
    return UsageError(fmt::format("output {}: {}", quoted(pattern), why));
  };
  encode::FramePattern result;
  bool have_field = false;
  // Literal text goes wherever this points: to `before` until the field is met, then to `after`.
  // "100%%_%02d.png" gives "100%_", width 2 and ".png".
  std::string* text = &result.before;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\0') throw fail("the name contains a NUL byte");
    if (c != '%') {
      // A slash ahead of the field is fine, as in "frames/f%03d.png"; one behind it would put the
      // number in a folder name.
      if (c == '/' && have_field) throw fail("the frame-number field must be in the file name, not a folder name");
      *text += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {  // %% is a literal percent sign
      *text += '%';
      ++i;
      continue;
    }
    // A field: %d, or %0Nd with N from 1 to 9.
    std::size_t j = i + 1;
    int width = 0;
    // The width stays 0 for a plain %d. "%0d" fails here for want of a digit, and "%10d" fails
    // below because '1' is not 'd'.
    if (j < pattern.size() && pattern[j] == '0') {
      ++j;
      if (j < pattern.size() && pattern[j] >= '1' && pattern[j] <= '9')
        width = pattern[j++] - '0';
      else
        throw fail("a frame-number field is %d or %0Nd with N from 1 to 9");
    }
    if (j >= pattern.size() || pattern[j] != 'd')
      throw fail("the only % fields allowed are one %d or %0Nd for the frame number (write %% for a percent sign)");
    if (have_field) throw fail("the name has more than one frame-number field");
    have_field = true;
    result.width = static_cast<std::size_t>(width);
    text = &result.after;
    // `i` now stands on the 'd', and the loop's own step moves past it.
    i = j;
  }
  if (!have_field) throw fail("a PNG sequence needs a frame-number field in the file name, e.g. frames/f%03d.png");
  return result;
}

float parse_finite_float(std::string_view text, std::string_view what) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  // from_chars reads "inf" and "nan" as valid floats, so isfinite has to refuse them.
  if (ec != std::errc() || p != end || text.empty() || !std::isfinite(value))
    throw UsageError(fmt::format("{}: {} is not a finite number", what, quoted(text)));
  return value;
}

std::pair<float, float> parse_size_pair(std::string_view text, std::string_view what) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) throw UsageError(fmt::format("{}: expected W,H, got {}", what, quoted(text)));
  // The split is at the first comma, so "1,2,3" fails on "2,3". Signs and sizes are not limited
  // here: "-1,0" is accepted.
  return {parse_finite_float(text.substr(0, comma), what), parse_finite_float(text.substr(comma + 1), what)};
}

}  // namespace StandardEffects::cli
