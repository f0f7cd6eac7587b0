/*
 * Makes PNG, JPEG and WebP files in memory from plain samples, patches the sizes in PNG and JPEG
 * headers, and compares decoded pictures. The PNG and JPEG writers each split the work in two: an
 * outer function owns the buffers, and an inner one calls the C library behind a `setjmp`. A
 * library error stores its text, jumps back into the inner function and comes out as `false`,
 * which the outer one turns into an exception after cleaning up. The WebP writers check return
 * values instead, and the animation writer builds its frames from lossless stills.
 */
#include "tests/imageio/fixtures.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

namespace StandardEffects::imageio::testing {
namespace {

// --- PNG -------------------------------------------------------------------

struct PngWriteTarget {
  std::vector<std::byte> bytes;
  // A fixed array inside an object that `write_png` owns, so the text is still there after the
  // jump.
  char message[256] = {};
};

extern "C" void fixture_png_write(png_structp png, png_bytep data, std::size_t length) {
  auto* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
  // libpng hands over its output in pieces, so each one is appended.
  target->bytes.insert(target->bytes.end(), reinterpret_cast<std::byte*>(data),
                       reinterpret_cast<std::byte*>(data) + length);
}
extern "C" void fixture_png_flush(png_structp) {}
extern "C" [[noreturn]] void fixture_png_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<PngWriteTarget*>(png_get_error_ptr(png));
  std::snprintf(target->message, sizeof target->message, "%s", message);
  // libpng requires that an error handler does not return; this lands in the `setjmp` of
  // `png_write_rows`.
  png_longjmp(png, 1);
}

// Kept apart from `write_png` so that no object with a destructor lives in the frame that the jump
// returns to. The vectors behind these pointers belong to the caller and must outlive the call.
bool png_write_rows(png_structp png, png_infop info, const PngPicture& picture, png_color* palette,
                    png_byte* palette_alpha, png_color_16* key, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               picture.bit_depth, picture.colour_type, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, static_cast<int>(picture.palette.size()));
    // The list may be shorter than the palette; PNG treats the entries beyond it as opaque.
    if (picture.palette_alpha_count > 0) png_set_tRNS(png, info, palette_alpha, picture.palette_alpha_count, nullptr);
  } else if (picture.transparent_colour) {
    png_set_tRNS(png, info, nullptr, 0, key);
  }
  // Writes the chunks that come before the image data, so the palette and transparency have to be
  // set by now.
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// --- JPEG ------------------------------------------------------------------

