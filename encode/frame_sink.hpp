// What every output is made of: a sink that takes the frames of one render in
// order, the settings it is given, and where it writes.
//
// A sink makes its output appear only when `finish` succeeds: files are
// written to a temporary beside the target and renamed into place
// (files::AtomicFile), so an error, an interruption or a crash leaves no
// partial file and any earlier file of that name as it was. A sink destroyed
// without `finish` discards what it wrote. Streamed formats can also go to
// standard output, frame by frame as they are made.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "picture/pixel_rect.hpp"
#include "picture/rgba_image.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

namespace StandardEffects::encode {

using units::FrameRate;
using units::Size;

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  /// The next frame, shown for one frame period (1 / fps); it must have the
  /// size the sink was made for.
  virtual void add(const picture::RgbaImage& frame) = 0;
  /// The next frame, shown for `periods` frame periods (at least 1). Formats
  /// that store a duration with each frame (WebP, GIF) store the frame once;
  /// the others, by this default, repeat it.
  virtual void add_held(const picture::RgbaImage& frame, std::int64_t periods) {
    for (std::int64_t i = 0; i < periods; ++i) add(frame);
  }
  /// The next frame, shown for one frame period, told that it differs from
  /// the one before it only inside `changed` (for the first frame: the whole
  /// frame). Sinks that store what changed use it; the others take the frame
  /// as it is.
  virtual void add(const picture::RgbaImage& frame, const picture::PixelRect& changed) {
    static_cast<void>(changed);
    add(frame);
  }
  /// Completes the output. Throws files::IoError naming the file on failure.
  virtual void finish() = 0;
};

/// Chroma resolution of Y'CbCr outputs (y4m): 4:2:0, what players and
/// hardware decoders take, or 4:4:4.
enum class Chroma { C420, C444 };

/// How GIF frames are dithered to their palettes (see gif.hpp).
enum class GifDither { None, Ordered, Diffusion };

/// Video encoder settings (see video.hpp).
struct VideoSettings {
  int crf = -1;                   // quality, lower is better; -1: the codec's default
  std::string preset = "medium";  // x264's speed names; the other encoders map them to their speeds
  std::string codec;              // h264, hevc, av1 or vp9 (video_codec_names); empty: the container's own
  std::string audio_codec;        // aac, opus or pcm (sound_codec_names); empty: the container's own
  int audio_bitrate = 0;          // bits a second; 0: the codec's default
};

struct SinkOptions {
  Size size;
  FrameRate fps;
  picture::Rgba8 background{0, 0, 0, 255};  // for formats without transparency
  int quality = 90;                         // webp, lossy
  bool lossless = false;                    // webp
  int webp_method = 4;                      // webp effort, 0 (fast) to 6 (small)
  int loop = 0;                             // animations: times played, 0 for ever
  Chroma chroma = Chroma::C420;             // y4m
  GifDither dither = GifDither::Diffusion;  // gif
  VideoSettings video;                      // mp4, webm, mkv
  int png_compression = 2;                  // png: zlib's level, 0 to 9 (imageio::PngOptions)
  int threads = 0;                          // webp, png: frames encoded at once (0: one per core, up to a limit)
  // Whether the output may replace what is at its names, as an AtomicFile
  // does by default. Without, publishing is a no-replace step: a file that
  // appeared meanwhile is kept and `finish` throws files::ExistsError (the
  // tool sets this from --force).
  bool replace = true;
};

/// The names of a numbered sequence: the text before and after the frame
/// number, which is zero-padded to `width` digits (0: as many as it takes).
struct FramePattern {
  std::string before, after;
  std::size_t width = 0;

  /// The file name of frame `k` (k >= 0): before + the number + after.
  std::filesystem::path name(int k) const {
    std::string digits = std::to_string(k);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return std::filesystem::path(before + digits + after);
  }
};

/// Where a sink writes.
struct Destination {
  std::filesystem::path file;    // the output file
  bool standard_output = false;  // instead of `file` (streamed formats)
  FramePattern pattern;          // one file per frame: their names
  int count = 0;                 // one file per frame: how many frames come
};

/// Bytes to a file (through an AtomicFile) or to standard output.
class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual void write(const void* data, std::size_t size) = 0;
  virtual void commit() = 0;
  virtual const std::filesystem::path& name() const = 0;
};
std::unique_ptr<ByteOutput> open_file_output(const std::filesystem::path& file, bool replace);
/// Standard output. A reader that has gone away (EPIPE) is reported as an
/// IoError "standard output: the reading end of the pipe was closed".
std::unique_ptr<ByteOutput> open_stdout_output();
/// Standard output or the destination's file.
std::unique_ptr<ByteOutput> open_output(const Destination& destination, const SinkOptions& options);

/// Throws files::IoError naming `name` unless `frame` is `size`.
void check_frame_size(const picture::RgbaImage& frame, Size size, const std::filesystem::path& name);

}  // namespace StandardEffects::encode
