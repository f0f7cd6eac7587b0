// PNG reading and writing with libpng.
//
// libpng reports errors by longjmp. Every function below that calls setjmp
// keeps only trivially destructible objects of its own, and works on state
// owned by its caller, so a jump never skips a destructor.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>

#include "imageio/detail/decoders.hpp"
#include "files/errors.hpp"
#include "files/atomic_file.hpp"
#include "imageio/save.hpp"

namespace StandardEffects::imageio {
namespace {

// `throw_png_error` recognises a premature end by comparing the stored message with this text, so
// both places must use the same constant.
constexpr char truncated_message[] = "truncated PNG data";

// Shared by the read callback, which advances `position`, and the error callback, which fills
// `message`. The bytes are not owned, and the state must outlive the `PngReadStruct` that holds
// its address.
struct PngReadState {
  const std::byte* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  char message[256] = {};
};

extern "C" {

void png_read_from_memory(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  // `position` never exceeds `size`, so the subtraction cannot wrap. `png_error` does not return,
  // so nothing is copied and `position` stays put when too few bytes are left.
  if (length > state->size - state->position) png_error(png, truncated_message);
  std::memcpy(out, state->data + state->position, length);
  state->position += length;
}

[[noreturn]] void png_error_to_state(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  // The text is copied, cut to 255 characters if need be, because it may sit in a stack frame that
  // the jump abandons.
  std::snprintf(state->message, sizeof state->message, "%s", message);
  // Lands in the latest `setjmp` on this struct, whose function must still be running. That is why
  // the header and pixel steps each set their own.
  png_longjmp(png, 1);
}

// Warnings are about ancillary matters (a damaged text chunk, an unusual
// profile) that do not change the pixels; they are not printed either.
void png_ignore_warning(png_structp, png_const_charp) {}

}  // extern "C"

// Owns the libpng read and info structs. Creation reports failure through `ok()` instead of
// throwing, so check that before using either pointer. Copying is disabled because two owners
// would destroy the same structs twice.
class PngReadStruct {
 public:
  explicit PngReadStruct(PngReadState& state)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_error_to_state, png_ignore_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReadStruct() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;
  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The layout after the conversions to RGBA8 have been applied, not as stored in the file.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::size_t row_bytes = 0;
  int channels = 0;
  int bit_depth = 0;
};

std::uint32_t big_endian_32(const std::byte* p) {
  return (std::to_integer<std::uint32_t>(p[0]) << 24) | (std::to_integer<std::uint32_t>(p[1]) << 16) |
         (std::to_integer<std::uint32_t>(p[2]) << 8) | std::to_integer<std::uint32_t>(p[3]);
}

// Reads the chunks up to the image data and sets up the conversion to RGBA8.
bool png_read_header(const PngReadStruct& reader, const picture::Limits& limits, PngHeader& header) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  // Any libpng error below returns here with a nonzero value, and the reason is already in the
  // state's `message`.
  if (setjmp(png_jmpbuf(png))) return false;

  // Sizes beyond the limits are refused by libpng too, as a second line.
  const auto max_side = static_cast<png_uint_32>(std::clamp<std::int64_t>(limits.picture_side, 1, 0x7fffffff));
  png_set_user_limits(png, max_side, max_side);
  // Only IHDR, PLTE, tRNS, IDAT and IEND matter for the pixels. Discarding the
  // rest keeps compressed text and profile chunks from expanding in memory.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

