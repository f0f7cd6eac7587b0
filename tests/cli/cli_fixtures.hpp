// Pictures and helpers shared by the tests that run the `effects` tool.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/decoders.hpp"
#include "imageio/save.hpp"
#include "tests/support/process.hpp"
#include "render/demo_pictures.hpp"

namespace StandardEffects::testing {

/// Two picture files of different sizes and aspect ratios in a fresh folder.
struct PictureFiles {
  TempDir dir;
  std::filesystem::path old_file = dir / "old.png", new_file = dir / "new.png";
  picture::RgbaImage old_picture = render::demo_old_picture(36, 20);
  picture::RgbaImage new_picture = render::demo_new_picture(30, 26);

  PictureFiles() {
    imageio::save_png(old_file, old_picture);
    imageio::save_png(new_file, new_picture);
  }
};

inline std::string describe(const RunResult& r) {
  return fmt::format("status {} signal {}{}\nstderr: {}", r.status, r.signal, r.timed_out ? " (timed out)" : "", r.err);
}

/// The number of lines of `text` (a last line without newline counts).
inline int line_count(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

}  // namespace StandardEffects::testing
