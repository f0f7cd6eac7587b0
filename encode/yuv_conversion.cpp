/*
 * Turns RGBA pictures into planar Y'CbCr frames through one libswscale context that is set up at
 * construction and reused for every picture. Each conversion checks the size, flattens or pads the
 * pixels where needed, lends them to a reusable source frame and runs the scaler into a target
 * supplied by the caller. The source frame and the scratch picture are shared between calls, so
 * one converter must not run two conversions at once.
 */
#include "encode/yuv_conversion.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "imageio/errors.hpp"

namespace StandardEffects::encode {

YuvConverter::YuvConverter(render::Size size, render::Size coded, Chroma chroma, picture::Rgba8 background,
                           const std::filesystem::path& name)
    : size_(size), coded_(coded), chroma_(chroma), background_(background), name_(name) {
  context_ = sws_alloc_context();
  source_ = av_frame_alloc();
  if (context_ == nullptr || source_ == nullptr)
    throw imageio::IoError(name, "not enough memory for the colour conversion");
  const AVPixelFormat yuv = chroma == Chroma::c420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
  // Slices of at least 64 rows, on up to 8 threads.
  const int threads = static_cast<int>(
      std::clamp<unsigned>(std::min<unsigned>(std::thread::hardware_concurrency(), static_cast<unsigned>(coded.height / 64)), 1u, 8u));
  // The options have to be in place before sws_init_context, which builds the scaler from them;
  // the chain stops at the first one refused. Source and destination sizes are equal, so only the
  // chroma planes are resampled.
  const bool ok =
      av_opt_set_int(context_, "srcw", coded.width, 0) >= 0 && av_opt_set_int(context_, "srch", coded.height, 0) >= 0 &&
      av_opt_set_int(context_, "src_format", AV_PIX_FMT_RGBA, 0) >= 0 &&
      av_opt_set_int(context_, "dstw", coded.width, 0) >= 0 && av_opt_set_int(context_, "dsth", coded.height, 0) >= 0 &&
      av_opt_set_int(context_, "dst_format", yuv, 0) >= 0 &&
      av_opt_set_int(context_, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, 0) >= 0 &&
      av_opt_set_int(context_, "threads", threads, 0) >= 0 &&
      // 4:2:0 chroma siting, in 1/256 of a luma sample: left-aligned, between
      // rows. (4:4:4 keeps every sample where its pixel is.)
      (chroma == Chroma::c444 || (av_opt_set_int(context_, "dst_h_chr_pos", 0, 0) >= 0 &&
                                  av_opt_set_int(context_, "dst_v_chr_pos", 128, 0) >= 0)) &&
      sws_init_context(context_, nullptr, nullptr) >= 0;
  if (!ok) throw imageio::IoError(name, "cannot set up the colour conversion");
  // Full-range RGB in, BT.709 limited range out.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The 1 and the 0 after the coefficient tables select full range for the source and limited
  // range for the destination. Brightness 0 with contrast and saturation at 1 << 16, which is 1.0
  // in 16.16 fixed point, leaves the colours unadjusted.
  sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

  // Only format and size are set here; the frame has no buffers of its own, and convert points it
  // at the pixels of each picture.
  source_->format = AV_PIX_FMT_RGBA;
  source_->width = coded.width;
  source_->height = coded.height;
}

AVFrame* YuvConverter::make_target() const {
  AVFrame* target = av_frame_alloc();
  if (target != nullptr) {
    target->format = chroma_ == Chroma::c420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
    target->width = coded_.width;
    target->height = coded_.height;
    // av_frame_free nulls target, so the check below covers both a failed frame and failed
    // buffers.
    if (av_frame_get_buffer(target, 0) < 0) av_frame_free(&target);
  }
  if (target == nullptr) throw imageio::IoError(name_, "not enough memory for a frame");
  return target;
}

YuvConverter::~YuvConverter() {
  sws_freeContext(context_);
  av_frame_free(&source_);
}

render::Size YuvConverter::chroma_size() const {
  if (chroma_ == Chroma::c444) return coded_;
  // Rounded up so that an odd last column or row keeps its chroma: 5x3 gives 3x2.
  return {(coded_.width + 1) / 2, (coded_.height + 1) / 2};
}

// Returns the frame itself when it can be used unchanged, otherwise scratch_, whose contents last
// until the next call that has to flatten or pad.
const picture::RgbaImage& YuvConverter::prepare(const picture::RgbaImage& frame) {
  bool opaque = true;
  for (int y = 0; y < frame.height && opaque; ++y) {
    const std::uint8_t* p = frame.row(y);
    for (int x = 0; x < frame.width; ++x)
      if (p[4 * x + 3] != 255) {
        opaque = false;
        break;
      }
  }
  if (opaque && coded_ == size_) return frame;
  // Allocated on first use and kept. The loops below overwrite every pixel, so nothing of an
  // earlier frame shows through.
  if (scratch_.pixels.empty()) scratch_ = picture::RgbaImage::filled(coded_.width, coded_.height, background_);
  const picture::Rgba8 bg = background_;
  for (int y = 0; y < coded_.height; ++y) {
    // Clamping the row here and the column below repeats the frame's edge: with 5 columns coded as
    // 6, x = 5 reads column 4.
    const std::uint8_t* from = frame.row(std::min(y, frame.height - 1));
    std::uint8_t* to = scratch_.row(y);
    for (int x = 0; x < coded_.width; ++x, to += 4) {
      const std::uint8_t* p = from + 4 * std::min(x, frame.width - 1);
      const unsigned a = p[3], ia = 255 - a;
      // Adding 127 before dividing rounds to nearest. With alpha 128, a value of 200 over 255
      // gives (25600 + 32385 + 127) / 255 = 227, and alpha 255 returns the value unchanged.
      to[0] = static_cast<std::uint8_t>((p[0] * a + bg.r * ia + 127) / 255);
      to[1] = static_cast<std::uint8_t>((p[1] * a + bg.g * ia + 127) / 255);
      to[2] = static_cast<std::uint8_t>((p[2] * a + bg.b * ia + 127) / 255);
      to[3] = 255;
    }
  }
  return scratch_;
}

void YuvConverter::convert(const picture::RgbaImage& frame, AVFrame* target) {
  // Must come before prepare, which relies on the frame having the size that coded_ was chosen
  // for.
  if (frame.width != size_.width || frame.height != size_.height)
    throw imageio::IoError(name_, fmt::format("a frame of {}x{} does not match the output's {}x{}", frame.width,
                                              frame.height, size_.width, size_.height));
  const picture::RgbaImage& source = prepare(frame);
  // The cast is needed because AVFrame has no const data pointers; the scaler only reads its
  // source.
  source_->data[0] = const_cast<std::uint8_t*>(source.pixels.data());
  source_->linesize[0] = static_cast<int>(source.stride);
  const int status = sws_scale_frame(context_, target, source_);
  // Cleared before the status check, so that neither outcome leaves source_ pointing at pixels it
  // does not own.
  source_->data[0] = nullptr;
  if (status < 0) throw imageio::IoError(name_, "the colour conversion failed");
}

}  // namespace StandardEffects::encode
