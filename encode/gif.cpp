// Animated GIF: libimagequant chooses the colours, giflib writes the file.
//
// The frames are encoded on a pool of threads, several at once, and written
// in order. Each encoded frame is held back until the next one is known, so
// that frames that change nothing can lengthen its delay instead of being
// stored.
#include "encode/gif.hpp"
#include "encode/formats.hpp"

#include <dlfcn.h>
#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <optional>

#include <fmt/format.h>

#include "encode/encode_pool.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

using picture::RgbaImage;

// Turns a run of frames into an animated GIF, writing one stored frame behind its input. add_held
// flattens a frame and compares it with the one before; it then either lengthens the pending
// frame's delay, or encodes the changed rectangle, writes the pending frame and makes the new one
// pending. Two records of the past serve different ends: previous_ has exact source colours and
// decides what changed, shown_ has the palette colours on a viewer's screen and decides what may
// stay transparent. The first frame fixes the global palette and opens the stream; finish writes
// the last pending frame, closes the stream and then commits.
constexpr int max_side = 65535;

// A frame may use the global palette when its error there is at most this
// much above its own palette's (mean squared error, 0..255 scale), since it
// then saves a 768-byte colour table and the image data compresses alike.
// A frame whose error in the global palette is within the same bound of the
// first frame's error in it is not quantised at all: the palette still fits.
constexpr double global_palette_slack = 1.15;
// Added on top of the relative slack, which alone would allow almost nothing when the own palette
// is near perfect: an own error of 0.2 gives a limit of 0.73, one of 10 a limit of 12.
constexpr double global_palette_margin = 0.5;

// libimagequant's speed, 1 (slowest) to 10: the fastest that still maps
// where dithering shows. Slower speeds buy little quality for much more CPU
// (the palette search is cheap on a sample; most of the time is the
// remapping); faster ones give larger files and less quality
// (bench/gif_vs_ffmpeg.py; the figures are in bench/notes.md).
constexpr int quantiser_speed = 7;

// libimagequant's error diffusion level (its response is not linear: 0.6
// diffuses about 84 % of the error). At 1.0 the files are 5 % larger for
// 0.2 dB less (dithering noise costs more to compress than it gains).
constexpr float diffusion_level = 0.6f;

// Palettes are chosen from a sample of about this many pixels of a frame's
// rectangle: every n-th pixel of every n-th row. The remapping takes every pixel.
constexpr double histogram_sample = 65536;
// How well a palette fits a frame is measured on a sample of about this many pixels.
constexpr double error_sample = 16384;

// Frames encoded at once, and the bytes of frames that may wait to be written.
constexpr int max_threads = 8;
constexpr std::size_t max_waiting_bytes = std::size_t{256} << 20;

// The classic 8 x 8 ordered-dither matrix, values 0 to 63.
constexpr std::uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};
constexpr int ordered_amplitude = 16;  // the threshold spans -8 .. +8 levels

// Delays are exact on average: a frame shown from frame period `start` for
// `periods` periods lasts from round(start * 100 / fps) to
// round((start + periods) * 100 / fps) hundredths of a second, but at least 2
// (viewers show shorter delays as a tenth of a second, which would slow the
// animation) and at most 65535, the largest delay GIF stores.
int gif_delay(std::int64_t start, std::int64_t periods, FrameRate fps) {
  // Both ends are rounded from the start of the animation, so rounding errors do not add up: at 30
  // fps the frames start at 0, 3, 7 and 10 and last 3, 4 and 3. Above 50 fps the lower limit of 2
  // takes over and the animation runs longer than its frames say.
  const std::int64_t a = fps.start_of(start, 100), b = fps.start_of(start + periods, 100);
  return static_cast<int>(std::clamp<std::int64_t>(b - a, 2, 65535));
}

// libimagequant spreads its loops over OpenMP threads of its own. The frames
// are already spread over the pool, and OpenMP's idle threads spin between
// the many short loops of a frame: each pool thread runs them on itself.
void quantise_on_this_thread_only() {
  using SetThreads = void (*)(int);
  static const auto set_threads = reinterpret_cast<SetThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set_threads != nullptr) set_threads(1);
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
using LiqAttr = std::unique_ptr<liq_attr, AttrFree>;
using LiqImage = std::unique_ptr<liq_image, ImageFree>;
using LiqResult = std::unique_ptr<liq_result, ResultFree>;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  std::size_t area() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

using Palette = std::vector<liq_color>;

