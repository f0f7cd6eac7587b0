// Test pictures, encoded in the test itself with the codec libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <stdio.h>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <png.h>

#include "picture/rgba_image.hpp"

namespace StandardEffects::imageio::testing {

// --- PNG -------------------------------------------------------------------

struct PngPicture {
  int width = 0;
  int height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;                              // width * height * channels, rows top to bottom
  std::vector<picture::Rgba8> palette;                             // for palette pictures
  int palette_alpha_count = 0;                                     // tRNS gives palette[i].a for i < this count
  std::optional<std::array<std::uint16_t, 3>> transparent_colour;  // tRNS for grey ([0]) and RGB
};

int channels_of(int colour_type);
std::vector<std::byte> write_png(const PngPicture& picture);

/// Rewrites the width and height in a PNG's header chunk (with a valid CRC),
/// leaving the image data as it was.
void set_png_size(std::vector<std::byte>& png, std::uint32_t width, std::uint32_t height);

// --- JPEG ------------------------------------------------------------------

struct JpegPicture {
  int width = 0;
  int height = 0;
  J_COLOR_SPACE input_space = JCS_RGB;        // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
  std::optional<J_COLOR_SPACE> stored_space;  // default: libjpeg's choice for the input
  std::vector<std::uint8_t> samples;          // width * height * components
  int quality = 95;
  bool full_chroma = true;           // 1x1 sampling in every component
  std::optional<bool> adobe_marker;  // default: libjpeg's choice
  bool progressive = false;
  bool arithmetic = false;            // arithmetic coding in place of Huffman tables
  std::vector<jpeg_scan_info> scans;  // a custom scan script, if not empty
};

std::vector<std::byte> write_jpeg(const JpegPicture& picture);

/// Rewrites the width and height in a JPEG's frame header (Huffman or arithmetic).
void set_jpeg_size(std::vector<std::byte>& jpeg, int width, int height);

// --- WebP ------------------------------------------------------------------

/// Lossless keeps every pixel exactly, colour under full transparency included.
std::vector<std::byte> write_webp(const picture::RgbaImage& image, bool lossless, float quality = 90);

struct WebpFrame {
  picture::RgbaImage image;
  int x = 0;  // even
  int y = 0;  // even
};
std::vector<std::byte> write_webp_animation(int canvas_width, int canvas_height, const std::vector<WebpFrame>& frames);

// --- pictures --------------------------------------------------------------

/// A picture of flat `block` x `block` squares, each colour from `colours` in
/// turn, row by row. Lossy codecs keep the inside of such squares nearly exact.
picture::RgbaImage blocks(int columns, int rows, int block, const std::vector<picture::Rgba8>& colours);

/// The largest difference in R, G, B or A between two same-sized images,
/// looking only at pixels at least `margin` pixels from a `block` edge.
int max_difference(const picture::RgbaImage& a, const picture::RgbaImage& b, int block = 1, int margin = 0);

/// True when both images have the same size and pixels (strides may differ).
bool same_pixels(const picture::RgbaImage& a, const picture::RgbaImage& b);

}  // namespace StandardEffects::imageio::testing