struct JpegFixtureErrors {
  // Must stay the first member: libjpeg knows only the address of `manager`, and
  // `fixture_jpeg_error` casts it back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" [[noreturn]] void fixture_jpeg_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegFixtureErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

bool jpeg_compress_all(jpeg_compress_struct& cinfo, JpegFixtureErrors& errors, const JpegPicture& picture,
                       unsigned char** buffer, unsigned long* size) {
  // Set before the first library call, since even creating the compressor can fail and would
  // otherwise jump to an unset place.
  if (setjmp(errors.jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.in_color_space = picture.input_space;
  cinfo.input_components = picture.input_space == JCS_GRAYSCALE ? 1 : picture.input_space == JCS_CMYK ? 4 : 3;
  // Needs the input space and component count from above, and overwrites the other settings, so
  // all later choices must follow it.
  jpeg_set_defaults(&cinfo);
  // This also resets the sampling factors and the Adobe flag, so both are adjusted after it.
  if (picture.stored_space) jpeg_set_colorspace(&cinfo, *picture.stored_space);
  jpeg_set_quality(&cinfo, picture.quality, TRUE);
  if (picture.full_chroma) {
    for (int i = 0; i < cinfo.num_components; ++i) {
      // Equal factors for all components mean that chroma is stored at full resolution.
      cinfo.comp_info[i].h_samp_factor = 1;
      cinfo.comp_info[i].v_samp_factor = 1;
    }
  }
  if (picture.adobe_marker) cinfo.write_Adobe_marker = *picture.adobe_marker ? TRUE : FALSE;
  if (picture.progressive) jpeg_simple_progression(&cinfo);
  if (picture.arithmetic) cinfo.arith_code = TRUE;
  if (!picture.scans.empty()) {
    // The library keeps this pointer and does not copy the script, so `picture` must live until
    // compression ends. An explicit script replaces the one made by `jpeg_simple_progression`.
    cinfo.scan_info = picture.scans.data();
    cinfo.num_scans = static_cast<int>(picture.scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(cinfo.input_components);
  // The library advances `next_scanline` itself, so the loop has no counter of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + cinfo.next_scanline * row_bytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // A palette picture stores one index per pixel, whatever its colours are.
    case PNG_COLOR_TYPE_PALETTE: return 1;
  }
  throw std::invalid_argument("colour type");
}

std::vector<std::byte> write_png(const PngPicture& picture) {
  const int channels = channels_of(picture.colour_type);
  const std::size_t samples_per_row = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels);
  if (picture.samples.size() != samples_per_row * static_cast<std::size_t>(picture.height)) {
    throw std::invalid_argument("sample count");
  }
  // Pack each row as PNG stores it: sub-byte samples from the high bits
  // down, 16-bit samples big-endian.
  const std::size_t row_bytes = (samples_per_row * static_cast<std::size_t>(picture.bit_depth) + 7) / 8;
  std::vector<std::vector<png_byte>> packed(static_cast<std::size_t>(picture.height),
                                            std::vector<png_byte>(row_bytes, 0));
  for (std::size_t y = 0; y < packed.size(); ++y) {
    for (std::size_t i = 0; i < samples_per_row; ++i) {
      const std::uint16_t value = picture.samples[y * samples_per_row + i];
      std::vector<png_byte>& row = packed[y];
      if (picture.bit_depth == 16) {
        row[2 * i] = static_cast<png_byte>(value >> 8);
        row[2 * i + 1] = static_cast<png_byte>(value & 0xff);
      } else if (picture.bit_depth == 8) {
        row[i] = static_cast<png_byte>(value);
      } else {
        const std::size_t bit = i * static_cast<std::size_t>(picture.bit_depth);
        // At depth 2, sample 5 starts at bit 10, so it goes into byte 1 with a shift of 8 - 2 - 2
        // = 4. A value must fit its depth, or its upper bits would run into the sample before it.
        const int shift = 8 - picture.bit_depth - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (value << shift));
      }
    }
  }
  std::vector<png_bytep> rows;
  // These point into `packed`, which must not change size from here on.
  for (auto& row : packed) rows.push_back(row.data());

  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
  for (const picture::Rgba8& c : picture.palette) {
    palette.push_back({c.r, c.g, c.b});
    palette_alpha.push_back(c.a);
  }
  png_color_16 key{};
  if (picture.transparent_colour) {
    // Grey and red share the first value, because the colour type decides which fields libpng
    // reads.
    key.gray = (*picture.transparent_colour)[0];
    key.red = (*picture.transparent_colour)[0];
    key.green = (*picture.transparent_colour)[1];
    key.blue = (*picture.transparent_colour)[2];
  }

  PngWriteTarget target;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, fixture_png_error, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &target, fixture_png_write, fixture_png_flush);
  const bool ok = png_write_rows(png, info, picture, palette.data(), palette_alpha.data(), &key, rows.data());
  // Reached after success and after an error alike, so the throw below leaks nothing of libpng's.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error(std::string("fixture PNG: ") + target.message);
  // `target.bytes` is a member and not a local variable, so without the move it would be copied.
  return std::move(target.bytes);
}

// Changes the announced size and leaves the image data alone, so a test can claim huge dimensions
// with a tiny file. The 33 bytes are the 8-byte signature and the IHDR chunk: length 4, type 4,
// data 13, CRC 4.
void set_png_size(std::vector<std::byte>& png, std::uint32_t width, std::uint32_t height) {
  if (png.size() < 33 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) throw std::runtime_error("no IHDR");
  const auto put = [&](std::size_t at, std::uint32_t v) {
    // Big-endian, as PNG stores numbers: 300 becomes the bytes 0, 0, 1, 44.
    for (int i = 0; i < 4; ++i) png[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // CRC-32 of the chunk type and data (bytes 12 to 28).
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= std::to_integer<std::uint32_t>(png[i]);
    // `0u - (crc & 1u)` is all ones when the lowest bit is set and zero otherwise, so the
    // polynomial is mixed in just for set bits, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  // Without a fresh checksum a decoder could refuse the header as corrupt before it ever looked at
  // the size.
  put(29, crc ^ 0xffffffffu);
}

std::vector<std::byte> write_jpeg(const JpegPicture& picture) {
  // Zeroed so that `jpeg_destroy_compress` finds a null memory manager and does nothing if
  // creation itself failed.
  jpeg_compress_struct cinfo{};
  JpegFixtureErrors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fixture_jpeg_error;
  // A null buffer tells `jpeg_mem_dest` to allocate and grow one with `malloc`. It belongs to this
  // function afterwards and is released with `free`, not by destroying the compressor.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = jpeg_compress_all(cinfo, errors, picture, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::byte> bytes;
  if (ok) bytes.assign(reinterpret_cast<std::byte*>(buffer), reinterpret_cast<std::byte*>(buffer) + size);
  std::free(buffer);
  if (!ok) throw std::runtime_error(std::string("fixture JPEG: ") + errors.message);
  return bytes;
}

// Overwrites the size in the first frame header it finds, leaving the compressed data as it was.
// The loop's bound keeps `i + 8`, the last byte written, inside the file.
void set_jpeg_size(std::vector<std::byte>& jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto marker = std::to_integer<unsigned>(jpeg[i + 1]);
    if (jpeg[i] == std::byte{0xff} &&
        (marker == 0xc0 || marker == 0xc1 || marker == 0xc2 || marker == 0xc9 || marker == 0xca)) {
      // After the marker come two bytes of length and one of precision, then height before width,
      // the reverse of PNG. The fields are 16 bits wide, so larger sizes lose their upper bits.
      jpeg[i + 5] = static_cast<std::byte>(height >> 8);
      jpeg[i + 6] = static_cast<std::byte>(height & 0xff);
      jpeg[i + 7] = static_cast<std::byte>(width >> 8);
      jpeg[i + 8] = static_cast<std::byte>(width & 0xff);
      return;
    }
  }
  throw std::runtime_error("no frame header in the JPEG");
}

std::vector<std::byte> write_webp(const picture::RgbaImage& image, bool lossless, float quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw std::runtime_error("WebPConfigInit");
  config.lossless = lossless ? 1 : 0;
  // Keeps the colours under fully transparent pixels, which the encoder may otherwise change to
  // save space.
  config.exact = 1;
  config.quality = quality;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw std::runtime_error("WebPPictureInit");
  // Must be set before the import, which fills either the ARGB or the YUV planes by this flag.
  // Lossless coding needs ARGB, since a trip through YUV would round the colours.
  picture.use_argb = lossless ? 1 : 0;
  picture.width = image.width;
  picture.height = image.height;
  if (!WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.stride))) {
    throw std::runtime_error("WebPPictureImportRGBA");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The result is kept and checked last, so the picture and the writer are released before an
  // exception leaves.
  const bool ok = WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);
  std::vector<std::byte> bytes(reinterpret_cast<std::byte*>(writer.mem),
                               reinterpret_cast<std::byte*>(writer.mem) + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("WebPEncode");
  return bytes;
}

std::vector<std::byte> write_webp_animation(int canvas_width, int canvas_height, const std::vector<WebpFrame>& frames) {
  const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), WebPMuxDelete);
  for (const WebpFrame& frame : frames) {
    const std::vector<std::byte> still = write_webp(frame.image, true);
    WebPMuxFrameInfo info{};
    // Points into `still`, which dies at the end of this pass; the 1 passed to `WebPMuxPushFrame`
    // makes the mux copy the data.
    info.bitstream = {reinterpret_cast<const std::uint8_t*>(still.data()), still.size()};
    // The format stores offsets halved, so just even positions can be kept exactly.
    info.x_offset = frame.x;
    info.y_offset = frame.y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    // Frames are not cleared and are blended, so each is drawn over what the earlier ones left on
    // the canvas.
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxPushFrame");
  }
  WebPMuxAnimParams params{};
  params.bgcolor = 0xffffffff;  // a background colour the canvas must not be painted with
  params.loop_count = 0;
  if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK) throw std::runtime_error("anim params");
  // Set explicitly because frames may cover less than the canvas.
  if (WebPMuxSetCanvasSize(mux.get(), canvas_width, canvas_height) != WEBP_MUX_OK) {
    throw std::runtime_error("WebPMuxSetCanvasSize");
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMuxAssemble");
  std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(assembled.bytes),
                               reinterpret_cast<const std::byte*>(assembled.bytes) + assembled.size);
  WebPDataClear(&assembled);
  return bytes;
}

