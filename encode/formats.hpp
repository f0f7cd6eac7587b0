// The output formats: one row each. Parsing --format, telling a format from
// an output's extension, the largest picture a format holds, the help text
// and the error messages are all read from this table; each format's sink
// lives in a file of its own beside it (webp.cpp, gif.cpp, ...).
//
// Adding a format: declare its sink's factory below, add its row, and add its
// file to CMakeLists.txt.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "encode/frame_sink.hpp"
#include "encode/video.hpp"
#include "picture/limits.hpp"

namespace StandardEffects::encode {

// The sinks, one file each.
std::unique_ptr<FrameSink> make_webp_sink(const std::filesystem::path& file, const SinkOptions& options);
std::unique_ptr<FrameSink> make_gif_sink(const std::filesystem::path& file, const SinkOptions& options);
/// Frames 0 .. count - 1 named by `pattern`; see png_sequence.cpp for how the
/// sequence appears whole or not at all. One sequence at a time per process.
std::unique_ptr<FrameSink> make_png_sequence_sink(const FramePattern& pattern, int count, const SinkOptions& options);
std::unique_ptr<FrameSink> make_y4m_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options);
std::unique_ptr<FrameSink> make_rgba_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options);
// mp4, webm and mkv: make_video_sink in video.hpp.

using SinkFactory = std::unique_ptr<FrameSink> (*)(const Destination& destination, const SinkOptions& options);
/// The bytes one frame takes in a file whose frames all have one size.
using FrameBytes = std::int64_t (*)(Size size, const SinkOptions& options);

// y4m: "FRAME\n", then Y' at full size and Cb, Cr at full size (4:4:4) or
// halved each way, odd sides rounded up (4:2:0: about 1.5 bytes a pixel).
inline std::int64_t y4m_frame_bytes(Size size, const SinkOptions& options) {
  const std::int64_t luma = static_cast<std::int64_t>(size.width) * size.height;
  const std::int64_t chroma =
      options.chroma == Chroma::C444 ? luma : static_cast<std::int64_t>((size.width + 1) / 2) * ((size.height + 1) / 2);
  return 6 + luma + 2 * chroma;
}
inline std::int64_t rgba_frame_bytes(Size size, const SinkOptions&) {
  return static_cast<std::int64_t>(size.width) * size.height * 4;
}

struct OutputFormat {
  std::string_view name;                       // the value of --format
  std::string_view title;                      // in messages: "WebP pictures are at most ..."
  std::array<std::string_view, 2> extensions;  // lower case; the first is the one shown
  bool streams;                                // written frame by frame; can go to standard output
  bool numbered;                               // one file per frame, named by a FramePattern
  int max_side;                                // the largest picture, pixels on either side
  int max_fps;                                 // faster renders play slower than asked (0: no limit)
  std::int64_t max_frame_ms;                   // the longest one stored frame can last, in ms (0: no limit)
  bool timed_frames;                           // each frame stores how long it lasts: a hold is stored once
  double held_bytes_per_pixel;                 // memory a stored frame keeps until the end (0: frames stream)
  FrameBytes frame_bytes;                      // the file's bytes a frame (null: they vary)
  SinkFactory make_sink;
};

