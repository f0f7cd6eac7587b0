// Times as people write them: seconds ("12.5", "90") or clock time
// ("HH:MM:SS.mmm", "MM:SS.mmm"), up to a day. Every option and list setting
// that takes a time reads it here, so they all take the same forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace StandardEffects::units {

inline constexpr double longest_time = 86400;  // seconds: a day

/// The seconds `text` gives, or nothing when it is not a time from 0 to
/// longest_time: a number (digits, at most one point) or fields of a clock
/// separated by colons, the hours and minutes whole, minutes and seconds
/// below 60 after the first field.
std::optional<double> parse_time(std::string_view text);

/// What a time takes, for messages: "give seconds (12.5) or HH:MM:SS.mmm, up to 24 hours".
inline constexpr std::string_view time_forms = "give seconds (12.5) or HH:MM:SS.mmm, up to 24 hours";

/// Seconds written for people: "2.500 s" under a minute, "1:02:03.500" above.
std::string time_text(double seconds);

}  // namespace StandardEffects::units
