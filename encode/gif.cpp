// Animated GIF: libimagequant chooses the colours, giflib writes the file.
// Each encoded frame is held back until the next one is known, so that
// frames that change nothing can lengthen its delay instead of being stored.
#include "encode/gif.hpp"
#include "encode/formats.hpp"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"

namespace StandardEffects::encode {
namespace {

using picture::RgbaImage;

constexpr int max_side = 65535;

// A frame may use the global palette when its error there is at most this
// much above its own palette's (mean squared error, 0..255 scale), since it
// then saves a 768-byte colour table and the image data compresses alike.
constexpr double global_palette_slack = 1.15;
constexpr double global_palette_margin = 0.5;

// The classic 8 x 8 ordered-dither matrix, values 0 to 63.
constexpr std::uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr int ordered_amplitude = 16;  // the threshold spans -8 .. +8 levels

// Delays are exact on average: a frame shown from frame period `start` for
// `periods` periods lasts from round(start * 100 / fps) to
// round((start + periods) * 100 / fps) hundredths of a second, but at least 2
// (viewers show shorter delays as a tenth of a second, which would slow the
// animation) and at most 65535, the largest delay GIF stores.
int gif_delay(std::int64_t start, std::int64_t periods, FrameRate fps) {
  const std::int64_t a = fps.start_of(start, 100), b = fps.start_of(start + periods, 100);
  return static_cast<int>(std::clamp<std::int64_t>(b - a, 2, 65535));
}

struct AttrFree {
  void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageFree {
  void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultFree {
  void operator()(liq_result* r) const { liq_result_destroy(r); }
};
using LiqImage = std::unique_ptr<liq_image, ImageFree>;
using LiqResult = std::unique_ptr<liq_result, ResultFree>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

using Palette = std::vector<liq_color>;

/// One frame ready to be written: its rectangle's indices and palette.
struct EncodedFrame {
  Rect rect;
  std::vector<std::uint8_t> indices;  // rect.width * rect.height
  Palette local;                      // empty: the global palette
  int transparent = -1;               // index left transparent, or -1
  int delay = 0;                      // hundredths of a second
  double error = 0;                   // mean squared error of the remapping
};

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

/// The part of a packed RGBA buffer inside `rect`, packed.
std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& rgba, int width, Rect rect) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4);
  for (int y = 0; y < rect.height; ++y) {
    const auto* from = rgba.data() + (static_cast<std::size_t>(rect.y + y) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(rect.x)) * 4;
    std::copy_n(from, static_cast<std::size_t>(rect.width) * 4,
                out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rect.width) * 4);
  }
  return out;
}

int nearest(const Palette& palette, int r, int g, int b) {
  int best = 0, best_distance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const liq_color c = palette[i];
    if (c.a < 128) continue;
    const int dr = c.r - r, dg = c.g - g, db = c.b - b;
    const int d = dr * dr * 2 + dg * dg * 4 + db * db * 3;
    if (d < best_distance) best_distance = d, best = static_cast<int>(i);
  }
  return best;
}

class GifSink final : public FrameSink {
 public:
  GifSink(const std::filesystem::path& file, const SinkOptions& options, GifDither dither)
      : out_(file, options.replace ? imageio::Replace::allowed : imageio::Replace::never),
        options_(options),
        dither_(dither),
        keep_alpha_(options.background.a == 0),
        attr_(liq_attr_create()) {
    const Size s = options.size;
    if (s.width > max_side || s.height > max_side)
      throw imageio::IoError(file, fmt::format("GIF pictures are at most {} pixels on a side", max_side));
    if (!attr_) throw imageio::IoError(file, "not enough memory for the GIF quantiser");
    const std::size_t bytes = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4;
    current_.resize(bytes);
    previous_.resize(bytes);
    shown_.resize(bytes);
    context_.file = &out_;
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
    flatten(frame);
    if (periods < 1) throw imageio::IoError(out_.target(), "a frame must be shown for at least one period");
    const int delay = gif_delay(periods_, periods, options_.fps);
    if (count_ == 0) {
      pending_ = encode_first(delay);
    } else {
      const Rect rect = changed_rect();
      if (rect.empty() && pending_->delay + delay <= 65535) {
        pending_->delay += delay;
      } else {
        // A change, or a still frame longer than one GIF delay can hold: a
        // frame of its own (one unchanged pixel when nothing changed) goes on.
        // With transparency each frame is whole, the one before cleared.
        EncodedFrame next = keep_alpha_ ? encode_whole(delay)
                                        : encode_changes(rect.empty() ? Rect{0, 0, 1, 1} : rect, delay);
        write(*pending_);
        pending_ = std::move(next);
      }
    }
    current_.swap(previous_);
    ++count_;
    periods_ += periods;
  }

