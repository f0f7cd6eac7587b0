/*
 * Turns a list of entries into a timed show and plays it. read_part_list parses the entries,
 * read_parts checks them against their files and gives each a length, plan_clip_show lays parts
 * and transitions on one timeline, and play_clip_show walks that plan frame by frame. The plan
 * refers to parts by index, so the player must get the same parts in the same order as the
 * planner.
 */
#include "media/clip_show.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "imageio/errors.hpp"
#include "media/webp_clip.hpp"
#include "render/catalogue.hpp"
#include "render/transition.hpp"

namespace StandardEffects::media {
namespace {

using picture::RgbaImage;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// from_chars accepts "inf" and "nan" and stops at the first character it can't use, hence the
// tests for a finite value and the end of the text. The message is empty because parse_time writes
// its own.
double parse_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
    throw std::invalid_argument("");
  return value;
}

std::string seconds_text(double s) { return fmt::format("{:.3f} s", s); }

}  // namespace

// Each further field multiplies the total by 60: "1:02:03.5" gives 1, then 62, then 3723.5.
double parse_time(std::string_view text) {
  try {
    double total = 0;
    int fields = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = text.find(':', start);
      const std::string_view field = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
      const double value = parse_number(field);
      ++fields;
      if (colon == std::string_view::npos) {
        // Only a field after a colon has to stay below 60, so "90" and "90:00" (5400 s) are both
        // accepted.
        if (fields > 1 && value >= 60) throw std::invalid_argument("");
        total = total * 60 + value;
        break;
      }
      if (value != std::floor(value) || (fields > 1 && value >= 60) || fields >= 3) throw std::invalid_argument("");
      total = total * 60 + value;
      start = colon + 1;
    }
    if (total > 86400) throw std::invalid_argument("");
    return total;
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(
        fmt::format("'{}' is not a time: give seconds (12.5) or HH:MM:SS.mmm, up to 24 hours", text));
  }
}

