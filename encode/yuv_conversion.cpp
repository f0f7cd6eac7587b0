#include "encode/yuv_conversion.hpp"
#include "units/size.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "encode/encode_pool.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

// BT.709 in 1/65536: Y' = 16 + 219/255 (kr R + kg G + kb B), Cb = 128 +
// 224/255 (B - Y) / (2 (1 - kb)), Cr = 128 + 224/255 (R - Y) / (2 (1 - kr)),
// kr = 0.2126, kb = 0.0722, each coefficient rounded (Cb's green a step
// less, so that the chroma of a grey is exactly 128).
constexpr int fraction_bits = 16;
constexpr int y_r = 11966, y_g = 40254, y_b = 4064;       // 219/255 * (kr, kg, kb)
constexpr int cb_r = -6596, cb_g = -22188, cb_b = 28784;  // 224/255 * (-kr, -kg, 1 - kb) / (2 (1 - kb))
constexpr int cr_r = 28784, cr_g = -26145, cr_b = -2639;  // 224/255 * (1 - kr, -kg, -kb) / (2 (1 - kr))
static_assert(y_r + y_g + y_b == (219 * 65536 + 127) / 255);
static_assert(cb_r + cb_g + cb_b == 0 && cr_r + cr_g + cr_b == 0);

inline std::uint8_t luma(int r, int g, int b) {
  return static_cast<std::uint8_t>((y_r * r + y_g * g + y_b * b + (16 << fraction_bits) + (1 << (fraction_bits - 1))) >>
                                   fraction_bits);
}
// Chroma of sums of `weight` pixels (weight a power of two, 2^shift).
inline std::uint8_t chroma_of(int cr, int cg, int cb, int r, int g, int b, int shift) {
  const int bits = fraction_bits + shift;
  return static_cast<std::uint8_t>((cr * r + cg * g + cb * b + (128 << bits) + (1 << (bits - 1))) >> bits);
}

// The reference rows: every plane, one sample at a time.
void reference_rows(const picture::RgbaImage& frame, int width, int height, Chroma chroma, int first, int last,
                    const YuvPlanes& planes) {
  for (int y = first; y < last; ++y) {
    const std::uint8_t* p = frame.row(y);
    std::uint8_t* out = planes.data[0] + y * planes.stride[0];
    for (int x = 0; x < width; ++x) out[x] = luma(p[4 * x], p[4 * x + 1], p[4 * x + 2]);
    if (chroma == Chroma::C444) {
      std::uint8_t* cb = planes.data[1] + y * planes.stride[1];
      std::uint8_t* cr = planes.data[2] + y * planes.stride[2];
      for (int x = 0; x < width; ++x) {
        const int r = p[4 * x], g = p[4 * x + 1], b = p[4 * x + 2];
        cb[x] = chroma_of(cb_r, cb_g, cb_b, r, g, b, 0);
        cr[x] = chroma_of(cr_r, cr_g, cr_b, r, g, b, 0);
      }
    }
  }
  if (chroma == Chroma::C444) return;
  const int chroma_width = (width + 1) / 2;
  for (int y = first; y < last; y += 2) {
    const std::uint8_t* a = frame.row(y);
    const std::uint8_t* b = frame.row(std::min(y + 1, height - 1));
    std::uint8_t* cb = planes.data[1] + (y / 2) * planes.stride[1];
    std::uint8_t* cr = planes.data[2] + (y / 2) * planes.stride[2];
    for (int i = 0; i < chroma_width; ++i) {
      const int x0 = std::max(2 * i - 1, 0), x1 = 2 * i, x2 = std::min(2 * i + 1, width - 1);
      int s[3];
      for (int c = 0; c < 3; ++c)
        s[c] = a[4 * x0 + c] + 2 * a[4 * x1 + c] + a[4 * x2 + c] + b[4 * x0 + c] + 2 * b[4 * x1 + c] + b[4 * x2 + c];
      cb[i] = chroma_of(cb_r, cb_g, cb_b, s[0], s[1], s[2], 3);
      cr[i] = chroma_of(cr_r, cr_g, cr_b, s[0], s[1], s[2], 3);
    }
  }
}

