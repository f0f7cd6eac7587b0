/*
 * Reads a slideshow's list and effect choice, lays the pictures out as a timeline of holds and
 * transitions in whole frames, and plays that timeline. The segments from plan_show drive the
 * rest: frame_count takes the length from them, DriftClock works out how long each picture is on
 * screen, and play_show walks them in order. While playing, two slots hold the current and the
 * next prepared picture, and the next one moves into the current slot after a transition. Moving
 * pictures are resampled for each frame from the fitted picture, by a drift drawn from a seed and
 * the clock's progress.
 */
#include "render/slideshow.hpp"
#include "units/size.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "render/catalogue.hpp"
#include "render/fit.hpp"
#include "render/frame_loop.hpp"
#include "render/schedule.hpp"
#include "render/transition.hpp"

namespace StandardEffects::render {
namespace {

// An effect by number or name ("52" or "push-from-left").
std::int16_t parse_effect_number(std::string_view text) {
  // Names are tried first; only text that matches none is read as a number.
  if (const EffectInfo* e = find_effect(text)) return e->number;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character it cannot use, so "12abc" succeeds with end at the
  // "a"; the test on end refuses it. A number too large for an int arrives here through error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    const std::vector<std::string_view> close = closest_effect_names(text);
    if (close.empty()) throw std::invalid_argument(fmt::format("'{}' is not an effect number or name", text));
    throw std::invalid_argument(fmt::format("no effect is named '{}'; did you mean {}?", text, fmt::join(close, ", ")));
  }
  // The clamp comes before the narrowing because 65588 would wrap to 52 in 16 bits and pass as a
  // real effect; clamped, it is looked up as 1000.
  if (find_effect(static_cast<std::int16_t>(std::clamp(number, -1, 1000))) == nullptr)
    throw std::invalid_argument(fmt::format("there is no effect {} (effects are 1 to {})", number, catalogue.size()));
  return static_cast<std::int16_t>(number);
}

double parse_seconds(std::string_view text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars accepts "inf" and "nan", and a NaN fails neither range comparison, so it needs the
  // isfinite test.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 86400)
    throw std::invalid_argument(fmt::format("'{}' is not a number of seconds from 0 to 86400", text));
  return seconds;
}

// The result is a view into the caller's text and lives no longer than that. Dropping '\r' lets
// lists with CRLF line ends be read.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// `work` on a thread of its own, or later on this one when no thread is to
// be had.
template <class Work>
auto soon(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    // A deferred task runs inside get() on the thread that calls it, so callers use the future the
    // same way in both cases, exceptions from the work included.
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace

// "cycle" and "random" count only as the whole text; inside a comma list they are looked up as
// effect names.
EffectChoice parse_effect_choice(std::string_view text) {
  EffectChoice choice;
  if (text == "cycle") {
    choice.kind = EffectChoice::Kind::Cycle;
    return choice;
  }
  if (text == "random") {
    choice.kind = EffectChoice::Kind::Random;
    return choice;
  }
  // Whatever the list holds by default must go, or it would take turns with the effects named
  // here.
  choice.list.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last piece comma is npos, and substr cuts the oversized length at the end of the
    // text. In "52,push-from-left" the pieces start at 0 and 3.
    choice.list.push_back(parse_effect_number(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return choice;
}

std::vector<ShowPicture> read_show_list(std::istream& in, const std::filesystem::path& folder) {
  std::vector<ShowPicture> pictures;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // File calls that take a C string would end the path at the NUL and open another name than the
    // one listed.
    if (line.find('\0') != std::string::npos)
      throw std::invalid_argument(fmt::format("line {}: the line holds a NUL byte", number));
    std::string_view rest = trim(line);
    // Skipped lines still advance number, so the messages give the line as an editor counts it.
    if (rest.empty() || rest.front() == '#') continue;
    ShowPicture picture;
    try {
      // Settings are taken from the end of the line, so a path may hold spaces.
      for (;;) {
        // From "my cat.png hold=3 effect=52" the loop takes effect, then hold, then stops at
        // "cat.png" and leaves "my cat.png" as the path. A line of one word is a path whatever it
        // looks like.
        const std::size_t space = rest.find_last_of(" \t");
        if (space == std::string_view::npos) break;
        const std::string_view word = rest.substr(space + 1);
        // A setting is taken once; a second hold= further left ends the loop and stays part of the
        // path.
        if (word.starts_with("hold=") && !picture.hold) {
          picture.hold = parse_seconds(word.substr(5));
        } else if (word.starts_with("effect=") && !picture.effect) {
          picture.effect = parse_effect_number(word.substr(7));
        } else {
          break;
        }
        rest = trim(rest.substr(0, space));
      }
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(fmt::format("line {}: {}", number, e.what()));
    }
    const std::filesystem::path file(std::string{rest});
    picture.file = file.is_absolute() ? file : folder / file;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

std::vector<ShowSegment> plan_show(const std::vector<ShowPicture>& pictures, const ShowTiming& timing,
                                   const EffectChoice& choice) {
  std::vector<ShowSegment> plan;
  const double fps = timing.fps.value();
  // Segment ends are rounded from the absolute time, not from each length, so rounding errors do
  // not add up. At 10 frames a second, steps of 0.25 s end at frames 3, 5 and 8, giving lengths 3,
  // 2 and 3.
  const auto frame_at = [fps](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * fps)); };
  std::mt19937_64 random(choice.seed);
  int transitions = 0;
  const auto next_effect = [&](const ShowPicture& from) -> std::int16_t {
    // The count advances even when the picture names its own effect. With the list 5,9 and an own
    // effect on the first picture, the second picture takes 9.
    const int j = transitions++;
    if (from.effect) return *from.effect;
    switch (choice.kind) {
      case EffectChoice::Kind::List: return choice.list[static_cast<std::size_t>(j) % choice.list.size()];
      case EffectChoice::Kind::Cycle: return catalogue[static_cast<std::size_t>(j) % catalogue.size()].number;
      // The engine's output is fixed by the standard and no library distribution is used, so a
      // seed gives the same effects with each standard library.
      case EffectChoice::Kind::Random: return catalogue[random() % catalogue.size()].number;
    }
    return choice.list.front();
  };
  const auto add = [&](int picture, int next, std::int16_t effect, double from, double to) {
    const std::int64_t first = frame_at(from), end = frame_at(to);
    // A segment that rounds to no frames is left out. The one after it starts at the same frame,
    // so the plan has no gap.
    if (end > first) plan.push_back({picture, next, effect, first, end - first});
  };

  const int count = static_cast<int>(pictures.size());
  double t = 0;
  for (int i = 0; i < count; ++i) {
    const double hold = pictures[static_cast<std::size_t>(i)].hold.value_or(timing.hold);
    add(i, -1, 0, t, t + hold);
    t += hold;
    const bool last = i + 1 == count;
    // A looping show of two or more pictures gets a closing transition from the last picture to
    // the first and then stops, without holding the first again.
    if (last && (!timing.loop || count < 2)) break;
    const int next = last ? 0 : i + 1;
    const std::int16_t effect = next_effect(pictures[static_cast<std::size_t>(i)]);
    add(i, next, effect, t, t + timing.duration);
    t += timing.duration;
  }
  return plan;
}

// Segments follow one another from frame 0, so the end of the last one is the total.
std::int64_t frame_count(const std::vector<ShowSegment>& plan) {
  return plan.empty() ? 0 : plan.back().first_frame + plan.back().frames;
}

std::vector<Drift> plan_drifts(int pictures, double scale, std::uint64_t seed) {
  // Its own stream of the seed, so that the directions do not depend on how
  // many effects were drawn (--effect random uses the seed as it is).
  std::mt19937_64 random(seed ^ 0x6b656e6275726e73ull);
  // The top 53 bits, as many as a double's precision, scaled by 2 to the power -53 give a value
  // from 0 up to but not including 1.
  const auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  std::vector<Drift> drifts(static_cast<std::size_t>(std::max(pictures, 0)));
  for (Drift& d : drifts) {
    // Each picture takes three draws in a fixed order: zoom direction, x, y. Adding pictures at
    // the end of the show therefore leaves the earlier drifts as they were.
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
  // A zoom below 1 would make the view larger than the picture.
  const double zoom = std::max(1.0, along(d.zoom_from, d.zoom_to));
  View v;
  v.w = size.width / zoom;
  v.h = size.height / zoom;
  // The position is a share of the spare width: 1000 pixels at zoom 1.25 give a view 800 wide with
  // 200 to spare, so a share of 0.25 puts x at 50. At zoom 1 nothing is spare and x is 0.
  v.x = (size.width - v.w) * std::clamp(along(d.x_from, d.x_to), 0.0, 1.0);
  v.y = (size.height - v.h) * std::clamp(along(d.y_from, d.y_to), 0.0, 1.0);
  return v;
}

// Gives each picture one span, from the first frame of the transition that brings it in to the
// last frame of the one that takes it away, so its drift runs through both without a jump. A span
// of -1, -1 marks a picture not yet seen.
DriftClock::DriftClock(const std::vector<ShowSegment>& plan, int pictures)
    : spans_(static_cast<std::size_t>(std::max(pictures, 0)), Span{-1, -1}), total_(frame_count(plan)) {
  const auto extend = [&](int picture, std::int64_t first, std::int64_t last) {
    Span& span = spans_.at(static_cast<std::size_t>(picture));
    if (span.first < 0) span.first = first;
    span.last = std::max(span.last, last);
  };
  for (const ShowSegment& segment : plan) {
    const std::int64_t last = segment.first_frame + segment.frames - 1;
    extend(segment.picture, segment.first_frame, last);
    if (segment.is_hold()) continue;
    // Pictures are planned in rising order, so only the closing transition of a loop leads to a
    // lower index.
    if (segment.next < segment.picture) {
      closing_first_ = segment.first_frame;  // back to the first picture
    } else {
      extend(segment.next, segment.first_frame, last);
    }
  }
  // The first picture's drift starts in the closing transition and goes on when the show starts
  // again. With 100 frames in all and the closing from frame 90, its span starts at -10.
  if (closing_first_ >= 0 && !spans_.empty()) spans_.front().first = closing_first_ - total_;
}

double DriftClock::at(int picture, std::int64_t frame) const {
  const Span& span = spans_.at(static_cast<std::size_t>(picture));
  // Frames of the closing transition are moved back by one whole show to match that span: of 100
  // frames, frame 95 counts as -5.
  if (picture == 0 && closing_first_ >= 0 && frame >= closing_first_) frame -= total_;
  // A span of a single frame has no length to divide by.
  if (span.last <= span.first) return 0;
  return std::clamp(static_cast<double>(frame - span.first) / static_cast<double>(span.last - span.first), 0.0, 1.0);
}

void play_show(const std::vector<ShowSegment>& plan, const std::vector<ShowPicture>& pictures, const ShowLook& look,
               const std::function<picture::RgbaImage(const std::filesystem::path&)>& load,
               const std::function<void(const picture::RgbaImage&, std::int64_t periods)>& on_frame) {
  const bool moving = look.motion == Motion::KenBurns;
  // With Fit::None the prepared picture keeps its own size, while drift_view places its window in
  // a picture of the player's size.
  if (moving && look.fit == Fit::None) throw std::invalid_argument("moving pictures need a fit other than none");
  if (look.blur_background && look.fit == Fit::None)
    throw std::invalid_argument("a blurred background needs a fit other than none");
  // A picture as the stage takes it: laid on the background and fitted to
  // the player once (or on its own blur), or as it is when the effect is to
  // see it unscaled (make_stage lays it on the background then).
  struct Held {
    int index = -1;
    picture::RgbaImage prepared;
  };
  Held current, next;
  const auto prepare = [&](int index) {
    Held held{index, load(pictures[static_cast<std::size_t>(index)].file)};
    if (look.blur_background) {
      held.prepared = fit_picture_on_blur(held.prepared, look.size, look.fit);
      return held;
    }
    if (look.fit == Fit::None) return held;
    composite_onto(held.prepared, look.background);
    held.prepared = fit_picture(std::move(held.prepared), look.size, look.fit, look.background);
    return held;
  };
  const auto bring = [&](Held& slot, int index) {
    // After a transition the current slot already has the picture that is held next, so it is not
    // loaded again.
    if (slot.index == index) return;
    if (next.index == index && &slot != &next) {
      slot = std::move(next);
      next = Held{};
      return;
    }
    slot = Held{};  // let the old picture go before the new one is loaded
    slot = prepare(index);
  };

  const std::vector<Drift> drifts =
      moving ? plan_drifts(static_cast<int>(pictures.size()), look.motion_scale, look.motion_seed)
             : std::vector<Drift>{};
  const DriftClock clock(plan, static_cast<int>(pictures.size()));
  // The fitted picture where its drift has it on `frame`.
  const auto moved = [&](const Held& held, std::int64_t frame) {
    const View v = drift_view(drifts[static_cast<std::size_t>(held.index)], look.size, clock.at(held.index, frame));
    return resample(held.prepared, v.x, v.y, v.w, v.h, look.size.width, look.size.height);
  };

  for (const ShowSegment& segment : plan) {
    bring(current, segment.picture);
    if (segment.is_hold()) {
      if (moving) {
        // The held frames are independent: a few are resampled at once, and
        // handed on in order.
        const std::int64_t batch = std::clamp(look.threads, 1, 8);
        // This end is exclusive, and the last batch may be shorter than the others.
        const std::int64_t end = segment.first_frame + segment.frames;
        for (std::int64_t f = segment.first_frame; f < end; f += batch) {
          std::vector<std::future<picture::RgbaImage>> frames;
          for (std::int64_t g = f; g < std::min(end, f + batch); ++g) {
            // g is copied because the loop changes it before the task runs. current is taken by
            // reference and must stay unchanged until the batch is collected.
            const auto work = [&moved, &current, g] { return moved(current, g); };
            // The first frame of a batch is deferred so that this thread resamples it in get()
            // below while the others run: a batch of 4 starts three threads.
            frames.push_back(g == f ? std::async(std::launch::deferred, work) : soon(work));
          }
          // Collecting in the order of creation keeps the frames in sequence, whichever finishes
          // first.
          for (auto& frame : frames) on_frame(frame.get(), 1);
        }
        continue;
      }
      if (segment.frames <= 0) continue;
      if (look.fit != Fit::None) {
        // A still hold is handed over once, with its length as the number of periods.
        on_frame(current.prepared, segment.frames);
        continue;
      }
      // The background is laid on a copy, since the transition that follows gives make_stage the
      // picture without it.
      picture::RgbaImage laid = current.prepared;
      composite_onto(laid, look.background);
      on_frame(fit_picture(laid, look.size, Fit::None, look.background), segment.frames);
      continue;
    }
    bring(next, segment.next);
    // The schedule has one value more than the segment has frames. Value 0 is the plain old
    // picture, so playing starts at k = 1.
    const Schedule schedule = make_schedule(static_cast<int>(segment.frames), look.ease);
    if (moving) {
      // Frame K is drawn once from both pictures as they are on that frame:
      // for pictures of the player's size, frame v drawn over the old
      // picture is frames 1 to v drawn in turn.
      for (int k = 1; k <= static_cast<int>(segment.frames); ++k) {
        // A segment of 10 frames from frame 30 has k = 1 on frame 30 and k = 10 on frame 39.
        const std::int64_t f = segment.first_frame + k - 1;
        // The old picture is resampled on another thread, where one can be had, while this one
        // does the new. f and current outlive the task because get() is called in the same pass.
        std::future<picture::RgbaImage> old_moved = soon([&] { return moved(current, f); });
        picture::RgbaImage new_moved = moved(next, f);
        picture::RgbaImage old_frame = old_moved.get();
        // Braced initialisers are evaluated from left to right, so the first member copies
        // old_frame before the last one moves it away. Swapping them would copy an emptied
        // picture.
        Stage stage{old_frame, std::move(new_moved), std::move(old_frame)};
        Transition transition(segment.effect, std::move(stage), look.filter, look.threads);
        // The last k takes the schedule's final value, so the transition ends just before the next
        // hold begins.
        on_frame(transition.draw(ComponentFrame{schedule.values[static_cast<std::size_t>(k)], schedule.m}), 1);
      }
    } else {
      // Fitted pictures are the stage as they are (laid on the background
      // already); unscaled ones are laid on it by make_stage.
      Stage stage = look.fit == Fit::None
                        ? make_stage(current.prepared, next.prepared, look.size, look.fit, look.background)
                        : Stage{current.prepared, next.prepared, current.prepared};
      run_effect(std::move(stage), segment.effect, schedule,
                 render::Look{.filter = look.filter, .threads = look.threads},
                 [&](int k, const picture::RgbaImage& frame) {
                   if (k > 0) on_frame(frame, 1);  // frame 0 is the old picture, which the hold showed
                 });
    }
    // The new picture is held next: it becomes the current one.
    current = std::move(next);
    // Moving leaves the old index in next. Without this reset, bring could later take the emptied
    // slot for a loaded picture.
    next = Held{};
  }
}

}  // namespace StandardEffects::render
