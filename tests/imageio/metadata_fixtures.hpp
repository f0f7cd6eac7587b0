// Orientation tags and colour profiles put into encoded test pictures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace StandardEffects::imageio::testing {

/// A TIFF-structured EXIF block whose first directory holds a make string
/// (stored outside the entry) and then orientation `orientation`.
std::vector<std::byte> exif_block(int orientation, bool big_endian = false);

/// Inserts, after the start-of-image marker, an APP1 "Exif" segment.
void add_jpeg_exif(std::vector<std::byte>& jpeg, const std::vector<std::byte>& exif);
/// Inserts APP2 "ICC_PROFILE" segments carrying `icc` in `parts` pieces.
void add_jpeg_icc(std::vector<std::byte>& jpeg, const std::vector<std::byte>& icc, int parts = 1);

/// Inserts a chunk (with its CRC) after the header chunk; iCCP compresses.
void add_png_chunk(std::vector<std::byte>& png, const std::string& type, const std::vector<std::byte>& payload);
void add_png_icc(std::vector<std::byte>& png, const std::vector<std::byte>& icc);

/// Sets a metadata chunk ("EXIF" or "ICCP") of a still WebP.
void add_webp_chunk(std::vector<std::byte>& webp, const char* fourcc, const std::vector<std::byte>& payload);

}  // namespace StandardEffects::imageio::testing
