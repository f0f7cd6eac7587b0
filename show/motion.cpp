/*
 * Moves a part's frames along a slow zoom and drift. plan_drifts draws each part's path from the
 * seed, DriftClock turns an output frame into a position from 0 to 1 on that path, and drift_view
 * turns the position into a rectangle of the picture. MovingReader joins them: it takes a frame
 * from the wrapped reader and resamples that rectangle to the player's size, working ahead for
 * still parts.
 */
#include "show/motion.hpp"

#include <algorithm>
#include <random>
#include <system_error>

#include "render/fit.hpp"

namespace StandardEffects::show {
namespace {

// `work` on a thread of its own, or later on this one when no thread is to
// be had.
template <class Work>
auto soon(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace

std::vector<Drift> plan_drifts(int parts, double scale, std::uint64_t seed) {
  // Its own stream of the seed, so that the directions do not depend on how
  // many effects were drawn (--effect random uses the seed as it is).
  std::mt19937_64 random(seed ^ 0x6b656e6275726e73ull);
  // Keeps the top 53 bits, giving a double from 0 up to but not including 1. Doing it by hand
  // gives the same drifts with every standard library, which the standard distributions do not
  // promise.
  const auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  std::vector<Drift> drifts(static_cast<std::size_t>(std::max(parts, 0)));
  for (Drift& d : drifts) {
    const bool zoom_in = (random() & 1) != 0;
    d.zoom_from = zoom_in ? 1 : scale;
    d.zoom_to = zoom_in ? scale : 1;
    d.x_from = unit();
    d.y_from = unit();
    d.x_to = 1 - d.x_from;  // across, through the middle
    d.y_to = 1 - d.y_from;
  }
  return drifts;
}

View drift_view(const Drift& d, units::Size size, double u) {
  const auto along = [u](double from, double to) { return from + (to - from) * u; };
  // A zoom below 1 would make the view larger than the picture. At zoom 1.25, 1280 x 720 gives a
  // view of 1024 x 576 with 256 pixels of room across, so 0.25 puts x at 64.
  const double zoom = std::max(1.0, along(d.zoom_from, d.zoom_to));
  View v;
  v.w = size.width / zoom;
  v.h = size.height / zoom;
  v.x = (size.width - v.w) * std::clamp(along(d.x_from, d.x_to), 0.0, 1.0);
  v.y = (size.height - v.h) * std::clamp(along(d.y_from, d.y_to), 0.0, 1.0);
  return v;
}

DriftClock::DriftClock(const ShowPlan& plan) : spans_(plan.first_frames.size(), Span{-1, -1}), total_(plan.frames) {
  // Keeps the first start it is given and only moves the end later, so the runs must come in frame
  // order.
  const auto extend = [&](int part, std::int64_t first, std::int64_t last) {
    Span& span = spans_.at(static_cast<std::size_t>(part));
    if (span.first < 0) span.first = first;
    span.last = std::max(span.last, last);
  };
  for (const FrameRun& run : frame_runs(plan)) {
    const std::int64_t last = run.first + run.frames - 1;
    if (run.transition < 0) {
      extend(run.part, run.first, last);
      continue;
    }
    const PlannedTransition& t = plan.transitions[static_cast<std::size_t>(run.transition)];
    extend(t.from, run.first, last);
    if (t.to < t.from) {
      closing_first_ = run.first;  // back to the first part
    } else {
      extend(t.to, run.first, last);
    }
  }
  // The first part's span begins before frame 0: with 300 frames and a closing transition from
  // 285, it starts at -15. at() shifts frame 285 to -15 and 299 to -1, and frame 0 follows on.
  if (closing_first_ >= 0 && !spans_.empty()) spans_.front().first = closing_first_ - total_;
}

double DriftClock::at(int part, std::int64_t frame) const {
  const Span& span = spans_.at(static_cast<std::size_t>(part));
  if (part == 0 && closing_first_ >= 0 && frame >= closing_first_) frame -= total_;
  // A part shown for a single frame has no length to divide by.
  if (span.last <= span.first) return 0;
  return std::clamp(static_cast<double>(frame - span.first) / static_cast<double>(span.last - span.first), 0.0, 1.0);
}

MovingReader::MovingReader(std::unique_ptr<PartReader> part, int index, Drift drift,
                           std::shared_ptr<const DriftClock> clock, units::Size size, int threads)
    : part_(std::move(part)),
      index_(index),
      drift_(drift),
      clock_(std::move(clock)),
      size_(size),
      ahead_count_(std::clamp(threads, 1, 8) - 1) {}

// The queued work uses this reader's members and the wrapped reader's picture, so it must finish
// before they are destroyed.
MovingReader::~MovingReader() {
  for (auto& [k, frame] : ahead_)
    if (frame.valid()) frame.wait();
}

picture::RgbaImage MovingReader::moved(const picture::RgbaImage& frame, std::int64_t k) const {
  const View v = drift_view(drift_, size_, clock_->at(index_, k));
  return render::resample(frame, v.x, v.y, v.w, v.h, size_.width, size_.height);
}

const picture::RgbaImage& MovingReader::frame_at(const Moment& moment) {
  if (moment.frame == shown_frame_) return shown_;
  shown_frame_ = moment.frame;
  // Drops frames that were skipped over.
  while (!ahead_.empty() && ahead_.front().first < moment.frame) {
    ahead_.front().second.wait();
    ahead_.pop_front();
  }
  const picture::RgbaImage& frame = part_->frame_at(moment);
  if (!ahead_.empty() && ahead_.front().first == moment.frame) {
    shown_ = ahead_.front().second.get();
    ahead_.pop_front();
  } else {
    // What is left in the queue does not start at this frame, as after a step backwards, so it is
    // discarded and the frame is resampled here.
    ahead_.clear();
    shown_ = moved(frame, moment.frame);
  }
  // A still part's next frames are the same picture moved further: a few
  // are resampled ahead while this one is used.
  if (part_->still()) {
    std::int64_t next = ahead_.empty() ? moment.frame + 1 : ahead_.back().first + 1;
    while (static_cast<int>(ahead_.size()) < ahead_count_) {
      const std::int64_t k = next++;
      // The picture is captured by reference, so a still part must keep it in place and unchanged
      // while work is queued; k is copied because next moves on.
      ahead_.emplace_back(k, soon([this, &frame, k] { return moved(frame, k); }));
    }
  }
  return shown_;
}

}  // namespace StandardEffects::show
