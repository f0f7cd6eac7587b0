// Animated WebP files as clips, through libwebp's demuxer: their length from
// the frames' durations, and a reader that decodes the frames in turn as the
// show reaches them. (A WebP of one frame is a picture.) The compressed file
// is held while it plays; the decoder keeps one canvas.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "media/clip.hpp"

namespace StandardEffects::media {

/// True for a WebP file with an animation. Reads only its header.
bool is_animated_webp(const std::filesystem::path& file);

/// The animation's canvas size, length and average frame rate. Throws
/// files::IoError naming the file.
ClipInfo probe_animated_webp(const std::filesystem::path& file);

class AnimatedWebpReader final : public PartReader {
 public:
  AnimatedWebpReader(const ClipInfo& info, ClipSpan span, const FrameShape& shape);
  ~AnimatedWebpReader() override;
  const picture::RgbaImage& frame_at(double t) override;
  std::int64_t read_audio(float* out, std::int64_t frames) override;

 private:
  struct Decoder;
  ClipInfo info_;
  ClipSpan span_;
  FrameShape shape_;
  std::unique_ptr<Decoder> decoder_;
  picture::RgbaImage shown_;
  bool have_frame_ = false;
  double next_start_ = 0;  // seconds into the animation at which the next frame starts
};

}  // namespace StandardEffects::media
