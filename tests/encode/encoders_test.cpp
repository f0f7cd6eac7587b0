// The encoders' colour conversions, palettes and timing, and that an output
// appears only when it is finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <functional>
#include <thread>

#include <webp/decode.h>
#include <webp/encode.h>

#include "tests/support/decoders.hpp"
#include "tests/support/lossy_tolerances.hpp"
#include "cli/parse.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"
#include "tests/support/process.hpp"
#include "encode/formats.hpp"
#include "encode/gif.hpp"
#include "encode/y4m.hpp"
#include "encode/yuv_conversion.hpp"

extern "C" {
#include <libavutil/frame.h>
}

namespace StandardEffects::encode {
namespace {

using cli::parse_frame_pattern;

using testing::read_file;
using testing::TempDir;
namespace tolerance = testing::tolerance;
using testing::write_file;

// Checks the scalar conversion against BT.709 limited-range values, with luma in 16 to 235 and
// chroma in 16 to 240. Pure red gives Y = 16 + 219 * 0.2126 = 62.6, so 63, and Cr = 128 + 224 *
// 0.7874 / 1.5748 = 240, the top of its range. The casts to int make a failure print numbers, not
// characters.
TEST(Ycbcr709, LimitedRangeReferenceColours) {
  struct Case {
    std::uint8_t r, g, b, y, cb, cr;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
      {255, 0, 0, 63, 102, 240},   {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118},
      {255, 255, 0, 219, 16, 138}, {0, 255, 255, 188, 154, 16},    {255, 0, 255, 78, 214, 230},
  };
  for (const Case& c : cases) {
    const auto ycc = rgb_to_ycbcr709(c.r, c.g, c.b);
    EXPECT_EQ(int(ycc[0]), c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(int(ycc[1]), c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(int(ycc[2]), c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

// Owns a converted frame. av_frame_free takes the address of the pointer, so `convert` supplies a
// small lambda as the deleter instead of the function itself.
struct Planes {
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame;
  // Rows are stepped by linesize, not by width, because FFmpeg may pad the end of a row. The
  // result is an int so that differences against a reference can go negative.
  int at(int plane, int x, int y) const { return frame->data[plane][y * frame->linesize[plane] + x]; }
};
Planes convert(YuvConverter& converter, const picture::RgbaImage& image) {
  Planes planes{{converter.make_target(), [](AVFrame* f) { av_frame_free(&f); }}};
  converter.convert(image, planes.frame.get());
  return planes;
}

// With 4:4:4 no chroma is averaged, so the planes can be held against the scalar conversion pixel
// by pixel. The two may round differently, hence a tolerance and not equality.
TEST(YuvConversion, FullChromaAgreesWithTheReferenceForEveryPixel) {
  picture::RgbaImage image = picture::RgbaImage::filled(97, 61, {});
  std::uint32_t seed = 12345;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // A linear congruential step; unsigned overflow wraps by definition, so the picture is the
      // same on each run. The colours come from the upper bytes because the low bits of such a
      // generator repeat after very few steps.
      seed = seed * 1664525u + 1013904223u;
      image.set(x, y,
                {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                 static_cast<std::uint8_t>(seed >> 8), 255});
    }
  // The first size is the picture's, the second the coded one; equal sizes mean no padding. The
  // black background plays no part, since the pixels are opaque.
  YuvConverter converter({97, 61}, {97, 61}, Chroma::C444, {0, 0, 0, 255}, "test");
  const Planes planes = convert(converter, image);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const picture::Rgba8 c = image.at(x, y);
      const auto ycc = rgb_to_ycbcr709(c.r, c.g, c.b);
      for (int p = 0; p < 3; ++p)
        ASSERT_NEAR(planes.at(p, x, y), ycc[static_cast<std::size_t>(p)], tolerance::ycbcr_conversion)
            << "plane " << p << " at " << x << "," << y;
    }
}

// Noise that depends on nothing but the size and the seed, so a failing pixel can be reproduced.
// Alpha is 255 throughout, which keeps background blending out of the comparisons.
picture::RgbaImage random_opaque(int w, int h, std::uint32_t seed) {
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.set(x, y,
                {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                 static_cast<std::uint8_t>(seed >> 8), 255});
    }
  return image;
}

// The vector rows write what the reference rows write, for every width
// (blocks of eight and the columns left over) and both chromas.
TEST(YuvConversion, VectorRowsMatchTheReferenceRows) {
  if (!has_vector_rows()) GTEST_SKIP() << "no AVX2 on this processor";
  // Widths 1 and 2 are shorter than one block of eight; 17, 33 and 97 leave one column over and 18
  // and 130 leave two. Halved for 4:2:0, these widths become 1, 1, 9, 9, 17, 49 and 65, so the
  // chroma rows have a leftover column as well.
  for (const Size s : {Size{1, 1}, Size{2, 2}, Size{17, 3}, Size{18, 2}, Size{33, 5}, Size{97, 61}, Size{130, 4}}) {
    for (const Chroma chroma : {Chroma::C420, Chroma::C444}) {
      SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height
                                        << (chroma == Chroma::C420 ? " 4:2:0" : " 4:4:4"));
      const picture::RgbaImage image = random_opaque(s.width, s.height, 777u + static_cast<std::uint32_t>(s.width));
      // Odd sides round up, so the last column or row still gets a chroma sample: 17 x 3 has 9 x 2
      // chroma, and its buffer holds 51 + 2 * 18 = 87 bytes.
      const int cw = chroma == Chroma::C420 ? (s.width + 1) / 2 : s.width;
      const int ch = chroma == Chroma::C420 ? (s.height + 1) / 2 : s.height;
      // Index 0 receives the reference rows and index 1 the vector rows; `v == 1` in the last
      // argument of convert_rows makes the choice.
      std::vector<std::uint8_t> planes[2];
      for (int v = 0; v < 2; ++v) {
        planes[v].assign(static_cast<std::size_t>(s.width * s.height + 2 * cw * ch), 0);
        YuvPlanes p;
        // The three planes lie back to back with no padding, so comparing the two buffers covers
        // each output byte and nothing else. A row written too far would spill into the next row
        // or plane and could show up there.
        p.data[0] = planes[v].data(), p.stride[0] = s.width;
        p.data[1] = p.data[0] + s.width * s.height, p.stride[1] = cw;
        p.data[2] = p.data[1] + cw * ch, p.stride[2] = cw;
        convert_rows(image, s.width, s.height, chroma, 0, s.height, p, v == 1);
      }
      EXPECT_EQ(planes[0], planes[1]);
    }
  }
}

// Each 4:2:0 chroma sample is the conversion of its pixels' mean, weighted
// 1 2 1 across the columns beside it and its two rows alike.
TEST(YuvConversion, HalfChromaIsTheConversionOfTheWeightedMean) {
  // Both sides are odd, so the last chroma column and row reach past the picture and must repeat
  // its edge.
  constexpr int w = 37, h = 9;
  const picture::RgbaImage image = random_opaque(w, h, 4242u);
  YuvConverter converter({w, h}, {w, h}, Chroma::C420, {0, 0, 0, 255}, "test");
  const Planes planes = convert(converter, image);
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  for (int j = 0; j < (h + 1) / 2; ++j)
    for (int i = 0; i < (w + 1) / 2; ++i) {
      // Sums the weighted pixels scaled to 0 to 1. At i = 0 the left neighbour is clamped to
      // column 0, which then counts 1 + 2 = 3 against 1 for column 1. At j = 4 both rows are row
      // 8, the last one.
      double rgb[3] = {};
      for (const int y : {2 * j, std::min(2 * j + 1, h - 1)})
        for (const auto& [x, weight] :
             {std::pair{std::max(2 * i - 1, 0), 1}, {2 * i, 2}, {std::min(2 * i + 1, w - 1), 1}}) {
          const picture::Rgba8 c = image.at(x, y);
          // The weights add up to 4 in a row and 8 over two rows, hence the division by 8; 255
          // brings the sum to the unit range.
          rgb[0] += weight * c.r / 8.0 / 255, rgb[1] += weight * c.g / 8.0 / 255, rgb[2] += weight * c.b / 8.0 / 255;
        }
      const double luma = kr * rgb[0] + kg * rgb[1] + kb * rgb[2];
      // The expected value is left unrounded and the tolerance absorbs the converter's rounding.
      // For pure blue, (1 - 0.0722) / (2 * 0.9278) = 0.5, which gives 128 + 112 = 240.
      ASSERT_NEAR(planes.at(1, i, j), 128 + 224 * (rgb[2] - luma) / (2 * (1 - kb)), tolerance::ycbcr_conversion)
          << i << "," << j;
      ASSERT_NEAR(planes.at(2, i, j), 128 + 224 * (rgb[0] - luma) / (2 * (1 - kr)), tolerance::ycbcr_conversion)
          << i << "," << j;
    }
}

TEST(YuvConversion, HalfChromaFlattensAlphaAndPadsOddSides) {
  // Over a red background, a half-transparent blue is (127, 0, 128); the
  // coded picture is a column and a row larger, repeating the last ones.
  const picture::Rgba8 background{255, 0, 0, 255};
  YuvConverter converter({7, 5}, {8, 6}, Chroma::C420, background, "test");
  // The chroma size follows from the coded 8 x 6, not from the picture's 7 x 5.
  EXPECT_EQ(converter.chroma_size(), (Size{4, 3}));
  const Planes planes = convert(converter, picture::RgbaImage::filled(7, 5, {0, 0, 255, 128}));
  // Alpha 128 keeps 128/255 of the blue and lets 127/255 of the red through. Blending has to come
  // before the conversion for these values to match.
  const auto ycc = rgb_to_ycbcr709(127, 0, 128);
  // The loops run over the coded size, so column 7 and row 5, which the picture does not have, are
  // checked too.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_NEAR(planes.at(0, x, y), ycc[0], tolerance::ycbcr_conversion) << x << "," << y;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      ASSERT_NEAR(planes.at(1, x, y), ycc[1], tolerance::ycbcr_conversion) << x << "," << y;
      ASSERT_NEAR(planes.at(2, x, y), ycc[2], tolerance::ycbcr_conversion) << x << "," << y;
    }
  // A picture must have the source size given to the constructor; one of the coded size is
  // refused, although it would fit the target frame.
  EXPECT_THROW(converter.convert(picture::RgbaImage::filled(8, 6, {}), planes.frame.get()), files::IoError);
}

// The rate is written as a ratio, so 30000:1001 stays exact and is not turned into a decimal. The
// 4:2:0 header has an extra XYSCSS field that the 4:4:4 one lacks.
TEST(Y4m, HeaderCarriesSizeRateChromaAndRange) {
  EXPECT_EQ(y4m_header({640, 360}, {30000, 1001}, Chroma::C420),
            "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED\n");
  EXPECT_EQ(y4m_header({640, 360}, {30, 1}, Chroma::C444),
            "YUV4MPEG2 W640 H360 F30:1 Ip A1:1 C444 XCOLORRANGE=LIMITED\n");
}

// A small animation: a smooth two-way gradient (many colours, so the
// palette has to choose) with a square moving across it.
std::vector<picture::RgbaImage> moving_square(int count, int w, int h) {
  std::vector<picture::RgbaImage> frames;
  for (int k = 0; k < count; ++k) {
    picture::RgbaImage f = picture::RgbaImage::filled(w, h, {});
    // Red and green run from 0 to 255 across the picture, so w and h must be at least 2 or the
    // division is by zero. At 96 x 64 blue stays between 113 and 151.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        f.set(x, y,
              {static_cast<std::uint8_t>(x * 255 / (w - 1)), static_cast<std::uint8_t>(y * 255 / (h - 1)),
               static_cast<std::uint8_t>(128 + (x - y) / 4), 255});
    // The square is 16 x 16 and moves 6 pixels a frame. It is clipped at the right edge but not at
    // the bottom, so h must be at least 36. In frame 11 it covers columns 70 to 85, still inside a
    // width of 96.
    for (int y = 20; y < 36; ++y)
      for (int x = 4 + 6 * k; x < 20 + 6 * k && x < w; ++x) f.set(x, y, {250, 250, 30, 255});
    frames.push_back(std::move(f));
  }
  return frames;
}

// Compares colour and ignores alpha. The loops follow the size of `a`, so `b` must be at least as
// large.
double psnr(const picture::RgbaImage& a, const picture::RgbaImage& b) {
  double total = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const picture::Rgba8 p = a.at(x, y), q = b.at(x, y);
      total += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    }
  const double mse = total / (3.0 * a.width * a.height);
  // Equal pictures have no error to divide by, so 99 dB stands for a perfect match. Otherwise a
  // mean squared error of 65.025 gives 10 * log10(1000) = 30 dB.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Decoded frames against the rendered ones, each at the time it is due.
// Dithering trades a little PSNR for smoother gradients; measured 10 to 12 KB.
TEST(Gif, RoundTripKeepsEveryFrameCloseAndTheFileSmall) {
  constexpr int w = 96, h = 64, count = 12;
  const auto frames = moving_square(count, w, h);
  struct Case {
    GifDither dither;
    double min_psnr;
  } cases[] = {{GifDither::Diffusion, tolerance::gif_diffusion_psnr},
               {GifDither::Ordered, tolerance::gif_ordered_psnr},
               {GifDither::None, tolerance::gif_undithered_psnr}};
  constexpr std::uintmax_t max_bytes = 16'000;  // 12 frames of 96x64: 74 KB as raw palette indices
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dither));
    TempDir dir;
    SinkOptions options;
    options.size = {w, h};
    options.fps = {25, 1};
    options.dither = c.dither;
    auto sink = make_gif_sink(dir / "a.gif", options);
    for (const auto& f : frames) sink->add(f);
    sink->finish();
    const testing::GifFile gif = testing::decode_gif(dir / "a.gif");
    ASSERT_EQ(gif.width, w);
    // At 25 frames a second a frame lasts 4 hundredths, so frame k is due at 4 * k. Looking it up
    // by time keeps the test independent of how many images the file stores.
    for (int k = 0; k < count; ++k)
      EXPECT_GE(psnr(testing::gif_frame_at(gif, 4 * k), frames[static_cast<std::size_t>(k)]), c.min_psnr)
          << "frame " << k;
    EXPECT_LE(std::filesystem::file_size(dir / "a.gif"), max_bytes);
  }
}

