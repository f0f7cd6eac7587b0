// The YUV4MPEG2 stream (see y4m.hpp).
#include "encode/y4m.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "encode/formats.hpp"

namespace StandardEffects::encode {
namespace {

using picture::RgbaImage;

class Y4mSink final : public FrameSink {
 public:
  Y4mSink(std::unique_ptr<ByteOutput> out, const SinkOptions& options)
      : out_(std::move(out)), options_(options) {
    const std::string header = y4m_header(options.size, options.fps);
    out_->write(header.data(), header.size());
    const std::size_t plane = static_cast<std::size_t>(options.size.width) * static_cast<std::size_t>(options.size.height);
    buffer_.resize(6 + 3 * plane);
    std::memcpy(buffer_.data(), "FRAME\n", 6);
  }

  void add(const RgbaImage& frame) override {
    check_frame_size(frame, options_.size, out_->name());
    const int w = options_.size.width, h = options_.size.height;
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::uint8_t* y_plane = buffer_.data() + 6;
    std::uint8_t* cb_plane = y_plane + plane;
    std::uint8_t* cr_plane = cb_plane + plane;
    const picture::Rgba8 bg = options_.background;
    for (int row = 0; row < h; ++row) {
      const std::uint8_t* p = frame.row(row);
      const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x, p += 4) {
        std::uint8_t r = p[0], g = p[1], b = p[2];
        if (p[3] != 255) {  // over the background, as flatten_onto does
          const unsigned a = p[3], ia = 255 - a;
          r = static_cast<std::uint8_t>((r * a + bg.r * ia + 127) / 255);
          g = static_cast<std::uint8_t>((g * a + bg.g * ia + 127) / 255);
          b = static_cast<std::uint8_t>((b * a + bg.b * ia + 127) / 255);
        }
        const auto ycc = rgb_to_ycbcr601(r, g, b);
        y_plane[at + static_cast<std::size_t>(x)] = ycc[0];
        cb_plane[at + static_cast<std::size_t>(x)] = ycc[1];
        cr_plane[at + static_cast<std::size_t>(x)] = ycc[2];
      }
    }
    out_->write(buffer_.data(), buffer_.size());
  }

  void finish() override { out_->commit(); }

 private:
  std::unique_ptr<ByteOutput> out_;
  SinkOptions options_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::string y4m_header(Size size, FrameRate fps) {
  return fmt::format("YUV4MPEG2 W{} H{} F{}:{} Ip A1:1 C444 XCOLORRANGE=LIMITED\n", size.width, size.height,
                     fps.numerator, fps.denominator);
}

std::array<std::uint8_t, 3> rgb_to_ycbcr601(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Kr = 0.299, Kb = 0.114; Y' scaled to 219 steps above 16, Cb and Cr to 224
  // steps about 128; coefficients in 1/65536, rounded to nearest.
  const int R = r, G = g, B = b;
  const int y = (16829 * R + 33039 * G + 6416 * B + 32768) >> 16;
  const int cb = (-9714 * R - 19070 * G + 28784 * B + 32768) >> 16;
  const int cr = (28784 * R - 24103 * G - 4681 * B + 32768) >> 16;
  return {static_cast<std::uint8_t>(16 + y), static_cast<std::uint8_t>(128 + cb), static_cast<std::uint8_t>(128 + cr)};
}

std::unique_ptr<FrameSink> make_y4m_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) {
  return std::make_unique<Y4mSink>(std::move(out), options);
}

}  // namespace StandardEffects::encode
