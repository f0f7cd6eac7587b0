// The parts of a show as a user gives them: on the command line, or in a
// list file of one part a line with its settings after its name.
//
//   # the holiday
//   "first clip.mp4" in=1.5 out=00:00:04 effect=push-from-left duration=0.5
//   beach.jpg hold=3
//   last.mkv effect=41
//
// A name may be quoted ("..." with \" and \\ inside), and must be when it
// ends in a word holding '='; unquoted, the settings are the words of the
// form KEY=VALUE at the end of the line and the name is the rest, so a name
// may hold spaces. Blank lines and lines starting with # are skipped. Every
// time (in=, out=, hold=, duration=) is seconds or HH:MM:SS.mmm; volume= is
// a factor, decibels or mute; speed= a factor from 0.5 to 4, with :mute to
// leave the sound out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "render/chosen_effect.hpp"

namespace StandardEffects::show {

struct PartEntry {
  std::filesystem::path file;
  std::optional<double> in, out;               // seconds into a clip
  std::optional<double> hold;                  // seconds a picture is held
  std::optional<render::ChosenEffect> effect;  // of the transition out of this part
  std::optional<double> duration;              // seconds of the transition out of this part
  std::optional<double> volume;                // the part's sound as a factor (0: mute)
  std::optional<double> speed;                 // a clip played faster or slower, 0.5 to 4
  bool speed_mute = false;                     // speed=2:mute: its sound left out
};

/// The settings a list line takes, for help and messages.
inline constexpr std::string_view list_settings = "in=, out=, hold=, effect=, duration=, volume= and speed=";

/// A volume as people write it: a factor (0.5, 2), decibels (-6dB, +3dB,
/// up to +40dB) or mute; none for anything else.
std::optional<double> parse_volume(std::string_view text);
inline constexpr std::string_view volume_forms = "give a factor from 0 to 100 (0.5), decibels up to +40 (-6dB) or mute";

/// The entries of a list file's text, relative names taken from `folder`.
/// Throws std::invalid_argument naming the line and, for a bad setting, its
/// key: an unknown key, one given twice, a value it does not take, out= not
/// after in=, a line holding a NUL byte, an unclosed quote.
std::vector<PartEntry> read_part_list(std::string_view text, const std::filesystem::path& folder);

}  // namespace StandardEffects::show