/// One frame ready to be written: its rectangle's indices and palette.
struct EncodedFrame {
  Rect rect;
  std::vector<std::uint8_t> indices;  // rect.width * rect.height
  Palette local;                      // empty: the global palette
  int transparent = -1;               // index left transparent, or -1
  // Serves to compare two remappings of the same pixels in encode_changes.
  double error = 0;                   // mean squared error of the remapping
};

/// A frame on its way: encoded on the pool, written in order.
struct Job {
  std::size_t bytes = 0;  // what its task holds
  int delay = 0;          // hundredths of a second; grows while later frames change nothing
  std::future<EncodedFrame> encoded;
};

struct WriteContext {
  files::AtomicFile* file = nullptr;
  std::exception_ptr error;
};

// An exception must not travel through giflib's C code, so it is kept in the context and the short
// count 0 makes giflib report a failure. fail() then rethrows the kept exception.
extern "C" int gif_write(GifFileType* gif, const GifByteType* data, int size) {
  auto* context = static_cast<WriteContext*>(gif->UserData);
  // After one failed write the rest are refused, so the first exception is the one kept, and
  // closing the encoder adds nothing to a broken file.
  if (context->error) return 0;
  try {
    context->file->write(data, static_cast<std::size_t>(size));
    return size;
  } catch (...) {
    context->error = std::current_exception();
    return 0;
  }
}

// Finds the opaque entry with the least weighted squared distance, green counting most and red
// least; on a tie the lower index wins, and without an opaque entry the result is 0. The arguments
// may lie a little outside 0..255, as dithering makes them, since they serve only to measure
// distance.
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

/// Turns a frame's pixels into palette indices: what one pool task does.
/// Pixels with alpha 0 are those a viewer already shows (unchanged since
/// the frame before): they become the transparent index.
class FrameQuantiser {
 public:
  FrameQuantiser(const liq_attr* attr, GifDither dither, const std::filesystem::path& name)
      : attr_(liq_attr_copy(attr)), dither_(dither), name_(name) {
    if (!attr_) throw files::IoError(name_, "not enough memory for the GIF quantiser");
  }

  /// The first frame: a palette of its own of up to 255 colours (one entry
  /// stays free for the transparency of later frames), and its error there.
  EncodedFrame first(const std::vector<std::uint8_t>& pixels, Rect rect) {
    const LiqResult result = quantise(pixels, rect, 255, false);
    const auto [sample, sample_rect] = sampled(pixels, rect, error_sample);
    const double error = error_of(result.get(), sample, sample_rect);
    EncodedFrame frame = remap(result.get(), pixels, rect);
    frame.error = error;
    return frame;
  }

  /// A later frame, in the file's `global` palette (ending in its transparent
  /// entry) or a palette of its own, whichever is good enough; `fits` is the
  /// first frame's error in the global palette.
  EncodedFrame later(const std::vector<std::uint8_t>& pixels, Rect rect, const Palette& global, double fits) {
    // The quantiser may order a fixed palette its own way (and may reorder it
    // when remapping): the order is looked up after each remapping.
    std::array<std::uint8_t, 256> to_global{};
    const auto complete = [&](const liq_palette* order) {
      for (unsigned i = 0; i < order->count; ++i) {
        const liq_color c = order->entries[i];
        const auto found = std::find_if(global.begin(), global.end(), [c](liq_color g) {
          return (g.a < 128) == (c.a < 128) && (c.a < 128 || (g.r == c.r && g.g == c.g && g.b == c.b));
        });
        if (found == global.end()) return false;
        to_global[i] = static_cast<std::uint8_t>(found - global.begin());
      }
      return true;
    };

    const auto [sample, sample_rect] = sampled(pixels, rect, error_sample);
    const double global_error = error_of(in_palette(global).get(), sample, sample_rect);
    const bool global_fits = complete(liq_get_palette(in_palette(global).get()));
    bool use_global = global_fits && global_error <= fits * global_palette_slack + global_palette_margin;
    LiqResult own;
    if (!use_global) {
      own = quantise(pixels, rect, 256, true);
      const double own_error = error_of(own.get(), sample, sample_rect);
      use_global = global_fits && global_error <= own_error * global_palette_slack + global_palette_margin;
    }
    if (use_global) {
      const LiqResult in_global = in_palette(global);
      EncodedFrame frame = remap(in_global.get(), pixels, rect);
      if (complete(liq_get_palette(in_global.get()))) {
        for (std::uint8_t& index : frame.indices) index = to_global[index];
        frame.local.clear();
        frame.transparent = static_cast<int>(global.size()) - 1;
        return frame;
      }
      if (!own) own = quantise(pixels, rect, 256, true);
    }
    return remap(own.get(), pixels, rect);
  }

