// Byte outputs, and the two streamed formats: YUV4MPEG2 and raw RGBA.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <unistd.h>

#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"
#include "render/encoders.hpp"
#include "render/fit.hpp"

namespace StandardEffects::render {
namespace {

using picture::RgbaImage;

// Passes bytes straight to an AtomicFile and reports its target path as the name used in error
// messages.
class FileOutput final : public ByteOutput {
 public:
  explicit FileOutput(const std::filesystem::path& file) : file_(file) {}
  void write(const void* data, std::size_t size) override { file_.write(data, size); }
  void commit() override { file_.commit(); }
  const std::filesystem::path& name() const override { return file_.target(); }

 private:
  imageio::AtomicFile file_;
};

// Writes to the descriptor without a buffer of its own, which is why commit has nothing left to
// do.
class StdoutOutput final : public ByteOutput {
 public:
  void write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    // write() may accept fewer bytes than it was offered. If it takes 4 of 10, p moves on by 4 and
    // the loop offers the remaining 6; a size of 0 makes no call at all.
    while (size > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, size);
      if (n < 0) {
        // The signal came before any byte was taken, so the same range is offered again.
        if (errno == EINTR) continue;
        // This error is seen only when SIGPIPE does not end the process first, as it does by
        // default.
        if (errno == EPIPE) throw imageio::IoError(name_, "the reading end of the pipe was closed");
        throw imageio::IoError(name_, fmt::format("cannot write: {}", std::strerror(errno)));
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void commit() override {}
  const std::filesystem::path& name() const override { return name_; }

 private:
  std::filesystem::path name_ = "standard output";
};

// Guards both sinks. Y4mSink sizes its buffer once from the options, so a larger frame would run
// past its planes, and raw RGBA carries no sizes by which a reader could notice a change.
void check_frame(const RgbaImage& frame, Size size, const std::filesystem::path& name) {
  if (frame.width != size.width || frame.height != size.height)
    throw imageio::IoError(name, fmt::format("a frame of {}x{} does not match the output's {}x{}", frame.width,
                                             frame.height, size.width, size.height));
}

// The stream header goes out in the constructor, so it precedes every frame and appears once.
// After that each add() writes one complete frame, and finish() commits the output.
class Y4mSink final : public FrameSink {
 public:
  Y4mSink(std::unique_ptr<ByteOutput> out, const SinkOptions& options)
      : out_(std::move(out)), options_(options) {
    const std::string header = y4m_header(options.size, options.fps);
    out_->write(header.data(), header.size());
    const std::size_t plane = static_cast<std::size_t>(options.size.width) * static_cast<std::size_t>(options.size.height);
    // Room for the 6-byte marker and three planes at full resolution: a 2x2 picture needs 6 + 3 *
    // 4 = 18 bytes. The factors of the plane size are widened before multiplying so that the
    // product is not formed in int.
    buffer_.resize(6 + 3 * plane);
    // The marker is stored once and reused, since add() overwrites only the bytes from 6 onwards.
    std::memcpy(buffer_.data(), "FRAME\n", 6);
  }

  void add(const RgbaImage& frame) override {
    check_frame(frame, options_.size, out_->name());
    const int w = options_.size.width, h = options_.size.height;
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::uint8_t* y_plane = buffer_.data() + 6;
    std::uint8_t* cb_plane = y_plane + plane;
    std::uint8_t* cr_plane = cb_plane + plane;
    const picture::Rgba8 bg = options_.background;
    for (int row = 0; row < h; ++row) {
      // Each row is looked up afresh because the source may have padding after its pixels, while
      // the planes have none.
      const std::uint8_t* p = frame.row(row);
      const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x, p += 4) {
        std::uint8_t r = p[0], g = p[1], b = p[2];
        if (p[3] != 255) {  // over the background, as flatten_onto does
          const unsigned a = p[3], ia = 255 - a;
          // Adding 127 before the division rounds to nearest. With r = 200, alpha 128 and a
          // background of 0 this is (25600 + 127) / 255 = 100. The format has no alpha plane, so
          // transparency must be resolved here; the background's own alpha is not used.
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

// Writes bare pixels with no header or frame marker, so the reader has to know size and rate by
// other means. Alpha is passed on unblended.
class RgbaSink final : public FrameSink {
 public:
  RgbaSink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) : out_(std::move(out)), options_(options) {}

  void add(const RgbaImage& frame) override {
    check_frame(frame, options_.size, out_->name());
    const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
    // Rows without padding go out in a single write. Otherwise only the pixel bytes of each row
    // are written: 8 of every 12 for a frame 2 pixels wide with a stride of 12.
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

std::unique_ptr<ByteOutput> open_file_output(const std::filesystem::path& file) {
  return std::make_unique<FileOutput>(file);
}

std::unique_ptr<ByteOutput> open_stdout_output() { return std::make_unique<StdoutOutput>(); }

std::string y4m_header(Size size, FrameRate fps) {
  // The rate is written as a fraction, so 30000/1001 stays exact as F30000:1001.
  return fmt::format("YUV4MPEG2 W{} H{} F{}:{} Ip A1:1 C444 XCOLORRANGE=LIMITED\n", size.width, size.height,
                     fps.numerator, fps.denominator);
}

std::array<std::uint8_t, 3> rgb_to_ycbcr601(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Kr = 0.299, Kb = 0.114; Y' scaled to 219 steps above 16, Cb and Cr to 224
  // steps about 128; coefficients in 1/65536, rounded to nearest.
  const int R = r, G = g, B = b;
  // White gives (56284 * 255 + 32768) >> 16 = 219, hence Y' = 235, and black gives 16.
  const int y = (16829 * R + 33039 * G + 6416 * B + 32768) >> 16;
  // The coefficients of cb, like those of cr, sum to zero, so any grey lands exactly on 128.
  // Negative sums shift towards minus infinity, which together with the added half still rounds to
  // nearest: yellow gives -112, so 16.
  const int cb = (-9714 * R - 19070 * G + 28784 * B + 32768) >> 16;
  const int cr = (28784 * R - 24103 * G - 4681 * B + 32768) >> 16;
  return {static_cast<std::uint8_t>(16 + y), static_cast<std::uint8_t>(128 + cb), static_cast<std::uint8_t>(128 + cr)};
}

std::unique_ptr<FrameSink> make_y4m_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) {
  return std::make_unique<Y4mSink>(std::move(out), options);
}

std::unique_ptr<FrameSink> make_rgba_sink(std::unique_ptr<ByteOutput> out, const SinkOptions& options) {
  return std::make_unique<RgbaSink>(std::move(out), options);
}

}  // namespace StandardEffects::render
