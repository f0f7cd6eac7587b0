// The limits that keep a large, hostile or careless input from costing
// unbounded time or memory: one set of settings, read by image loading and
// by the renderer, with the defaults below. Each exceeded limit is reported
// in one message that names the limit (as in `limit_settings`) and its value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace StandardEffects::picture {

// The defaults of the size limits, for code that needs them as constants.
inline constexpr int max_side = 16384;                  // pixels, in either direction
inline constexpr std::int64_t max_pixels = 64'000'000;  // width * height

struct Limits {
  // Pictures read from files.
  std::int64_t picture_side = max_side;      // pixels, in either direction, checked from the header
  std::int64_t picture_pixels = max_pixels;  // width * height, checked from the header
  std::int64_t file_bytes = 256ll << 20;     // size of the encoded input
  // A JPEG may claim a large picture in a few hundred bytes (arithmetic
  // coding of flat data is nearly free) and then cost a full decode. Beyond
  // `jpeg_free_pixels`, a JPEG may hold at most this many pixels for each
  // byte of the file; ordinary files hold a few hundred at most.
  std::int64_t jpeg_pixels_per_byte = 4096;
  std::int64_t webp_frames = 50'000;     // frames of an animated WebP input, counted before indexing
  std::int64_t list_bytes = 16ll << 20;  // size of a slideshow's list file
  // Renders.
  std::int64_t player_side = max_side;      // pixels, in either direction, of what is rendered
  std::int64_t player_pixels = max_pixels;  // width * height of what is rendered
  std::int64_t frames = 100'001;            // frames of one render (frames 0 to M: M + 1)
  std::int64_t render_memory = 0;           // bytes a render may hold at once; 0: half the physical memory
};

/// A JPEG of up to this many pixels is never refused by `jpeg_pixels_per_byte`.
inline constexpr std::int64_t jpeg_free_pixels = 2048 * 2048;

/// The limits by name, for messages and for setting them by name.
struct LimitSetting {
  std::string_view name;
  std::int64_t Limits::*member;
  std::string_view unit;
  std::string_view meaning;
};

inline constexpr LimitSetting limit_settings[] = {
    {"picture-side", &Limits::picture_side, "pixels", "a picture read from a file, in either direction"},
    {"picture-pixels", &Limits::picture_pixels, "pixels", "a picture read from a file, width x height"},
    {"file-bytes", &Limits::file_bytes, "bytes", "a picture file's size"},
    {"jpeg-pixels-per-byte", &Limits::jpeg_pixels_per_byte, "pixels per byte",
     "pixels a JPEG of more than 4 megapixels may hold for each byte of the file"},
    {"webp-frames", &Limits::webp_frames, "frames", "frames of an animated WebP picture read"},
    {"list-bytes", &Limits::list_bytes, "bytes", "a slideshow's list file's size"},
    {"player-side", &Limits::player_side, "pixels", "what is rendered, in either direction"},
    {"player-pixels", &Limits::player_pixels, "pixels", "what is rendered, width x height"},
    {"frames", &Limits::frames, "frames", "frames of one render"},
    {"render-memory", &Limits::render_memory, "bytes",
     "memory a render may hold at once (0: half the physical memory)"},
};

/// The setting of that name, or none.
inline const LimitSetting* find_limit(std::string_view name) {
  for (const LimitSetting& s : limit_settings)
    if (s.name == name) return &s;
  return nullptr;
}

/// The setting that `member` is.
inline const LimitSetting& limit_setting(std::int64_t Limits::*member) {
  for (const LimitSetting& s : limit_settings)
    if (s.member == member) return s;
  return limit_settings[0];  // every member is in the table
}

/// "more than the limit picture-side = 16384 pixels": the end of the one
/// message an exceeded limit gives.
inline std::string beyond_limit(const Limits& limits, std::int64_t Limits::*member) {
  const LimitSetting& s = limit_setting(member);
  return "more than the limit " + std::string(s.name) + " = " + std::to_string(limits.*member) + " " +
         std::string(s.unit);
}

}  // namespace StandardEffects::picture
