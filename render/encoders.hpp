// The renderer's outputs. Each takes the frames of one render in order and
// makes the output appear only when `finish` succeeds: files are written to
// a temporary beside the target and renamed into place (imageio::AtomicFile),
// so an error, an interruption or a crash leaves no partial file and any
// earlier file of that name as it was. A sink destroyed without `finish`
// discards what it wrote.
//
//   webp  animated, looping, lossy (quality 0 to 100) or lossless.
//   gif   animated, looping. Palette: a fixed 6 x 7 x 6 colour cube (252
//         colours; 7 levels of green, to which the eye is most sensitive)
//         with 8 x 8 ordered (Bayer) dithering. The same for every frame and
//         position-stable, so still areas do not shimmer from frame to frame,
//         and each frame after the first is stored as the smallest rectangle
//         that changed. Delays are whole hundredths of a second, spread so
//         that they add up to the exact running time. No transparency:
//         frames are flattened onto the background colour.
//   png   one 8-bit RGBA PNG per frame, named by a `FramePattern`. Frames are
//         written as they come into a hidden staging folder beside them and
//         moved to their names together at the end, so the sequence appears
//         whole or not at all (see make_png_sequence_sink).
//   y4m   YUV4MPEG2, 4:4:4 ("C444"), BT.601 limited range, progressive,
//         square pixels, the frame rate as a fraction; flattened onto the
//         background colour. Written frame by frame.
//   rgba  raw frames, each width x height x 4 bytes, rows top to bottom, R G B A.
//         Written frame by frame.
//
// y4m and rgba can also go to standard output, frame by frame as they are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "picture/rgba_image.hpp"
#include "render/options.hpp"

namespace StandardEffects::render {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  /// The next frame; it must have the size the sink was made for.
  virtual void add(const picture::RgbaImage& frame) = 0;
  /// Completes the output. Throws imageio::IoError naming the file on failure.
  virtual void finish() = 0;
};

struct SinkOptions {
  Size size;
  FrameRate fps;
  picture::Rgba8 background{0, 0, 0, 255};  // for formats without transparency
  int quality = 90;                         // webp, lossy
  bool lossless = false;                    // webp
  int webp_method = 4;                      // webp effort, 0 (fast) to 6 (small)
};

/// Bytes to a file (through an AtomicFile) or to standard output.
class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual void write(const void* data, std::size_t size) = 0;
  virtual void commit() = 0;
  virtual const std::filesystem::path& name() const = 0;
};
std::unique_ptr<ByteOutput> open_file_output(const std::filesystem::path& file);
/// Standard output. A reader that has gone away (EPIPE) is reported as an
/// IoError "standard output: the reading end of the pipe was closed".
std::unique_ptr<ByteOutput> open_stdout_output();

std::unique_ptr<FrameSink> make_webp_sink(const std::filesystem::path& file, const SinkOptions& options);
std::unique_ptr<FrameSink> make_gif_sink(const std::filesystem::path& file, const SinkOptions& options);
/// A PNG sequence: frames 0 .. count - 1 named by `pattern`. Frames are
/// encoded as they come and written, each through an AtomicFile, into a hidden
/// staging folder beside their names (".effects-frames-XXXXXX"); `finish`
/// moves them all to their names, holding SIGINT, SIGTERM and SIGHUP back for
/// those renames, and removes the staging folder. Until then no file of the
/// sequence is created or replaced. An error, or one of those signals, removes
/// the staging folder with everything in it; only a hard kill (SIGKILL, power
/// loss) can leave the hidden folder behind. One sequence at a time per process.
std::unique_ptr<FrameSink> make_png_sequence_sink(const FramePattern& pattern, int count, const SinkOptions& options);
std::unique_ptr<FrameSink> make_y4m_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options);
std::unique_ptr<FrameSink> make_rgba_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options);

/// The largest picture each format can hold (both sides).
int max_side_of(Format format);

// Pieces exposed for tests.

/// "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1 C444 XCOLORRANGE=LIMITED\n"
std::string y4m_header(Size size, FrameRate fps);
/// BT.601 limited range: Y in 16..235, Cb and Cr in 16..240.
std::array<std::uint8_t, 3> rgb_to_ycbcr601(std::uint8_t r, std::uint8_t g, std::uint8_t b);
/// The 256-entry GIF palette (entries 252 to 255 repeat black) and the index
/// a colour at (x, y) is dithered to.
const std::array<std::array<std::uint8_t, 3>, 256>& gif_palette();
std::uint8_t gif_index(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y);
/// Hundredths of a second for each of `count` frames at `fps` (each at least 2).
std::vector<int> gif_delays(int count, FrameRate fps);

}  // namespace StandardEffects::render
