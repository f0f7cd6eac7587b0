/*
 * Settles the format and destination of an output, and refuses a bad target by exception before
 * anything is written. An explicit --format outranks "-", which outranks the name's extension, and
 * the result points at a format row instead of copying it. One check looks at what already stands
 * at the target path, the other at the folder around it; both only look and create nothing, so the
 * write itself can still fail. Help and error texts are built from the format table, so they
 * follow its rows.
 */
#include "cli/output_check.hpp"
#include "units/size.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/parse.hpp"
#include "encode/video.hpp"
#include "files/errors.hpp"

namespace StandardEffects::cli {

using encode::OutputFormat;
using encode::output_formats;

void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The link itself is examined, not what it points to, so a dangling link counts as existing and
  // still needs `force`.
  const fs::file_status link_status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(link_status)) return;  // nothing there (or nothing we can see): the write will tell
  for (const fs::path& input : inputs) {
    std::error_code eq_error;
    // An input that cannot be compared counts as a different file. This loop stands before the
    // `force` test, so forcing never replaces an input.
    if (fs::equivalent(target, input, eq_error) && !eq_error)
      throw files::IoError(target, "is one of the input pictures; choose another output name");
  }
  // Links are followed here: a link to a folder is reported as a folder, while a dangling link
  // passes on to the `force` test.
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    throw files::IoError(target, fs::is_directory(status) ? "is a folder" : "exists and is not a regular file");
  if (!force) throw files::IoError(target, "already exists (add --force or -y to replace it)");
}

// "NAME.webp, NAME.gif, NAME%03d.png (one PNG per frame), ..., or - for
// standard output (y4m unless --format rgba)"
std::string output_help() {
  std::string help = "output: ";
  std::vector<std::string_view> other_streams;
  for (const OutputFormat& f : output_formats) {
    if (f.numbered)
      help += fmt::format("NAME%03d{} (one {} per frame), ", f.extensions[0], f.title);
    else
      help += fmt::format("NAME{}, ", f.extensions[0]);
    // Compared by address, so this relies on standard_output_format() referring to the table's own
    // row; a row elsewhere would list the default format again after "unless --format".
    if (f.streams && &f != &encode::standard_output_format()) other_streams.push_back(f.name);
  }
  help += fmt::format("or - for standard output ({}", encode::standard_output_format().name);
  if (!other_streams.empty()) help += fmt::format(" unless --format {}", list_or(other_streams));
  return help + ")";
}

std::string format_help() {
  std::vector<std::string_view> names;
  for (const OutputFormat& f : output_formats) names.push_back(f.name);
  return "output format, instead of the name's extension: " + list_or(names);
}

namespace {

// The extension is tried last, so `format` can override a misleading name, and "-" needs no
// extension.
const OutputFormat& output_format(const std::string& output, const std::string& format, bool to_stdout) {
  if (!format.empty()) return parse_format(format);
  if (to_stdout) return encode::standard_output_format();
  if (const OutputFormat* f = encode::format_from_extension(output)) return *f;
  std::vector<std::string_view> extensions;
  for (const OutputFormat& f : output_formats) extensions.push_back(f.extensions[0]);
  throw UsageError(fmt::format("cannot tell the output format from the name '{}'; end it in {}, or give --format",
                               std::filesystem::path(output).filename().string(), list_or(extensions)));
}

}  // namespace

OutputChoice choose_output(const std::string& output, const std::string& format) {
  OutputChoice choice;
  if (output.empty()) throw UsageError("-o: the output name is empty");
  choice.destination.standard_output = output == "-";
  choice.format = &output_format(output, format, choice.destination.standard_output);
  if (choice.destination.standard_output && !choice.format->streams) {
    std::vector<std::string_view> streams;
    for (const OutputFormat& f : output_formats)
      if (f.streams) streams.push_back(f.name);
    throw UsageError(fmt::format("standard output (-o -) takes {}, not {}", list_or(streams), choice.format->name));
  }
  // A numbered format takes its name as a pattern: "f%03d.png" becomes "f", width 3 and ".png",
  // and a name without a field throws. For standard output that is not numbered, both `pattern`
  // and `file` keep their defaults.
  if (choice.format->numbered)
    choice.destination.pattern = parse_frame_pattern(output);
  else if (!choice.destination.standard_output)
    choice.destination.file = output;
  return choice;
}

void print_format_notes(const encode::OutputFormat& format, units::Size size) {
  const auto container = encode::video_container(format.name);
  if (!container) return;
  const encode::VideoCodec codec = encode::video_codec(*container);
  if (codec.encoder == "mpeg4")
    std::fprintf(stderr, "effects: note: this FFmpeg has no libx264 encoder; the %s holds MPEG-4 Part 2 video\n",
                 std::string(format.title).c_str());
  // H.264's container carries the size asked for, which decoders show; an
  // MPEG-4 Part 2 stream shows the padded one.
  const units::Size coded = encode::encoded_size(*container, size);
  // With 641x360 stored as 642x360 only the widths differ, so the note says "column"; it says
  // "column and row" when both sides grew.
  if (coded != size && codec.encoder != "libx264")
    std::fprintf(stderr, "effects: note: %s\n",
                 fmt::format("{} in 4:2:0 needs even sides: {}x{} is stored as {}x{}, repeating the last {}",
                             codec.description, size.width, size.height, coded.width, coded.height,
                             coded.width != size.width && coded.height != size.height ? "column and row"
                             : coded.width != size.width                              ? "column"
                                                                                      : "row")
                     .c_str());
}

std::int64_t render_memory_budget(const picture::Limits& limits) {
  if (limits.render_memory > 0) return limits.render_memory;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, which must not reach the product below.
  if (pages <= 0 || page_size <= 0) return std::int64_t{4} << 30;  // unknown: 4 GiB
  // Widened before multiplying, since a 32-bit long would overflow. 2097152 pages of 4096 bytes
  // are 8 GiB, giving a budget of 4 GiB.
  return static_cast<std::int64_t>(pages) * page_size / 2;
}

void check_output_place(const std::filesystem::path& target, std::int64_t bytes) {
  namespace fs = std::filesystem;
  // A bare name such as "out.webp" has an empty parent path, which the system calls below would
  // not take as the current folder.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) throw files::IoError(target, fmt::format("the folder '{}' does not exist", folder.string()));
  if (!fs::is_directory(status)) throw files::IoError(target, fmt::format("'{}' is not a folder", folder.string()));
  // Creating an entry needs both write and search permission on the folder. AT_EACCESS asks for
  // the effective user, the one the write will run as.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    throw files::IoError(target,
                         fmt::format("cannot write in the folder '{}': {}", folder.string(), std::strerror(errno)));
  // A result of -1 means no limit or an unknown one, and the check is skipped. Lengths are in
  // bytes, so an accented letter in UTF-8 counts as two or more.
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_length = target.filename().string().size();
  if (name_max > 0 && name_length > static_cast<std::size_t>(name_max))
    throw files::IoError(target, fmt::format("the file name is {} bytes long, more than the {} its folder takes",
                                             name_length, name_max));
  struct statvfs fs_info {};
  if (bytes > 0 && ::statvfs(folder.c_str(), &fs_info) == 0) {
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes. Room exactly equal to `bytes` is enough.
    const auto room = static_cast<std::int64_t>(fs_info.f_bavail) * static_cast<std::int64_t>(fs_info.f_frsize);
    if (room < bytes) throw files::IoError(target, fmt::format("needs {} bytes and its disk has {} free", bytes, room));
  }
}

}  // namespace StandardEffects::cli
