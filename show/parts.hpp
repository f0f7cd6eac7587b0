// What each part of a show is, its file read: a picture held, a clip's
// stretch (anything the FFmpeg libraries open), or an animated WebP (a clip
// decoded by libwebp). Every part is checked before the show starts.
#pragma once

#include <filesystem>
#include <vector>

#include "media/clip.hpp"
#include "show/list_file.hpp"

namespace StandardEffects::show {

struct ShowPart {
  enum class Kind { Picture, Clip, AnimatedWebp };
  PartEntry entry;
  Kind kind = Kind::Picture;
  media::ClipInfo info;  // clips
  media::ClipSpan span;  // clips: the stretch used
  double length = 0;     // seconds the part plays (a picture: its hold)

  bool picture() const { return kind == Kind::Picture; }
};

/// Reads what each entry is: pictures by their extension
/// (media::is_picture_file) unless they are animated WebP files; clips
/// probed, their in and out checked against their length. A picture is held
/// for its hold= or `hold` seconds. Throws files::IoError naming the file.
std::vector<ShowPart> read_parts(const std::vector<PartEntry>& entries, double hold);

}  // namespace StandardEffects::show