picture::RgbaImage blocks(int columns, int rows, int block, const std::vector<picture::Rgba8>& colours) {
  picture::RgbaImage image = picture::RgbaImage::filled(columns * block, rows * block, {});
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Squares are numbered row by row. With 3 columns of 16 pixels, pixel (40, 20) is in square
      // 1 * 3 + 2 = 5. A shorter colour list is repeated, but it must not be empty, as the
      // remainder would then divide by zero.
      const std::size_t index = static_cast<std::size_t>((y / block) * columns + x / block);
      image.set(x, y, colours[index % colours.size()]);
    }
  }
  return image;
}

int max_difference(const picture::RgbaImage& a, const picture::RgbaImage& b, int block, int margin) {
  // Larger than any difference of 8-bit samples, so a wrong size fails whatever the tolerance.
  if (a.width != b.width || a.height != b.height) return 1000;
  int worst = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const int bx = x % block;
      const int by = y % block;
      // Skips the pixels near a square's edge, where lossy coding mixes neighbours: with 16 and 3,
      // positions 3 to 12 are compared in both directions.
      if (bx < margin || by < margin || bx >= block - margin || by >= block - margin) continue;
      const picture::Rgba8 p = a.at(x, y);
      const picture::Rgba8 q = b.at(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
    }
  }
  return worst;
}

bool same_pixels(const picture::RgbaImage& a, const picture::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y) {
    // Compared by row and not as one buffer, so padding between rows would not count. Alpha is
    // included, and so are the colours of transparent pixels.
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
  }
  return true;
}

}  // namespace StandardEffects::imageio::testing
