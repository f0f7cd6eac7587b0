// Saving RGBA8 images as PNG.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio {

/// The image as an 8-bit RGBA PNG, exactly (lossless). `name` is used in
/// error messages only. Throws `IoError` when the image is not well formed
/// (no pixels, or a stride or buffer too small for its size).
std::vector<std::byte> encode_png(const picture::RgbaImage& image,
                                  const std::filesystem::path& name = "<image>");

/// Encodes the image and writes it through an `AtomicFile`: on any failure the
/// file is left as it was, and a new file gets 0666 less the umask. Throws
/// `IoError` naming the file.
void save_png(const std::filesystem::path& file, const picture::RgbaImage& image);

}  // namespace StandardEffects::imageio
