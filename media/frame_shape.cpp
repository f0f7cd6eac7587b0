/*
 * Turns decoded frames into RGBA pictures of the player's size. FrameShaper works out once, in its
 * constructor, where the clip's picture lies on the player; shape then has convert scale each
 * frame with libswscale, straight into the canvas or by way of scaled_ and turned, and fills the
 * bars with a colour or a blur. The scaler is kept between frames and rebuilt when the source's
 * size or format changes, so one FrameShaper must not be used from two threads at once.
 */
#include "media/frame_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "render/fit.hpp"

namespace StandardEffects::media {

using picture::PixelRect;
using picture::RgbaImage;

PixelRect placement(Size display, const FrameShape& shape) {
  return render::placement(display, shape.size, shape.look.fit);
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
      // Degrees are clockwise. In a picture 3 wide and 2 high turned by 90, the new (0, 0) is the
      // old (0, 1), the bottom left; by 270 it is (2, 0), the top right. The last branch takes
      // whatever is neither 90 nor 180, so callers must pass 0, 90, 180 or 270.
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
  // The YUVJ formats mean full range by themselves, whatever color_range says.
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

// Each picture is converted on a few threads of libswscale's own, in
// bands of rows.
constexpr int scale_threads = 4;

extern "C" void keep_buffer(void*, std::uint8_t*) {}

void FrameShaper::convert(const AVFrame& frame, std::uint8_t* pixels, std::size_t stride, int width, int height) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Width and height are not compared: shape derives them from rect_ and the rotation, and a
  // caller with changing target sizes would need them checked here too.
  if (sws_ == nullptr || frame.width != source_width_ || frame.height != source_height_ ||
      frame.format != source_format_) {
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (sws_ == nullptr) throw std::runtime_error("not enough memory to convert the pictures");
    av_opt_set_int(sws_, "srcw", frame.width, 0);
    av_opt_set_int(sws_, "srch", frame.height, 0);
    av_opt_set_int(sws_, "src_format", format, 0);
    av_opt_set_int(sws_, "dstw", width, 0);
    av_opt_set_int(sws_, "dsth", height, 0);
    av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_RGBA, 0);
    // Exact rounding and full chroma interpolation: without them, colours
    // come out up to 1 % darker (resized and 10-bit sources) or a code or
    // two off (saturated 8-bit 4:2:0 at its own size).
    av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
    av_opt_set_int(sws_, "threads", scale_threads, 0);
    if (sws_init_context(sws_, nullptr, nullptr) < 0) {
      sws_freeContext(sws_);
      // sws_ must be null, as the destructor frees it again and the next call tests it.
      sws_ = nullptr;
      const char* name = av_get_pix_fmt_name(format);
      throw std::runtime_error(fmt::format("cannot convert {} pictures of {}x{}", name != nullptr ? name : "unknown",
                                           frame.width, frame.height));
    }
    source_width_ = frame.width;
    source_height_ = frame.height;
    source_format_ = frame.format;
    // No frame has these values, so a new scaler for a YUV source gets its colours set below.
    colorspace_ = range_ = -1;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool rgb = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const int matrix = sws_matrix(frame.colorspace, frame.height);
  const int range = full_range(frame) ? 1 : 0;
  // RGB sources have no YUV matrix to set; for others a change of tags in mid-stream updates the
  // scaler without a rebuild.
  if (!rgb && (matrix != colorspace_ || range != range_)) {
    // The output is full range (the 1), with brightness 0 and contrast and saturation at 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    colorspace_ = matrix;
    range_ = range;
  }
  // The destination is our picture's pixels, lent to the scaler.
  AVFrame* dst = av_frame_alloc();
  if (dst == nullptr) throw std::runtime_error("not enough memory to convert the pictures");
  dst->format = AV_PIX_FMT_RGBA;
  dst->width = width;
  dst->height = height;
  dst->data[0] = pixels;
  dst->linesize[0] = static_cast<int>(stride);
  // The last row counts by its width, not the stride, as the picture may start inside a wider
  // canvas: 60x50 in one of stride 400 gives 400 * 49 + 240 = 19840 bytes.
  const std::size_t bytes = stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4;
  // The scaler would give a frame without a buffer one of its own; keep_buffer makes the release
  // of this one leave the pixels alone.
  dst->buf[0] = av_buffer_create(pixels, static_cast<int>(bytes), keep_buffer, nullptr, 0);
  const int status = dst->buf[0] != nullptr ? sws_scale_frame(sws_, dst, &frame) : AVERROR(ENOMEM);
  av_frame_free(&dst);
  if (status < 0) throw std::runtime_error("cannot convert a picture");
}

RgbaImage FrameShaper::shape(const AVFrame& frame, RgbaImage reuse) {
  const bool quarter = info_.rotation == 90 || info_.rotation == 270;
  // The scaler works before the turn: a rect_ of 1080x1920 with rotation 90 is scaled to
  // 1920x1080.
  const int sw = quarter ? rect_.height() : rect_.width(), sh = quarter ? rect_.width() : rect_.height();
  const Size size = shape_.size;
  const bool covers = rect_.x0 <= 0 && rect_.y0 <= 0 && rect_.x1 >= size.width && rect_.y1 >= size.height;
  const bool inside = rect_.x0 >= 0 && rect_.y0 >= 0 && rect_.x1 <= size.width && rect_.y1 <= size.height;
  RgbaImage canvas = std::move(reuse);
  if (canvas.width != size.width || canvas.height != size.height ||
      canvas.stride != static_cast<std::size_t>(size.width) * 4 || canvas.pixels.empty()) {
    canvas = RgbaImage::filled(size.width, size.height, shape_.look.background.colour);
  } else if (!covers) {
    // An old canvas still shows its last picture, which the new one hides only if it covers the
    // player.
    const picture::Rgba8 c = shape_.look.background.colour;
    // Red is the lowest byte, first in memory on a little-endian machine: (255, 128, 0, 255) packs
    // to 0xFF0080FF.
    const std::uint32_t pixel = c.r | (c.g << 8) | (c.b << 16) | (static_cast<std::uint32_t>(c.a) << 24);
    for (int y = 0; y < size.height; ++y) {
      std::uint8_t* row = canvas.row(y);
      for (int x = 0; x < size.width; ++x) std::memcpy(row + static_cast<std::size_t>(x) * 4, &pixel, 4);
    }
  }
  // The part of the placed picture that lies on the player.
  const int x0 = std::max(0, rect_.x0), y0 = std::max(0, rect_.y0);
  const int x1 = std::min(size.width, rect_.x1), y1 = std::min(size.height, rect_.y1);
  if (info_.rotation == 0 && inside) {
    // Straight into the player: no copy.
    convert(frame, canvas.row(rect_.y0) + static_cast<std::size_t>(rect_.x0) * 4, canvas.stride, sw, sh);
  } else {
    if (scaled_.width != sw || scaled_.height != sh) scaled_ = RgbaImage::filled(sw, sh, {});
    convert(frame, scaled_.row(0), scaled_.stride, sw, sh);
    // The copy goes row by row, of the part on the player: with rect_.x0 at -100 it starts at
    // column 100 of upright and column 0 of the canvas.
    const RgbaImage upright = turned(scaled_, info_.rotation);
    for (int y = y0; y < y1; ++y)
      std::memcpy(canvas.row(y) + static_cast<std::size_t>(x0) * 4,
                  upright.row(y - rect_.y0) + static_cast<std::size_t>(x0 - rect_.x0) * 4,
                  static_cast<std::size_t>(std::max(0, x1 - x0)) * 4);
  }
  // Last, as the blur is made from the picture already on the canvas.
  if (shape_.look.background.blur && !covers && x1 > x0 && y1 > y0) put_blur_in_bars(canvas, {x0, y0, x1, y1});
  return canvas;
}

// The bars around the frame placed in `placed` show the frame itself,
// enlarged to cover the player and blurred, as a picture's do.
void FrameShaper::put_blur_in_bars(RgbaImage& canvas, picture::PixelRect placed) {
  RgbaImage frame = RgbaImage::filled(placed.width(), placed.height(), {});
  for (int y = placed.y0; y < placed.y1; ++y)
    std::memcpy(frame.row(y - placed.y0), canvas.row(y) + static_cast<std::size_t>(placed.x0) * 4,
                static_cast<std::size_t>(placed.width()) * 4);
  const RgbaImage under = render::blurred_cover(frame, shape_.size);
  for (int y = 0; y < canvas.height; ++y) {
    std::uint8_t* row = canvas.row(y);
    const std::uint8_t* blur = under.row(y);
    // Rows above and below the picture are all blur; the others get it left of x0 and from x1 on.
    if (y < placed.y0 || y >= placed.y1) {
      std::memcpy(row, blur, static_cast<std::size_t>(canvas.width) * 4);
      continue;
    }
    std::memcpy(row, blur, static_cast<std::size_t>(placed.x0) * 4);
    const auto right = static_cast<std::size_t>(placed.x1) * 4;
    std::memcpy(row + right, blur + right, static_cast<std::size_t>(canvas.width - placed.x1) * 4);
  }
}

}  // namespace StandardEffects::media
