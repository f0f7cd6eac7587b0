#include "cli/output_check.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "encode/video.hpp"

#include "imageio/errors.hpp"

namespace StandardEffects::cli {

void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status link_status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(link_status)) return;  // nothing there (or nothing we can see): the write will tell
  for (const fs::path& input : inputs) {
    std::error_code eq_error;
    if (fs::equivalent(target, input, eq_error) && !eq_error)
      throw imageio::IoError(target, "is one of the input pictures; choose another output name");
  }
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    throw imageio::IoError(target, fs::is_directory(status) ? "is a folder" : "exists and is not a regular file");
  if (!force) throw imageio::IoError(target, "already exists (add --force or -y to replace it)");
}

void print_format_notes(const encode::OutputFormat& format, render::Size size) {
  const auto container = encode::video_container(format.name);
  if (!container) return;
  const encode::VideoCodec codec = encode::video_codec(*container);
  if (codec.encoder == "mpeg4")
    std::fprintf(stderr, "effects: note: this FFmpeg has no libx264 encoder; the %s holds MPEG-4 Part 2 video\n",
                 std::string(format.title).c_str());
  const render::Size coded = encode::encoded_size(*container, size);
  if (coded != size)
    std::fprintf(stderr, "effects: note: %s\n",
                 fmt::format("{} in 4:2:0 needs even sides: {}x{} is stored as {}x{}, repeating the last {}",
                             codec.description, size.width, size.height, coded.width, coded.height,
                             coded.width != size.width && coded.height != size.height ? "column and row"
                             : coded.width != size.width                              ? "column"
                                                                                      : "row")
                         .c_str());
}

}  // namespace StandardEffects::cli
