// Animated WebP: looping (--loop times, 0 for ever), lossy (quality 0 to
// 100) or lossless; each frame lasts its frame periods (add_held).
//
// Each frame is stored as the rectangle that changed since the frame before
// it, encoded as a picture of its own, several frames at once on a pool of
// threads, and the frames are assembled in order with libwebp's mux library.
// The rectangle is the part of the frame the frame loop says was painted,
// narrowed to the pixels that differ from the frame before; its left and top
// edges are moved to even pixels, where WebP frames must start. Every frame
// after the first is placed on the canvas without blending (its pixels,
// alpha included, replace the canvas's) and left in place for the next one
// (no disposal), so the canvas always shows exactly the frame's pixels,
// lossy coding aside. A frame identical to the one before it is merged into
// it, its time added to the earlier frame's, so a decoder may count fewer
// frames than were added while the running time stays exact; a still longer
// than a WebP frame can last (2^24 - 1 ms) goes on in a frame of one pixel.
//
// Memory: the sink keeps the previous frame, and each frame waiting to be
// encoded holds a copy of its rectangle, which goes back to be reused as soon
// as the encoder has taken the pixels in (its own Y'UV or ARGB planes); at
// most threads + 2 frames are in flight (the oldest is waited for before
// another is queued). The pool has a thread a core: the frames are
// independent, and a frame's encoding is all but the whole of the work.
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "encode/encode_pool.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

constexpr const OutputFormat& webp = *find_format("webp");
static_assert(webp.max_side == WEBP_MAX_DIMENSION);

using picture::PixelRect;
using picture::RgbaImage;

/// The part of `r` where `a` and `b` differ (empty when none does).
PixelRect narrow_to_difference(const RgbaImage& a, const RgbaImage& b, PixelRect r) {
  auto row_differs = [&](int y, int x0, int x1) {
    return std::memcmp(a.row(y) + std::size_t(x0) * 4, b.row(y) + std::size_t(x0) * 4, std::size_t(x1 - x0) * 4) != 0;
  };
  while (r.y0 < r.y1 && !row_differs(r.y0, r.x0, r.x1)) ++r.y0;
  if (r.y0 == r.y1) return {};
  while (!row_differs(r.y1 - 1, r.x0, r.x1)) --r.y1;
  int x0 = r.x1, x1 = r.x0;  // the columns that differ in any row
  for (int y = r.y0; y < r.y1; ++y) {
    const auto* pa = reinterpret_cast<const std::uint8_t*>(a.row(y));
    const auto* pb = reinterpret_cast<const std::uint8_t*>(b.row(y));
    auto differs = [&](int x) { return std::memcmp(pa + std::size_t(x) * 4, pb + std::size_t(x) * 4, 4) != 0; };
    for (int x = r.x0; x < x0; ++x)
      if (differs(x)) {
        x0 = x;
        break;
      }
    for (int x = r.x1 - 1; x >= x1 && x >= x0; --x)
      if (differs(x)) {
        x1 = x + 1;
        break;
      }
  }
  r.x0 = x0;
  r.x1 = std::max(x1, x0 + 1);
  return r;
}

struct EncodedFrame {
  std::vector<std::uint8_t> bitstream;
  std::string error;  // empty: encoded
};

class WebpSink final : public FrameSink {
 public:
  WebpSink(const std::filesystem::path& file, const SinkOptions& options)
      : out_(file, options.replace ? files::Replace::Allowed : files::Replace::Never),
        options_(options),
        pool_(options.threads > 0 ? options.threads : EncodePool::default_threads()) {
    if (!fits(webp, options.size))
      throw files::IoError(file, fmt::format("{} pictures are at most {} pixels on a side", webp.title, webp.max_side));
    if (!WebPConfigInit(&config_)) throw files::IoError(file, "the WebP library version does not match");
    config_.lossless = options.lossless ? 1 : 0;
    config_.quality = static_cast<float>(options.quality);
    config_.method = options.webp_method;
    if (!WebPValidateConfig(&config_)) throw files::IoError(file, "invalid WebP encoder settings");
    mux_ = WebPMuxNew();
    if (mux_ == nullptr) throw files::IoError(file, "cannot start the WebP encoder (out of memory?)");
  }

