// Saving RGBA8 images as PNG.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio {

/// How hard PNG encoding works. `compression` is zlib's level, 0 (stored) to
/// 9 (smallest); at 1 to 3 each row's filter is chosen among none, left and
/// above, which is fast, at 4 to 9 among all five (about two and a half times
/// slower for a few per cent smaller). Every level is lossless.
struct PngOptions {
  int compression = 6;
};

/// The image as an 8-bit PNG, exactly (lossless): RGB when every pixel is
/// opaque, RGBA otherwise. `name` is used in
/// error messages only. Throws `IoError` when the image is not well formed
/// (no pixels, or a stride or buffer too small for its size), and
/// std::invalid_argument for a compression level outside 0 to 9.
std::vector<std::byte> encode_png(const picture::RgbaImage& image, const std::filesystem::path& name = "<image>",
                                  const PngOptions& options = {});

/// Encodes the image and writes it through an `AtomicFile`: on any failure the
/// file is left as it was, and a new file gets 0666 less the umask. Throws
/// `IoError` naming the file.
void save_png(const std::filesystem::path& file, const picture::RgbaImage& image);

}  // namespace StandardEffects::imageio
