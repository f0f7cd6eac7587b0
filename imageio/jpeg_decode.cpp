// JPEG reading with libjpeg.
//
// libjpeg reports errors through callbacks that must not return; ours record
// the message and longjmp back. Warnings are errors here: libjpeg "recovers"
// from a truncated or damaged stream by filling the rest of the picture with
// grey, which would pass for a successful load. The functions that call
// setjmp keep only trivially destructible objects of their own and work on
// state owned by their caller, so a jump never skips a destructor.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "imageio/detail/decoders.hpp"
#include "imageio/metadata.hpp"
#include "files/errors.hpp"

namespace StandardEffects::imageio::detail {
namespace {

// A progressive file may split the picture into any number of scans, each
// costing a pass over the whole coefficient buffer; real encoders use about
// ten. Beyond this many the file is refused.
constexpr int max_scans = 100;

bool is_restart_marker(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that cinfo->err points at the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 64];
  int code;  // libjpeg's message code, or -1 for one of ours
};

// What the input side of the decoder has seen, for telling a complete file
// from one whose data ends early but well formed.
struct JpegProgress {
  jpeg_progress_mgr manager;             // first, as above
  bool component_coded[MAX_COMPONENTS];  // by component index: in some scan
  bool multiple_scans;                   // the picture needs more than its first scan
  // Progressive: a component and coefficient that no scan coded, or -1.
  int uncoded_component, uncoded_coefficient;
  // Progressive: a component and coefficient coded without its lowest bits
  // (the refinement scans that bring it to full precision never came), or -1.
  int unrefined_component, unrefined_coefficient;
  // Arithmetic coding: the row of blocks (iMCU row) being decoded when the
  // data first ran into a marker other than a restart, or -1.
  int data_end_row;
};

void note_scan(j_decompress_ptr cinfo, JpegProgress& progress) {
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = cinfo->cur_comp_info[i];
    if (component != nullptr && component->component_index >= 0 && component->component_index < MAX_COMPONENTS)
      progress.component_coded[component->component_index] = true;
  }
}

extern "C" {

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->code = errors->manager.msg_code;
  (*errors->manager.format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0) jpeg_fail(cinfo);  // a warning: corrupt or missing data
  // level >= 0: trace output, not wanted
}

void jpeg_print_nothing(j_common_ptr) {}

// Called before each row of blocks is read (or, for a file of one scan,
// before each row of pixels is made).
void jpeg_watch_input(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  const auto dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  note_scan(dinfo, *progress);
  if (dinfo->arith_code && progress->data_end_row < 0 && dinfo->unread_marker != 0 &&
      !is_restart_marker(dinfo->unread_marker)) {
    progress->data_end_row = static_cast<int>(dinfo->input_iMCU_row);
  }
  if (dinfo->input_scan_number > max_scans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->code = -1;
    std::snprintf(errors->message, sizeof errors->message, "progressive JPEG has more than %d scans", max_scans);
    std::longjmp(errors->jump, 1);
  }
}

}  // extern "C"

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  JpegProgress progress{};
  bool created = false;

  JpegDecoder() {
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_message;
    errors.manager.output_message = jpeg_print_nothing;
    progress.manager.progress_monitor = jpeg_watch_input;
    progress.data_end_row = -1;
    progress.uncoded_component = progress.uncoded_coefficient = -1;
    progress.unrefined_component = progress.unrefined_coefficient = -1;
  }
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
};

bool read_header(JpegDecoder& session, std::span<const std::byte> data) {
  if (setjmp(session.errors.jump)) return false;
  // jpeg_create_decompress clears the struct (keeping `err`), so a failure
  // inside it still leaves something jpeg_destroy_decompress can handle.
  session.created = true;
  jpeg_create_decompress(&session.cinfo);
  session.cinfo.progress = &session.progress.manager;
  jpeg_mem_src(&session.cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&session.cinfo, TRUE);
  note_scan(&session.cinfo, session.progress);  // the first scan's header has been read
  session.progress.multiple_scans = jpeg_has_multiple_scans(&session.cinfo) != 0;
  return true;
}

enum class PixelsResult { Ok, Failed, UnexpectedSize };

