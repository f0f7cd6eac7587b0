// Checks made before anything is written over an existing file, and the notes
// printed about what an output format does with the frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/formats.hpp"
#include "units/size.hpp"
#include "picture/limits.hpp"

namespace StandardEffects::cli {

/// Throws files::IoError naming `target` when it must not be written:
///   - it is the same file as one of `inputs` (even with `force`; a link to
///     an input counts as the input);
///   - it exists and is a folder (or anything else that is not a file);
///   - it exists and `force` is not given.
void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force);

/// The help of -o and --format, from the format table: "output: NAME.webp,
/// NAME.gif, NAME%03d.png (one PNG per frame), ..., or - for standard output".
std::string output_help();
std::string format_help();

/// An output name and --format (empty: from the name's extension) made into
/// the format and the destination; "-" is standard output. Throws UsageError
/// for a name whose format cannot be told, a format that cannot stream to
/// standard output, or a bad frame-name pattern.
struct OutputChoice {
  const encode::OutputFormat* format = nullptr;
  encode::Destination destination;  // without the count of a numbered sequence
};
OutputChoice choose_output(const std::string& output, const std::string& format);

/// Prints on standard error what `format` will do that the user may not
/// expect at `size`: an MP4 in MPEG-4 Part 2 where FFmpeg has no libx264, a
/// side padded to an even number for 4:2:0 video.
void print_format_notes(const encode::OutputFormat& format, units::Size size);
/// What can be told of an output's place before anything is rendered; throws
/// files::IoError naming `target`:
///   - its file name is longer than the file system takes;
///   - its folder does not exist, is not a folder, or cannot be written in;
///   - `bytes` > 0 and the folder's file system has less room than that.
void check_output_place(const std::filesystem::path& target, std::int64_t bytes = 0);

/// The memory a render may hold: limits.render_memory, or when that is 0 half
/// the physical memory.
std::int64_t render_memory_budget(const picture::Limits& limits);

}  // namespace StandardEffects::cli