// --- AVX2 rows ---------------------------------------------------------------
//
// Eight pixels at a time in 32-bit lanes: the channels are taken apart with
// shifts and masks, multiplied and summed as in the reference, and packed
// back to bytes.

struct Channels {
  __m256i r, g, b;
};

[[gnu::target("avx2")]] inline Channels channels(const std::uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i byte = _mm256_set1_epi32(0xff);
  return {_mm256_and_si256(v, byte), _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
          _mm256_and_si256(_mm256_srli_epi32(v, 16), byte)};
}

[[gnu::target("avx2")]] inline __m256i weigh(const Channels& c, int cr, int cg, int cb) {
  return _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(c.r, _mm256_set1_epi32(cr)), _mm256_mullo_epi32(c.g, _mm256_set1_epi32(cg))),
      _mm256_mullo_epi32(c.b, _mm256_set1_epi32(cb)));
}

// Eight 32-bit values (each 0..255) to eight bytes at `out`.
[[gnu::target("avx2")]] inline void store8(std::uint8_t* out, __m256i v) {
  const __m256i words = _mm256_packus_epi32(v, v);          // lanes: 0..3 0..3 | 4..7 4..7
  const __m256i bytes = _mm256_packus_epi16(words, words);  // 0..3 x4 | 4..7 x4
  const std::uint32_t low = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
  const std::uint32_t high = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
  const std::uint64_t both = low | (std::uint64_t{high} << 32);
  std::memcpy(out, &both, 8);
}

[[gnu::target("avx2")]] inline __m256i scaled(__m256i sum, int offset, int bits) {
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((offset << bits) + (1 << (bits - 1)))), bits);
}

// Column sums at j = 0 .. 23 in `a`, `b`, `c` (eight each) to the eight
// sums of j = 2m, 2m + 1 (twice) and 2m + 2, m = 0 .. 7.
[[gnu::target("avx2")]] inline __m256i taps121(__m256i a, __m256i b, __m256i c) {
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i lo = _mm256_permutevar8x32_epi32(a, evens);      // j 0 2 4 6 | 1 3 5 7
  const __m256i hi = _mm256_permutevar8x32_epi32(b, evens);      // j 8 10 12 14 | 9 11 13 15
  const __m256i even = _mm256_permute2x128_si256(lo, hi, 0x20);  // j 0 2 4 ... 14
  const __m256i odd = _mm256_permute2x128_si256(lo, hi, 0x31);   // j 1 3 5 ... 15
  // j 2 4 ... 16: the evens moved on by one, j 16 (c's first) last.
  const __m256i rotated = _mm256_permutevar8x32_epi32(even, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0));
  const __m256i sixteen = _mm256_permutevar8x32_epi32(c, _mm256_setzero_si256());
  const __m256i after = _mm256_blend_epi32(rotated, sixteen, 0x80);
  return _mm256_add_epi32(_mm256_add_epi32(even, after), _mm256_slli_epi32(odd, 1));
}