// One row of CMYK inks to RGBA without a profile: each channel is
// (1 - ink) * (1 - black). Adobe stores the complements (255 = no ink),
// which then multiply directly.
void convert_inks(const std::uint8_t* row, std::uint8_t* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x, out += 4, row += 4) {
    const unsigned c = inverted ? row[0] : 255u - row[0];
    const unsigned m = inverted ? row[1] : 255u - row[1];
    const unsigned ye = inverted ? row[2] : 255u - row[2];
    const unsigned k = inverted ? row[3] : 255u - row[3];
    out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((ye * k + 127) / 255);
    out[3] = 255;
  }
}

// Decodes every row into `image`; for CMYK, each row goes through
// `cmyk_row` and is converted on the way.
bool decode_rows(JpegDecoder& session, picture::RgbaImage& image, std::uint8_t* cmyk_row, bool inverted,
                 PixelsResult& result) {
  result = PixelsResult::Failed;
  if (setjmp(session.errors.jump)) return false;
  j_decompress_ptr cinfo = &session.cinfo;
  jpeg_start_decompress(cinfo);
  // A progressive file has been read to its end by now; what its scans
  // coded is known until jpeg_finish_decompress frees it: for each
  // coefficient, the low bits still missing (0 once at full precision), or
  // -1 when no scan coded it.
  if (cinfo->progressive_mode && cinfo->coef_bits != nullptr) {
    JpegProgress& p = session.progress;
    for (int c = 0; c < cinfo->num_components && p.uncoded_component < 0; ++c) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (cinfo->coef_bits[c][k] < 0) {
          p.uncoded_component = c;
          p.uncoded_coefficient = k;
          break;
        }
        if (cinfo->coef_bits[c][k] > 0 && p.unrefined_component < 0) {
          p.unrefined_component = c;
          p.unrefined_coefficient = k;
        }
      }
    }
  }
  if (cinfo->output_width != static_cast<JDIMENSION>(image.width) ||
      cinfo->output_height != static_cast<JDIMENSION>(image.height) || cinfo->output_components != 4) {
    result = PixelsResult::UnexpectedSize;
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const auto y = static_cast<int>(cinfo->output_scanline);
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : image.row(y);
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {  // the memory source never suspends
      session.errors.code = JWRN_JPEG_EOF;
      return false;
    }
    if (cmyk_row == nullptr) continue;
    convert_inks(row, image.row(y), image.width, inverted);
  }
  jpeg_finish_decompress(cinfo);
  result = PixelsResult::Ok;
  return true;
}

/// Why a decoded file is incomplete, or empty when it is complete.
std::string missing_data(const JpegDecoder& session, const picture::RgbaImage& image) {
  const jpeg_decompress_struct& cinfo = session.cinfo;
  if (cinfo.progressive_mode) {
    const JpegProgress& p = session.progress;
    const auto component = [&](int c) {
      return "component " + std::to_string(c + 1) + " of " + std::to_string(cinfo.num_components);
    };
    if (p.uncoded_component >= 0)
      return component(p.uncoded_component) + (p.uncoded_coefficient == 0
                                                   ? " has no scan of its DC coefficients"
                                                   : " lacks the scans of some of its frequencies");
    if (p.unrefined_component >= 0)
      return component(p.unrefined_component) + (p.unrefined_coefficient == 0
                                                     ? " lacks the refinement scans of its DC coefficients"
                                                     : " lacks the refinement scans of some of its frequencies");
    return {};
  }
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (!session.progress.component_coded[c]) {
      return "component " + std::to_string(c + 1) + " of " + std::to_string(cinfo.num_components) + " is in no scan";
    }
  }
  // One arithmetic-coded scan whose data ran out: from two rows of blocks
  // after that point on, a complete file decodes to one flat colour.
  const int end_row = session.progress.data_end_row;
  if (end_row < 0 || session.progress.multiple_scans) return {};
  const long block_rows = static_cast<long>(cinfo.max_v_samp_factor) * DCTSIZE;
  const long first_flat = (static_cast<long>(end_row) + 1) * block_rows;
  if (first_flat >= image.height) return {};
  const picture::Rgba8 flat = image.at(0, static_cast<int>(first_flat));
  for (int y = static_cast<int>(first_flat); y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!(image.at(x, y) == flat)) {
        return "the coded data ends before row " + std::to_string(end_row * block_rows) + " of " +
               std::to_string(image.height);
      }
    }
  }
  return {};
}

