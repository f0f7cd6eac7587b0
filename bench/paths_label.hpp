// The rows each paint path of the raster box painted, as the benchmarks label
// their cases: "copied 1080", "repeated 972 + gathered 108".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {

enum class WindowedRows { Shown, NotShown };  // "of which windowed": the gathered rows of the vector gather

/// Rows per `per` (a frame, an iteration; above 0) by path; empty when none.
inline std::string paths_label(const raster::PaintCounts& c, double per, WindowedRows windowed = WindowedRows::Shown) {
  std::string label;
  const auto add = [&](const char* name, std::uint64_t rows) {
    if (rows == 0) return;
    if (!label.empty()) label += " + ";
    char text[48];
    std::snprintf(text, sizeof text, "%s %.0f", name, double(rows) / per);
    label += text;
  };
  add("copied", c.copied_rows);
  add("repeated", c.repeated_rows);
  add("gathered", c.gathered_rows);
  if (windowed == WindowedRows::Shown) add("of which windowed", c.window_gathered_rows);
  add("blended", c.blended_rows);
  add("filtered", c.filtered_rows);
  add("reused", c.reused_rows);
  add("zoomed", c.zoomed_rows);
  add("generic", c.generic_rows);
  return label;
}

}  // namespace StandardEffects::bench
