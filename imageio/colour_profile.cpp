// Embedded ICC profiles converted to sRGB with Little CMS.
//
// The conversion runs in place on the decoded RGBA rows: an RGB profile
// reads and writes R, G, B and leaves alpha alone; a grey profile reads the
// first of the four equal bytes and writes all three colour bytes. Every
// call works in a context of its own, so loads on several threads do not
// share Little CMS's state, and its error messages go nowhere (a damaged
// profile is reported by the return value, and the picture is then shown
// as stored).
//
// Little CMS's 8-bit transform costs several times a photo's JPEG decoding
// (bench/notes.md), so large pictures are converted in bands of rows on
// several threads, sharing one transform made without its one-pixel cache.

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include <type_traits>

#include <lcms2.h>

#include "imageio/metadata.hpp"

namespace StandardEffects::imageio::detail {
namespace {

struct ContextDelete {
  void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct ProfileDelete {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDelete>;
using Profile = std::unique_ptr<void, ProfileDelete>;
using Transform = std::unique_ptr<void, TransformDelete>;

extern "C" void ignore_lcms_error(cmsContext, cmsUInt32Number, const char*) {}

// One grey sample followed by three bytes the transform neither reads nor
// writes: the first byte of an RGBA pixel whose colours are equal.
constexpr cmsUInt32Number grey_in_rgba = COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1);

}  // namespace

namespace {

// The pixels of `image`, four bytes each, converted in place from the colour
// space of `icc` (which must be `space`, read as `input_format`) to sRGB
// RGBA; false when the profile is damaged or of another space.
bool transform_in_place(picture::RgbaImage& image, std::span<const std::byte> icc, cmsColorSpaceSignature space,
                        cmsUInt32Number input_format) {
  if (icc.empty() || image.width <= 0 || image.height <= 0) return false;
  const Context context(cmsCreateContext(nullptr, nullptr));
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context.get(), ignore_lcms_error);

  const Profile source(cmsOpenProfileFromMemTHR(context.get(), icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!source || cmsGetColorSpace(source.get()) != space) return false;
  const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!srgb) return false;
  const Transform transform(cmsCreateTransformTHR(context.get(), source.get(), input_format, srgb.get(), TYPE_RGBA_8,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
  if (!transform) return false;

  const auto stride = static_cast<cmsUInt32Number>(image.stride);
  const auto convert_rows = [&](int first, int count) {
    std::uint8_t* rows = image.row(first);
    cmsDoTransformLineStride(transform.get(), rows, rows, static_cast<cmsUInt32Number>(image.width),
                             static_cast<cmsUInt32Number>(count), stride, stride, 0, 0);
  };
  constexpr std::int64_t pixels_per_band = 1 << 18;
  const std::int64_t pixels = static_cast<std::int64_t>(image.width) * image.height;
  const int bands =
      static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(pixels / pixels_per_band, image.height), 1,
                                                std::max(1u, std::min(8u, std::thread::hardware_concurrency()))));
  if (bands == 1) {
    convert_rows(0, image.height);
    return true;
  }
  std::vector<std::jthread> workers;
  const int rows_per_band = (image.height + bands - 1) / bands;
  for (int first = rows_per_band; first < image.height; first += rows_per_band) {
    const int count = std::min(rows_per_band, image.height - first);
    try {
      workers.emplace_back(convert_rows, first, count);
    } catch (const std::system_error&) {  // no thread to be had: this one does the band
      convert_rows(first, count);
    }
  }
  convert_rows(0, std::min(rows_per_band, image.height));
  return true;
}

}  // namespace

bool convert_to_srgb(picture::RgbaImage& image, std::span<const std::byte> icc) {
  // CMYK, Lab and the rest are not what decoded RGBA pixels are in.
  return transform_in_place(image, icc, cmsSigRgbData, TYPE_RGBA_8) ||
         transform_in_place(image, icc, cmsSigGrayData, grey_in_rgba);
}

bool convert_cmyk_to_srgb(picture::RgbaImage& image, std::span<const std::byte> icc, bool inverted) {
  // Each pixel's four ink bytes become R, G, B; the fourth byte (black) is
  // left by the transform and then made opaque.
  if (!transform_in_place(image, icc, cmsSigCmykData, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)) return false;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x) p[x * 4 + 3] = 255;
  }
  return true;
}

}  // namespace StandardEffects::imageio::detail
