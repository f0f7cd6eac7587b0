// Checks made before anything is written over an existing file, and the notes
// printed about what an output format does with the frames.
#pragma once

#include <filesystem>
#include <vector>

#include "encode/formats.hpp"

namespace StandardEffects::cli {

/// Throws imageio::IoError naming `target` when it must not be written:
///   - it is the same file as one of `inputs` (even with `force`; a link to
///     an input counts as the input);
///   - it exists and is a folder (or anything else that is not a file);
///   - it exists and `force` is not given.
void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force);

/// Prints on standard error what `format` will do that the user may not
/// expect at `size`: an MP4 in MPEG-4 Part 2 where FFmpeg has no libx264, a
/// side padded to an even number for 4:2:0 video.
void print_format_notes(const encode::OutputFormat& format, render::Size size);

}  // namespace StandardEffects::cli
