// Ken Burns: each part of a show drifts and zooms slowly while it is shown,
// from the first frame of its transition in to the last of its transition
// out, carried smoothly through both. A part reader of any kind (a picture,
// a clip) is wrapped by one that moves its frames.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "show/plan.hpp"
#include "show/readers.hpp"
#include "units/size.hpp"

namespace StandardEffects::show {

/// How the parts move while they are shown.
enum class Motion {
  None,      // still
  KenBurns,  // each drifts and zooms slowly, from before its transition in to the end of its transition out
};

/// One part's slow zoom and drift: the view is 1 / zoom of the picture each
/// way, and its corner moves over the room left (0: left or top edge, 1:
/// right or bottom edge), all linearly from `from` to `to`.
struct Drift {
  double zoom_from = 1, zoom_to = 1;
  double x_from = 0.5, x_to = 0.5, y_from = 0.5, y_to = 0.5;
};

/// The drift of each of `parts` parts: zooming in or out between 1 and
/// `scale`, drifting from one side to the other, each direction drawn from
/// `seed`.
std::vector<Drift> plan_drifts(int parts, double scale, std::uint64_t seed);

/// The part of a width x height picture shown at `u` (0 to 1) of its drift:
/// x, y, w, h in pixels, inside the picture.
struct View {
  double x = 0, y = 0, w = 0, h = 0;
};
View drift_view(const Drift& drift, units::Size size, double u);

/// Where each part of the show is along its drift, frame by frame: u = 0 on
/// the first frame it shows (the first of the transition into it, or its
/// first frame) to u = 1 on its last (the last of the transition out of it,
/// or of the show). In a show that loops back, the first part's transition
/// in is the closing one, so that the end of the show continues into its
/// start without a jump.
class DriftClock {
 public:
  explicit DriftClock(const ShowPlan& plan);
  /// u of `part` on output frame `frame`.
  double at(int part, std::int64_t frame) const;

 private:
  struct Span {
    std::int64_t first = 0, last = 0;
  };
  std::vector<Span> spans_;
  std::int64_t total_ = 0;
  std::int64_t closing_first_ = -1;  // the closing transition's first frame; -1 when the show does not loop back
};

/// A part's frames moved along its drift: each frame the part shows,
/// resampled from the view of that output frame to the player's size. The
/// frames of a still part are independent, so a few are resampled ahead on
/// threads of their own.
class MovingReader final : public PartReader {
 public:
  MovingReader(std::unique_ptr<PartReader> part, int index, Drift drift, std::shared_ptr<const DriftClock> clock,
               units::Size size, int threads);
  ~MovingReader() override;
  const picture::RgbaImage& frame_at(const Moment& moment) override;
  std::int64_t read_audio(float* out, std::int64_t frames) override { return part_->read_audio(out, frames); }

 private:
  picture::RgbaImage moved(const picture::RgbaImage& frame, std::int64_t k) const;

  std::unique_ptr<PartReader> part_;
  int index_;
  Drift drift_;
  std::shared_ptr<const DriftClock> clock_;
  units::Size size_;
  int ahead_count_;
  std::deque<std::pair<std::int64_t, std::future<picture::RgbaImage>>> ahead_;
  picture::RgbaImage shown_;
  std::int64_t shown_frame_ = -1;  // the output frame shown_ is of
};

}  // namespace StandardEffects::show
