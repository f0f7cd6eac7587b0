// The YUV4MPEG2 stream (see y4m.hpp).
#include "encode/y4m.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "encode/formats.hpp"

namespace StandardEffects::encode {
namespace {

using picture::RgbaImage;

// Lets a unique_ptr own an AVFrame: av_frame_free wants the pointer's address, so it gets that of
// the local copy, and it drops the frame's sample buffers too.
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

class Y4mSink final : public FrameSink {
 public:
  Y4mSink(std::unique_ptr<ByteOutput> out, const SinkOptions& options)
      : out_(std::move(out)),
        options_(options),
        converter_(options.size, options.size, options.chroma, options.background, out_->name()),
        planes_(converter_.make_target()) {
    // Written here, so that it precedes every frame; it holds no frame count, which is not known
    // yet.
    const std::string header = y4m_header(options.size, options.fps, options.chroma);
    out_->write(header.data(), header.size());
    const Size c = converter_.chroma_size();
    const std::size_t luma =
        static_cast<std::size_t>(options.size.width) * static_cast<std::size_t>(options.size.height);
    const std::size_t chroma = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    // One whole frame record, reused by each add. A 5x3 picture in 4:2:0 has 3x2 chroma planes: 6
    // + 15 + 2 * 6 = 33 bytes.
    buffer_.resize(6 + luma + 2 * chroma);
    // Copied once: add starts writing at byte 6 and leaves the marker in place.
    std::memcpy(buffer_.data(), "FRAME\n", 6);
  }

  using FrameSink::add;  // the overload with the changed rectangle stays in view
  void add(const RgbaImage& frame) override {
    converter_.convert(frame, planes_.get());
    std::uint8_t* to = buffer_.data() + 6;
    const Size c = converter_.chroma_size();
    for (int plane = 0; plane < 3; ++plane) {
      const Size s = plane == 0 ? options_.size : c;
      const std::uint8_t* from = planes_->data[plane];
      // The converter's rows may be padded to linesize, while the stream's rows are packed, so the
      // two pointers advance by different steps.
      for (int y = 0; y < s.height; ++y, to += s.width, from += planes_->linesize[plane])
        std::memcpy(to, from, static_cast<std::size_t>(s.width));
    }
    out_->write(buffer_.data(), buffer_.size());
  }

  void finish() override { out_->commit(); }

 private:
  // The order of these members matters: converter_ is built with out_->name(), and planes_ is
  // allocated by converter_.
  std::unique_ptr<ByteOutput> out_;
  SinkOptions options_;
  YuvConverter converter_;
  std::unique_ptr<AVFrame, FrameFree> planes_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::string y4m_header(Size size, FrameRate fps, Chroma chroma) {
  return fmt::format("YUV4MPEG2 W{} H{} F{}:{} Ip A1:1 {} XCOLORRANGE=LIMITED\n", size.width, size.height,
                     fps.numerator, fps.denominator, chroma == Chroma::C420 ? "C420mpeg2 XYSCSS=420MPEG2" : "C444");
}

std::array<std::uint8_t, 3> rgb_to_ycbcr709(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double y = kr * R + kg * G + kb * B;
  // The divisors bring both differences to -0.5..0.5. Pure blue has y = 0.0722, so cb = 0.5 and
  // the result is {32, 240, 118}.
  const double cb = (B - y) / (2 * (1 - kb));
  const double cr = (R - y) / (2 * (1 - kr));
  const auto level = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
  return {level(16 + 219 * y), level(128 + 224 * cb), level(128 + 224 * cr)};
}

std::unique_ptr<FrameSink> make_y4m_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) {
  return std::make_unique<Y4mSink>(std::move(out), options);
}

}  // namespace StandardEffects::encode