  /// A frame in a palette of its own with a transparent entry.
  EncodedFrame own(const std::vector<std::uint8_t>& pixels, Rect rect) {
    return remap(quantise(pixels, rect, 256, true).get(), pixels, rect);
  }

 private:
  /// A result whose palette is exactly `palette` (remapping moves the colours
  /// of a palette towards the pixels it maps: one for each remapping).
  LiqResult in_palette(const Palette& palette) {
    liq_set_max_colors(attr_.get(), static_cast<int>(palette.size()));
    LiqImage colours(liq_image_create_rgba(attr_.get(), palette.data(), static_cast<int>(palette.size()), 1, 0));
    if (!colours) throw files::IoError(name_, "cannot hand a frame to the quantiser");
    for (const liq_color c : palette) check(liq_image_add_fixed_color(colours.get(), c), "cannot set the palette");
    liq_result* raw = nullptr;
    check(liq_image_quantize(colours.get(), attr_.get(), &raw), "cannot set the palette");
    return LiqResult(raw);
  }

  void check(liq_error status, const char* what) const {
    if (status == LIQ_OUT_OF_MEMORY) throw files::IoError(name_, "not enough memory to quantise a frame");
    if (status != LIQ_OK)
      throw files::IoError(name_, fmt::format("{} (libimagequant error {})", what, static_cast<int>(status)));
  }

  /// Every n-th pixel of every n-th row of `pixels`, about histogram_sample in all.
  static std::pair<std::vector<std::uint8_t>, Rect> sampled(const std::vector<std::uint8_t>& pixels, Rect rect,
                                                            double size = histogram_sample) {
    const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(rect.area()) / size)));
    if (step == 1) return {pixels, rect};
    const Rect s{0, 0, (rect.width + step - 1) / step, (rect.height + step - 1) / step};
    std::vector<std::uint8_t> out(s.area() * 4);
    std::uint8_t* to = out.data();
    for (int y = 0; y < rect.height; y += step) {
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rect.width) * 4;
      for (int x = 0; x < rect.width; x += step, to += 4) std::copy_n(row + static_cast<std::size_t>(x) * 4, 4, to);
    }
    return {std::move(out), s};
  }

  /// A palette of up to `colours` chosen from a sample of `pixels`, with a
  /// transparent entry when `transparency`.
  LiqResult quantise(const std::vector<std::uint8_t>& pixels, Rect rect, int colours, bool transparency) {
    const auto [sample, s] = sampled(pixels, rect);
    liq_set_max_colors(attr_.get(), colours);
    LiqImage image(liq_image_create_rgba(attr_.get(), sample.data(), s.width, s.height, 0));
    if (!image) throw files::IoError(name_, "cannot hand a frame to the quantiser");
    if (transparency) check(liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 0}), "cannot set the palette");
    liq_result* raw = nullptr;
    check(liq_image_quantize(image.get(), attr_.get(), &raw), "cannot quantise a frame");
    return LiqResult(raw);
  }

  /// The mean squared error (per channel, 0..255) of the opaque `pixels`
  /// remapped to `result` without dithering. (The remapping also moves the
  /// palette's free colours towards the means of the pixels they take.)
  double error_of(liq_result* result, const std::vector<std::uint8_t>& pixels, Rect rect) {
    LiqImage image(liq_image_create_rgba(attr_.get(), pixels.data(), rect.width, rect.height, 0));
    if (!image) throw files::IoError(name_, "cannot hand a frame to the quantiser");
    std::vector<std::uint8_t> indices(rect.area());
    check(liq_set_dithering_level(result, 0.0f), "cannot set the dithering");
    check(liq_write_remapped_image(result, image.get(), indices.data(), indices.size()), "cannot remap a frame");
    const liq_palette* palette = liq_get_palette(result);
    std::uint64_t total = 0, opaque = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const std::uint8_t* p = pixels.data() + 4 * i;
      if (p[3] == 0) continue;
      const liq_color c = palette->entries[indices[i]];
      const int dr = c.r - p[0], dg = c.g - p[1], db = c.b - p[2];
      total += static_cast<std::uint64_t>(dr * dr + dg * dg + db * db);
      ++opaque;
    }
    return opaque == 0 ? 0 : static_cast<double>(total) / (3.0 * static_cast<double>(opaque));
  }

  EncodedFrame remap(liq_result* result, const std::vector<std::uint8_t>& pixels, Rect rect) {
    EncodedFrame frame;
    frame.rect = rect;
    frame.indices.resize(rect.area());
    if (dither_ == GifDither::Ordered) {
      const liq_palette* palette = liq_get_palette(result);
      frame.local.assign(palette->entries, palette->entries + palette->count);
      remap_ordered(pixels, frame);
    } else {
      LiqImage image(liq_image_create_rgba(attr_.get(), pixels.data(), rect.width, rect.height, 0));
      if (!image) throw files::IoError(name_, "cannot hand a frame to the quantiser");
      check(liq_set_dithering_level(result, dither_ == GifDither::Diffusion ? diffusion_level : 0.0f),
            "cannot set the dithering");
      check(liq_write_remapped_image(result, image.get(), frame.indices.data(), frame.indices.size()),
            "cannot remap a frame");
      const liq_palette* palette = liq_get_palette(result);  // valid after remapping
      frame.local.assign(palette->entries, palette->entries + palette->count);
      frame.error = liq_get_remapping_error(result);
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

  void remap_ordered(const std::vector<std::uint8_t>& pixels, EncodedFrame& frame) const {
    int transparent = -1;
    for (std::size_t i = 0; i < frame.local.size(); ++i)
      if (frame.local[i].a < 128 && transparent < 0) transparent = static_cast<int>(i);
    double error = 0;
    std::size_t opaque = 0;
    for (int y = 0; y < frame.rect.height; ++y) {
      for (int x = 0; x < frame.rect.width; ++x) {
        const std::size_t at =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.rect.width) + static_cast<std::size_t>(x);
        const std::uint8_t* p = pixels.data() + at * 4;
        if (p[3] == 0 && transparent >= 0) {
          frame.indices[at] = static_cast<std::uint8_t>(transparent);
          continue;
        }
        const int t = (bayer[(frame.rect.y + y) & 7][(frame.rect.x + x) & 7] * ordered_amplitude + 32) / 64 -
                      ordered_amplitude / 2;
        const int i = nearest(frame.local, p[0] + t, p[1] + t, p[2] + t);
        frame.indices[at] = static_cast<std::uint8_t>(i);
        const liq_color c = frame.local[static_cast<std::size_t>(i)];
        error += (c.r - p[0]) * (c.r - p[0]) + (c.g - p[1]) * (c.g - p[1]) + (c.b - p[2]) * (c.b - p[2]);
        ++opaque;
      }
    }
    frame.error = opaque == 0 ? 0 : error / (3.0 * static_cast<double>(opaque));
  }

  LiqAttr attr_;
  GifDither dither_;
  std::filesystem::path name_;
};