  ~WebpSink() override { WebPMuxDelete(mux_); }
  WebpSink(const WebpSink&) = delete;
  WebpSink& operator=(const WebpSink&) = delete;

  void add(const RgbaImage& frame) override { add_frame(frame, {0, 0, frame.width, frame.height}, 1); }
  void add(const RgbaImage& frame, const PixelRect& painted) override { add_frame(frame, painted, 1); }
  void add_held(const RgbaImage& frame, std::int64_t periods) override {
    add_frame(frame, {0, 0, frame.width, frame.height}, std::max<std::int64_t>(periods, 1));
  }

  void finish() override {
    while (!in_flight_.empty()) push_oldest();
    if (pending_push_) push_last();
    WebPMuxAnimParams params;
    params.loop_count = options_.loop;  // 0: for ever
    params.bgcolor = 0xff000000u;       // opaque black
    check(WebPMuxSetAnimationParams(mux_, &params), "setting the loop");
    check(WebPMuxSetCanvasSize(mux_, options_.size.width, options_.size.height), "setting the canvas size");
    WebPData data;
    WebPDataInit(&data);
    struct Clear {
      WebPData* d;
      ~Clear() { WebPDataClear(d); }
    } clear{&data};
    check(WebPMuxAssemble(mux_, &data), "assembling the frames");
    out_.write(data.bytes, data.size);
    out_.commit();
  }

 private:
  // The next frame, shown for `periods` frame periods, differing from the
  // one before it only inside `painted`.
  void add_frame(const RgbaImage& frame, const PixelRect& painted, std::int64_t periods) {
    check_frame_size(frame, options_.size, out_.target());
    const int duration =
        static_cast<int>(options_.fps.start_of(periods_ + periods, 1000) - options_.fps.start_of(periods_, 1000));
    periods_ += periods;
    ++count_;
    PixelRect r{0, 0, frame.width, frame.height};
    if (count_ > 1) {
      const PixelRect whole = r;
      r = narrow_to_difference(previous_, frame, painted.intersected(whole));
      if (r.empty() && last_duration() + std::int64_t{duration} <= webp.max_frame_ms) {
        last_duration() += duration;
        return;
      }
      // A still longer than one WebP frame can last goes on in a frame of
      // one pixel.
      if (r.empty()) r = {0, 0, 1, 1};
      r.x0 &= ~1;  // WebP frames start on even pixels
      r.y0 &= ~1;
    }
    remember(frame, r);

    if (in_flight_.size() >= static_cast<std::size_t>(pool_.threads()) + 2) push_oldest();
    Pending& p = in_flight_.emplace_back();
    p.x = r.x0;
    p.y = r.y0;
    p.duration = duration;
    RgbaImage pixels = take_buffer(r.width(), r.height());
    for (int y = 0; y < r.height(); ++y)
      std::memcpy(pixels.row(y), frame.row(r.y0 + y) + std::size_t(r.x0) * 4, std::size_t(r.width()) * 4);
    p.encoded = pool_.submit([this, pixels = std::move(pixels)]() mutable { return encode(std::move(pixels)); });
  }

  struct Pending {
    int x = 0, y = 0, duration = 0;
    std::future<EncodedFrame> encoded;
  };

  // The previous frame, brought up to date where this one changed.
  void remember(const RgbaImage& frame, const PixelRect& r) {
    if (previous_.pixels.empty()) {
      previous_ = RgbaImage::filled(frame.width, frame.height, {});
    }
    for (int y = r.y0; y < r.y1; ++y)
      std::memcpy(previous_.row(y) + std::size_t(r.x0) * 4, frame.row(y) + std::size_t(r.x0) * 4,
                  std::size_t(r.width()) * 4);
  }

  // A buffer for the next frame's copy: a free one, a new one while there are
  // fewer than max_copies, or else the first one given back.
  RgbaImage take_buffer(int width, int height) {
    RgbaImage image;
    {
      std::unique_lock lock(free_mutex_);
      given_back_.wait(lock, [this] { return !free_.empty() || copies_ < max_copies; });
      if (!free_.empty()) {
        image = std::move(free_.back());
        free_.pop_back();
      } else {
        ++copies_;
      }
    }
    image.width = width;
    image.height = height;
    image.stride = std::size_t(width) * 4;
    image.pixels.resize(image.stride * std::size_t(height));  // keeps its capacity from frame to frame
    return image;
  }

