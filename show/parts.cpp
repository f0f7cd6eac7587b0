/*
 * Turns a show's list entries into parts with a kind, a checked stretch and a playing time. The
 * kind is settled first, because it decides which options are allowed and whether the file is
 * probed. The first bad entry throws, so no partly filled list comes back.
 */
#include "show/parts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "files/errors.hpp"
#include "media/webp_clip.hpp"
#include "units/time.hpp"

namespace StandardEffects::show {

std::vector<ShowPart> read_parts(const std::vector<PartEntry>& entries, double hold) {
  std::vector<ShowPart> parts;
  for (const PartEntry& entry : entries) {
    ShowPart part;
    part.entry = entry;
    if (!media::is_picture_file(entry.file))
      part.kind = ShowPart::Kind::Clip;
    else if (media::is_animated_webp(entry.file))
      part.kind = ShowPart::Kind::AnimatedWebp;
    // An animated WebP counts as a clip here: it takes in=, out= and speed=, and refuses hold=.
    if (part.picture()) {
      if (entry.in || entry.out) throw files::IoError(entry.file, "in= and out= are for clips, not pictures");
      if (entry.speed) throw files::IoError(entry.file, "speed= is for clips, not pictures");
      part.length = entry.hold.value_or(hold);
    } else {
      if (entry.hold)
        throw files::IoError(entry.file, "hold= is for pictures; a clip plays for its length (give in= and out=)");
      part.info = part.kind == ShowPart::Kind::AnimatedWebp ? media::probe_animated_webp(entry.file)
                                                            : media::probe_clip(entry.file);
      part.span.in = entry.in.value_or(0);
      part.span.out = entry.out.value_or(part.info.duration);
      if (part.span.in >= part.info.duration)
        throw files::IoError(entry.file,
                             fmt::format("in={} is past the clip's end at {}", units::time_text(part.span.in),
                                         units::time_text(part.info.duration)));
      // The millisecond of slack lets a rounded out= through: 4.001 passes for a clip of 4.0004 s,
      // and the min below brings it back to 4.0004.
      if (part.span.out > part.info.duration + 1e-3)
        throw files::IoError(entry.file,
                             fmt::format("out={} is past the clip's end at {}", units::time_text(part.span.out),
                                         units::time_text(part.info.duration)));
      part.span.out = std::min(part.span.out, part.info.duration);
      // Seconds on the show's timeline, not in the file: in 2 and out 8 at speed 2 play for 3 s.
      part.length = (part.span.out - part.span.in) / entry.speed.value_or(1.0);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace StandardEffects::show
