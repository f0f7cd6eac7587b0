/*
 * Turns a file or a block of memory into an upright sRGB picture, or reads just its format and
 * size. A path is first read whole into memory under the byte limit. The leading bytes then choose
 * the decoder, and metadata drives colour conversion and turning. The format decoders share the
 * two helpers at the end, calling the dimension check before the allocation so that a header's
 * claim is tested before it costs memory. Failures detected here surface as IoError carrying the
 * caller's name for the input.
 */
#include "imageio/load.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imageio/detail/decoders.hpp"
#include "files/errors.hpp"
#include "imageio/metadata.hpp"

namespace StandardEffects::imageio {
namespace {

constexpr std::string_view png_magic{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view jpeg_magic{"\xff\xd8\xff", 3};
constexpr std::string_view riff_magic{"RIFF", 4};
constexpr std::string_view webp_magic{"WEBP", 4};

// A view over the same bytes, not a copy, so it must not outlive `data`. The length is passed
// explicitly because picture data may contain zero bytes.
std::string_view as_chars(std::span<const std::byte> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

/// True when `data` begins with `magic`, or is a shorter piece of it (a file
/// cut off inside its signature).
bool starts_like(std::string_view data, std::string_view magic) {
  // Comparing just the shared length makes a two-byte FF D8 match the three-byte JPEG signature.
  // Empty data matches any magic, so callers must rule it out first.
  const std::size_t n = std::min(data.size(), magic.size());
  return data.substr(0, n) == magic.substr(0, n);
}

// Bytes 4 to 7 hold the RIFF chunk size and are not compared. The length test comes first because
// substr(8, 4) throws when fewer than 8 bytes exist.
bool is_webp(std::string_view data) {
  return data.size() >= 12 && data.substr(0, 4) == riff_magic && data.substr(8, 4) == webp_magic;
}

// Words for the refusal of a non-regular file. A symbolic link needs no case: open follows it, so
// fstat reports the target's type.
std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Owns one descriptor and closes it on each way out of the reader, including the throws. A
// negative value, from a failed open, is held but not closed. Copying is disabled because two
// owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::byte> read_regular_file(const std::filesystem::path& file, const picture::Limits& limits) {
  // O_NONBLOCK so that opening a pipe with no writer returns at once instead
  // of waiting; the descriptor is refused below unless it is a regular file.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw files::IoError(file, std::string("cannot open: ") + std::strerror(errno));

  struct stat st {};
  // Asking the open descriptor rather than the path means the type and size belong to the very
  // file that is read, even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) throw files::IoError(file, std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw files::IoError(file, "cannot read: " + file_kind(st.st_mode) + ", not a regular file");
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // A negative limit counts as zero; cast directly to unsigned it would become an enormous
  // allowance.
  const auto max_bytes = static_cast<std::uintmax_t>(std::max<std::int64_t>(limits.file_bytes, 0));
  if (size > max_bytes) {
    throw files::IoError(file, "file is " + std::to_string(size) + " bytes, " +
                                   picture::beyond_limit(limits, &picture::Limits::file_bytes));
  }
  // The file is known to be regular now, so reads go back to blocking mode. The current flags are
  // fetched first so that clearing this one keeps the others.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw files::IoError(file, std::string("cannot read: ") + std::strerror(errno));
  }

  // The file may change size while we read it; read to its end, but never
  // more than the limit allows.
  std::vector<std::byte> bytes;
  try {
    // The spare byte lets an unchanged file finish without growing the buffer: for 100 bytes, 101
    // are reserved, one read can return 100, and the next has room for one byte and returns 0, the
    // end of file.
    bytes.resize(static_cast<std::size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    throw files::IoError(file, "not enough memory to read the file");
  }
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // The buffer never exceeds max_bytes + 1, so filling that last byte proves the file is over
      // the limit. With a limit of 100, a 101st byte ends the load here.
      if (used > max_bytes) {
        throw files::IoError(file,
                             "file grew while reading, " + picture::beyond_limit(limits, &picture::Limits::file_bytes));
      }
      // Grows by at most 1 MiB a step. Since `used` is no more than max_bytes here, the room is at
      // least 1; a zero-length read would return 0 and pass for the end of the file.
      const std::size_t room = static_cast<std::size_t>(std::min<std::uintmax_t>(max_bytes + 1 - used, 1u << 20));
      bytes.resize(used + room);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // An interrupted read (EINTR) falls through both branches and is simply tried again, with
      // `used` unchanged.
      break;
    } else if (errno != EINTR) {
      throw files::IoError(file, std::string("cannot read: ") + std::strerror(errno));
    }
  }
  if (used > max_bytes) {
    throw files::IoError(file,
                         "file grew while reading, " + picture::beyond_limit(limits, &picture::Limits::file_bytes));
  }
  // Drops the unread tail, which would otherwise reach the decoders as extra zero bytes.
  bytes.resize(used);
  return bytes;
}

}  // namespace

