// Embedded ICC profiles converted to sRGB with Little CMS.
//
// The conversion runs in place on the decoded RGBA rows: an RGB profile
// reads and writes R, G, B and leaves alpha alone; a grey profile reads the
// first of the four equal bytes and writes all three colour bytes. Every
// call works in a context of its own, so loads on several threads do not
// share Little CMS's state, and its error messages go nowhere (a damaged
// profile is reported by the return value, and the picture is then shown
// as stored).

#include <memory>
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

bool convert_to_srgb(picture::RgbaImage& image, std::span<const std::byte> icc) {
  if (icc.empty() || image.width <= 0 || image.height <= 0) return false;
  const Context context(cmsCreateContext(nullptr, nullptr));
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context.get(), ignore_lcms_error);

  const Profile source(cmsOpenProfileFromMemTHR(context.get(), icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!source) return false;
  cmsUInt32Number input_format = 0;
  switch (cmsGetColorSpace(source.get())) {
    case cmsSigRgbData: input_format = TYPE_RGBA_8; break;
    case cmsSigGrayData: input_format = grey_in_rgba; break;
    default: return false;  // CMYK, Lab and the rest: not what decoded RGBA pixels are in
  }
  const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!srgb) return false;
  const Transform transform(cmsCreateTransformTHR(context.get(), source.get(), input_format, srgb.get(), TYPE_RGBA_8,
                                                  INTENT_PERCEPTUAL, 0));
  if (!transform) return false;
  const auto stride = static_cast<cmsUInt32Number>(image.stride);
  cmsDoTransformLineStride(transform.get(), image.pixels.data(), image.pixels.data(),
                           static_cast<cmsUInt32Number>(image.width), static_cast<cmsUInt32Number>(image.height),
                           stride, stride, 0, 0);
  return true;
}

}  // namespace StandardEffects::imageio::detail
