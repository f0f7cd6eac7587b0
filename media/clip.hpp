// Video clips as a show's parts: what a clip holds (probe_clip), and a reader
// that decodes a stretch of it on a thread of its own, frame by frame as the
// show reaches it, its pictures brought upright and to the player's size and
// its sound to the show's rate and layout (audio_mix.hpp).
//
//   ClipInfo info = probe_clip("phone.mov");          // throws IoError naming the file
//   ClipReader clip(info, {.in = 2, .out = 7}, shape);
//   const picture::RgbaImage& f = clip.frame_at(0.5);  // the frame shown half a second in
//   clip.read_audio(samples, 1600);                     // the next 1600 sample frames
//
// A reader keeps a few frames and half a second of sound ahead of what was
// asked, whatever the clip's length (clip_queue.hpp). It is made of parts:
// the demuxer (demuxer.hpp), the video and sound decoders
// (video_decoder.hpp, sound_decoder.hpp) and the queue between them and
// the show. Anything the libraries open is a clip:
// MP4, MOV, Matroska, WebM, AVI, MPEG-TS, animated GIF.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/clip_queue.hpp"
#include "media/deinterlacer.hpp"
#include "picture/rgba_image.hpp"
#include "render/look.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

namespace StandardEffects::media {

using units::FrameRate;
using units::Size;

struct ClipInfo {
  std::filesystem::path file;
  double duration = 0;  // seconds of video
  Size coded;           // the decoded pictures' size
  Size display;         // as shown: the sample aspect ratio applied, turned upright
  int rotation = 0;     // degrees clockwise that turn the pictures upright: 0, 90, 180, 270
  FrameRate fps;        // the average frame rate, or the nominal one
  bool has_audio = false;
  std::string codec;  // the video codec's name, for messages
};

class Demuxer;

/// Opens `file` and reads what it holds. Throws files::IoError naming the
/// file: one that cannot be opened, has no video stream, or no length. A
/// pipe or a FIFO is opened once: its probe's demuxer is kept for its reader
/// (demuxer.hpp).
ClipInfo probe_clip(const std::filesystem::path& file);
/// What an open container holds (a clip in memory).
ClipInfo probe_clip(const Demuxer& demuxer);

/// The sound of a file that may have no video (a soundtrack): its length.
/// Throws files::IoError for a file without sound.
ClipInfo probe_sound(const std::filesystem::path& file);

/// How the frames are brought to the player: its size, and the look's fit
/// and background (the bars a fit leaves show the background colour, or the
/// frame itself enlarged to cover and blurred).
struct FrameShape {
  Size size;
  render::Look look;
};

/// The stretch of a clip used, in seconds from its start; out < 0: to the end.
struct ClipSpan {
  double in = 0, out = -1;
};

/// How a clip is decoded.
struct Decoding {
  /// Decode through damaged stretches (the decoder conceals what it can,
  /// the last good frame is held, lost sound is silence) instead of stopping
  /// at the first with an error naming its time; `on_damage` hears how much
  /// was damaged once the reader is done with the clip.
  bool keep_going = false;
  std::function<void(const std::filesystem::path& file, int damaged, double first_at)> on_damage;
  /// Interlaced pictures made progressive (bwdif): where the stream says
  /// they are interlaced (auto), always, or never.
  Deinterlace deinterlace = Deinterlace::Auto;
  /// The show's frame rate: at twice a clip's (50 for 25 interlaced) its
  /// fields each become a frame.
  double output_fps = 0;
  /// HDR pictures (PQ, HLG) tone-mapped to SDR BT.709; else converted by
  /// their matrix alone.
  bool tonemap = true;
  /// Hears what was done to a clip that a user should know of ("its HDR
  /// pictures were tone-mapped to SDR").
  std::function<void(const std::filesystem::path& file, const std::string& what)> on_note;
};

/// The part of a show that plays a clip or holds a picture.
class PartReader {
 public:
  virtual ~PartReader() = default;
  /// The frame shown at `t` seconds into the part (from the span's in), at
  /// the player's size; t does not go back. Valid until the next call.
  virtual const picture::RgbaImage& frame_at(double t) = 0;
  /// The next `frames` sample frames of the part's sound (audio_channels
  /// interleaved), silence where it has none; returns how many were sound
  /// before its end (the rest are silence).
  virtual std::int64_t read_audio(float* out, std::int64_t frames) = 0;
};

/// A clip's stretch. The decoder runs on its own thread from construction.
/// Decoding errors reach the caller from frame_at or read_audio as
/// files::IoError naming the file and the time.
class ClipReader final : public PartReader {
 public:
  /// `video` false: the sound only (a soundtrack; the file needs no video).
  ClipReader(const ClipInfo& info, ClipSpan span, const FrameShape& shape, bool audio, bool video = true,
             Decoding decoding = {});
  /// The clip read from `demuxer` (its probe's), not from the file.
  ClipReader(std::shared_ptr<Demuxer> demuxer, const ClipInfo& info, ClipSpan span, const FrameShape& shape, bool audio,
             bool video = true, Decoding decoding = {});
  ~ClipReader() override;
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  const picture::RgbaImage& frame_at(double t) override;
  std::int64_t read_audio(float* out, std::int64_t frames) override;

 private:
  void run();
  void decode();

  ClipInfo info_;
  ClipSpan span_;
  FrameShape shape_;
  bool want_audio_, want_video_;
  Decoding decoding_;
  std::shared_ptr<Demuxer> demuxer_;  // null: opened by the thread
  ClipQueue queue_;
  std::thread thread_;
};

/// True for the files a show takes as pictures (by extension: PNG, JPEG,
/// WebP); everything else is opened as a clip.
bool is_picture_file(const std::filesystem::path& file);

}  // namespace StandardEffects::media