ImageFormat sniff_format(std::span<const std::byte> data) {
  const std::string_view chars = as_chars(data);
  if (chars.starts_with(png_magic)) return ImageFormat::Png;
  if (chars.starts_with(jpeg_magic)) return ImageFormat::Jpeg;
  if (is_webp(chars)) return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

namespace {

// Dispatches on the sniffed format. For Unknown it never returns: the rest picks the most helpful
// reason to throw. JPEG gets no CMYK profile on this path, so inks go through the plain formula.
picture::RgbaImage decode_pixels(std::span<const std::byte> data, const std::filesystem::path& name,
                                 const picture::Limits& limits, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return detail::decode_png(data, name, limits);
    case ImageFormat::Jpeg: return detail::decode_jpeg(data, name, limits);
    case ImageFormat::Webp: return detail::decode_webp(data, name, limits);
    case ImageFormat::Unknown: break;
  }
  const std::string_view chars = as_chars(data);
  // Must precede the prefix tests, which an empty input would pass as a truncated PNG.
  if (chars.empty()) throw files::IoError(name, "empty file");
  if (starts_like(chars, png_magic) && chars.size() < png_magic.size())
    throw files::IoError(name, "truncated PNG data");
  if (starts_like(chars, jpeg_magic) && chars.size() < jpeg_magic.size())
    throw files::IoError(name, "truncated JPEG data");
  // Up to 8 bytes, only the RIFF part can be judged; beyond that, the rest must also begin WEBP.
  // Ten bytes ending in "WE" count as truncated WebP, while ten ending in "WA" do not.
  if (chars.size() < 12 && starts_like(chars, riff_magic) &&
      (chars.size() <= 8 || starts_like(chars.substr(8), webp_magic))) {
    throw files::IoError(name, "truncated WebP data");
  }
  if (chars.starts_with("GIF87a") || chars.starts_with("GIF89a")) {
    throw files::IoError(name, "GIF pictures are not supported (only PNG, JPEG and WebP)");
  }
  throw files::IoError(name, "not a PNG, JPEG or WebP picture");
}

}  // namespace

picture::RgbaImage decode_image(std::span<const std::byte> data, const std::filesystem::path& name,
                                const picture::Limits& limits, const LoadOptions& options) {
  if (static_cast<std::int64_t>(data.size()) > limits.file_bytes) {
    throw files::IoError(name, "input is " + std::to_string(data.size()) + " bytes, " +
                                   picture::beyond_limit(limits, &picture::Limits::file_bytes));
  }
  const ImageFormat format = sniff_format(data);
  // A JPEG's profile is read first: a CMYK one converts the inks as they are
  // decoded. (A JPEG holds its profile as it is; a PNG's is compressed, and
  // is read only once the picture is known to fit the limits.)
  detail::PictureMetadata metadata;
  const bool profile_first = format == ImageFormat::Jpeg && options.convert_profile;
  if (profile_first) metadata = detail::read_metadata(data, format);
  // decode_jpeg uses the profile for CMYK and YCCK data and ignores it for grey or RGB.
  picture::RgbaImage image =
      profile_first ? detail::decode_jpeg(data, name, limits, metadata.icc) : decode_pixels(data, name, limits, format);
  // With both options off, the metadata is never parsed. A JPEG whose profile was read early
  // cannot leave here, as convert_profile is then set.
  if (!options.auto_orient && !options.convert_profile) return image;
  if (!profile_first) metadata = detail::read_metadata(data, format);
  if (options.convert_profile && !metadata.icc.empty()) detail::convert_to_srgb(image, metadata.icc);
  // Orientation 1 is EXIF's value for a picture already stored upright, so the turn and its extra
  // memory are skipped.
  if (options.auto_orient && metadata.orientation != 1) {
    try {
      image = detail::apply_orientation(image, metadata.orientation);
    } catch (const std::bad_alloc&) {
      throw files::IoError(name, "not enough memory to turn the picture upright");
    }
  }
  return image;
}

