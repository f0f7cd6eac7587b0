// What a picture file says about how its pixels are to be shown: the EXIF
// orientation and the embedded ICC colour profile. Found by walking the
// file's own structure (JPEG markers, PNG chunks, RIFF chunks), apart from
// the pixel decoders. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "imageio/load.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio::detail {

struct PictureMetadata {
  int orientation = 1;         // EXIF tag 0x0112, 1 to 8; 1 when absent or invalid
  std::vector<std::byte> icc;  // the embedded profile, empty when none
};

/// Finds the orientation and the profile of a PNG, JPEG or WebP file. Damaged
/// or absent metadata is not an error: the picture is then shown as stored.
/// A compressed PNG profile larger than `max_icc_bytes` is ignored.
PictureMetadata read_metadata(std::span<const std::byte> data, ImageFormat format,
                              std::size_t max_icc_bytes = 16u << 20);

/// The orientation stored in a TIFF-structured EXIF block (with or without
/// the "Exif\0\0" prefix JPEG uses); 1 when it has none or it is damaged.
int exif_orientation(std::span<const std::byte> exif);

/// `image` turned the way EXIF orientation `orientation` (1 to 8) says it is
/// to be shown: 2 mirrors it, 3 turns it half round, 6 a quarter clockwise,
/// 8 a quarter anticlockwise, 4, 5 and 7 combine a mirror with these.
picture::RgbaImage apply_orientation(const picture::RgbaImage& image, int orientation);

/// Converts `image` in place from the colour space `icc` describes to sRGB.
/// Returns false, leaving the image as it is, when the profile is damaged or
/// of a kind the pixels cannot be in (e.g. CMYK for pictures already decoded
/// to RGB); alpha is kept.
bool convert_to_srgb(picture::RgbaImage& image, std::span<const std::byte> icc);

/// Converts `image`, whose four bytes a pixel hold C, M, Y and K as a CMYK
/// JPEG stores them (`inverted`: Adobe's complements, 255 for no ink), in
/// place to opaque sRGB through the CMYK profile `icc`. Returns false,
/// leaving the image as it is, when the profile is damaged or not CMYK.
bool convert_cmyk_to_srgb(picture::RgbaImage& image, std::span<const std::byte> icc, bool inverted);

}  // namespace StandardEffects::imageio::detail