// clang-format off
// Every extension list has two places (GCC 12 cannot evaluate a partly
// initialised one at compile time): write "" for none.
// WebP frames last at most 2^24 - 1 ms, GIF frames 65535 hundredths of a
// second. An animated WebP keeps every compressed frame until the file is
// assembled at the end, and then the file as well: measured 0.06 MB a frame
// at 1280x720 (0.07 bytes a pixel), lossy; 0.5 leaves room for lossless
// frames and noisy pictures.
inline constexpr std::array output_formats = {
  //           name    title        extensions        streams  numbered  max_side           max_fps  max_frame_ms  timed  held  frame_bytes
  OutputFormat{"webp", "WebP",      {".webp", ""},    false,   false,    16383,             0,       16'777'215,   true,  0.5,  nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_webp_sink(d.file, o); }},
  OutputFormat{"gif",  "GIF",       {".gif", ""},     false,   false,    65535,             50,      655'350,      true,  0,    nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_gif_sink(d.file, o); }},
  OutputFormat{"png",  "PNG",       {".png", ""},     false,   true,     picture::max_side, 0,       0,            false, 0,    nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_png_sequence_sink(d.pattern, d.count, o); }},
  OutputFormat{"y4m",  "YUV4MPEG2", {".y4m", ""},     true,    false,    picture::max_side, 0,       0,            false, 0,    y4m_frame_bytes,
               [](const Destination& d, const SinkOptions& o) { return make_y4m_sink(open_output(d, o), o); }},
  OutputFormat{"rgba", "raw RGBA",  {".rgba", ""},    true,    false,    picture::max_side, 0,       0,            false, 0,    rgba_frame_bytes,
               [](const Destination& d, const SinkOptions& o) { return make_rgba_sink(open_output(d, o), o); }},
  OutputFormat{"mp4",  "MP4",       {".mp4", ".m4v"}, false,   false,    8192,              0,       0,            false, 0,    nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_video_sink(d.file, VideoContainer::Mp4, o); }},
  OutputFormat{"webm", "WebM",      {".webm", ""},    false,   false,    16384,             0,       0,            false, 0,    nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_video_sink(d.file, VideoContainer::Webm, o); }},
  OutputFormat{"mkv",  "Matroska",  {".mkv", ""},     false,   false,    8192,              0,       0,            false, 0,    nullptr,
               [](const Destination& d, const SinkOptions& o) { return make_video_sink(d.file, VideoContainer::Mkv, o); }},
};
// clang-format on

/// The row named `name`, or null.
constexpr const OutputFormat* find_format(std::string_view name) {
  for (const OutputFormat& f : output_formats)
    if (f.name == name) return &f;
  return nullptr;
}

/// The row whose extension `name` ends in (in any case), or null.
const OutputFormat* format_from_extension(const std::filesystem::path& name);

/// What standard output takes when no format is given: the first streamed format.
const OutputFormat& standard_output_format();

/// About the most memory a render of `frames` stored frames of `size` holds
/// in the format's encoder: the frames it keeps until the end (an animated
/// WebP's), and a few working frames (48 bytes a pixel in all).
constexpr std::int64_t encoder_memory(const OutputFormat& format, Size size, std::int64_t frames) {
  const std::int64_t pixels = static_cast<std::int64_t>(size.width) * size.height;
  return static_cast<std::int64_t>(format.held_bytes_per_pixel * static_cast<double>(pixels) *
                                   static_cast<double>(frames)) +
         pixels * 48;
}

/// True when the format stores transparency: WebP, PNG and raw RGBA keep
/// an alpha channel, GIF its one transparent index; Y'CbCr and video frames
/// are opaque.
constexpr bool keeps_transparency(const OutputFormat& format) {
  return format.name == "webp" || format.name == "png" || format.name == "rgba" || format.name == "gif";
}

/// True when both sides of `size` fit the format.
constexpr bool fits(const OutputFormat& format, Size size) {
  return size.width <= format.max_side && size.height <= format.max_side;
}

namespace detail {
constexpr bool lower_case(std::string_view s) {
  for (const char c : s)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}
constexpr bool rows_are_sound() {
  for (std::size_t i = 0; i < output_formats.size(); ++i) {
    const OutputFormat& f = output_formats[i];
    if (f.name.empty() || f.extensions[0].empty() || f.max_side < 1) return false;
    if (f.streams && f.numbered) return false;
    if (f.max_frame_ms > 0 && !f.timed_frames) return false;
    for (std::string_view e : f.extensions)
      if (!e.empty() && (e[0] != '.' || !lower_case(e))) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (output_formats[j].name == f.name) return false;
      for (std::string_view a : output_formats[j].extensions)
        for (std::string_view b : f.extensions)
          if (!a.empty() && a == b) return false;
    }
  }
  return true;
}
constexpr bool some_format_streams() {
  for (const OutputFormat& f : output_formats)
    if (f.streams) return true;
  return false;
}
}  // namespace detail
static_assert(detail::rows_are_sound(),
              "every output format needs a unique name, unique lower-case extensions starting with '.', a largest "
              "side of at least 1, cannot both stream and be numbered, and has a longest frame only if it times "
              "its frames");
static_assert(detail::some_format_streams(), "standard output needs a streamed format");

}  // namespace StandardEffects::encode
