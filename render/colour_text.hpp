// Colours written as text, as every option and setting that takes one reads
// them: "#rrggbb", "#rrggbbaa", "#rgb" or a name, in any case.
#pragma once

#include <optional>
#include <string_view>

#include "picture/rgba_image.hpp"

namespace StandardEffects::render {

/// The colour `text` names: black, white, grey/gray, red, green, blue,
/// yellow, cyan, magenta, transparent (or none), or hexadecimal digits after
/// '#'; nothing for anything else.
std::optional<picture::Rgba8> colour_from_text(std::string_view text);

/// The forms colour_from_text reads, for messages.
inline constexpr std::string_view colour_forms =
    "#rrggbb, #rrggbbaa, #rgb, or black, white, grey, red, green, blue, yellow, cyan, magenta, or none for "
    "transparent";

}  // namespace StandardEffects::render