[[noreturn]] void throw_jpeg_error(const std::filesystem::path& name, const JpegErrors& errors) {
  if (errors.code == JWRN_JPEG_EOF || errors.code == JERR_INPUT_EOF) throw files::IoError(name, "truncated JPEG data");
  if (errors.code == -1) throw files::IoError(name, errors.message);
  std::string_view message = errors.message;
  constexpr std::string_view redundant = "Corrupt JPEG data: ";
  if (message.starts_with(redundant)) message.remove_prefix(redundant.size());
  throw files::IoError(name, "corrupt JPEG data: " + std::string(message));
}

}  // namespace

std::pair<std::int64_t, std::int64_t> jpeg_header_size(std::span<const std::byte> data,
                                                       const std::filesystem::path& name,
                                                       const picture::Limits& limits) {
  JpegDecoder session;
  if (!read_header(session, data)) throw_jpeg_error(name, session.errors);
  const jpeg_decompress_struct& cinfo = session.cinfo;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCCK: break;
    default:
      throw files::IoError(name,
                           "unsupported JPEG colour space (" + std::to_string(cinfo.num_components) + " components)");
  }
  check_dimensions(name, "JPEG", cinfo.image_width, cinfo.image_height, limits);
  return {cinfo.image_width, cinfo.image_height};
}

picture::RgbaImage decode_jpeg(std::span<const std::byte> data, const std::filesystem::path& name,
                               const picture::Limits& limits, std::span<const std::byte> cmyk_profile) {
  JpegDecoder session;
  if (!read_header(session, data)) throw_jpeg_error(name, session.errors);
  jpeg_decompress_struct& cinfo = session.cinfo;

  bool cmyk = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: cinfo.out_color_space = JCS_EXT_RGBA; break;
    case JCS_CMYK:
    case JCS_YCCK:  // libjpeg turns YCCK into CMYK
      cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      throw files::IoError(name,
                           "unsupported JPEG colour space (" + std::to_string(cinfo.num_components) + " components)");
  }
  check_dimensions(name, "JPEG", cinfo.image_width, cinfo.image_height, limits);
  const std::int64_t pixels = static_cast<std::int64_t>(cinfo.image_width) * cinfo.image_height;
  const auto bytes = static_cast<std::int64_t>(data.size());
  if (pixels > picture::jpeg_free_pixels && (pixels + bytes - 1) / bytes > limits.jpeg_pixels_per_byte) {
    throw files::IoError(name, "JPEG of " + std::to_string(bytes) + " bytes claims " +
                                   std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                                   " pixels, " + std::to_string((pixels + bytes - 1) / bytes) + " pixels per byte, " +
                                   picture::beyond_limit(limits, &picture::Limits::jpeg_pixels_per_byte));
  }

  picture::RgbaImage image =
      allocate_image(name, static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  // With a CMYK profile, the inks are decoded as they are stored and the
  // profile converts them; without one (or with a damaged one), each row is
  // converted by the ink formula on the way.
  const bool through_profile = cmyk && !cmyk_profile.empty();
  std::vector<std::uint8_t> cmyk_row;
  if (cmyk) {
    try {
      cmyk_row.resize(image.stride);
    } catch (const std::bad_alloc&) {
      throw files::IoError(name, "not enough memory to decode JPEG");
    }
  }
  PixelsResult result = PixelsResult::Failed;
  const bool inverted = cinfo.saw_Adobe_marker != 0;
  if (!decode_rows(session, image, cmyk && !through_profile ? cmyk_row.data() : nullptr, inverted, result)) {
    if (result == PixelsResult::UnexpectedSize) throw files::IoError(name, "JPEG decoder produced an unexpected size");
    throw_jpeg_error(name, session.errors);
  }
  if (const std::string missing = missing_data(session, image); !missing.empty())
    throw files::IoError(name, "incomplete JPEG: " + missing + "; the file was cut short");
  if (through_profile && !convert_cmyk_to_srgb(image, cmyk_profile, inverted)) {
    for (int y = 0; y < image.height; ++y) {
      std::copy_n(image.row(y), image.stride, cmyk_row.data());
      convert_inks(cmyk_row.data(), image.row(y), image.width, inverted);
    }
  }
  return image;
}

}  // namespace StandardEffects::imageio::detail