  // A frame's copy, once the encoder has taken its pixels in, for the next frames.
  void give_back(RgbaImage pixels) {
    {
      const std::lock_guard lock(free_mutex_);
      free_.push_back(std::move(pixels));
    }
    given_back_.notify_one();
  }

  // Runs on the pool.
  EncodedFrame encode(RgbaImage pixels) {
    EncodedFrame result;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
      give_back(std::move(pixels));
      result.error = "the WebP library version does not match";
      return result;
    }
    picture.use_argb = config_.lossless;  // lossy: straight from RGBA to YUV
    picture.width = pixels.width;
    picture.height = pixels.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool imported = WebPPictureImportRGBA(&picture, pixels.pixels.data(), static_cast<int>(pixels.stride));
    give_back(std::move(pixels));
    if (!imported) {
      result.error = "out of memory";
    } else if (!WebPEncode(&config_, &picture)) {
      result.error = fmt::format("error {}", static_cast<int>(picture.error_code));
    } else {
      result.bitstream.assign(writer.mem, writer.mem + writer.size);
    }
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return result;
  }

  // Waits for the oldest frame in flight and queues it for the mux.
  void push_oldest() {
    Pending p = std::move(in_flight_.front());
    in_flight_.pop_front();
    EncodedFrame encoded = p.encoded.get();
    if (!encoded.error.empty())
      throw files::IoError(out_.target(), fmt::format("WebP encoding failed: {}", encoded.error));
    if (pending_push_) push_last();
    last_ = std::move(encoded.bitstream);
    last_x_ = p.x;
    last_y_ = p.y;
    last_duration_ = p.duration;
    pending_push_ = true;
  }

  // The duration of the frame before: a frame that changes nothing adds its
  // time to it.
  int& last_duration() { return in_flight_.empty() ? last_duration_ : in_flight_.back().duration; }

  void push_last() {
    WebPMuxFrameInfo info;
    std::memset(&info, 0, sizeof info);
    info.bitstream.bytes = last_.data();
    info.bitstream.size = last_.size();
    info.x_offset = last_x_;
    info.y_offset = last_y_;
    info.duration = last_duration_;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    check(WebPMuxPushFrame(mux_, &info, 1), "adding a frame");
    pending_push_ = false;
  }

  void check(WebPMuxError error, const char* what) {
    if (error != WEBP_MUX_OK)
      throw files::IoError(out_.target(),
                           fmt::format("WebP encoding failed while {} (mux error {})", what, static_cast<int>(error)));
  }

  files::AtomicFile out_;
  SinkOptions options_;
  WebPConfig config_{};
  WebPMux* mux_ = nullptr;
  int count_ = 0;             // frames added
  std::int64_t periods_ = 0;  // frame periods added so far: the next frame starts there
  RgbaImage previous_;
  // The frames' copies, between the pool's threads and this one: each is
  // given back as soon as the encoder has taken it in, so a few are enough
  // (those of the frames waiting for a thread, and the one being made).
  static constexpr int max_copies = 3;
  std::mutex free_mutex_;
  std::condition_variable given_back_;
  int copies_ = 0;               // made so far
  std::vector<RgbaImage> free_;  // buffers of frames already taken in by the encoder, for the next ones
  // The last encoded frame, held back until the next one, since a frame
  // that changes nothing adds its time to it.
  std::vector<std::uint8_t> last_;
  int last_x_ = 0, last_y_ = 0, last_duration_ = 0;
  bool pending_push_ = false;
  // After everything its tasks use (the encoder settings, the free
  // buffers), so that it is destroyed first: frames not yet encoded are
  // dropped, the others waited for.
  EncodePool pool_;
  std::deque<Pending> in_flight_;
};

}  // namespace

std::unique_ptr<FrameSink> make_webp_sink(const std::filesystem::path& file, const SinkOptions& options) {
  return std::make_unique<WebpSink>(file, options);
}

}  // namespace StandardEffects::encode