// Frames are encoded several at once: the file does not depend on how many
// threads encode it, and what a frame leaves unchanged stays as shown.
TEST(Gif, TheFileIsTheSameOnAnyNumberOfThreads) {
  constexpr int w = 96, h = 64, count = 12;
  const auto frames = moving_square(count, w, h);
  std::vector<std::vector<char>> files;
  // One thread gives the file that the runs on 3 and 8 threads must reproduce byte for byte.
  for (const int threads : {1, 3, 8}) {
    TempDir dir;
    SinkOptions options;
    options.size = {w, h};
    options.fps = {25, 1};
    options.threads = threads;
    auto sink = make_gif_sink(dir / "a.gif", options);
    for (const auto& f : frames) sink->add(f);
    sink->finish();
    std::ifstream in(dir / "a.gif", std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Two empty files would compare equal, so an empty one has to fail here.
    ASSERT_FALSE(files.back().empty());
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[2]);
}

// Still frames cost nothing but a longer delay; a frame that changes a small
// part is stored as that part, with transparency for what did not change.
TEST(Gif, StillFramesLengthenTheDelayAndChangesAreStoredAsTheirRectangle) {
  constexpr int w = 96, h = 64;
  const auto moving = moving_square(2, w, h);
  TempDir dir;
  SinkOptions options;
  options.size = {w, h};
  options.fps = {25, 1};
  auto sink = make_gif_sink(dir / "a.gif", options);
  // Three copies at 4 hundredths make one image lasting 12, and the two copies of the next frame
  // make one lasting 8.
  for (int k = 0; k < 3; ++k) sink->add(moving[0]);
  sink->add(moving[1]);
  sink->add(moving[1]);
  sink->finish();
  const testing::GifFile gif = testing::decode_gif(dir / "a.gif");
  // Stops the test on a wrong count, because the checks below index the second image.
  ASSERT_EQ(gif.image_count, 2);
  EXPECT_EQ(gif.delays, (std::vector<int>{12, 8}));
  EXPECT_EQ(gif.rects[0], (std::array<int, 4>{0, 0, w, h}));
  // The square moved 6 pixels: its old and new places, 22 x 16 pixels.
  EXPECT_EQ(gif.rects[1], (std::array<int, 4>{4, 20, 22, 16}));
  // Frame 1 is compared over the full canvas, so the area outside its stored rectangle must still
  // show the first image.
  EXPECT_GE(psnr(gif.frames[1], moving[1]), tolerance::gif_diffusion_psnr);
}

// A still longer than one frame of the format can last (GIF 655.35 s, WebP
// 2^24 - 1 ms) is not cut short or refused at the end: it goes on in a frame
// of one pixel that shows what was there.
TEST(Sinks, AStillLongerThanOneFrameCanLastKeepsItsTime) {
  const auto moving = moving_square(2, 96, 64);
  struct Case {
    const char* name;
    FrameRate fps;
    // The pieces are whole numbers of frames. At 1 fps, 655 frames make 65500 hundredths and one
    // more would exceed 65535, so 1400 s splits into 655 + 655 + 90 frames. In WebP a frame of
    // 1000 s fits 16 times below 16,777,215 ms, which leaves 4 for the next piece.
    int stills;
    std::vector<int> durations;  // in the format's unit
  } cases[] = {
      {"a.gif", {1, 1}, 1400, {65500, 65500, 9000, 100}},             // hundredths: 1400 s, then 1 s
      {"a.webp", {1, 1000}, 20, {16'000'000, 4'000'000, 1'000'000}},  // ms: 20,000 s, then 1000 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SinkOptions options;
    options.size = {96, 64};
    options.fps = c.fps;
    // Wrapping the name in a string_view compares the text; two `const char*` would be compared as
    // addresses.
    const bool gif = std::string_view(c.name) == "a.gif";
    auto sink = gif ? make_gif_sink(dir / c.name, options) : make_webp_sink(dir / c.name, options);
    for (int k = 0; k < c.stills; ++k) sink->add(moving[0]);
    sink->add(moving[1]);
    sink->finish();
    testing::Frames decoded;
    // The GIF result is copied into the same structure as the WebP one, so both formats share the
    // checks below.
    if (gif) {
      const testing::GifFile file = testing::decode_gif(dir / c.name);
      decoded.frames = file.frames;
      decoded.durations = file.delays;
    } else {
      decoded = testing::decode_webp_animation(read_file(dir / c.name));
    }
    EXPECT_EQ(decoded.durations, c.durations);
    ASSERT_EQ(decoded.frames.size(), c.durations.size());
    EXPECT_GE(psnr(decoded.frames[1], moving[0]), 33.0);  // the pixel frame shows the still
  }
}

TEST(GifDelays, AddUpToTheRunningTimeAndNeverDropBelowTwo) {
  const auto sum = [](const std::vector<int>& d) {
    int s = 0;
    for (int x : d) s += x;
    return s;
  };
  // A frame lasts 3.33 hundredths. Thirty-one delays of 3 would add up to 93, so ten of them have
  // to be 4 to reach 103.
  const std::vector<int> thirty = gif_delays(31, {30, 1});
  EXPECT_EQ(sum(thirty), 103);  // 31 frames of 1/30 s = 1.0333 s
  for (int d : thirty) EXPECT_TRUE(d == 3 || d == 4);
  EXPECT_EQ(gif_delays(3, {1, 2}), (std::vector<int>{200, 200, 200}));
  // At 120 fps a frame lasts 0.83 hundredths and the minimum of 2 wins. These ten frames then take
  // 20 hundredths instead of about 8, so the sum rule gives way here.
  for (int d : gif_delays(10, {120, 1})) EXPECT_EQ(d, 2);
}

// A sink that is destroyed before `finish` leaves nothing, and an earlier file
// of the same name as it was; `finish` makes the file appear.
TEST(Sinks, OutputAppearsOnlyWhenFinished) {
  SinkOptions options;
  options.size = {8, 6};
  options.replace = true;  // over the earlier file
  const picture::RgbaImage frame = picture::RgbaImage::filled(8, 6, {10, 200, 30, 255});
  struct Case {
    const char* name;
    // A factory rather than a finished sink, because each format is opened twice on the same path:
    // once to be abandoned, once to be finished. The lambdas hold `options` by reference. The y4m
    // and rgba sinks write to an output opened beforehand, which takes its own replace flag.
    std::function<std::unique_ptr<FrameSink>(const std::filesystem::path&)> make;
  } cases[] = {
      {"a.webp", [&](const std::filesystem::path& p) { return make_webp_sink(p, options); }},
      {"a.gif", [&](const std::filesystem::path& p) { return make_gif_sink(p, options); }},
      {"a.y4m", [&](const std::filesystem::path& p) { return make_y4m_sink(open_file_output(p, true), options); }},
      {"a.rgba", [&](const std::filesystem::path& p) { return make_rgba_sink(open_file_output(p, true), options); }},
      {"a.mp4", [&](const std::filesystem::path& p) { return make_video_sink(p, VideoContainer::Mp4, options); }},
      {"a.webm", [&](const std::filesystem::path& p) { return make_video_sink(p, VideoContainer::Webm, options); }},
      {"a.mkv", [&](const std::filesystem::path& p) { return make_video_sink(p, VideoContainer::Mkv, options); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir / c.name;
    write_file(target, "earlier");
    {
      auto sink = c.make(target);
      sink->add(frame);
      sink->add(frame);
    }  // abandoned
    // Listing the whole folder also catches a temporary file left behind, which reading the target
    // alone would miss.
    EXPECT_EQ(dir.entries(), (std::set<std::string>{c.name}));
    EXPECT_EQ(read_file(target), "earlier");
    {
      auto sink = c.make(target);
      sink->add(frame);
      // Adding a frame must not touch the earlier file; the swap belongs to `finish`.
      EXPECT_EQ(read_file(target), "earlier");
      sink->finish();
    }
    EXPECT_EQ(dir.entries(), (std::set<std::string>{c.name}));
    EXPECT_NE(read_file(target), "earlier");
  }
}

TEST(Sinks, RefuseAFrameOfAnotherSize) {
  TempDir dir;
  SinkOptions options;
  options.size = {8, 6};
  auto sink = make_rgba_sink(open_file_output(dir / "a.rgba", false), options);
  // 6 x 8 has as many pixels as 8 x 6, so a check of the byte count alone would let it through.
  EXPECT_THROW(sink->add(picture::RgbaImage::filled(6, 8, {})), std::runtime_error);
}

using ChangingFramesPng = std::vector<picture::RgbaImage>;

// `count` frames, each unlike the others, translucent pixels included.
ChangingFramesPng distinct_png_frames(int width, int height, int count) {
  // Blue is k * 23 modulo 256, which differs between any two of up to 256 frames, so a frame
  // stored under the wrong number is noticed. Column k is translucent as long as k is below the
  // width.
  ChangingFramesPng frames;
  for (int k = 0; k < count; ++k) {
    picture::RgbaImage f = picture::RgbaImage::filled(width, height, {});
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f.set(x, y,
              {static_cast<std::uint8_t>(x * 8 + k), static_cast<std::uint8_t>(y * 30),
               static_cast<std::uint8_t>(k * 23), static_cast<std::uint8_t>(x == k ? 100 : 255)});
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(PngSequence, FramesAppearTogetherAtTheEnd) {
  TempDir dir;
  SinkOptions options;
  options.size = {4, 3};
  options.replace = true;  // over the earlier f01.png
  const FramePattern pattern = parse_frame_pattern(dir.str("f%02d.png"));
  // f01.png has the name of the second frame and must be replaced at the end; notes.txt matches no
  // frame and must survive.
  write_file(dir / "f01.png", "earlier");
  write_file(dir / "notes.txt", "mine");
  {
    auto sink = make_png_sequence_sink(pattern, 3, options);
    // The red channel carries the frame number, which the loop after `finish` reads back to prove
    // that the names follow the order of adding.
    for (std::uint8_t k = 0; k < 3; ++k) sink->add(picture::RgbaImage::filled(4, 3, {k, 0, 0, 255}));
    // Before `finish` the frames wait in one hidden folder.
    const auto names = dir.entries();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(read_file(dir / "f01.png"), "earlier");
    std::string staging;
    for (const auto& n : names)
      if (n != "f01.png" && n != "notes.txt") staging = n;
    // `rfind` with start position 0 can match nowhere but at the beginning, so this is a prefix
    // test.
    EXPECT_EQ(staging.rfind(".effects-frames.", 0), 0u) << staging;
    sink->finish();
  }
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"f00.png", "f01.png", "f02.png", "notes.txt"}));
  for (std::uint8_t k = 0; k < 3; ++k) {
    const picture::RgbaImage image = imageio::load_image(dir / fmt::format("f{:02}.png", k));
    EXPECT_EQ(image.at(3, 2), (picture::Rgba8{k, 0, 0, 255}));
  }
}

TEST(PngSequence, AnAbandonedSequenceLeavesNothing) {
  TempDir dir;
  SinkOptions options;
  options.size = {4, 3};
  // The name is that of the second frame, which has been added by the time `finish` fails.
  write_file(dir / "f1.png", "earlier");
  {
    auto sink = make_png_sequence_sink(parse_frame_pattern(dir.str("f%d.png")), 5, options);
    sink->add(picture::RgbaImage::filled(4, 3, {}));
    sink->add(picture::RgbaImage::filled(4, 3, {}));
    EXPECT_THROW(sink->finish(), std::runtime_error);  // 2 of 5 frames
  }
  // Checked after the block has destroyed the sink, so the staging folder must be gone as well.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"f1.png"}));
  EXPECT_EQ(read_file(dir / "f1.png"), "earlier");
}

TEST(PngSequence, MisuseIsAnIoErrorNamingTheFirstFrame) {
  TempDir dir;
  SinkOptions options;
  options.size = {4, 3};
  const FramePattern pattern = parse_frame_pattern(dir.str("f%d.png"));
  // Runs `make` and expects an IoError whose file is the pattern's first name, f0.png, and whose
  // reason contains the given text. Finding no error is recorded as a failure as well.
  const auto expect_io_error = [&](const std::function<void()>& make, std::string_view reason) {
    try {
      make();
      ADD_FAILURE() << "no error: " << reason;
    } catch (const files::IoError& e) {
      EXPECT_EQ(e.file(), dir / "f0.png");
      EXPECT_NE(e.reason().find(reason), std::string::npos) << e.reason();
    }
  };
  expect_io_error([&] { make_png_sequence_sink(pattern, 0, options); }, "at least one frame");
  {
    auto first = make_png_sequence_sink(pattern, 2, options);
    // The attempt comes from another thread while `first` is still alive; joining inside the block
    // keeps the two overlapping. The refusal therefore holds across threads.
    std::thread other([&] { expect_io_error([&] { make_png_sequence_sink(pattern, 2, options); }, "one at a time"); });
    other.join();
  }
  // The temporary sink is destroyed at once without a frame, so it must clear away whatever it
  // created before the folder is checked.
  EXPECT_NO_THROW(make_png_sequence_sink(pattern, 2, options));  // the first one is gone
  EXPECT_TRUE(dir.entries().empty());
}

TEST(PngSequence, FramesEncodedOnSeveralThreadsAreEachTheirOwnFrame) {
  TempDir dir;
  SinkOptions options;
  options.size = {29, 7};
  options.threads = 3;
  const ChangingFramesPng frames = distinct_png_frames(29, 7, 11);
  for (int compression : {0, 3, 9}) {
    SCOPED_TRACE(compression);
    options.png_compression = compression;
    // The compression level is part of the name, as in c3-07.png, so the three rounds share a
    // folder without meeting each other's files.
    const FramePattern pattern = parse_frame_pattern(dir.str("c" + std::to_string(compression) + "-%02d.png"));
    auto sink = make_png_sequence_sink(pattern, 11, options);
    for (const picture::RgbaImage& f : frames) sink->add(f);
    sink->finish();
    // PNG is lossless, so the pixels must match exactly, the translucent column included, at
    // whatever compression level.
    for (int k = 0; k < 11; ++k)
      EXPECT_EQ(imageio::load_image(pattern.name(k)).pixels, frames[static_cast<std::size_t>(k)].pixels) << k;
  }
}

// A sequence of frames for the WebP sink, each given with the rectangle the
// sink is told changed: exact, too large, the whole frame, or none (the
// one-argument add); some frames change nothing, some change only pixels at
// odd offsets, some make pixels transparent or translucent.
struct ChangingFrames {
  // The two vectors run in parallel: told[k] belongs to frames[k].
  std::vector<picture::RgbaImage> frames;
  std::vector<picture::PixelRect> told;  // empty: added without a rectangle
};

ChangingFrames changing_frames(int width, int height, int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  ChangingFrames c;
  picture::RgbaImage frame = picture::RgbaImage::filled(width, height, {});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.set(x, y, {static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 11), 90, 255});
  c.frames.push_back(frame);
  c.told.push_back({0, 0, width, height});
  for (int k = 1; k < count; ++k) {
    // The kind of change repeats every 5 frames and the kind of rectangle every 4, so the 20
    // combinations are all met once k has run from 1 to 20.
    const int kind = k % 5;
    picture::PixelRect r{0, 0, 0, 0};
    if (kind != 0) {  // kind 0: nothing changes
      // Setting the lowest bit makes the corner odd. At width 37 a draw of 36 becomes 37, outside
      // the picture, and is clamped back to 36.
      const int x0 = std::uniform_int_distribution(0, width - 1)(rng) | 1,
                y0 = std::uniform_int_distribution(0, height - 1)(rng) | 1;
      r = {std::min(x0, width - 1), std::min(y0, height - 1), 0, 0};
      // x1 and y1 are exclusive and start one past the corner, so a changing frame has at least
      // one pixel in its rectangle. The clamp above keeps the lower bound within the width and
      // height.
      r.x1 = std::uniform_int_distribution(r.x0 + 1, width)(rng);
      r.y1 = std::uniform_int_distribution(r.y0 + 1, height)(rng);
      const auto alpha = static_cast<std::uint8_t>(kind == 3 ? 0 : kind == 4 ? 128 : 255);
      const auto shade = static_cast<std::uint8_t>(k * 37);
      // Painting goes onto the running frame, so earlier changes stay visible and a sink that
      // loses one rectangle stays wrong in later frames.
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) frame.set(x, y, {shade, static_cast<std::uint8_t>(255 - shade), 7, alpha});
    }
    c.frames.push_back(frame);
    // Apart from the default case, the rectangle covers everything that changed. In case 1 it
    // starts at the left edge up to 3 rows higher, so y0 = 5 gives 2, and runs to the bottom right
    // corner. If nothing changed it stays empty.
    switch (k % 4) {
      case 0: c.told.push_back(r); break;
      case 1: c.told.push_back(r.empty() ? r : picture::PixelRect{0, r.y0 > 2 ? r.y0 - 3 : 0, width, height}); break;
      case 2: c.told.push_back({0, 0, width, height}); break;
      default: c.told.push_back({}); break;
    }
  }
  return c;
}

