// The readers of a show's parts: each gives the frame the part shows at a
// moment of the show, at the player's size, and its sound. Clips and
// animated WebP files are media's readers; a picture is held.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "media/clip.hpp"
#include "media/tempo.hpp"
#include "picture/rgba_image.hpp"
#include "render/look.hpp"
#include "render/transition.hpp"
#include "units/size.hpp"

namespace StandardEffects::show {

/// When a frame is asked for: `time` seconds into the part (from its in) and
/// the output frame of the show.
struct Moment {
  double time = 0;
  std::int64_t frame = 0;
};

class PartReader {
 public:
  virtual ~PartReader() = default;
  /// The frame shown at `moment`, at the player's size, laid on the look's
  /// background; moments do not go back. Valid until the next call.
  virtual const picture::RgbaImage& frame_at(const Moment& moment) = 0;
  /// The next `frames` sample frames of the part's sound (interleaved),
  /// silence where it has none; returns how many were sound.
  virtual std::int64_t read_audio(float* out, std::int64_t frames) = 0;
  /// True when every frame is the same (a picture held still).
  virtual bool still() const { return false; }
  /// What a transition draws from at `moment`: the frame, unless the part
  /// keeps its own size for an effect that sees pictures unscaled (a picture
  /// with Fit::None).
  virtual render::PictureRows transition_picture(const Moment& moment);
};

/// A clip's reader (media::ClipReader or media::AnimatedWebpReader) as a part.
/// At a speed other than 1 its pictures come that much faster or slower and
/// its sound is stretched with its pitch kept (or left out: `mute`).
class ClipPart final : public PartReader {
 public:
  explicit ClipPart(std::unique_ptr<media::PartReader> clip, double speed = 1, bool mute = false);
  ~ClipPart() override;
  const picture::RgbaImage& frame_at(const Moment& moment) override { return clip_->frame_at(moment.time * speed_); }
  std::int64_t read_audio(float* out, std::int64_t frames) override;

 private:
  std::unique_ptr<media::PartReader> clip_;
  double speed_;
  bool mute_;
  std::unique_ptr<media::Tempo> tempo_;
  std::vector<float> stretched_, read_;
};

using PictureLoader = std::function<picture::RgbaImage(const std::filesystem::path&)>;

/// A picture held: loaded on a thread of its own and brought to the player
/// by the look once (render::fit_to_look), no sound.
class PictureReader final : public PartReader {
 public:
  PictureReader(std::filesystem::path file, units::Size size, const render::Look& look, PictureLoader load);
  ~PictureReader() override;
  const picture::RgbaImage& frame_at(const Moment& moment) override;
  std::int64_t read_audio(float* out, std::int64_t frames) override;
  bool still() const override { return true; }
  render::PictureRows transition_picture(const Moment& moment) override;

 private:
  void wait();

  bool unscaled_;  // Fit::None: transitions see the picture at its own size
  std::thread thread_;
  picture::RgbaImage own_, shown_;
  std::exception_ptr error_;
  bool joined_ = false;
};

render::PictureRows rows_of(const picture::RgbaImage& picture);

}  // namespace StandardEffects::show