  void finish() override {
    if (pending_) write(*pending_);
    if (gif_ == nullptr) throw imageio::IoError(out_.target(), "a GIF needs at least one frame");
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
  void check(liq_error status, const char* what) {
    if (status == LIQ_OUT_OF_MEMORY) throw imageio::IoError(out_.target(), "not enough memory to quantise a frame");
    if (status != LIQ_OK) throw imageio::IoError(out_.target(), fmt::format("{} (libimagequant error {})", what,
                                                                             static_cast<int>(status)));
  }

  void flatten(const RgbaImage& frame) {
    const picture::Rgba8 bg = options_.background;
    std::uint8_t* out = current_.data();
    if (keep_alpha_) {  // GIF's one transparent index: a pixel is shown or not
      for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* p = frame.row(y);
        for (int x = 0; x < frame.width; ++x, p += 4, out += 4) {
          const bool shown = p[3] >= 128;
          for (int c = 0; c < 3; ++c) out[c] = shown ? p[c] : 0;
          out[3] = shown ? 255 : 0;
        }
      }
      return;
    }
    for (int y = 0; y < frame.height; ++y) {
      const std::uint8_t* p = frame.row(y);
      for (int x = 0; x < frame.width; ++x, p += 4, out += 4) {
        const unsigned a = p[3], ia = 255 - a;
        out[0] = static_cast<std::uint8_t>((p[0] * a + bg.r * ia + 127) / 255);
        out[1] = static_cast<std::uint8_t>((p[1] * a + bg.g * ia + 127) / 255);
        out[2] = static_cast<std::uint8_t>((p[2] * a + bg.b * ia + 127) / 255);
        out[3] = 255;
      }
    }
  }

  Rect changed_rect() const {
    const int w = options_.size.width, h = options_.size.height;
    const auto* now = reinterpret_cast<const std::uint32_t*>(current_.data());
    const auto* before = reinterpret_cast<const std::uint32_t*>(previous_.data());
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int y = 0; y < h; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      int first = 0;
      while (first < w && now[at + first] == before[at + first]) ++first;
      if (first == w) continue;
      int last = w - 1;
      while (now[at + last] == before[at + last]) --last;
      x0 = std::min(x0, first), x1 = std::max(x1, last + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    }
    return x0 >= x1 ? Rect{} : Rect{x0, y0, x1 - x0, y1 - y0};
  }

