// Shared pieces of the format decoders. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "imageio/load.hpp"
#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio::detail {

/// Throws `IoError` unless a width x height picture fits `limits` (and memory
/// addressing). `format` names the header the numbers came from.
void check_dimensions(const std::filesystem::path& name, const char* format, std::int64_t width, std::int64_t height,
                      const picture::Limits& limits);

/// A width x height image with packed rows, every byte zero. Reports running
/// out of memory as `IoError`. Call `check_dimensions` first.
picture::RgbaImage allocate_image(const std::filesystem::path& name, int width, int height);

picture::RgbaImage decode_png(std::span<const std::byte> data, const std::filesystem::path& name,
                              const picture::Limits& limits);
/// A CMYK JPEG is converted through `cmyk_profile` when one is given (its
/// embedded profile), else by the ink formula.
picture::RgbaImage decode_jpeg(std::span<const std::byte> data, const std::filesystem::path& name,
                               const picture::Limits& limits, std::span<const std::byte> cmyk_profile = {});
picture::RgbaImage decode_webp(std::span<const std::byte> data, const std::filesystem::path& name,
                               const picture::Limits& limits);

/// The width and height a file's header gives, each checked against `limits` as its
/// decoder checks it, without decoding a pixel. Throws `IoError` as the
/// decoder does for a header it cannot read.
/// A 16-bit grey PNG's values as stored (alpha dropped); nothing for any
/// other PNG. Throws IoError as decode_png does.
std::optional<picture::GreyImage> decode_png_grey16(std::span<const std::byte> data, const std::filesystem::path& name,
                                                    const picture::Limits& limits);

std::pair<std::int64_t, std::int64_t> png_header_size(std::span<const std::byte> data,
                                                      const std::filesystem::path& name, const picture::Limits& limits);
std::pair<std::int64_t, std::int64_t> jpeg_header_size(std::span<const std::byte> data,
                                                       const std::filesystem::path& name,
                                                       const picture::Limits& limits);
std::pair<std::int64_t, std::int64_t> webp_header_size(std::span<const std::byte> data,
                                                       const std::filesystem::path& name,
                                                       const picture::Limits& limits);

}  // namespace StandardEffects::imageio::detail
