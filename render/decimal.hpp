// Decimal numbers in settings ("0.25", "1", ".5"), read and written the same
// way on every platform and in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace StandardEffects::render {

/// Digits with at most one point and at least one digit, at most 15 of
/// them, optionally after a '-'; nothing for anything else.
std::optional<double> parse_decimal(std::string_view text);

/// The shortest text parse_decimal reads back as `value` (for the values it
/// reads; others to 15 significant digits).
std::string decimal_text(double value);

}  // namespace StandardEffects::render
