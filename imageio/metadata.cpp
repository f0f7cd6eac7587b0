// Walks JPEG markers, PNG chunks and RIFF chunks for the EXIF block and the
// ICC profile. Every length is checked against what is left of the data; a
// structure that does not add up ends the walk with what was found so far.

#include "imageio/metadata.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include <zlib.h>

namespace StandardEffects::imageio::detail {
namespace {

using Bytes = std::span<const std::byte>;

unsigned byte_at(Bytes data, std::size_t i) { return std::to_integer<unsigned>(data[i]); }

// Does no bounds check of its own, so a caller must know that at + bytes lies within data. Up to
// four bytes fit the result; 01 02 gives 0x0102, 258.
std::uint32_t big_endian(Bytes data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | byte_at(data, at + static_cast<std::size_t>(i));
  return value;
}

// Reads from the last byte down, so the first byte ends up lowest: 2a 00 gives 42.
std::uint32_t little_endian(Bytes data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | byte_at(data, at + static_cast<std::size_t>(i));
  return value;
}

bool starts_with(Bytes data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// --- JPEG ------------------------------------------------------------------

void read_jpeg(Bytes data, PictureMetadata& found) {
  // The length is spelled out because a view built from the bare literal would end at its first
  // zero byte.
  constexpr std::string_view exif_id{"Exif\0\0", 6};
  constexpr std::string_view icc_id{"ICC_PROFILE\0", 12};
  // An ICC profile may be split over several APP2 segments, numbered from 1.
  std::map<unsigned, Bytes> icc_parts;
  unsigned icc_count = 0;
  bool have_exif = false;

  std::size_t at = 2;  // after SOI
  while (at + 4 <= data.size()) {
    if (byte_at(data, at) != 0xff) return;
    const unsigned marker = byte_at(data, at + 1);
    if (marker == 0xff) {  // fill byte
      // Steps by one, not two, since this second 0xff may itself begin the marker.
      ++at;
      continue;
    }
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) break;  // start of scan, end of image: no metadata after
    // The length counts its own two bytes but not the marker's. At 2 with length 16, the payload
    // is bytes 6 to 19 and the next marker is at 20.
    const std::size_t length = big_endian(data, at + 2, 2);
    // A length below 2 would wrap around in the subtraction below.
    if (length < 2 || at + 2 + length > data.size()) break;
    const Bytes payload = data.subspan(at + 4, length - 2);
    if (marker == 0xe1 && !have_exif && starts_with(payload, exif_id)) {
      found.orientation = exif_orientation(payload);
      have_exif = true;
    } else if (marker == 0xe2 && payload.size() > icc_id.size() + 2 && starts_with(payload, icc_id)) {
      const unsigned number = byte_at(payload, icc_id.size());
      const unsigned count = byte_at(payload, icc_id.size() + 1);
      // Parts that disagree about the total cannot be joined, so all are dropped; the zero count
      // then makes the check after the loop leave the profile empty.
      if (number == 0 || count == 0 || (icc_count != 0 && count != icc_count)) {
        icc_parts.clear();
        icc_count = 0;
        break;
      }
      icc_count = count;
      // Stores a view into data, not a copy, and a repeated number keeps its first part.
      icc_parts.emplace(number, payload.subspan(icc_id.size() + 2));
    }
    at += 2 + length;
  }
  // Numbers are distinct and at least 1, so as many parts as the count, the highest equal to it,
  // means none is missing. With a count of 3, parts 1 and 2 fail on size, and 1, 2 and 4 fail on
  // the last key.
  if (icc_count == 0 || icc_parts.size() != icc_count || icc_parts.rbegin()->first != icc_count) return;
  // The map iterates by number, so the segments may come in any order in the file.
  for (const auto& [number, part] : icc_parts) found.icc.insert(found.icc.end(), part.begin(), part.end());
}

// --- PNG -------------------------------------------------------------------

/// The zlib stream `compressed` inflated, or nothing when it is damaged or
/// would inflate to more than `max_bytes`.
std::vector<std::byte> inflate_bounded(Bytes compressed, std::size_t max_bytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  std::vector<std::byte> out(std::min<std::size_t>(max_bytes, 1u << 16));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  // The output pointer is worked out anew each round because resize may move the buffer. With a
  // max_bytes of 100000 it grows from 65536 to 100000; if that fills before the stream ends, the
  // loop stops with Z_OK and the result is empty. Input that runs out ends it with Z_BUF_ERROR.
  while (status == Z_OK) {
    if (stream.total_out == out.size()) {
      if (out.size() >= max_bytes) break;
      out.resize(std::min(max_bytes, out.size() * 2));
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  out.resize(produced);
  return out;
}

void read_png(Bytes data, PictureMetadata& found, std::size_t max_icc_bytes) {
  std::size_t at = 8;  // after the signature
  while (at + 12 <= data.size()) {
    const std::size_t length = big_endian(data, at, 4);
    // The 12 bytes are length, type and CRC, which is not verified. The loop condition keeps this
    // subtraction from wrapping.
    if (length > data.size() - at - 12) return;
    const Bytes type = data.subspan(at + 4, 4);
    const Bytes payload = data.subspan(at + 8, length);
    if (starts_with(type, "eXIf")) {
      found.orientation = exif_orientation(payload);
    } else if (starts_with(type, "iCCP") && found.icc.empty()) {
      // profile name, a zero byte, the compression method (0: zlib), the stream
      const auto name_end = std::find(payload.begin(), payload.end(), std::byte{0});
      const auto name_length = static_cast<std::size_t>(name_end - payload.begin());
      // Without a zero byte name_length equals the payload size, so the first test fails before
      // the method byte is read.
      if (name_length + 2 <= payload.size() && byte_at(payload, name_length + 1) == 0) {
        found.icc = inflate_bounded(payload.subspan(name_length + 2), max_icc_bytes);
      }
    } else if (starts_with(type, "IEND")) {
      return;
    }
    at += 12 + length;
  }
}

// --- WebP ------------------------------------------------------------------

void read_webp(Bytes data, PictureMetadata& found) {
  std::size_t at = 12;  // after "RIFF", the size and "WEBP"
  while (at + 8 <= data.size()) {
    const Bytes type = data.subspan(at, 4);
    const std::size_t length = little_endian(data, at + 4, 4);
    if (length > data.size() - at - 8) return;
    const Bytes payload = data.subspan(at + 8, length);
    if (starts_with(type, "EXIF")) found.orientation = exif_orientation(payload);
    if (starts_with(type, "ICCP")) found.icc.assign(payload.begin(), payload.end());
    // Chunks are padded to an even size that the length leaves out: length 5 advances by 14.
    at += 8 + length + (length & 1);
  }
}

}  // namespace

int exif_orientation(Bytes exif) {
  constexpr std::string_view exif_id{"Exif\0\0", 6};
  // Offsets inside the block count from the byte order mark, so the prefix has to go first.
  if (starts_with(exif, exif_id)) exif = exif.subspan(exif_id.size());
  if (exif.size() < 8) return 1;
  bool big = false;
  if (starts_with(exif, "MM")) {
    big = true;
  } else if (!starts_with(exif, "II")) {
    return 1;
  }
  auto read = [&](std::size_t at, int bytes) {
    return big ? big_endian(exif, at, bytes) : little_endian(exif, at, bytes);
  };
  if (read(2, 2) != 42) return 1;
  const std::size_t ifd = read(4, 4);
  // The first test keeps the subtraction in the second from wrapping.
  if (ifd > exif.size() || exif.size() - ifd < 2) return 1;
  const std::size_t entries = read(ifd, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each and follow the two-byte count: with the directory at 8, entry 1
    // starts at 22.
    const std::size_t entry = ifd + 2 + i * 12;
    if (entry + 12 > exif.size()) return 1;
    if (read(entry, 2) != 0x0112) continue;
    constexpr std::uint32_t type_short = 3;
    if (read(entry + 2, 2) != type_short || read(entry + 4, 4) != 1) return 1;
    // A short fills the first two bytes of the four-byte value field in either byte order.
    // Big-endian 00 06 00 00 must give 6; reading all four would give 393216.
    const std::uint32_t value = read(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// The walkers skip the file signature unchecked, so format must already match data. Only PNG needs
// max_icc_bytes, as the other two copy the profile uncompressed and cannot exceed the size of
// data.
PictureMetadata read_metadata(Bytes data, ImageFormat format, std::size_t max_icc_bytes) {
  PictureMetadata found;
  switch (format) {
    case ImageFormat::Jpeg: read_jpeg(data, found); break;
    case ImageFormat::Png: read_png(data, found, max_icc_bytes); break;
    case ImageFormat::Webp: read_webp(data, found); break;
    case ImageFormat::Unknown: break;
  }
  return found;
}

}  // namespace StandardEffects::imageio::detail