[[gnu::target("avx2")]] void vector_rows(const picture::RgbaImage& frame, int width, int height, Chroma chroma,
                                         int first, int last, const YuvPlanes& planes) {
  const int whole = width / 8 * 8;
  for (int y = first; y < last; ++y) {
    const std::uint8_t* p = frame.row(y);
    std::uint8_t* out = planes.data[0] + y * planes.stride[0];
    std::uint8_t* cb = planes.data[1] + y * planes.stride[1];
    std::uint8_t* cr = planes.data[2] + y * planes.stride[2];
    for (int x = 0; x < whole; x += 8) {
      const Channels c = channels(p + 4 * x);
      store8(out + x, scaled(weigh(c, y_r, y_g, y_b), 16, fraction_bits));
      if (chroma == Chroma::C444) {
        store8(cb + x, scaled(weigh(c, cb_r, cb_g, cb_b), 128, fraction_bits));
        store8(cr + x, scaled(weigh(c, cr_r, cr_g, cr_b), 128, fraction_bits));
      }
    }
    for (int x = whole; x < width; ++x) {
      const int r = p[4 * x], g = p[4 * x + 1], b = p[4 * x + 2];
      out[x] = luma(r, g, b);
      if (chroma == Chroma::C444) {
        cb[x] = chroma_of(cb_r, cb_g, cb_b, r, g, b, 0);
        cr[x] = chroma_of(cr_r, cr_g, cr_b, r, g, b, 0);
      }
    }
  }
  if (chroma == Chroma::C444) return;
  // 4:2:0: chroma sample i sums columns 2i - 1, 2i (twice) and 2i + 1 of two
  // rows. Eight samples take pixels 16i - 1 .. 16i + 15: the even ones at
  // 2i, the odd ones on either side.
  const int chroma_width = (width + 1) / 2;
  for (int y = first; y < last; y += 2) {
    const std::uint8_t* a = frame.row(y);
    const std::uint8_t* b = frame.row(std::min(y + 1, height - 1));
    std::uint8_t* cb = planes.data[1] + (y / 2) * planes.stride[1];
    std::uint8_t* cr = planes.data[2] + (y / 2) * planes.stride[2];
    // From sample 1 on, blocks of eight whose 24 loaded pixels (2i - 1 on) lie inside the row.
    int i = 1;
    for (; i + 8 <= chroma_width && 2 * i + 23 <= width; i += 8) {
      // Pixels 2i - 1 .. 2i + 15 of both rows, summed per column.
      Channels s[3];
      for (int k = 0; k < 3; ++k) {  // columns from 2i - 1 + 8k
        const Channels top = channels(a + 4 * (2 * i - 1 + 8 * k));
        const Channels bottom = channels(b + 4 * (2 * i - 1 + 8 * k));
        s[k] = {_mm256_add_epi32(top.r, bottom.r), _mm256_add_epi32(top.g, bottom.g),
                _mm256_add_epi32(top.b, bottom.b)};
      }
      // Column sums at 2i - 1 + j for j = 0..23 in s[0..2]; sample m (0..7)
      // needs j = 2m, 2m + 1 (twice), 2m + 2.
      const Channels sums{taps121(s[0].r, s[1].r, s[2].r), taps121(s[0].g, s[1].g, s[2].g),
                          taps121(s[0].b, s[1].b, s[2].b)};
      store8(cb + i, scaled(weigh(sums, cb_r, cb_g, cb_b), 128, fraction_bits + 3));
      store8(cr + i, scaled(weigh(sums, cr_r, cr_g, cr_b), 128, fraction_bits + 3));
    }
    // The first sample and those left over: the reference.
    const auto one = [&](int k) {
      const int x0 = std::max(2 * k - 1, 0), x1 = 2 * k, x2 = std::min(2 * k + 1, width - 1);
      int s3[3];
      for (int c = 0; c < 3; ++c)
        s3[c] = a[4 * x0 + c] + 2 * a[4 * x1 + c] + a[4 * x2 + c] + b[4 * x0 + c] + 2 * b[4 * x1 + c] + b[4 * x2 + c];
      cb[k] = chroma_of(cb_r, cb_g, cb_b, s3[0], s3[1], s3[2], 3);
      cr[k] = chroma_of(cr_r, cr_g, cr_b, s3[0], s3[1], s3[2], 3);
    };
    one(0);
    for (; i < chroma_width; ++i) one(i);
  }
}

}  // namespace

bool has_vector_rows() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

void convert_rows(const picture::RgbaImage& frame, int width, int height, Chroma chroma, int first, int last,
                  const YuvPlanes& planes, bool vector) {
  if (vector && has_vector_rows())
    vector_rows(frame, width, height, chroma, first, last, planes);
  else
    reference_rows(frame, width, height, chroma, first, last, planes);
}

