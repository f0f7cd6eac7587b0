// Animated GIF through giflib, written frame by frame (see gif.hpp).
#include "encode/gif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "encode/formats.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"

namespace StandardEffects::encode {
namespace {

constexpr const OutputFormat& gif_format = *find_format("gif");
static_assert(gif_format.max_side == 65535, "the GIF screen size is 16-bit");
static_assert(gif_format.max_fps * 2 == 100, "GIF delays are at least 2 hundredths of a second");

using picture::RgbaImage;

constexpr int levels_r = 6, levels_g = 7, levels_b = 6;

// The classic 8 x 8 ordered-dither matrix, values 0 to 63.
constexpr std::uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// The level (0 .. levels - 1) that `value` dithers to at threshold t (0 .. 63).
int dither(int value, int levels, int t) {
  // value / 255 * (levels - 1), plus a threshold in [0, 1), floored; in
  // integers: (value * (levels - 1) * 64 + (t * 255 + 127)) / (255 * 64).
  const int steps = levels - 1;
  const int level = (value * steps * 64 + t * 255 + 128) / (255 * 64);
  return std::min(level, steps);
}

std::array<std::array<std::uint8_t, 3>, 256> build_palette() {
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  for (int r = 0; r < levels_r; ++r)
    for (int g = 0; g < levels_g; ++g)
      for (int b = 0; b < levels_b; ++b) {
        const auto level = [](int i, int levels) {
          return static_cast<std::uint8_t>((i * 255 * 2 + (levels - 1)) / (2 * (levels - 1)));
        };
        palette[static_cast<std::size_t>((r * levels_g + g) * levels_b + b)] = {level(r, levels_r), level(g, levels_g),
                                                                                level(b, levels_b)};
      }
  return palette;  // 252 to 255 stay black
}

// Delays are exact on average: a frame shown from frame period `start` for
// `periods` periods lasts from round(start * 100 / fps) to
// round((start + periods) * 100 / fps) hundredths of a second, but at least 2
// (viewers show shorter delays as a tenth of a second, which would slow the
// animation) and at most 65535, the largest delay GIF stores.
int gif_delay(std::int64_t start, std::int64_t periods, FrameRate fps) {
  const std::int64_t a = fps.start_of(start, 100), b = fps.start_of(start + periods, 100);
  return static_cast<int>(std::clamp<std::int64_t>(b - a, 2, 65535));
}

struct WriteContext {
  imageio::AtomicFile* file = nullptr;
  std::exception_ptr error;
};

extern "C" int gif_write(GifFileType* gif, const GifByteType* data, int size) {
  auto* context = static_cast<WriteContext*>(gif->UserData);
  if (context->error) return 0;
  try {
    context->file->write(data, static_cast<std::size_t>(size));
    return size;
  } catch (...) {
    context->error = std::current_exception();
    return 0;
  }
}

class GifSink final : public FrameSink {
 public:
  GifSink(const std::filesystem::path& file, const SinkOptions& options) : out_(file), options_(options) {
    const Size s = options.size;
    if (!fits(gif_format, s))
      throw imageio::IoError(file, fmt::format("{} pictures are at most {} pixels on a side", gif_format.title,
                                               gif_format.max_side));
    context_.file = &out_;
    int error = 0;
    gif_ = EGifOpen(&context_, gif_write, &error);
    if (gif_ == nullptr) fail("cannot start the GIF encoder", error);
    EGifSetGifVersion(gif_, true);

    GifColorType colours[256];
    const auto& palette = gif_palette();
    for (std::size_t i = 0; i < 256; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (map == nullptr) throw imageio::IoError(file, "out of memory while encoding GIF");
    const int status = EGifPutScreenDesc(gif_, s.width, s.height, 8, 0, map);
    GifFreeMapObject(map);
    if (status != GIF_OK) fail("cannot write the GIF header", gif_->Error);

    // Played options.loop times, 0 for ever. The loop extension counts the
    // repeats after the first play (0: for ever); a GIF played once has none.
    if (options.loop != 1) {
      const int repeats = options.loop == 0 ? 0 : std::min(options.loop - 1, 65535);
      static const GifByteType netscape[] = "NETSCAPE2.0";
      const GifByteType loop[] = {1, static_cast<GifByteType>(repeats & 0xff),
                                  static_cast<GifByteType>((repeats >> 8) & 0xff)};
      if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
          EGifPutExtensionBlock(gif_, 11, netscape) != GIF_OK || EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK ||
          EGifPutExtensionTrailer(gif_) != GIF_OK)
        fail("cannot write the GIF loop extension", gif_->Error);
    }

    const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    indices_.resize(n);
    previous_.resize(n);
  }