// Works from the end of each line: with "my clip.mp4 in=2 out=5" it takes out=5, then in=2, and
// leaves "my clip.mp4" as the path. The line number counts skipped lines too, so it matches what
// an editor shows.
std::vector<PartEntry> read_part_list(std::istream& in, const std::filesystem::path& folder) {
  std::vector<PartEntry> entries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find('\0') != std::string::npos)
      throw std::invalid_argument("line " + std::to_string(number) + ": the line holds a NUL byte");
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    PartEntry entry;
    try {
      // Settings are taken from the end of the line, so a path may hold spaces.
      for (;;) {
        const std::size_t space = rest.find_last_of(" \t");
        if (space == std::string_view::npos) break;
        const std::string_view word = rest.substr(space + 1);
        const std::size_t equals = word.find('=');
        // The first word from the end that is no setting stops the search, here for want of '='
        // and below for an unknown key, so "take a=b.mp4" stays one path.
        if (equals == std::string_view::npos) break;
        const std::string_view key = word.substr(0, equals), value = word.substr(equals + 1);
        // Tests whether the field is already set, so each call must come before the assignment it
        // guards.
        const auto once = [&](const auto& field) {
          if (field) throw std::invalid_argument(fmt::format("{}= is given twice", key));
        };
        if (key == "in") {
          once(entry.in);
          entry.in = parse_time(value);
        } else if (key == "out") {
          once(entry.out);
          entry.out = parse_time(value);
        } else if (key == "hold") {
          once(entry.hold);
          entry.hold = parse_time(value);
        } else if (key == "duration") {
          once(entry.duration);
          entry.duration = parse_time(value);
        } else if (key == "effect") {
          once(entry.effect);
          const render::EffectChoice choice = render::parse_effect_choice(value);
          if (choice.kind != render::EffectChoice::Kind::List || choice.list.size() != 1)
            throw std::invalid_argument(fmt::format("effect={}: give one effect, by number or name", value));
          entry.effect = choice.list.front();
        } else {
          break;
        }
        rest = trim(rest.substr(0, space));
      }
      if (entry.in && entry.out && *entry.out <= *entry.in)
        throw std::invalid_argument(fmt::format("out={} is not after in={}", *entry.out, *entry.in));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(fmt::format("line {}: {}", number, e.what()));
    }
    const std::filesystem::path file(std::string{rest});
    entry.file = file.is_absolute() ? file : folder / file;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ShowPart> read_parts(const std::vector<PartEntry>& entries, double hold) {
  std::vector<ShowPart> parts;
  for (const PartEntry& entry : entries) {
    ShowPart part;
    part.entry = entry;
    part.picture = is_picture_file(entry.file);
    if (part.picture && is_animated_webp(entry.file)) {
      part.picture = false;
      part.animated_webp = true;
    }
    if (part.picture) {
      if (entry.in || entry.out) throw imageio::IoError(entry.file, "in= and out= are for clips, not pictures");
      part.length = entry.hold.value_or(hold);
    } else {
      if (entry.hold)
        throw imageio::IoError(entry.file, "hold= is for pictures; a clip plays for its length (give in= and out=)");
      part.info = part.animated_webp ? probe_animated_webp(entry.file) : probe_clip(entry.file);
      part.span.in = entry.in.value_or(0);
      part.span.out = entry.out.value_or(part.info.duration);
      if (part.span.in >= part.info.duration)
        throw imageio::IoError(entry.file, fmt::format("in={} is past the clip's end at {}", seconds_text(part.span.in),
                                                       seconds_text(part.info.duration)));
      // A millisecond of grace lets a rounded out= through: for a clip of 10 s, 10.0005 passes and
      // is cut back to 10 below, while 10.002 throws.
      if (part.span.out > part.info.duration + 1e-3)
        throw imageio::IoError(entry.file, fmt::format("out={} is past the clip's end at {}",
                                                       seconds_text(part.span.out), seconds_text(part.info.duration)));
      part.span.out = std::min(part.span.out, part.info.duration);
      part.length = part.span.out - part.span.in;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// Hands on a pointer to the picture's own pixels, so the picture must stay alive and keep its
// buffer while the rows are read.
render::PictureRows rows_of(const RgbaImage& picture) {
  return {picture.pixels.data(), picture.width, picture.height, picture.stride};
}

// Computed from k, not by adding up frame lengths, so rounding does not build up: at 30000/1001
// fps, frame 30 starts at 1.001 s.
double frame_time(render::FrameRate fps, std::int64_t k) {
  return static_cast<double>(k) * fps.denominator / fps.numerator;
}

// Walks the parts with t as the start of the current one. For parts of 4 s and 5 s, a 1 s
// transition and 25 fps, overlap puts the transition at 3 s (frames 75 to 99) and ends the show at
// 8 s, or 200 frames; without overlap it lies at 4 s and the show ends at 10 s, or 250 frames.
ClipShowPlan plan_clip_show(const std::vector<ShowPart>& parts, render::FrameRate fps, double duration,
                            const render::EffectChoice& choice, bool overlap) {
  ClipShowPlan plan;
  plan.overlap = overlap;
  plan.fps = fps;
  const double rate = fps.value();
  // The first frame at or after time t.
  const auto frame_from = [rate](double t) { return static_cast<std::int64_t>(std::ceil(t * rate - 1e-6)); };
  std::mt19937_64 random(choice.seed);
  // j is the index of the part before the transition, so an entry with its own effect still uses
  // up a turn of the list or cycle. It draws no random number, though.
  const auto next_effect = [&](int j, const PartEntry& from) -> std::int16_t {
    if (from.effect) return *from.effect;
    switch (choice.kind) {
      case render::EffectChoice::Kind::List: return choice.list[static_cast<std::size_t>(j) % choice.list.size()];
      case render::EffectChoice::Kind::Cycle:
        return render::catalogue[static_cast<std::size_t>(j) % render::catalogue.size()].number;
      case render::EffectChoice::Kind::Random: return render::catalogue[random() % render::catalogue.size()].number;
    }
    return choice.list.front();
  };
  const auto name = [](const ShowPart& p) { return p.entry.file.filename().string(); };
  double t = 0;
  double entering = 0;  // the transition into the part
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ShowPart& part = parts[i];
    plan.starts.push_back(t);
    if (i + 1 == parts.size()) {
      t += part.length;
      break;
    }
    const ShowPart& next = parts[i + 1];
    const double d = part.entry.duration.value_or(duration);
    if (overlap) {
      if (d > part.length + 1e-9 || d > next.length + 1e-9) {
        const ShowPart& shorter = d > part.length + 1e-9 ? part : next;
        throw std::invalid_argument(fmt::format("the transition from {} to {} lasts {}, longer than {}, which plays {}",
                                                name(part), name(next), seconds_text(d), name(shorter),
                                                seconds_text(shorter.length)));
      }
      // The two transitions would share time within this part, and three parts would be on screen
      // at once: 2 s in and 1.5 s out do not fit into 3 s.
      if (entering + d > part.length + 1e-9)
        throw std::invalid_argument(fmt::format(
            "{} plays {}, less than the {} and {} of the transitions into it and out of it; make them shorter or the "
            "part longer",
            name(part), seconds_text(part.length), seconds_text(entering), seconds_text(d)));
    }
    ShowTransition transition;
    transition.from = static_cast<int>(i);
    transition.effect = next_effect(static_cast<int>(i), part.entry);
    transition.start = overlap ? t + part.length - d : t + part.length;
    transition.duration = d;
    // Rounding up turns 0.5 s at 25 fps (12.5) into frame 13; the 1e-6 in frame_from keeps a
    // position of 3.0000001 from becoming 4. The frame count is the difference of two positions
    // rounded alike, not a rounded duration.
    transition.first_frame = frame_from(transition.start);
    transition.frames = frame_from(transition.start + d) - transition.first_frame;
    // A transition in which no frame starts is left out, as from 3.01 s to 3.02 s at 25 fps, where
    // both ends round to frame 76. Its duration still counts on the timeline.
    if (transition.frames > 0) plan.transitions.push_back(transition);
    t = overlap ? transition.start : transition.start + d;
    entering = d;
  }
  plan.length = t;
  plan.frames = static_cast<std::int64_t>(std::llround(t * rate));
  return plan;
}

// For each output frame this finds the transition and part at its time, closes and opens readers,
// mixes the sound, and then draws and calls on_frame.
void play_clip_show(const ClipShowPlan& plan, const std::vector<ShowPart>& parts, const render::ShowLook& look,
                    const ShowSound& sound, const std::function<RgbaImage(const std::filesystem::path&)>& load_picture,
                    const ShowFrameCallback& on_frame) {
  const FrameShape shape{look.size, look.fit, look.background, look.blur_background};
  const render::FrameOptions options{look.fit, look.background, look.filter, look.ease, look.threads};
  const auto count = static_cast<int>(parts.size());
  std::vector<std::unique_ptr<PartReader>> readers(parts.size());
  // Does nothing for an index out of range or a reader already open, so the loop can call it on
  // each frame, even for the part after the last.
  const auto open = [&](int i) {
    if (i < 0 || i >= count || readers[static_cast<std::size_t>(i)]) return;
    const ShowPart& part = parts[static_cast<std::size_t>(i)];
    if (part.picture)
      readers[static_cast<std::size_t>(i)] = std::make_unique<PictureReader>(part.entry.file, shape, load_picture);
    else if (part.animated_webp)
      readers[static_cast<std::size_t>(i)] = std::make_unique<AnimatedWebpReader>(part.info, part.span, shape);
    else
      readers[static_cast<std::size_t>(i)] =
          std::make_unique<ClipReader>(part.info, part.span, shape, sound.enabled && part.info.has_audio);
  };
  // Without overlap, this clamp holds both pictures still during a transition: the old part,
  // already over, stays just short of its end, and the new one, not yet begun, stays at 0.
  const auto local = [&](int i, double t) {
    return std::clamp(t - plan.starts[static_cast<std::size_t>(i)], 0.0,
                      std::max(0.0, parts[static_cast<std::size_t>(i)].length - 1e-6));
  };

  // Each part's sound on the output timeline: whole while it plays, crossed
  // with its neighbours' over the transitions of a join.
  const bool with_sound = sound.enabled || sound.soundtrack.has_value();
  const auto sample_of = [&](double t) { return static_cast<std::int64_t>(std::llround(t * audio_rate)); };
  std::vector<Envelope> envelopes(parts.size());
  // The short fades last 5 ms, or half the part if it is shorter than 10 ms, so the two never
  // overlap.
  for (int i = 0; i < count; ++i) {
    Envelope& e = envelopes[static_cast<std::size_t>(i)];
    e.fade = sound.fade;
    e.start = sample_of(plan.starts[static_cast<std::size_t>(i)]);
    e.end = sample_of(plan.starts[static_cast<std::size_t>(i)] + parts[static_cast<std::size_t>(i)].length);
    // A short fade at ends that no crossfade covers keeps a cut from clicking.
    e.fade_in = e.fade_out = std::min<std::int64_t>(audio_rate / 200, (e.end - e.start) / 2);
  }
  if (plan.overlap) {
    for (const ShowTransition& t : plan.transitions) {
      Envelope& out = envelopes[static_cast<std::size_t>(t.from)];
      Envelope& in = envelopes[static_cast<std::size_t>(t.from + 1)];
      // Both sides of the crossfade span the same samples.
      const std::int64_t from = in.start, to = out.end;
      // Replaces the short fades where two parts overlap. in.start and out.end are the two ends of
      // the transition, so 1 s gives both sides a fade of 48000 samples.
      out.fade_out = to - from;
      in.fade_in = to - from;
    }
  }
  if (!envelopes.empty()) envelopes.front().fade_in = 0;
  const std::int64_t show_samples = plan.fps.start_of(plan.frames, audio_rate);
  if (!envelopes.empty()) envelopes.back().end = std::min(envelopes.back().end, show_samples);
  // The soundtrack: from the start, cut at the end with a fade-out (or looped).
  std::unique_ptr<ClipReader> soundtrack;
  ClipInfo soundtrack_info;
  // The fade-out takes 2 s, or a quarter of a show shorter than 8 s: a 4 s show fades over 1 s.
  Envelope soundtrack_envelope{0, show_samples, 0, std::min<std::int64_t>(2 * audio_rate, show_samples / 4),
                               AudioFade::Linear};
  if (sound.soundtrack) {
    soundtrack_info = probe_sound(*sound.soundtrack);
    soundtrack = std::make_unique<ClipReader>(soundtrack_info, ClipSpan{}, shape, true, false);
    if (!sound.loop_soundtrack) {
      const std::int64_t own = sample_of(soundtrack_info.duration);
      if (own < show_samples) soundtrack_envelope = {0, own, 0, 0, AudioFade::Linear};
    }
  }

  std::vector<float> mix, part_sound;
  std::unique_ptr<render::Transition> drawing;
  const ShowTransition* drawn_for = nullptr;
  std::size_t next_transition = 0;
  int part = 0;
  open(0);
  open(1);
  for (std::int64_t k = 0; k < plan.frames; ++k) {
    const double t = frame_time(plan.fps, k);
    while (next_transition < plan.transitions.size() &&
           k >= plan.transitions[next_transition].first_frame + plan.transitions[next_transition].frames)
      ++next_transition;
    const ShowTransition* transition = nullptr;
    if (next_transition < plan.transitions.size() && k >= plan.transitions[next_transition].first_frame)
      transition = &plan.transitions[next_transition];
    // The part shown: the last one started by now (in a transition of a
    // join, the new one).
    while (part + 1 < count && plan.starts[static_cast<std::size_t>(part + 1)] <= t + 1e-9) ++part;
    // During a transition the part before it is still needed, though with overlap `part` has
    // already moved on to the new one.
    const int oldest = transition != nullptr ? transition->from : part;
    // Both ends are counted from the start of the show, so the sound of neighbouring frames meets
    // without a gap. At 30000/1001 fps a frame lasts 1601.6 samples, so n is not the same for each
    // frame.
    const std::int64_t s0 = plan.fps.start_of(k, audio_rate), s1 = plan.fps.start_of(k + 1, audio_rate);
    // Let go of the parts played and heard; open the one shown and the next.
    for (int i = 0; i < oldest; ++i)
      if (envelopes[static_cast<std::size_t>(i)].end <= s0) readers[static_cast<std::size_t>(i)].reset();
    // The transition code below uses the readers of oldest and oldest + 1 without a null test, so
    // both must be open by here.
    open(oldest);
    open(oldest + 1);

    // Sound first: the readers decode ahead on their threads.
    const std::int64_t n = s1 - s0;
    if (with_sound) {
      mix.assign(static_cast<std::size_t>(n) * audio_channels, 0.0f);
      for (int i = std::max(0, oldest - 1); i < std::min(count, oldest + 3); ++i) {
        const Envelope& e = envelopes[static_cast<std::size_t>(i)];
        const std::int64_t from = std::max(s0, e.start), to = std::min(s1, e.end);
        PartReader* reader = readers[static_cast<std::size_t>(i)].get();
        if (to <= from || !sound.enabled || reader == nullptr) continue;
        part_sound.resize(static_cast<std::size_t>(to - from) * audio_channels);
        // read_audio is given a count but no position, so successive requests to a reader must
        // follow on from one another. They do, because s1 of one frame is s0 of the next.
        reader->read_audio(part_sound.data(), to - from);
        mix_into(mix.data() + (from - s0) * audio_channels, part_sound.data(), from, to - from, e);
      }
      if (soundtrack) {
        std::int64_t done = 0;
        int empty_reads = 0;
        // A looped soundtrack may need more than one pass. With n = 1920 and 700 sample frames
        // left, the first pass yields 700 and the reopened reader is asked for the other 1220.
        while (done < n) {
          const std::int64_t want = n - done;
          part_sound.resize(static_cast<std::size_t>(want) * audio_channels);
          const std::int64_t got = soundtrack->read_audio(part_sound.data(), want);
          mix_into(mix.data() + done * audio_channels, part_sound.data(), s0 + done, want, soundtrack_envelope);
          if (got == want || !sound.loop_soundtrack) break;
          // Looped: the sound starts again where it ended.
          done += got;
          soundtrack = std::make_unique<ClipReader>(soundtrack_info, ClipSpan{}, shape, true, false);
          // One empty read is normal when the frame before used up the sound exactly. A second
          // within the same frame means there is nothing to play, and without this test the loop
          // would not end.
          if (got == 0 && ++empty_reads > 1) break;
        }
      }
    }

    if (transition != nullptr) {
      const int a = transition->from, b = a + 1;
      const std::int64_t j = k - transition->first_frame;
      const RgbaImage& old_frame = readers[static_cast<std::size_t>(a)]->frame_at(local(a, t));
      if (j == 0) {
        // Frame 0 of a transition is the old picture; the new part's first
        // frame is still read, so that it moves on with the transition.
        readers[static_cast<std::size_t>(b)]->frame_at(local(b, t));
        on_frame(old_frame, with_sound ? mix.data() : nullptr, with_sound ? n : 0);
        continue;
      }
      const RgbaImage& new_frame = readers[static_cast<std::size_t>(b)]->frame_at(local(b, t));
      // One transition draws all of a join's frames: each frame's two
      // pictures go into the buffers it has.
      if (drawn_for != transition) {
        // Frame 0 has been dealt with above, so the object is built at j = 1, and a transition of
        // one frame builds none. Comparing addresses is enough to tell transitions apart, as the
        // plan is not changed here.
        drawing = std::make_unique<render::Transition>(transition->effect, rows_of(old_frame), rows_of(new_frame),
                                                       look.size, options);
        drawn_for = transition;
      } else {
        drawing->set_pictures(rows_of(old_frame), rows_of(new_frame));
      }
      const RgbaImage& drawn =
          drawing->draw(render::FramePoint::of(static_cast<int>(j), static_cast<int>(transition->frames)));
      on_frame(drawn, with_sound ? mix.data() : nullptr, with_sound ? n : 0);
      continue;
    }
    const RgbaImage& frame = readers[static_cast<std::size_t>(part)]->frame_at(local(part, t));
    // The mix buffer is filled anew for the next output frame, so on_frame must copy any sound it
    // wants to keep.
    on_frame(frame, with_sound ? mix.data() : nullptr, with_sound ? n : 0);
  }
}

}  // namespace StandardEffects::media
