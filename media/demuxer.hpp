// A clip's container opened: its streams found, its packets read in file
// order, a seek to a time. The reader of a clip (clip.hpp) feeds the packets
// to a VideoDecoder and a SoundDecoder.
//
//   Demuxer in("phone.mov");                   // throws IoError naming the file
//   AVStream* video = in.stream(in.video_stream());
//   while (in.read(packet, at)) ...            // false at the end of the file
//
// The bytes come from a file, or from memory (a test's clip, a fuzzer's
// input) through a reader of their own.
#pragma once

extern "C" {
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace StandardEffects::media {

/// FFmpeg's text for an error code.
std::string describe_error(int error);

/// `t` in units of `base` (an AVRational's num and den), in seconds.
double seconds_of(std::int64_t t, int num, int den);

class Demuxer {
 public:
  /// Opens `file` and reads what it holds. Throws files::IoError naming
  /// it: "cannot open it as a clip: ..." or "cannot read what it holds: ...".
  explicit Demuxer(const std::filesystem::path& file);
  /// The container in `bytes` (kept by the caller while the demuxer lives),
  /// named `name` in messages; seekable.
  Demuxer(std::filesystem::path name, std::span<const std::uint8_t> bytes);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  const std::filesystem::path& file() const { return file_; }
  AVFormatContext* format() const { return format_; }
  /// The video stream, -1 where there is none (a cover picture is none).
  int video_stream() const;
  /// The sound that goes with the video (the best one), -1 where none.
  int audio_stream() const;
  AVStream* stream(int index) const;
  /// Where the clip's times start, in seconds of its streams: the first
  /// video frame's time, or the sound's where there is no video. Times of a
  /// clip are counted from here.
  double origin() const;
  /// False for a pipe, a FIFO or a socket: bytes read once, no going back.
  bool seekable() const;

  /// To the key frame at or before `t` seconds from the origin, also in a
  /// file without an index of its key frames; throws IoError ("cannot go to
  /// ...").
  void seek(double t);
  /// The next packet into `packet`; false at the end of the file. Throws
  /// IoError naming `at` (seconds, for the message) when the file cannot be
  /// read.
  bool read(AVPacket* packet, double at);

 private:
  void find_streams();
  void close();
  std::filesystem::path file_;
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;  // for bytes in memory
  struct Memory {
    std::span<const std::uint8_t> bytes;
    std::int64_t at = 0;
  } memory_;
};

/// True for a file whose bytes can be read only once: a pipe (`<(...)`,
/// /dev/stdin), a FIFO, a socket or a terminal.
bool is_pipe(const std::filesystem::path& file);

/// The demuxer to probe `file` with. A file is opened anew for each probe;
/// a pipe is opened at its first probe and kept, so that later probes and
/// the one reader of it (open_for_reading) see the same bytes. Throws
/// files::IoError as Demuxer does, and for a pipe whose reader took it
/// already.
std::shared_ptr<Demuxer> open_for_probe(const std::filesystem::path& file);

/// The demuxer a reader of `file` reads from: a file opened anew, or the one
/// its probe kept for a pipe, handed over once. A second reader of a pipe
/// gets files::IoError saying that a pipe can be read only once.
std::shared_ptr<Demuxer> open_for_reading(const std::filesystem::path& file);

}  // namespace StandardEffects::media
