// RGBA frames to planar Y'CbCr: the one conversion behind the video files
// and the YUV4MPEG2 stream.
//
// BT.709 matrix, limited range (Y' 16..235, Cb and Cr 16..240), in fixed
// point with 16 fraction bits: within one code value of the exact
// conversion (rgb_to_ycbcr709 in y4m.hpp). In 4:2:0 the chroma samples sit
// left-aligned between two rows, as H.264 and MPEG-2 expect ("C420mpeg2" in
// YUV4MPEG2 terms): each is the conversion of the mean of its two rows,
// weighted 1 2 1 across the columns left of, at and right of it (the edges
// repeat). Pixels that are not opaque are first flattened onto the
// background colour. Frames are converted in bands of rows on several
// threads; the rows are written with AVX2 where the processor has it, and
// by the reference loop (the same values) elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "encode/frame_sink.hpp"
#include "picture/rgba_image.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

struct AVFrame;

namespace StandardEffects::encode {

class EncodePool;

/// Where one band of rows goes: plane pointers and strides.
struct YuvPlanes {
  std::uint8_t* data[3] = {};
  std::ptrdiff_t stride[3] = {};
};

/// Rows `first` .. `last` (luma rows; even `first` in 4:2:0) of an opaque
/// frame of `width` x `height` pixels to `planes`. `vector` chooses the AVX2
/// rows (only where the processor has them); the values are the same.
void convert_rows(const picture::RgbaImage& frame, int width, int height, Chroma chroma, int first, int last,
                  const YuvPlanes& planes, bool vector);

/// Whether this processor runs the AVX2 rows.
bool has_vector_rows();

class YuvConverter {
 public:
  /// Frames of `size` to planes of `coded` (at least `size` on both sides;
  /// the extra columns and rows repeat the frame's last ones). `threads`:
  /// bands converted at once (0: one per core, at most 8, fewer for small
  /// frames).
  YuvConverter(units::Size size, units::Size coded, Chroma chroma, picture::Rgba8 background,
               const std::filesystem::path& name, int threads = 0);
  ~YuvConverter();
  YuvConverter(const YuvConverter&) = delete;
  YuvConverter& operator=(const YuvConverter&) = delete;

  /// Converts `frame` into `target`, a frame of the coded size and the
  /// chroma's pixel format with its buffers allocated (`make_target`).
  void convert(const picture::RgbaImage& frame, AVFrame* target);

  /// A frame for `convert`, with buffers. Owned by the caller (av_frame_free).
  AVFrame* make_target() const;

  /// Width and height of the chroma planes.
  units::Size chroma_size() const;

 private:
  const picture::RgbaImage& prepare(const picture::RgbaImage& frame);

  units::Size size_, coded_;
  Chroma chroma_;
  picture::Rgba8 background_;
  std::filesystem::path name_;
  picture::RgbaImage scratch_;
  int bands_ = 1;
  std::unique_ptr<EncodePool> pool_;
};

}  // namespace StandardEffects::encode