class GifSink final : public FrameSink {
 public:
  GifSink(const std::filesystem::path& file, const SinkOptions& options, GifDither dither)
      : out_(file, options.replace ? files::Replace::Allowed : files::Replace::Never),
        options_(options),
        dither_(dither),
        keep_alpha_(options.background.a == 0),
        attr_(liq_attr_create()),
        pool_(options.threads > 0 ? options.threads : std::min(EncodePool::default_threads(), max_threads)) {
    const Size s = options.size;
    if (s.width > max_side || s.height > max_side)
      throw files::IoError(file, fmt::format("GIF pictures are at most {} pixels on a side", max_side));
    if (!attr_) throw files::IoError(file, "not enough memory for the GIF quantiser");
    liq_set_speed(attr_.get(), quantiser_speed);
    liq_set_min_posterization(attr_.get(), 0);
    const std::size_t bytes = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 4;
    current_.resize(bytes);
    previous_.resize(bytes);
    context_.file = &out_;
  }

  // gif_ is still set when the sink is dropped without finish or after an error. Closing frees
  // giflib's memory and may still write through context_ and out_, which are alive because members
  // are destroyed after this body.
  ~GifSink() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);  // the temporary is discarded by out_
  }
  // giflib holds the address of context_, which in turn points to out_, and gif_ is an owning raw
  // pointer, so a copy would share all three. Deleting the copies rules out moves as well.
  GifSink(const GifSink&) = delete;
  GifSink& operator=(const GifSink&) = delete;

  using FrameSink::add;  // the overload with the changed rectangle stays in view
  // The base class's add_held calls add, so both must be overridden together: with this one alone
  // the two would call each other without end. The base's add with a changed rectangle also ends
  // here, and the sink finds the rectangle itself.
  void add(const RgbaImage& frame) override { add_held(frame, 1); }

  void add_held(const RgbaImage& frame, std::int64_t periods) override {
    const int w = options_.size.width, h = options_.size.height;
    if (frame.width != w || frame.height != h)
      throw files::IoError(out_.target(), "a frame does not match the output's size");
    if (periods < 1) throw files::IoError(out_.target(), "a frame must be shown for at least one period");
    flatten(frame);
    const int delay = gif_delay(periods_, periods, options_.fps);
    if (count_ == 0) {
      encode_first(delay);
    } else {
      const Rect rect = changed_rect();
      if (rect.empty() && jobs_.back().delay + delay <= 65535) {
        jobs_.back().delay += delay;
      } else {
        // A change, or a still frame longer than one GIF delay can hold: a
        // frame of its own (one unchanged pixel when nothing changed) goes on.
        // With transparency each frame is whole, the one before cleared.
        if (keep_alpha_)
          encode_whole(delay);
        else
          encode_changes(rect.empty() ? Rect{0, 0, 1, 1} : rect, delay);
      }
    }
    current_.swap(previous_);
    ++count_;
    periods_ += periods;
  }

  void finish() override {
    while (!jobs_.empty()) write_oldest();
    if (gif_ == nullptr) throw files::IoError(out_.target(), "a GIF needs at least one frame");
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
    throw files::IoError(out_.target(), fmt::format("{}: {}", what, reason != nullptr ? reason : "unknown error"));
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

  // Finds the smallest rectangle around all differing pixels by searching each row from both ends.
  // Differences at (3, 1) and (7, 4) give x 3 to 8 and y 1 to 5, thus {3, 1, 5, 4}. With no
  // difference x0 stays at w and x1 at 0, which yields the empty Rect.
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
      // The search from the right needs no bound: it stops at `first` at the latest, which is
      // known to differ.
      int last = w - 1;
      while (now[at + last] == before[at + last]) --last;
      x0 = std::min(x0, first), x1 = std::max(x1, last + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    }
    return x0 >= x1 ? Rect{} : Rect{x0, y0, x1 - x0, y1 - y0};
  }

  /// The part of the flattened frame inside `rect`, packed; with
  /// `unchanged_clear`, the pixels the frame before had too get alpha 0.
  std::vector<std::uint8_t> crop(Rect rect, bool unchanged_clear) const {
    const std::size_t width = static_cast<std::size_t>(options_.size.width);
    std::vector<std::uint8_t> out(rect.area() * 4);
    for (int y = 0; y < rect.height; ++y) {
      const std::size_t from = (static_cast<std::size_t>(rect.y + y) * width + static_cast<std::size_t>(rect.x)) * 4;
      std::uint8_t* to = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rect.width) * 4;
      std::copy_n(current_.data() + from, static_cast<std::size_t>(rect.width) * 4, to);
      if (!unchanged_clear) continue;
      const auto* before = reinterpret_cast<const std::uint32_t*>(previous_.data() + from);
      const auto* now = reinterpret_cast<const std::uint32_t*>(current_.data() + from);
      for (int x = 0; x < rect.width; ++x)
        if (now[x] == before[x]) std::fill_n(to + 4 * x, 4, std::uint8_t{0});
    }
    return out;
  }

  void encode_first(int delay) {
    const Rect whole{0, 0, options_.size.width, options_.size.height};
    std::vector<std::uint8_t> pixels = crop(whole, false);
    // On the pool like the others, so that this thread's own OpenMP
    // settings stay as they were.
    EncodedFrame first = pool_
                             .submit([this, &pixels, whole] {
                               quantise_on_this_thread_only();
                               return FrameQuantiser(attr_.get(), dither_, out_.target()).first(pixels, whole);
                             })
                             .get();
    global_ = first.local;
    global_.push_back(liq_color{0, 0, 0, 0});
    global_fits_ = first.error;
    first.local.clear();
    start_file();
    std::promise<EncodedFrame> done;
    done.set_value(std::move(first));
    jobs_.push_back({0, delay, done.get_future()});
  }

  void encode_changes(Rect rect, int delay) {
    const std::size_t bytes = rect.area() * 4;
    make_room(bytes);
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(crop(rect, true));
    const liq_attr* attr = attr_.get();
    const GifDither dither = dither_;
    const std::filesystem::path& name = out_.target();
    const Palette* global = &global_;
    const double fits = global_fits_;
    waiting_bytes_ += bytes;
    jobs_.push_back({bytes, delay, pool_.submit([attr, dither, &name, global, fits, pixels, rect] {
                       quantise_on_this_thread_only();
                       return FrameQuantiser(attr, dither, name).later(*pixels, rect, *global, fits);
                     })});
  }

  /// A whole frame with a palette of its own and its transparent pixels,
  /// drawn on a cleared canvas (the frame before is disposed of).
  void encode_whole(int delay) {
    const Rect whole{0, 0, options_.size.width, options_.size.height};
    const std::size_t bytes = whole.area() * 4;
    make_room(bytes);
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(crop(whole, false));
    const liq_attr* attr = attr_.get();
    const GifDither dither = dither_;
    const std::filesystem::path& name = out_.target();
    waiting_bytes_ += bytes;
    jobs_.push_back({bytes, delay, pool_.submit([attr, dither, &name, pixels, whole] {
                       quantise_on_this_thread_only();
                       return FrameQuantiser(attr, dither, name).own(*pixels, whole);
                     })});
  }

  // Written up to the one before the last, so that the last can still take
  // the delay of still frames after it; at most threads + 2 frames, and
  // max_waiting_bytes, in flight.
  void make_room(std::size_t bytes) {
    while (jobs_.size() > 1 && (jobs_.size() >= static_cast<std::size_t>(pool_.threads()) + 2 ||
                                waiting_bytes_ + bytes > max_waiting_bytes))
      write_oldest();
  }

  void write_oldest() {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    waiting_bytes_ -= job.bytes;
    EncodedFrame frame = job.encoded.get();  // rethrows what the encoding threw
    write(frame, job.delay);
  }

  // GIF colour tables hold a power of two entries, from 2 to 256, and GifMakeMapObject refuses
  // other sizes. 200 colours make a table of 256 whose last 56 entries are black and used by no
  // pixel. The caller frees the map.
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
    if (map == nullptr) throw files::IoError(out_.target(), "not enough memory to encode GIF");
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

  void write(EncodedFrame& frame, int delay) {
    GraphicsControlBlock gcb{};
    // The frame stays under the next one; with transparency it is cleared,
    // so that what turns transparent shows what is behind the animation.
    gcb.DisposalMode = keep_alpha_ ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = frame.transparent >= 0 ? frame.transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* map = frame.local.empty() ? nullptr : colour_map(frame.local);
    if (!frame.local.empty() && map == nullptr) throw files::IoError(out_.target(), "not enough memory to encode GIF");
    // giflib keeps a copy of the last local colour table and, given none,
    // forgets it without freeing it: a frame in the global palette after
    // one with its own frees it here.
    if (map == nullptr && gif_->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    const bool described =
        EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK &&
        EGifPutImageDesc(gif_, frame.rect.x, frame.rect.y, frame.rect.width, frame.rect.height, false, map) == GIF_OK;
    if (map != nullptr) GifFreeMapObject(map);
    if (!described) fail("cannot write a GIF frame", gif_->Error);
    for (int y = 0; y < frame.rect.height; ++y) {
      GifPixelType* line =
          frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.rect.width);
      if (EGifPutLine(gif_, line, frame.rect.width) != GIF_OK) fail("cannot write a GIF frame", gif_->Error);
    }
  }

  files::AtomicFile out_;
  SinkOptions options_;
  GifDither dither_;
  bool keep_alpha_ = false;  // a transparent background: transparent pixels stay so
  LiqAttr attr_;
  WriteContext context_;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> current_, previous_;  // this frame and the one before, flattened
  Palette global_;
  double global_fits_ = 0;    // the first frame's error in the global palette
  int count_ = 0;             // frames given
  std::int64_t periods_ = 0;  // frame periods they fill
  std::size_t waiting_bytes_ = 0;
  // Its tasks read attr_, global_ and the target's name; declared after
  // them, it is destroyed first, dropping frames not yet encoded and
  // waiting for the rest.
  EncodePool pool_;
  std::deque<Job> jobs_;
};

}  // namespace

// Uses the sink's own gif_delay with one period per frame, so three frames at 30 fps give 3, 4, 3.
// The sink's merging of unchanged frames is not reflected. A count of zero gives an empty list.
std::vector<int> gif_delays(int count, FrameRate fps) {
  std::vector<int> delays;
  for (int k = 0; k < count; ++k) delays.push_back(gif_delay(k, 1, fps));
  return delays;
}

std::unique_ptr<FrameSink> make_gif_sink(const std::filesystem::path& file, const SinkOptions& options) {
  return std::make_unique<GifSink>(file, options, options.dither);
}

}  // namespace StandardEffects::encode