  ~GifSink() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);  // the temporary is discarded by out_
  }
  GifSink(const GifSink&) = delete;
  GifSink& operator=(const GifSink&) = delete;

  void add(const RgbaImage& frame) override { add_held(frame, 1); }

  void add_held(const RgbaImage& frame, std::int64_t periods) override {
    const int w = options_.size.width, h = options_.size.height;
    if (frame.width != w || frame.height != h)
      throw imageio::IoError(out_.target(), "a frame does not match the output's size");
    const picture::Rgba8 bg = options_.background;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = frame.row(y);
      std::uint8_t* out = indices_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x, p += 4) {
        unsigned r = p[0], g = p[1], b = p[2];
        if (p[3] != 255) {
          const unsigned a = p[3], ia = 255 - a;
          r = (r * a + bg.r * ia + 127) / 255;
          g = (g * a + bg.g * ia + 127) / 255;
          b = (b * a + bg.b * ia + 127) / 255;
        }
        out[x] = gif_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), x, y);
      }
    }

    // After the first frame, only the rectangle that changed is stored; the
    // rest of the previous frame stays (disposal: leave in place).
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (count_ > 0) {
      x0 = w, y0 = h, x1 = 0, y1 = 0;
      for (int y = 0; y < h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x)
          if (indices_[at + static_cast<std::size_t>(x)] != previous_[at + static_cast<std::size_t>(x)]) {
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
          }
      }
      if (x0 >= x1) x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // nothing changed: one unchanged pixel keeps the frame
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = gif_delay(periods_, periods, options_.fps);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
        EGifPutImageDesc(gif_, x0, y0, x1 - x0, y1 - y0, false, nullptr) != GIF_OK)
      fail("cannot write a GIF frame", gif_->Error);
    for (int y = y0; y < y1; ++y) {
      GifPixelType* line = indices_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x0);
      if (EGifPutLine(gif_, line, x1 - x0) != GIF_OK) fail("cannot write a GIF frame", gif_->Error);
    }
    indices_.swap(previous_);
    ++count_;
    periods_ += periods;
  }

  void finish() override {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK) fail("cannot finish the GIF file", error);
    out_.commit();
  }

 private:
  [[noreturn]] void fail(const char* what, int code) {
    if (context_.error) std::rethrow_exception(context_.error);
    const char* reason = GifErrorString(code);
    throw imageio::IoError(out_.target(), fmt::format("{}: {}", what, reason != nullptr ? reason : "unknown error"));
  }

  imageio::AtomicFile out_;
  SinkOptions options_;
  WriteContext context_;
  GifFileType* gif_ = nullptr;
  std::vector<GifPixelType> indices_, previous_;
  int count_ = 0;               // frames written
  std::int64_t periods_ = 0;    // frame periods written: the next frame starts there
};

}  // namespace

const std::array<std::array<std::uint8_t, 3>, 256>& gif_palette() {
  static const auto palette = build_palette();
  return palette;
}

std::uint8_t gif_index(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
  const int t = bayer[y & 7][x & 7];
  const int ri = dither(r, levels_r, t), gi = dither(g, levels_g, t), bi = dither(b, levels_b, t);
  return static_cast<std::uint8_t>((ri * levels_g + gi) * levels_b + bi);
}

std::vector<int> gif_delays(int count, FrameRate fps) {
  std::vector<int> delays;
  for (int k = 0; k < count; ++k) delays.push_back(gif_delay(k, 1, fps));
  return delays;
}

std::unique_ptr<FrameSink> make_gif_sink(const std::filesystem::path& file, const SinkOptions& options) {
  return std::make_unique<GifSink>(file, options);
}

}  // namespace StandardEffects::encode