  /// Quantises `pixels` (over `background` when given) and remaps them.
  /// With `fixed`, exactly those colours are the palette.
  EncodedFrame quantise(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* background,
                        Rect rect, int max_colours, const Palette* fixed) {
    liq_set_max_colors(attr_.get(), fixed != nullptr ? static_cast<int>(fixed->size()) : max_colours);
    LiqImage image(liq_image_create_rgba(attr_.get(), pixels.data(), rect.width, rect.height, 0));
    if (!image) throw imageio::IoError(out_.target(), "cannot hand a frame to the quantiser");
    if (fixed != nullptr) {
      for (const liq_color c : *fixed) check(liq_image_add_fixed_color(image.get(), c), "cannot set the palette");
    } else if (background != nullptr) {
      check(liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 0}), "cannot set the palette");
    }
    if (background != nullptr) {
      liq_image* under = liq_image_create_rgba(attr_.get(), background->data(), rect.width, rect.height, 0);
      if (under == nullptr) throw imageio::IoError(out_.target(), "cannot hand a frame to the quantiser");
      check(liq_image_set_background(image.get(), under), "cannot set the frame's background");  // owns `under`
    }
    liq_result* raw = nullptr;
    check(liq_image_quantize(image.get(), attr_.get(), &raw), "cannot quantise a frame");
    const LiqResult result(raw);

    EncodedFrame frame;
    frame.rect = rect;
    frame.indices.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height));
    const bool diffuse = dither_ == GifDither::diffusion;
    check(liq_set_dithering_level(result.get(), diffuse ? 1.0f : 0.0f), "cannot set the dithering");
    const liq_palette* palette = nullptr;
    if (dither_ == GifDither::ordered) {
      palette = liq_get_palette(result.get());
      frame.local.assign(palette->entries, palette->entries + palette->count);
      remap_ordered(pixels, background, frame);
    } else {
      check(liq_write_remapped_image(result.get(), image.get(), frame.indices.data(), frame.indices.size()),
            "cannot remap a frame");
      palette = liq_get_palette(result.get());  // valid after remapping
      frame.local.assign(palette->entries, palette->entries + palette->count);
      frame.error = liq_get_remapping_error(result.get());
    }
    // The quantiser may give more than one entry for "show what is under":
    // GIF has one transparent index, so all of them become the first.
    std::array<std::uint8_t, 256> merged{};
    for (std::size_t i = 0; i < frame.local.size(); ++i) {
      merged[i] = static_cast<std::uint8_t>(i);
      if (frame.local[i].a >= 128) continue;
      if (frame.transparent < 0) frame.transparent = static_cast<int>(i);
      merged[i] = static_cast<std::uint8_t>(frame.transparent);
    }
    if (frame.transparent >= 0)
      for (std::uint8_t& index : frame.indices) index = merged[index];
    return frame;
  }

  void remap_ordered(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>* background,
                     EncodedFrame& frame) {
    int transparent = -1;
    for (std::size_t i = 0; i < frame.local.size(); ++i)
      if (frame.local[i].a < 128 && transparent < 0) transparent = static_cast<int>(i);
    double error = 0;
    for (int y = 0; y < frame.rect.height; ++y) {
      for (int x = 0; x < frame.rect.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.rect.width) +
                               static_cast<std::size_t>(x);
        const std::uint8_t* p = pixels.data() + at * 4;
        if (background != nullptr && transparent >= 0 && std::equal(p, p + 3, background->data() + at * 4)) {
          frame.indices[at] = static_cast<std::uint8_t>(transparent);
          continue;
        }
        const int t = (bayer[(frame.rect.y + y) & 7][(frame.rect.x + x) & 7] * ordered_amplitude + 32) / 64 -
                      ordered_amplitude / 2;
        const int i = nearest(frame.local, p[0] + t, p[1] + t, p[2] + t);
        frame.indices[at] = static_cast<std::uint8_t>(i);
        const liq_color c = frame.local[static_cast<std::size_t>(i)];
        error += (c.r - p[0]) * (c.r - p[0]) + (c.g - p[1]) * (c.g - p[1]) + (c.b - p[2]) * (c.b - p[2]);
      }
    }
    frame.error = error / (3.0 * static_cast<double>(frame.indices.size()));
  }

  EncodedFrame encode_first(int delay) {
    const Rect whole{0, 0, options_.size.width, options_.size.height};
    // One entry is kept free for the transparency of later frames.
    EncodedFrame first = quantise(current_, nullptr, whole, 255, nullptr);
    global_ = first.local;
    global_.push_back(liq_color{0, 0, 0, 0});
    first.local.clear();
    first.delay = delay;
    start_file();
    show(first, global_);
    return first;
  }

  /// A whole frame with its own palette and its transparent pixels, drawn
  /// on a cleared canvas (the frame before is disposed of).
  EncodedFrame encode_whole(int delay) {
    const Rect whole{0, 0, options_.size.width, options_.size.height};
    EncodedFrame frame = quantise(current_, nullptr, whole, 256, nullptr);
    frame.delay = delay;
    return frame;
  }

  EncodedFrame encode_changes(Rect rect, int delay) {
    const std::vector<std::uint8_t> pixels = crop(current_, options_.size.width, rect);
    const std::vector<std::uint8_t> under = crop(shown_, options_.size.width, rect);
    EncodedFrame own = quantise(pixels, &under, rect, 256, nullptr);
    EncodedFrame global = quantise(pixels, &under, rect, 256, &global_);
    // The quantiser may order a fixed palette its own way: map back to ours.
    std::array<std::uint8_t, 256> to_global{};
    bool complete = true;
    for (std::size_t i = 0; i < global.local.size(); ++i) {
      const liq_color c = global.local[i];
      const auto found = std::find_if(global_.begin(), global_.end(), [c](liq_color g) {
        return (g.a < 128) == (c.a < 128) && (c.a < 128 || (g.r == c.r && g.g == c.g && g.b == c.b));
      });
      if (found == global_.end()) complete = false;
      else to_global[i] = static_cast<std::uint8_t>(found - global_.begin());
    }
    EncodedFrame chosen;
    if (complete && global.error <= own.error * global_palette_slack + global_palette_margin) {
      for (std::uint8_t& index : global.indices) index = to_global[index];
      global.local.clear();
      global.transparent = static_cast<int>(global_.size()) - 1;
      chosen = std::move(global);
    } else {
      chosen = std::move(own);
    }
    chosen.delay = delay;
    show(chosen, chosen.local.empty() ? global_ : chosen.local);
    return chosen;
  }

  /// What a viewer shows after `frame`: its opaque pixels over the rest.
  void show(const EncodedFrame& frame, const Palette& palette) {
    const int w = options_.size.width;
    for (int y = 0; y < frame.rect.height; ++y) {
      for (int x = 0; x < frame.rect.width; ++x) {
        const int index = frame.indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.rect.width) +
                                        static_cast<std::size_t>(x)];
        if (index == frame.transparent) continue;
        const liq_color c = palette[static_cast<std::size_t>(index)];
        std::uint8_t* p = shown_.data() + (static_cast<std::size_t>(frame.rect.y + y) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(frame.rect.x + x)) * 4;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      }
    }
  }

  static ColorMapObject* colour_map(const Palette& palette) {
    int size = 2;
    while (size < static_cast<int>(palette.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    return GifMakeMapObject(size, colours.data());
  }

  void start_file() {
    int error = 0;
    gif_ = EGifOpen(&context_, gif_write, &error);
    if (gif_ == nullptr) fail("cannot start the GIF encoder", error);
    EGifSetGifVersion(gif_, true);
    ColorMapObject* map = colour_map(global_);
    if (map == nullptr) throw imageio::IoError(out_.target(), "not enough memory to encode GIF");
    const int status = EGifPutScreenDesc(gif_, options_.size.width, options_.size.height, 8, 0, map);
    GifFreeMapObject(map);
    if (status != GIF_OK) fail("cannot write the GIF header", gif_->Error);
    // Played options.loop times, 0 for ever. The loop extension counts the
    // repeats after the first play (0: for ever); a GIF played once has none.
    if (options_.loop != 1) {
      const int repeats = options_.loop == 0 ? 0 : std::min(options_.loop - 1, 65535);
      static const GifByteType netscape[] = "NETSCAPE2.0";
      const GifByteType loop[] = {1, static_cast<GifByteType>(repeats & 0xff),
                                  static_cast<GifByteType>((repeats >> 8) & 0xff)};
      if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
          EGifPutExtensionBlock(gif_, 11, netscape) != GIF_OK || EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK ||
          EGifPutExtensionTrailer(gif_) != GIF_OK)
        fail("cannot write the GIF loop extension", gif_->Error);
    }
  }

  void write(EncodedFrame& frame) {
    GraphicsControlBlock gcb{};
    // The frame stays under the next one; with transparency it is cleared,
    // so that what turns transparent shows what is behind the animation.
    gcb.DisposalMode = keep_alpha_ ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = frame.delay;
    gcb.TransparentColor = frame.transparent >= 0 ? frame.transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* map = frame.local.empty() ? nullptr : colour_map(frame.local);
    if (!frame.local.empty() && map == nullptr) throw imageio::IoError(out_.target(), "not enough memory to encode GIF");
    const bool described =
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
        EGifPutImageDesc(gif_, frame.rect.x, frame.rect.y, frame.rect.width, frame.rect.height, false, map) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    if (!described) fail("cannot write a GIF frame", gif_->Error);
    for (int y = 0; y < frame.rect.height; ++y) {
      GifPixelType* line = frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.rect.width);
      if (EGifPutLine(gif_, line, frame.rect.width) != GIF_OK) fail("cannot write a GIF frame", gif_->Error);
    }
  }

  imageio::AtomicFile out_;
  SinkOptions options_;
  GifDither dither_;
  bool keep_alpha_ = false;  // a transparent background: transparent pixels stay so
  std::unique_ptr<liq_attr, AttrFree> attr_;
  WriteContext context_;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> current_, previous_;  // this frame and the one before, flattened
  std::vector<std::uint8_t> shown_;               // what a viewer shows after the frames so far
  Palette global_;
  std::optional<EncodedFrame> pending_;
  int count_ = 0;            // frames given
  std::int64_t periods_ = 0;  // frame periods they fill
};

}  // namespace

std::vector<int> gif_delays(int count, FrameRate fps) {
  std::vector<int> delays;
  for (int k = 0; k < count; ++k) delays.push_back(gif_delay(k, 1, fps));
  return delays;
}

std::unique_ptr<FrameSink> make_gif_sink(const std::filesystem::path& file, const SinkOptions& options) {
  return std::make_unique<GifSink>(file, options, options.dither);
}

}  // namespace StandardEffects::encode