  // Stops at the start of the image data. The colour type and depth are fetched next, before the
  // conversions, because these are chosen by the stored format.
  png_read_info(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Scales the samples to the full range: a 4-bit 5 becomes 85 and a 4-bit 15 becomes 255.
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Opaque alpha is added only if neither the colour type nor tRNS supplies one, so each format
  // ends with four channels. Grey without tRNS goes from one to three and then four.
  if ((colour_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow all the conversions: from here on the getters report the converted layout that
  // `decode_png` checks.
  png_read_update_info(png, info);

  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.row_bytes = png_get_rowbytes(png, info);
  header.channels = png_get_channels(png, info);
  header.bit_depth = png_get_bit_depth(png, info);
  return true;
}

bool png_read_pixels(const PngReadStruct& reader, png_bytepp rows) {
  // The jump point set by `png_read_header` died with that call, so a new one is needed here. The
  // row pointers and the image belong to the caller and are released normally after a failure.
  if (setjmp(png_jmpbuf(reader.png()))) return false;
  png_read_image(reader.png(), rows);
  return true;
}

[[noreturn]] void throw_png_error(const std::filesystem::path& name, const PngReadState& state) {
  if (std::strcmp(state.message, truncated_message) == 0) throw files::IoError(name, truncated_message);
  throw files::IoError(name, std::string("corrupt PNG data: ") + state.message);
}

// --- writing ---------------------------------------------------------------

struct PngWriteState {
  // Points at the vector owned by `encode_png`, which must stay alive while libpng writes.
  std::vector<std::byte>* out = nullptr;
  char message[256] = {};
};

extern "C" {

void png_write_to_memory(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    state->out->insert(state->out->end(), reinterpret_cast<const std::byte*>(data),
                       reinterpret_cast<const std::byte*>(data) + length);
  } catch (...) {  // nothing may unwind through libpng
    stored = false;
  }
  // Jump only once the handler is left, so the exception is fully destroyed.
  if (!stored) png_error(png, "not enough memory for the encoded picture");
}

// Memory needs no flushing, but a null pointer would make libpng fall back on its own stdio flush.
void png_flush_nothing(png_structp) {}

[[noreturn]] void png_write_error_to_state(png_structp png, png_const_charp message) {
  // The error pointer is untyped, so this handler may only be installed with a `PngWriteState`, as
  // `PngWriteStruct` does.
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

}  // extern "C"

// The writing counterpart of `PngReadStruct`, with the same ownership and the same need to check
// `ok()`.
class PngWriteStruct {
 public:
  explicit PngWriteStruct(PngWriteState& state)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_write_error_to_state, png_ignore_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriteStruct() { png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr); }
  PngWriteStruct(const PngWriteStruct&) = delete;
  PngWriteStruct& operator=(const PngWriteStruct&) = delete;
  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool is_opaque(const picture::RgbaImage& image) {
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* p = image.row(y);
    std::uint8_t all = 255;
    for (int x = 0; x < image.width; ++x) all &= p[4 * x + 3];
    if (all != 255) return false;
  }
  return true;
}

bool png_write_all(const PngWriteStruct& writer, PngWriteState& state, const picture::RgbaImage& image, png_bytepp rows,
                   const PngOptions& options) {
  png_structp png = writer.png();
  png_infop info = writer.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &state, png_write_to_memory, png_flush_nothing);
  png_set_compression_level(png, options.compression);
  // Each row's filter is the one whose bytes sum to the least as signed
  // differences (libpng's choice among those allowed): at 1 to 3 among
  // none, left and above, which are cheap to try (none wins on flat
  // graphics, above on photographs), at 4 to 9 among all five.
  const int filters = options.compression == 0   ? PNG_FILTER_NONE
                      : options.compression <= 3 ? PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP
                                                 : PNG_ALL_FILTERS;
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  // An opaque image is stored as RGB: a quarter less for zlib, and the same
  // pixels when read back. libpng drops the fourth byte of each pixel.
  const bool opaque = is_opaque(image);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

void check_encodable(const picture::RgbaImage& image, const std::filesystem::path& name) {
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
  if (image.width <= 0 || image.height <= 0)
    throw files::IoError(name, "cannot encode an empty picture (" + size + ")");
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  if (image.stride < row_bytes) {
    throw files::IoError(name, "row stride " + std::to_string(image.stride) + " is less than " +
                                   std::to_string(row_bytes) + " bytes for " + size + " pixels");
  }
  const auto rows_before_last = static_cast<std::size_t>(image.height) - 1;
  if (image.pixels.size() < row_bytes || rows_before_last > (image.pixels.size() - row_bytes) / image.stride) {
    throw files::IoError(name, "pixel buffer of " + std::to_string(image.pixels.size()) + " bytes is too small for " +
                                   size + " pixels with stride " + std::to_string(image.stride));
  }
}

// The header of a PNG in memory, read by `reader` (made on `state`), its
// size checked against `limits`. An oversized picture is refused from the
// first chunk, before libpng reads anything: signature (8), chunk length
// (4), "IHDR", width, height.
PngHeader start_png(std::span<const std::byte> data, const std::filesystem::path& name, const picture::Limits& limits,
                    PngReadState& state, PngReadStruct& reader) {
  if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0)
    detail::check_dimensions(name, "PNG", big_endian_32(data.data() + 16), big_endian_32(data.data() + 20), limits);
  state.data = data.data();
  state.size = data.size();
  if (!reader.ok()) throw files::IoError(name, "not enough memory to start decoding PNG");
  png_set_read_fn(reader.png(), &state, png_read_from_memory);
  PngHeader header;
  if (!png_read_header(reader, limits, header)) throw_png_error(name, state);
  detail::check_dimensions(name, "PNG", header.width, header.height, limits);
  return header;
}

}  // namespace

namespace detail {

std::pair<std::int64_t, std::int64_t> png_header_size(std::span<const std::byte> data,
                                                      const std::filesystem::path& name,
                                                      const picture::Limits& limits) {
  PngReadState state;
  PngReadStruct reader(state);
  const PngHeader header = start_png(data, name, limits, state, reader);
  return {header.width, header.height};
}

picture::RgbaImage decode_png(std::span<const std::byte> data, const std::filesystem::path& name,
                              const picture::Limits& limits) {
  PngReadState state;
  PngReadStruct reader(state);
  const PngHeader header = start_png(data, name, limits, state, reader);
  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  if (header.channels != 4 || header.bit_depth != 8 || header.row_bytes != static_cast<std::size_t>(width) * 4) {
    throw files::IoError(name, "unsupported PNG layout (" + std::to_string(header.channels) + " channels of " +
                                   std::to_string(header.bit_depth) + " bits after conversion)");
  }

  picture::RgbaImage image = allocate_image(name, width, height);
  std::vector<png_bytep> rows;
  try {
    rows.resize(static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    throw files::IoError(name, "not enough memory to decode PNG");
  }
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = image.row(y);
  if (!png_read_pixels(reader, rows.data())) throw_png_error(name, state);
  return image;
}

}  // namespace detail

std::vector<std::byte> encode_png(const picture::RgbaImage& image, const std::filesystem::path& name,
                                  const PngOptions& options) {
  if (options.compression < 0 || options.compression > 9)
    throw std::invalid_argument("PNG compression level " + std::to_string(options.compression) + " is outside 0 to 9");
  check_encodable(image, name);
  std::vector<std::byte> out;
  out.reserve(image.pixels.size() / 8);  // most frames compress to less; growth is amortised beyond
  PngWriteState state;
  state.out = &out;
  PngWriteStruct writer(state);
  if (!writer.ok()) throw files::IoError(name, "not enough memory to start encoding PNG");
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // libpng's interface is not const-correct; rows are only read.
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.row(y));
  }
  if (!png_write_all(writer, state, image, rows.data(), options)) {
    throw files::IoError(name, std::string("cannot encode PNG: ") + state.message);
  }
  return out;
}

void save_png(const std::filesystem::path& file, const picture::RgbaImage& image) {
  const std::vector<std::byte> bytes = encode_png(image, file);
  files::AtomicFile out(file);
  out.write(bytes);
  out.commit();
}

}  // namespace StandardEffects::imageio
