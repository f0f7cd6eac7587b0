// Raw RGBA frames: each width x height x 4 bytes, rows top to bottom, R G B A.
// Written frame by frame.
#include "encode/formats.hpp"

namespace StandardEffects::encode {
namespace {

using picture::RgbaImage;

class RgbaSink final : public FrameSink {
 public:
  RgbaSink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) : out_(std::move(out)), options_(options) {}

  using FrameSink::add;  // the overload with the changed rectangle stays in view
  void add(const RgbaImage& frame) override {
    check_frame_size(frame, options_.size, out_->name());
    const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
    if (frame.stride == row_bytes) {
      out_->write(frame.pixels.data(), row_bytes * static_cast<std::size_t>(frame.height));
      return;
    }
    for (int row = 0; row < frame.height; ++row) out_->write(frame.row(row), row_bytes);
  }

  void finish() override { out_->commit(); }

 private:
  std::unique_ptr<ByteOutput> out_;
  SinkOptions options_;
};

}  // namespace

std::unique_ptr<FrameSink> make_rgba_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) {
  return std::make_unique<RgbaSink>(std::move(out), options);
}

}  // namespace StandardEffects::encode