YuvConverter::YuvConverter(units::Size size, units::Size coded, Chroma chroma, picture::Rgba8 background,
                           const std::filesystem::path& name, int threads)
    : size_(size), coded_(coded), chroma_(chroma), background_(background), name_(name) {
  // Bands of at least 64 rows, on up to 8 threads.
  const unsigned cores =
      threads > 0 ? static_cast<unsigned>(threads) : std::min(std::thread::hardware_concurrency(), 8u);
  bands_ = static_cast<int>(
      std::clamp<unsigned>(std::min<unsigned>(cores, static_cast<unsigned>(coded.height / 64)), 1u, 64u));
  if (bands_ > 1) pool_ = std::make_unique<EncodePool>(bands_ - 1);
}

AVFrame* YuvConverter::make_target() const {
  AVFrame* target = av_frame_alloc();
  if (target != nullptr) {
    target->format = chroma_ == Chroma::C420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
    target->width = coded_.width;
    target->height = coded_.height;
    if (av_frame_get_buffer(target, 0) < 0) av_frame_free(&target);
  }
  if (target == nullptr) throw files::IoError(name_, "not enough memory for a frame");
  return target;
}

YuvConverter::~YuvConverter() = default;

units::Size YuvConverter::chroma_size() const {
  if (chroma_ == Chroma::C444) return coded_;
  return {(coded_.width + 1) / 2, (coded_.height + 1) / 2};
}

const picture::RgbaImage& YuvConverter::prepare(const picture::RgbaImage& frame) {
  bool opaque = true;
  for (int y = 0; y < frame.height && opaque; ++y) {
    const std::uint8_t* p = frame.row(y);
    std::uint8_t all = 255;
    for (int x = 0; x < frame.width; ++x) all &= p[4 * x + 3];
    opaque = all == 255;
  }
  if (opaque && coded_ == size_) return frame;
  if (scratch_.pixels.empty()) scratch_ = picture::RgbaImage::filled(coded_.width, coded_.height, background_);
  const picture::Rgba8 bg = background_;
  for (int y = 0; y < coded_.height; ++y) {
    const std::uint8_t* from = frame.row(std::min(y, frame.height - 1));
    std::uint8_t* to = scratch_.row(y);
    for (int x = 0; x < coded_.width; ++x, to += 4) {
      const std::uint8_t* p = from + 4 * std::min(x, frame.width - 1);
      const unsigned a = p[3], ia = 255 - a;
      to[0] = static_cast<std::uint8_t>((p[0] * a + bg.r * ia + 127) / 255);
      to[1] = static_cast<std::uint8_t>((p[1] * a + bg.g * ia + 127) / 255);
      to[2] = static_cast<std::uint8_t>((p[2] * a + bg.b * ia + 127) / 255);
      to[3] = 255;
    }
  }
  return scratch_;
}

void YuvConverter::convert(const picture::RgbaImage& frame, AVFrame* target) {
  if (frame.width != size_.width || frame.height != size_.height)
    throw files::IoError(name_, fmt::format("a frame of {}x{} does not match the output's {}x{}", frame.width,
                                            frame.height, size_.width, size_.height));
  if (target == nullptr || target->width != coded_.width || target->height != coded_.height)
    throw files::IoError(name_, "the colour conversion's target does not match the output");
  const picture::RgbaImage& source = prepare(frame);
  YuvPlanes planes;
  for (int p = 0; p < 3; ++p) planes.data[p] = target->data[p], planes.stride[p] = target->linesize[p];
  // Bands of an even number of rows, so that each holds whole chroma rows.
  const int h = coded_.height, w = coded_.width;
  const int rows = ((h + bands_ - 1) / bands_ + 1) / 2 * 2;
  std::vector<std::future<void>> done;
  for (int b = 1; b < bands_ && b * rows < h; ++b) {
    const int first = b * rows, last = std::min(h, first + rows);
    done.push_back(pool_->submit([&source, w, h, this, first, last, planes] {
      convert_rows(source, w, h, chroma_, first, last, planes, true);
    }));
  }
  std::exception_ptr failure;
  try {
    convert_rows(source, w, h, chroma_, 0, std::min(rows, h), planes, true);
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& d : done) d.wait();  // every band ends before `source` may change
  if (failure) std::rethrow_exception(failure);
  for (auto& d : done) d.get();
}

}  // namespace StandardEffects::encode