// Equal, or both fully transparent (lossless WebP may change the colour under alpha 0).
bool same_visible_pixels(const picture::RgbaImage& a, const picture::RgbaImage& b) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const picture::Rgba8 p = a.at(x, y), q = b.at(x, y);
      if (p != q && !(p.a == 0 && q.a == 0)) return false;
    }
  return true;
}

std::string webp_of(const ChangingFrames& c, const SinkOptions& options, const TempDir& dir) {
  auto sink = make_webp_sink(dir / "a.webp", options);
  for (std::size_t k = 0; k < c.frames.size(); ++k) {
    // An empty rectangle has two meanings, told apart by k. At k % 4 == 3 it means that none is
    // given; elsewhere, as at k = 5 and k = 20, the sink is told outright that nothing changed.
    if (k > 0 && c.told[k].empty() && k % 4 == 3) {
      sink->add(c.frames[k]);
    } else {
      sink->add(c.frames[k], c.told[k]);
    }
  }
  sink->finish();
  return read_file(dir / "a.webp");
}

TEST(WebpSink, LosslessFramesDecodeExactlyAndIdenticalFramesMerge) {
  TempDir dir;
  SinkOptions options;
  options.size = {37, 23};
  options.lossless = true;
  options.quality = 20;  // the effort
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    const ChangingFrames c = changing_frames(37, 23, 23, 7);
    const testing::Frames decoded = testing::decode_webp_animation(webp_of(c, options, dir));
    EXPECT_EQ(decoded.loop_count, 0);
    // Every frame that changes something is one decoded frame; the others
    // add their time to it.
    std::vector<picture::RgbaImage> distinct;
    std::vector<int> durations;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      // The duration is the difference of two start times in milliseconds, not a rounded frame
      // length, so rounding errors do not pile up over the sequence.
      const int duration = static_cast<int>(options.fps.start_of(static_cast<std::int64_t>(k) + 1, 1000) -
                                            options.fps.start_of(static_cast<std::int64_t>(k), 1000));
      // Frame 0 is exempt from this test and enters both vectors, so `durations.back()` exists
      // whenever a later frame adds its time.
      if (k > 0 && c.frames[k].pixels == c.frames[k - 1].pixels) {
        durations.back() += duration;
        continue;
      }
      distinct.push_back(c.frames[k]);
      durations.push_back(duration);
    }
    ASSERT_EQ(decoded.frames.size(), distinct.size());
    EXPECT_EQ(decoded.durations, durations);
    for (std::size_t i = 0; i < distinct.size(); ++i)
      EXPECT_TRUE(same_visible_pixels(decoded.frames[i], distinct[i])) << "decoded frame " << i;
  }
}

