/*
 * Builds EXIF and ICC metadata byte by byte and splices it into pictures that are already encoded
 * in memory. exif_block makes a payload, and the add functions wrap a payload in the framing of
 * one container and change the caller's buffer in place. The JPEG and PNG functions insert at a
 * fixed offset near the start without parsing the file, so the buffer must already begin with a
 * complete header, and a later call lands ahead of an earlier one. WebP goes through libwebp's mux
 * API instead, which rebuilds the whole file.
 */
#include "tests/imageio/metadata_fixtures.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <webp/mux.h>
#include <zlib.h>

namespace StandardEffects::imageio::testing {
namespace {

// Appends the low `bytes` bytes of value and drops higher bits silently. For 0x0112 in two bytes,
// big-endian shifts by 8 then 0 and gives 01 12; little-endian gives 12 01. `bytes` must stay
// within 4, since a shift of 32 or more is undefined for a 32-bit value.
void put(std::vector<std::byte>& out, std::uint32_t value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<std::byte>((value >> shift) & 0xff));
  }
}

void put_text(std::vector<std::byte>& out, const std::string& text) {
  for (char c : text) out.push_back(static_cast<std::byte>(c));
}

void insert(std::vector<std::byte>& into, std::size_t at, const std::vector<std::byte>& bytes) {
  into.insert(into.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::byte> exif_block(int orientation, bool big_endian) {
  std::vector<std::byte> tiff;
  put_text(tiff, big_endian ? "MM" : "II");
  put(tiff, 42, 2, big_endian);
  put(tiff, 8, 4, big_endian);  // first directory right after the header
  put(tiff, 2, 2, big_endian);  // two entries
  const std::string make = "Test Camera";
  // 8 header bytes, 2 for the entry count, 24 for two entries and 4 for the next-directory offset
  // make 38. The text appended last must start at exactly that byte, so adding an entry means
  // changing this sum and the count above.
  const std::uint32_t make_at = 8 + 2 + 2 * 12 + 4;
  put(tiff, 0x010f, 2, big_endian);  // Make, ASCII, stored at make_at
  put(tiff, 2, 2, big_endian);
  // The count includes the closing NUL: 11 + 1 = 12. That exceeds the four bytes an entry can
  // hold, which is why the next field is an offset.
  put(tiff, static_cast<std::uint32_t>(make.size() + 1), 4, big_endian);
  put(tiff, make_at, 4, big_endian);
  put(tiff, 0x0112, 2, big_endian);  // Orientation, SHORT, one value held in the entry
  put(tiff, 3, 2, big_endian);
  put(tiff, 1, 4, big_endian);
  // A SHORT sits in the first two bytes of the four-byte value field, in either byte order, with
  // zeros after it. Writing it as one four-byte number would misplace it in big-endian blocks. The
  // value is not range-checked, so tests can ask for 0 or 9.
  put(tiff, static_cast<std::uint32_t>(orientation), 2, big_endian);
  put(tiff, 0, 2, big_endian);
  put(tiff, 0, 4, big_endian);  // no next directory
  put_text(tiff, make);
  tiff.push_back(std::byte{0});
  return tiff;
}

void add_jpeg_exif(std::vector<std::byte>& jpeg, const std::vector<std::byte>& exif) {
  std::vector<std::byte> segment;
  put(segment, 0xffe1, 2, true);
  // The length counts its own two bytes and the six-byte identifier but not the marker. A 50-byte
  // block gives 58. The field has 16 bits, so exif can be at most 65527 bytes.
  put(segment, static_cast<std::uint32_t>(2 + 6 + exif.size()), 2, true);
  // The explicit length keeps both NULs, which construction from a plain C string would drop.
  put_text(segment, std::string("Exif\0\0", 6));
  segment.insert(segment.end(), exif.begin(), exif.end());
  insert(jpeg, 2, segment);
}

void add_jpeg_icc(std::vector<std::byte>& jpeg, const std::vector<std::byte>& icc, int parts) {
  std::vector<std::byte> segments;
  // Rounds up so that the pieces cover the whole profile: 10 bytes in 3 parts give a piece of 4,
  // hence 4, 4 and 2. parts must be at least 1 and fit in one byte.
  const std::size_t piece = (icc.size() + static_cast<std::size_t>(parts) - 1) / static_cast<std::size_t>(parts);
  for (int i = 0; i < parts; ++i) {
    const std::size_t begin = piece * static_cast<std::size_t>(i);
    const std::size_t end = std::min(icc.size(), begin + piece);
    put(segments, 0xffe2, 2, true);
    put(segments, static_cast<std::uint32_t>(2 + 14 + (end - begin)), 2, true);
    put_text(segments, std::string("ICC_PROFILE\0", 12));
    segments.push_back(static_cast<std::byte>(i + 1));
    segments.push_back(static_cast<std::byte>(parts));
    segments.insert(segments.end(), icc.begin() + static_cast<std::ptrdiff_t>(begin),
                    icc.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // All segments go in together, because inserting them one at a time at offset 2 would reverse
  // their order.
  insert(jpeg, 2, segments);
}

void add_png_chunk(std::vector<std::byte>& png, const std::string& type, const std::vector<std::byte>& payload) {
  std::vector<std::byte> chunk;
  put(chunk, static_cast<std::uint32_t>(payload.size()), 4, true);
  put_text(chunk, type);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  // The CRC covers the type and the payload but not the four length bytes, hence the offset of 4.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  put(chunk, static_cast<std::uint32_t>(crc), 4, true);
  insert(png, 8 + 25, chunk);  // after the signature and IHDR
}

void add_png_icc(std::vector<std::byte>& png, const std::vector<std::byte>& icc) {
  // compressBound gives the worst-case size. compress then overwrites size with the real length,
  // and the buffer is trimmed to it.
  uLongf size = compressBound(static_cast<uLong>(icc.size()));
  std::vector<std::byte> compressed(size);
  if (compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(icc.data()),
               static_cast<uLong>(icc.size())) != Z_OK) {
    throw std::runtime_error("compress");
  }
  compressed.resize(size);
  std::vector<std::byte> payload;
  put_text(payload, std::string("test profile\0\0", 14));  // name, end of name, method 0
  payload.insert(payload.end(), compressed.begin(), compressed.end());
  add_png_chunk(png, "iCCP", payload);
}

void add_webp_chunk(std::vector<std::byte>& webp, const char* fourcc, const std::vector<std::byte>& payload) {
  const WebPData still{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
  // The final 1 makes the mux copy its input, so it does not depend on webp's storage, which is
  // overwritten below.
  const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&still, 1), WebPMuxDelete);
  if (!mux) throw std::runtime_error("WebPMuxCreate");
  const WebPData chunk{reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()};
  if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxSetChunk");
  WebPData assembled{};
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxAssemble");
  const auto* bytes = reinterpret_cast<const std::byte*>(assembled.bytes);
  // The assembled bytes belong to libwebp, so they are copied out before WebPDataClear frees them.
  webp.assign(bytes, bytes + assembled.size);
  WebPDataClear(&assembled);
}

}  // namespace StandardEffects::imageio::testing