PictureHeader read_picture_header(const std::filesystem::path& file, const picture::Limits& limits) {
  const std::vector<std::byte> bytes = read_regular_file(file, limits);
  PictureHeader header;
  header.format = sniff_format(bytes);
  std::pair<std::int64_t, std::int64_t> size;
  switch (header.format) {
    case ImageFormat::Png: size = detail::png_header_size(bytes, file, limits); break;
    case ImageFormat::Jpeg: size = detail::jpeg_header_size(bytes, file, limits); break;
    case ImageFormat::Webp: size = detail::webp_header_size(bytes, file, limits); break;
    case ImageFormat::Unknown: decode_pixels(bytes, file, limits, header.format); break;  // throws the reason
  }
  // The narrowing is lossless because the header readers apply the same dimension check as the
  // decoders, which refuses sides beyond int.
  header.width = static_cast<int>(size.first);
  header.height = static_cast<int>(size.second);
  return header;
}

picture::RgbaImage load_image(const std::filesystem::path& file, const picture::Limits& limits,
                              const LoadOptions& options) {
  const std::vector<std::byte> bytes = read_regular_file(file, limits);
  return decode_image(bytes, file, limits, options);
}

namespace detail {

// The order of tests matters: rejecting zero and negative sides first keeps the later unsigned
// casts from wrapping, and bounding both sides by int makes the 64-bit product exact.
void check_dimensions(const std::filesystem::path& name, const char* format, std::int64_t width, std::int64_t height,
                      const picture::Limits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0)
    throw files::IoError(name, std::string(format) + " header gives an empty size, " + size);
  if (width > limits.picture_side || height > limits.picture_side) {
    throw files::IoError(name, "picture is " + size + " pixels, " +
                                   picture::beyond_limit(limits, &picture::Limits::picture_side) + " a side");
  }
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
    throw files::IoError(name, "picture is " + size + " pixels, too large to address");
  }
  // Both sides fit an int, so the product fits 64 bits.
  if (width * height > limits.picture_pixels) {
    throw files::IoError(name, "picture is " + size + " = " + std::to_string(width * height) + " pixels, " +
                                   picture::beyond_limit(limits, &picture::Limits::picture_pixels));
  }
  // Four bytes per pixel must fit size_t. This bites where size_t is 32 bits: the ceiling is
  // 1,073,741,823 pixels, so 40000 x 30000 is refused even if the limits allow it.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
      std::numeric_limits<std::size_t>::max() / 4) {
    throw files::IoError(name, "picture is " + size + " pixels, too large to address");
  }
}

picture::RgbaImage allocate_image(const std::filesystem::path& name, int width, int height) {
  picture::RgbaImage image;
  image.width = width;
  image.height = height;
  // Widened before multiplying, since width * 4 in int would overflow for sides above about 536
  // million. A width of 3 gives a stride of 12, with no padding.
  image.stride = static_cast<std::size_t>(width) * 4;
  try {
    image.pixels.resize(image.stride * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    throw files::IoError(
        name, "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
  } catch (const std::length_error&) {
    throw files::IoError(name, "picture is too large to address");
  }
  return image;
}

}  // namespace detail
}  // namespace StandardEffects::imageio
