/*
 * Turns the names given on a command line into data in memory: a pair of pictures, or the raw
 * bytes of a list. Wrong counts and empty names leave as UsageError before a file is touched,
 * while a list that cannot be used leaves as files::IoError. The two functions share no state;
 * both take the limits from their caller.
 */
#include "cli/inputs.hpp"
#include "units/size.hpp"

#include <cerrno>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "render/demo_pictures.hpp"
#include "render/fit.hpp"
#include "render/transition.hpp"

namespace StandardEffects::cli {

InputPictures load_input_pictures(const std::vector<std::string>& names, units::Size demo_size, bool auto_orient,
                                  const picture::Limits& limits) {
  InputPictures in;
  if (names.empty()) {
    in.old_picture = render::demo_old_picture(demo_size.width, demo_size.height);
    in.new_picture = render::demo_new_picture(demo_size.width, demo_size.height);
    in.description = "built-in demo pictures";
    return in;
  }
  if (names.size() != 2)
    throw UsageError(
        fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})", names.size()));
  for (const std::string& n : names)
    if (n.empty()) throw UsageError("a picture's file name is empty");
  in.files = {names[0], names[1]};
  const imageio::LoadOptions options{.auto_orient = auto_orient};
  // Both decoded at once, the new picture on a thread of its own. An error
  // in the old picture is reported first, as if they were read in turn.
  std::future<picture::RgbaImage> new_picture = std::async(
      std::launch::async, [file = in.files[1], limits, options] { return imageio::load_image(file, limits, options); });
  // If this throws, the future from std::async still waits in its destructor for the other decode,
  // and that decode's own error is dropped. Otherwise get() hands over the new picture or rethrows
  // its error here.
  in.old_picture = imageio::load_image(in.files[0], limits, options);
  in.new_picture = new_picture.get();
  in.description = fmt::format("{} to {}", in.files[0].filename().string(), in.files[1].filename().string());
  return in;
}

std::string read_list_file(const std::filesystem::path& list, const picture::Limits& limits) {
  const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw files::IoError(list, fmt::format("cannot open the list: {}", std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks the open descriptor, not the path, so the type and size belong to the very file that is
  // read below.
  if (::fstat(fd, &info) != 0)
    throw files::IoError(list, fmt::format("cannot read the list: {}", std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) throw files::IoError(list, "the list is a folder");
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode))
    throw files::IoError(list, "the list is not a file or a pipe (a device, a socket)");
  const auto too_long = [&] {
    return files::IoError(
        list, fmt::format("the list holds {}", picture::beyond_limit(limits, &picture::Limits::list_bytes)));
  };
  // A regular file's size is known, so one that is too long is refused unread. A pipe has no such
  // size and is caught in the loop.
  if (S_ISREG(info.st_mode) && info.st_size > limits.list_bytes) throw too_long();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw files::IoError(list, fmt::format("cannot read the list: {}", std::strerror(errno)));
    }
    // Tested before appending, so `bytes` never outgrows the limit; a list of exactly list_bytes
    // passes. This also catches a file that grew after fstat.
    if (static_cast<std::int64_t>(bytes.size()) + n > limits.list_bytes) throw too_long();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace StandardEffects::cli
