// The two pictures a render or gallery starts from: loaded from files, or
// the built-in demo pictures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/usage_error.hpp"
#include "units/size.hpp"
#include "picture/limits.hpp"
#include "picture/rgba_image.hpp"
#include "render/look.hpp"

namespace StandardEffects::cli {

struct InputPictures {
  picture::RgbaImage old_picture, new_picture;
  std::vector<std::filesystem::path> files;  // the files read, empty for the demo pictures
  std::string description;                   // "old.png to new.jpg" or "built-in demo pictures"
};

/// The size of the demo pictures when no --size is given.
inline constexpr units::Size default_demo_size{480, 320};

/// With no names, the demo pictures at `demo_size`; with two, those files
/// (throws files::IoError naming the file that cannot be read or decoded).
/// Any other count is a UsageError.
/// `auto_orient`: turn pictures upright by their EXIF orientation. Files are
/// read within `limits`.
InputPictures load_input_pictures(const std::vector<std::string>& names, units::Size demo_size, bool auto_orient = true,
                                  const picture::Limits& limits = {});

/// The bytes of a list file (slideshow and join): a file or a pipe, read up
/// to the limit list-bytes; a folder or a device is refused before anything
/// is read. Failures are files::IoError naming the list.
std::string read_list_file(const std::filesystem::path& list, const picture::Limits& limits);

}  // namespace StandardEffects::cli
