// What load_image refuses, and how it says so; the decoded-size limits; and
// how the format is recognised.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "tests/imageio/fixtures.hpp"
#include "tests/imageio/test_support.hpp"

namespace StandardEffects::imageio {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::TempDir;

using namespace std::string_view_literals;

// Takes the length from the view, not from a terminating zero, so headers with zero bytes inside
// arrive whole when the literal has the sv suffix.
std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<std::byte>(text[i]);
  return bytes;
}

// Works on its own copy, so the caller's bytes stay whole for the next case. `keep` must not
// exceed the size, or resize would pad with zeros instead of cutting.
std::vector<std::byte> first_part(std::vector<std::byte> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A picture big enough that its compressed data spans many bytes.
RgbaImage noise(int width, int height) {
  // The fill colour does not matter, as the loop overwrites every byte, alpha included. The fixed
  // seed gives the same picture on each call, so tests can build it again and compare.
  RgbaImage image = RgbaImage::filled(width, height, {});
  std::uint32_t state = 12345;
  for (auto& byte : image.pixels) {
    state = state * 1664525u + 1013904223u;
    // Uses the top byte because the low bits of such a generator repeat after a short period,
    // which would let the picture compress well.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// Relies on the PngPicture defaults, 8-bit RGBA, and on rows without padding: the pixel bytes are
// copied in one run, each widened to a 16-bit sample.
std::vector<std::byte> rgba_png(const RgbaImage& image) {
  testing::PngPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.samples.assign(image.pixels.begin(), image.pixels.end());
  return testing::write_png(picture);
}

// Alpha is dropped, since the samples are plain RGB. The result is lossy, so callers can compare
// sizes but not exact pixels.
std::vector<std::byte> rgb_jpeg(const RgbaImage& image) {
  testing::JpegPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba8 p = image.at(x, y);
      picture.samples.insert(picture.samples.end(), {p.r, p.g, p.b});
    }
  }
  return testing::write_jpeg(picture);
}

// Passes only if load_image throws an IoError that carries the path, names it in the full message
// and has `reason` somewhere in its reason text. The match is on a part of the text, so wording
// around it may change.
void expect_refused(const std::filesystem::path& file, const std::string& reason, const picture::Limits& limits = {}) {
  SCOPED_TRACE(file.filename().string());
  try {
    const RgbaImage image = load_image(file, limits);
    ADD_FAILURE() << "loaded a " << image.width << " x " << image.height << " picture";
  } catch (const files::IoError& error) {
    EXPECT_EQ(error.file(), file);
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    EXPECT_NE(error.reason().find(reason), std::string::npos) << "reason: " << error.reason();
  }
}

TEST(LoadErrors, BadFilesAreRefusedNamingFileAndReason) {
  TempDir dir;
  const std::vector<std::byte> png = rgba_png(noise(64, 64));
  const std::vector<std::byte> jpeg = rgb_jpeg(noise(64, 64));
  const std::vector<std::byte> lossy = testing::write_webp(noise(64, 64), false);
  const std::vector<std::byte> lossless = testing::write_webp(noise(64, 64), true);
  const std::vector<std::byte> animation =
      testing::write_webp_animation(64, 64, {{noise(64, 64), 0, 0}, {noise(32, 32), 0, 0}});

  std::vector<std::byte> bad_crc = png;
  // IHDR's data starts at byte 16, after the 8-byte signature, the length and the type. Byte 18 is
  // in the width, which turns from 64 into 320: still within the limits, so the CRC is what must
  // fail.
  bad_crc[18] ^= std::byte{1};  // inside IHDR's data: its CRC no longer matches

  std::vector<std::byte> jpeg_with_junk = jpeg;  // junk between the last scan and the end marker
  const std::vector<std::byte> junk(100, std::byte{0x55});
  // The last two bytes are the end marker, so the junk goes just before it. 0x55 never forms a
  // marker, which needs 0xFF.
  jpeg_with_junk.insert(jpeg_with_junk.end() - 2, junk.begin(), junk.end());

  std::vector<std::byte> huge_png = png;  // 64 x 64 data, header says 65535 x 65535
  // The rewritten header has a valid CRC, so the size check is what refuses the file, not the
  // corruption check.
  testing::set_png_size(huge_png, 65535, 65535);
  std::vector<std::byte> many_pixels_png = png;  // within the side limit, not the pixel limit
  // 16384 is exactly the side limit, but 16384 * 16384 = 268435456 pixels is over 64000000.
  testing::set_png_size(many_pixels_png, 16384, 16384);
  std::vector<std::byte> huge_jpeg = jpeg;
  testing::set_jpeg_size(huge_jpeg, 20000, 20000);
  // The frames are tiny, so only the canvas size can break the limit.
  const std::vector<std::byte> huge_canvas =
      testing::write_webp_animation(65535, 65535, {{noise(16, 16), 0, 0}, {noise(16, 16), 8, 8}});

  struct Case {
    const char* name;
    std::vector<std::byte> content;
    const char* reason;
  };
  // The short cuts leave just enough to recognise a format: 5 of the 8 PNG signature bytes, or
  // "RIFF" and 2 more bytes. They must count as truncated, not as unknown. Cutting 40 bytes from
  // the PNG removes the 12-byte end chunk and some of what precedes it.
  const std::vector<Case> cases = {
      {"empty.png", {}, "empty file"},
      {"garbage.jpg", bytes_of(std::string(1000, 'x')), "not a PNG, JPEG or WebP"},
      {"riff.webp", bytes_of("RIFF\x10\0\0\0WAVEfmt "sv), "not a PNG, JPEG or WebP"},
      {"anim.gif", bytes_of("GIF89a\x01\0\x01\0"sv), "GIF pictures are not supported"},
      {"signature-only.png", first_part(png, 5), "truncated PNG data"},
      {"half.png", first_part(png, png.size() / 2), "truncated PNG data"},
      {"no-last-data.png", first_part(png, png.size() - 40), "truncated PNG data"},
      {"bad-crc.png", bad_crc, "corrupt PNG data"},
      {"header-only.jpg", first_part(jpeg, 3), "truncated JPEG data"},
      {"half.jpg", first_part(jpeg, jpeg.size() / 2), "truncated JPEG data"},
      {"no-end-marker.jpg", first_part(jpeg, jpeg.size() - 2), "truncated JPEG data"},
      {"junk-before-end.jpg", jpeg_with_junk, "corrupt JPEG data"},
      {"riff-only.webp", first_part(lossy, 6), "truncated WebP data"},
      {"half-lossy.webp", first_part(lossy, lossy.size() / 2), "truncated WebP data"},
      {"half-lossless.webp", first_part(lossless, lossless.size() / 2), "truncated WebP data"},
      {"half-animation.webp", first_part(animation, animation.size() / 2), "truncated WebP animation"},
      {"huge-header.png", huge_png, "more than the limit picture-side = 16384 pixels a side"},
      {"many-pixels.png", many_pixels_png, "more than the limit picture-pixels = 64000000 pixels"},
      {"huge-header.jpg", huge_jpeg, "more than the limit picture-side = 16384 pixels a side"},
      {"huge-canvas.webp", huge_canvas, "more than the limit picture-side = 16384 pixels a side"},
  };
  for (const Case& c : cases) testing::write_bytes(dir / c.name, c.content);
  for (const Case& c : cases) expect_refused(dir / c.name, c.reason);
}

TEST(LoadErrors, OnlyRegularFilesAreRead) {
  TempDir dir;
  const auto fifo = dir / "frames.png";
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_refused(fifo, "a pipe, not a regular file");  // must return, not wait for a writer
  std::filesystem::create_directory(dir / "folder.png");
  expect_refused(dir / "folder.png", "a folder, not a regular file");
  expect_refused(dir / "missing.png", "No such file or directory");
  // Reading /dev/null gives no bytes, so without a check of the file type it would pass for an
  // empty file.
  expect_refused("/dev/null", "a character device, not a regular file");
}

TEST(LoadErrors, InputSizeLimitIsEnforced) {
  TempDir dir;
  const std::vector<std::byte> png = rgba_png(noise(16, 16));
  testing::write_bytes(dir / "small.png", png);
  picture::Limits limits;
  // One byte below the real size must be refused; further down the limit equals the size and the
  // file loads, so the limit itself is still allowed.
  limits.file_bytes = static_cast<std::int64_t>(png.size()) - 1;
  expect_refused(dir / "small.png", "more than the limit file-bytes = " + std::to_string(png.size() - 1) + " bytes",
                 limits);
  // The same limit holds for bytes already in memory, where there is no file size to look up.
  EXPECT_THROW(decode_image(png, "memory", limits), files::IoError);
  limits.file_bytes = static_cast<std::int64_t>(png.size());
  EXPECT_EQ(load_image(dir / "small.png", limits).width, 16);
}

TEST(LoadErrors, DecodedSizeLimitsApplyToEveryFormatAtTheirBoundary) {
  const RgbaImage picture = noise(40, 30);
  struct Format {
    const char* name;
    std::vector<std::byte> bytes;
  };
  // The animation starts with a 10 x 10 frame on a 40 x 30 canvas, so a loader that measured the
  // first frame instead of the canvas would give wrong answers here.
  const Format formats[] = {
      {"PNG", rgba_png(picture)},
      {"JPEG", rgb_jpeg(picture)},
      {"WebP", testing::write_webp(picture, true)},
      {"animated WebP", testing::write_webp_animation(40, 30, {{noise(10, 10), 2, 2}, {picture, 0, 0}})},
  };
  struct Limit {
    int max_side;
    std::int64_t max_pixels;
    bool accepted;
  };
  // 40 * 30 = 1200 pixels. Each refused row breaks one limit only, so neither check can hide a
  // missing other one. In the last row even the shorter side, 30, is one over 29.
  const Limit limits[] = {
      {40, 1200, true},   // exactly at both limits
      {39, 1200, false},  // one pixel too wide
      {40, 1199, false},  // one pixel too many
      {29, 100000, false},
  };
  for (const Format& format : formats) {
    for (const Limit& limit : limits) {
      SCOPED_TRACE(std::string(format.name) + ", max_side " + std::to_string(limit.max_side) + ", max_pixels " +
                   std::to_string(limit.max_pixels));
      picture::Limits load_limits;
      load_limits.picture_side = limit.max_side;
      load_limits.picture_pixels = limit.max_pixels;
      if (limit.accepted) {
        const RgbaImage image = decode_image(format.bytes, format.name, load_limits);
        EXPECT_EQ(image.width, 40);
        EXPECT_EQ(image.height, 30);
      } else {
        try {
          decode_image(format.bytes, format.name, load_limits);
          // Records the failure without leaving the test, so the remaining formats and limits
          // still run.
          ADD_FAILURE() << "accepted";
        } catch (const files::IoError& error) {
          // Matches only the words common to both limits, since the rows differ in which one is
          // broken.
          EXPECT_NE(error.reason().find("more than the limit"), std::string::npos) << error.what();
        }
      }
    }
  }
}

TEST(LoadFormat, ContentDecidesNotTheFileName) {
  TempDir dir;
  const RgbaImage picture = noise(8, 8);
  testing::write_bytes(dir / "really-a-png.jpg", rgba_png(picture));
  testing::write_bytes(dir / "really-a-webp.png", testing::write_webp(picture, true));
  testing::write_bytes(dir / "no-extension", rgb_jpeg(picture));
  // PNG and lossless WebP must return the exact pixels, noisy alpha included. The JPEG below is
  // lossy, so only its width is checked.
  EXPECT_TRUE(testing::same_pixels(load_image(dir / "really-a-png.jpg"), picture));
  EXPECT_TRUE(testing::same_pixels(load_image(dir / "really-a-webp.png"), picture));
  EXPECT_EQ(load_image(dir / "no-extension").width, 8);

  EXPECT_EQ(sniff_format(rgba_png(picture)), ImageFormat::Png);
  EXPECT_EQ(sniff_format(rgb_jpeg(picture)), ImageFormat::Jpeg);
  EXPECT_EQ(sniff_format(testing::write_webp(picture, false)), ImageFormat::Webp);
  // A RIFF container alone is not enough: this one holds WAVE, so the type after the size field
  // must be looked at too.
  EXPECT_EQ(sniff_format(bytes_of("RIFF\x10\0\0\0WAVEfmt "sv)), ImageFormat::Unknown);
  EXPECT_EQ(sniff_format({}), ImageFormat::Unknown);
}

}  // namespace
}  // namespace StandardEffects::imageio