TEST(WebpSink, LossyFramesStayCloseToWhatWasAdded) {
  TempDir dir;
  SinkOptions options;
  options.size = {64, 40};
  options.quality = 90;
  options.threads = 2;
  ChangingFrames c = changing_frames(64, 40, 12, 11);
  // Alpha is the fourth byte of each pixel. Raising it everywhere leaves the told rectangles
  // valid, and areas that were transparent now show their colour.
  for (auto& f : c.frames)  // opaque: lossy alpha is a separate matter
    for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
  const testing::Frames decoded = testing::decode_webp_animation(webp_of(c, options, dir));
  // Counts decoded frames while k counts added ones; an unchanged frame is merged into the one
  // before and moves k alone.
  std::size_t i = 0;
  for (std::size_t k = 0; k < c.frames.size(); ++k) {
    if (k > 0 && c.frames[k].pixels == c.frames[k - 1].pixels) continue;
    ASSERT_LT(i, decoded.frames.size());
    // Lossy coding blurs the sharp edges of these frames; the frame encoded
    // whole, on its own, shows by how much. A rectangle put in the wrong
    // place, or left out, is far off everywhere it covers.
    const picture::RgbaImage& frame = c.frames[k];
    std::uint8_t* encoded = nullptr;
    const std::size_t size =
        WebPEncodeRGBA(frame.pixels.data(), frame.width, frame.height, static_cast<int>(frame.stride), 90, &encoded);
    ASSERT_GT(size, 0u);
    int w = 0, h = 0;
    std::uint8_t* alone = WebPDecodeRGBA(encoded, size, &w, &h);
    ASSERT_NE(alone, nullptr);
    // The share of bytes, alpha included, that are more than 48 levels off. Slight blur stays
    // below that, while a patch of another colour does not.
    auto far_off = [&](const std::uint8_t* decoded_pixels) {
      std::size_t n = 0;
      for (std::size_t b = 0; b < frame.pixels.size(); ++b)
        n += std::abs(int(frame.pixels[b]) - int(decoded_pixels[b])) > 48;
      return double(n) / double(frame.pixels.size());
    };
    // The extra 0.005 is about 51 of the 64 * 40 * 4 = 10240 bytes and leaves some room when the
    // frame coded alone has hardly any error. A lost patch of 20 x 10 pixels can put up to 600
    // colour bytes, almost 6 %, far off.
    EXPECT_LE(far_off(decoded.frames[i].pixels.data()), 1.5 * far_off(alone) + 0.005) << "frame " << k;
    // libwebp allocated both buffers, so they go back through WebPFree and not through delete or
    // free.
    WebPFree(alone);
    WebPFree(encoded);
    ++i;
  }
  // Catches decoded frames beyond those expected, which the loop would not reach.
  EXPECT_EQ(i, decoded.frames.size());
}

}  // namespace
}  // namespace StandardEffects::encode
