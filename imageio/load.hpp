// Loading pictures into RGBA8 images.
//
// PNG, JPEG and WebP are recognised by their content, never by the file's
// name. Every picture comes out as 8-bit, non-premultiplied RGBA with rows
// packed (stride = width * 4):
//   PNG   all colour types and bit depths; palettes, grey and tRNS
//         transparency are expanded, 16-bit samples are rounded to 8 bits;
//   JPEG  grey, YCbCr/RGB and CMYK/YCCK (Adobe's inverted CMYK included);
//   WebP  lossy, lossless, with or without alpha; of an animation, the first
//         frame as shown on its canvas (transparent outside the frame).
// Unless `LoadOptions` says otherwise, the picture comes out the way it is
// meant to be seen: turned upright by its EXIF orientation (JPEG APP1, the
// PNG eXIf chunk, the WebP EXIF chunk), and converted from its embedded ICC
// profile (RGB or grey; a CMYK JPEG's inks through its CMYK profile) to
// sRGB. Pictures without a profile are taken to be sRGB already (a CMYK
// JPEG's inks are then converted by the ink formula); PNG gamma and
// chromaticity chunks are not applied. A damaged profile or EXIF block is
// not an error: the picture is then shown as stored.
//
// Any failure throws `IoError` naming the file and the reason. Decoders are
// strict: a truncated or damaged file is an error, never a picture with grey
// or missing rows. For JPEG that includes files whose data ends early but
// well formed (an end marker after fewer scans than the picture needs):
//   - a sequential file must code every component in some scan;
//   - a progressive file must code every coefficient of every component (all
//     spectral bands) to its full precision: a file that stops after the
//     first scans of its bands, before the refinement scans of their low
//     bits, is as cut short as one that stops before a band;
//   - arithmetic coding may end a scan's data before its last blocks (the
//     encoder leaves out trailing zero bytes; the rest decodes as flat
//     continuation). A single-scan file whose data ends more than one row of
//     blocks before the end must decode to one flat colour from there on,
//     as such a file does; otherwise it was cut short.
// Each is refused as "incomplete JPEG: ...".
// The picture's size (and its cost: see picture::Limits) is checked against
// the limits from the file's header, before any pixel memory is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "picture/limits.hpp"
#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio {

enum class ImageFormat { Unknown, Png, Jpeg, Webp };

/// How a decoded picture is brought to the way it is meant to be seen.
struct LoadOptions {
  bool auto_orient = true;      // follow the EXIF orientation
  bool convert_profile = true;  // convert from an embedded ICC profile to sRGB
};

/// The format `data` starts with, from its magic bytes; `unknown` otherwise.
ImageFormat sniff_format(std::span<const std::byte> data);

/// Reads and decodes a picture file. Only regular files are read (a pipe or a
/// device is refused without waiting on it).
picture::RgbaImage load_image(const std::filesystem::path& file, const picture::Limits& limits = {},
                              const LoadOptions& options = {});

/// Reads a picture file's header only: its format and its size as stored
/// (before any EXIF turn), checked against `limits` as load_image checks
/// them. Throws the `IoError` load_image would throw for a file that cannot
/// be read, is not a picture, or whose header is damaged or too large; a
/// fault further into the file is found only when it is decoded.
struct PictureHeader {
  ImageFormat format = ImageFormat::Unknown;
  int width = 0, height = 0;
};
PictureHeader read_picture_header(const std::filesystem::path& file, const picture::Limits& limits = {});

/// Decodes a picture held in memory; `name` is used in error messages only.
picture::RgbaImage decode_image(std::span<const std::byte> data, const std::filesystem::path& name,
                                const picture::Limits& limits = {}, const LoadOptions& options = {});

/// Reads a picture file as greyscale values, for a matte: a 16-bit grey PNG
/// keeps its 65,536 levels; any other picture (8-bit grey, colour, JPEG,
/// WebP) gives each pixel's grey, 0.2126 R + 0.7152 G + 0.0722 B of its
/// stored values (no profile applied, no EXIF turn: a matte's values are an
/// order, not colours), times 257. Throws IoError as load_image does.
picture::GreyImage load_grey_image(const std::filesystem::path& file, const picture::Limits& limits = {});

}  // namespace StandardEffects::imageio
