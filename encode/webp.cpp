// Animated WebP through libwebp's animation encoder: looping, lossy (quality
// 0 to 100) or lossless.
//
// The encoder keeps its own state (it compares each frame with the previous
// ones to store only what changed); the assembled file is written at the end.
// A frame identical to the one before it is merged into it, its time added to
// the earlier frame's, so a decoder may count fewer frames than were added
// while the running time stays exact.
#include <webp/encode.h>
#include <webp/mux.h>

#include <fmt/format.h>

#include "encode/formats.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"

namespace StandardEffects::encode {
namespace {

constexpr const OutputFormat& webp = *find_format("webp");
static_assert(webp.max_side == WEBP_MAX_DIMENSION);

using picture::RgbaImage;

class WebpSink final : public FrameSink {
 public:
  WebpSink(const std::filesystem::path& file, const SinkOptions& options)
      : out_(file), options_(options) {
    if (!fits(webp, options.size))
      throw imageio::IoError(file, fmt::format("{} pictures are at most {} pixels on a side", webp.title, webp.max_side));
    if (!WebPConfigInit(&config_)) throw imageio::IoError(file, "the WebP library version does not match");
    config_.lossless = options.lossless ? 1 : 0;
    config_.quality = static_cast<float>(options.quality);
    config_.method = options.webp_method;
    if (!WebPValidateConfig(&config_)) throw imageio::IoError(file, "invalid WebP encoder settings");

    WebPAnimEncoderOptions anim;
    if (!WebPAnimEncoderOptionsInit(&anim)) throw imageio::IoError(file, "the WebP library version does not match");
    anim.anim_params.loop_count = options.loop;  // 0: for ever
    anim.anim_params.bgcolor = 0xff000000u;
    encoder_ = WebPAnimEncoderNew(options.size.width, options.size.height, &anim);
    if (encoder_ == nullptr) throw imageio::IoError(file, "cannot start the WebP encoder (out of memory?)");
  }

  ~WebpSink() override { WebPAnimEncoderDelete(encoder_); }
  WebpSink(const WebpSink&) = delete;
  WebpSink& operator=(const WebpSink&) = delete;

  void add(const RgbaImage& frame) override { add_held(frame, 1); }

  void add_held(const RgbaImage& frame, std::int64_t periods) override {
    if (frame.width != options_.size.width || frame.height != options_.size.height)
      throw imageio::IoError(out_.target(), "a frame does not match the output's size");
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw imageio::IoError(out_.target(), "the WebP library version does not match");
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    struct Free {
      WebPPicture* p;
      ~Free() { WebPPictureFree(p); }
    } free_picture{&picture};
    if (!WebPPictureImportRGBA(&picture, frame.pixels.data(), static_cast<int>(frame.stride)))
      throw imageio::IoError(out_.target(), "out of memory while encoding WebP");
    const int timestamp = static_cast<int>(options_.fps.start_of(periods_, 1000));
    if (!WebPAnimEncoderAdd(encoder_, &picture, timestamp, &config_))
      throw imageio::IoError(out_.target(), fmt::format("WebP encoding failed: {}", error()));
    periods_ += periods;
  }

  void finish() override {
    const int end = static_cast<int>(options_.fps.start_of(periods_, 1000));
    if (!WebPAnimEncoderAdd(encoder_, nullptr, end, nullptr))
      throw imageio::IoError(out_.target(), fmt::format("WebP encoding failed: {}", error()));
    WebPData data;
    WebPDataInit(&data);
    struct Clear {
      WebPData* d;
      ~Clear() { WebPDataClear(d); }
    } clear{&data};
    if (!WebPAnimEncoderAssemble(encoder_, &data))
      throw imageio::IoError(out_.target(), fmt::format("WebP encoding failed: {}", error()));
    out_.write(data.bytes, data.size);
    out_.commit();
  }

 private:
  std::string error() const {
    const char* message = WebPAnimEncoderGetError(encoder_);
    return message != nullptr && *message != '\0' ? message : "unknown error";
  }

  imageio::AtomicFile out_;
  SinkOptions options_;
  WebPConfig config_{};
  WebPAnimEncoder* encoder_ = nullptr;
  std::int64_t periods_ = 0;  // frame periods added so far: the next frame starts there
};

}  // namespace

std::unique_ptr<FrameSink> make_webp_sink(const std::filesystem::path& file, const SinkOptions& options) {
  return std::make_unique<WebpSink>(file, options);
}

}  // namespace StandardEffects::encode
