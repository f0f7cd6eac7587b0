// RGBA frames to planar Y'CbCr with libswscale: the one conversion behind the
// video files and the YUV4MPEG2 stream.
//
// BT.709 matrix, limited range (Y' 16..235, Cb and Cr 16..240). In 4:2:0 the
// chroma samples sit left-aligned between two rows, as H.264 and MPEG-2
// expect ("C420mpeg2" in YUV4MPEG2 terms). Pixels that are not opaque are
// first flattened onto the background colour. Large frames are converted
// in slices on several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "encode/frame_sink.hpp"
#include "picture/rgba_image.hpp"
#include "render/settings.hpp"

struct SwsContext;
struct AVFrame;

namespace StandardEffects::encode {

class YuvConverter {
 public:
  /// Frames of `size` to planes of `coded` (at least `size` on both sides;
  /// the extra columns and rows repeat the frame's last ones). Throws
  /// imageio::IoError naming `name` when libswscale cannot be set up.
  YuvConverter(render::Size size, render::Size coded, Chroma chroma, picture::Rgba8 background,
               const std::filesystem::path& name);
  ~YuvConverter();
  YuvConverter(const YuvConverter&) = delete;
  YuvConverter& operator=(const YuvConverter&) = delete;

  /// Converts `frame` into `target`, a frame of the coded size and the
  /// chroma's pixel format with its buffers allocated (`make_target`).
  void convert(const picture::RgbaImage& frame, AVFrame* target);

  /// A frame for `convert`, with buffers. Owned by the caller (av_frame_free).
  AVFrame* make_target() const;

  /// Width and height of the chroma planes.
  render::Size chroma_size() const;

 private:
  const picture::RgbaImage& prepare(const picture::RgbaImage& frame);

  render::Size size_, coded_;
  Chroma chroma_;
  picture::Rgba8 background_;
  std::filesystem::path name_;
  SwsContext* context_ = nullptr;
  AVFrame* source_ = nullptr;
  picture::RgbaImage scratch_;
};

}  // namespace StandardEffects::encode
