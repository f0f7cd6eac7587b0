#include "media/frame_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace StandardEffects::media {

using picture::PixelRect;
using picture::RgbaImage;

PixelRect placement(Size display, const FrameShape& shape) {
  const double w = display.width, h = display.height;
  const double W = shape.size.width, H = shape.size.height;
  int rw = shape.size.width, rh = shape.size.height;
  switch (shape.fit) {
    case render::Fit::stretch: break;
    case render::Fit::none:
      rw = display.width;
      rh = display.height;
      return {0, 0, rw, rh};
    case render::Fit::contain:
    case render::Fit::cover: {
      const double s = shape.fit == render::Fit::contain ? std::min(W / w, H / h) : std::max(W / w, H / h);
      rw = std::max(1, static_cast<int>(std::lround(w * s)));
      rh = std::max(1, static_cast<int>(std::lround(h * s)));
      break;
    }
  }
  const int x0 = (shape.size.width - rw) / 2, y0 = (shape.size.height - rh) / 2;
  return {x0, y0, x0 + rw, y0 + rh};
}

RgbaImage turned(const RgbaImage& image, int degrees) {
  if (degrees == 0) return image;
  const int w = image.width, h = image.height;
  const bool quarter = degrees == 90 || degrees == 270;
  RgbaImage out = RgbaImage::filled(quarter ? h : w, quarter ? w : h, {});
  for (int y = 0; y < out.height; ++y) {
    auto* dst = reinterpret_cast<std::uint32_t*>(out.row(y));
    for (int x = 0; x < out.width; ++x) {
      // The old pixel that lands on (x, y).
      int ox = 0, oy = 0;
      if (degrees == 90) {
        ox = y;
        oy = h - 1 - x;
      } else if (degrees == 180) {
        ox = w - 1 - x;
        oy = h - 1 - y;
      } else {
        ox = w - 1 - y;
        oy = x;
      }
      std::memcpy(dst + x, image.row(oy) + static_cast<std::size_t>(ox) * 4, 4);
    }
  }
  return out;
}

namespace {

int sws_matrix(int colorspace, int height) {
  switch (colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;  // untagged: HD is BT.709, SD BT.601
  }
}

bool full_range(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame.color_range == AVCOL_RANGE_JPEG;
  }
}

}  // namespace

FrameShaper::FrameShaper(const ClipInfo& info, const FrameShape& shape)
    : info_(info), shape_(shape), rect_(placement(info.display, shape)) {}

FrameShaper::~FrameShaper() { sws_freeContext(sws_); }

RgbaImage FrameShaper::shape(const AVFrame& frame) {
  const bool quarter = info_.rotation == 90 || info_.rotation == 270;
  const int sw = quarter ? rect_.height() : rect_.width(), sh = quarter ? rect_.width() : rect_.height();
  const auto format = static_cast<AVPixelFormat>(frame.format);
  SwsContext* sws = sws_getCachedContext(sws_, frame.width, frame.height, format, sw, sh, AV_PIX_FMT_RGBA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws == nullptr) {
    const char* name = av_get_pix_fmt_name(format);
    throw std::runtime_error(fmt::format("cannot convert {} pictures of {}x{}", name != nullptr ? name : "unknown",
                                         frame.width, frame.height));
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool rgb = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const int matrix = sws_matrix(frame.colorspace, frame.height);
  const int range = full_range(frame) ? 1 : 0;
  if (!rgb && (sws != sws_ || matrix != colorspace_ || range != range_)) {
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    colorspace_ = matrix;
    range_ = range;
  }
  sws_ = sws;

  const Size size = shape_.size;
  const bool covers = rect_.x0 <= 0 && rect_.y0 <= 0 && rect_.x1 >= size.width && rect_.y1 >= size.height;
  const bool inside = rect_.x0 >= 0 && rect_.y0 >= 0 && rect_.x1 <= size.width && rect_.y1 <= size.height;
  RgbaImage canvas = RgbaImage::filled(size.width, size.height, covers ? picture::Rgba8{} : shape_.background);
  if (info_.rotation == 0 && inside) {
    // Straight into the player: no copy.
    std::uint8_t* dst[4] = {canvas.row(rect_.y0) + static_cast<std::size_t>(rect_.x0) * 4, nullptr, nullptr, nullptr};
    const int stride[4] = {static_cast<int>(canvas.stride), 0, 0, 0};
    sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, stride);
    return canvas;
  }
  RgbaImage scaled = RgbaImage::filled(sw, sh, {});
  std::uint8_t* dst[4] = {scaled.row(0), nullptr, nullptr, nullptr};
  const int stride[4] = {static_cast<int>(scaled.stride), 0, 0, 0};
  sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, stride);
  const RgbaImage upright = turned(scaled, info_.rotation);
  // The part of the placed picture that lies on the player.
  const int x0 = std::max(0, rect_.x0), y0 = std::max(0, rect_.y0);
  const int x1 = std::min(size.width, rect_.x1), y1 = std::min(size.height, rect_.y1);
  for (int y = y0; y < y1; ++y)
    std::memcpy(canvas.row(y) + static_cast<std::size_t>(x0) * 4,
                upright.row(y - rect_.y0) + static_cast<std::size_t>(x0 - rect_.x0) * 4,
                static_cast<std::size_t>(std::max(0, x1 - x0)) * 4);
  return canvas;
}

}  // namespace StandardEffects::media
