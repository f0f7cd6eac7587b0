// The encoders' colour conversions, palettes and timing, and that an output
// appears only when it is finished.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "decoders.hpp"
#include "cli/parse.hpp"
#include "imageio/errors.hpp"
#include "imageio/load.hpp"
#include "process.hpp"
#include "encode/formats.hpp"
#include "encode/gif.hpp"
#include "encode/y4m.hpp"

namespace StandardEffects::encode {
namespace {

using cli::parse_frame_pattern;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Ycbcr601, LimitedRangeReferenceColours) {
  struct Case {
    std::uint8_t r, g, b, y, cb, cr;
  } cases[] = {
      {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {128, 128, 128, 126, 128, 128},
      {255, 0, 0, 81, 90, 240},    {0, 255, 0, 145, 54, 34},       {0, 0, 255, 41, 240, 110},
      {255, 255, 0, 210, 16, 146}, {0, 255, 255, 170, 166, 16},    {255, 0, 255, 106, 202, 222},
  };
  for (const Case& c : cases) {
    const auto ycc = rgb_to_ycbcr601(c.r, c.g, c.b);
    EXPECT_EQ(int(ycc[0]), c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(int(ycc[1]), c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(int(ycc[2]), c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(Y4m, HeaderCarriesSizeRateAndColourSpace) {
  EXPECT_EQ(y4m_header({640, 360}, {30000, 1001}), "YUV4MPEG2 W640 H360 F30000:1001 Ip A1:1 C444 XCOLORRANGE=LIMITED\n");
}

TEST(GifPalette, PaletteColoursStayUndithered) {
  const auto& palette = gif_palette();
  for (int i = 0; i < 252; ++i) {
    const auto& c = palette[static_cast<std::size_t>(i)];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Green has seven levels, which do not all fall on whole numbers;
        // its entries are within half a step, so allow the nearest level.
        const int got = gif_index(c[0], c[1], c[2], x, y);
        ASSERT_EQ(palette[static_cast<std::size_t>(got)][0], c[0]);
        ASSERT_EQ(palette[static_cast<std::size_t>(got)][2], c[2]);
        ASSERT_NEAR(palette[static_cast<std::size_t>(got)][1], c[1], 43);
      }
  }
  for (int i = 252; i < 256; ++i) EXPECT_EQ(palette[static_cast<std::size_t>(i)], (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(GifPalette, DitheringAveragesToTheColourOverATile) {
  for (const std::array<int, 3> colour : {std::array{100, 100, 100}, std::array{30, 200, 90}, std::array{250, 5, 128}}) {
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const auto& c = gif_palette()[gif_index(static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                                                static_cast<std::uint8_t>(colour[2]), x, y)];
        for (int k = 0; k < 3; ++k) sum[k] += c[static_cast<std::size_t>(k)];
      }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / 64, colour[static_cast<std::size_t>(k)], 4.0) << "channel " << k;
  }
}

TEST(GifDelays, AddUpToTheRunningTimeAndNeverDropBelowTwo) {
  const auto sum = [](const std::vector<int>& d) {
    int s = 0;
    for (int x : d) s += x;
    return s;
  };
  // One frame lasts 3.33 hundredths, so delays of 3 and 4 have to mix. To reach 103, 10 of the 31
  // delays are 4 and 21 are 3; rounding each frame alone would give 93.
  const std::vector<int> thirty = gif_delays(31, {30, 1});
  EXPECT_EQ(sum(thirty), 103);  // 31 frames of 1/30 s = 1.0333 s
  for (int d : thirty) EXPECT_TRUE(d == 3 || d == 4);
  EXPECT_EQ(gif_delays(3, {1, 2}), (std::vector<int>{200, 200, 200}));
  // A frame of 1/120 s is 0.83 hundredths. Here the minimum wins over the running time: ten frames
  // take 20 hundredths and not about 8.
  for (int d : gif_delays(10, {120, 1})) EXPECT_EQ(d, 2);
}

// A sink that is destroyed before `finish` leaves nothing, and an earlier file
// of the same name as it was; `finish` makes the file appear.
TEST(Sinks, OutputAppearsOnlyWhenFinished) {
  SinkOptions options;
  options.size = {8, 6};
  const picture::RgbaImage frame = picture::RgbaImage::filled(8, 6, {10, 200, 30, 255});
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FrameSink>(const std::filesystem::path&)> make;
  } cases[] = {
      {"a.webp", [&](const std::filesystem::path& p) { return make_webp_sink(p, options); }},
      {"a.gif", [&](const std::filesystem::path& p) { return make_gif_sink(p, options); }},
      {"a.y4m", [&](const std::filesystem::path& p) { return make_y4m_sink(open_file_output(p), options); }},
      {"a.rgba", [&](const std::filesystem::path& p) { return make_rgba_sink(open_file_output(p), options); }},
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
    EXPECT_EQ(dir.entries(), (std::set<std::string>{c.name}));
    EXPECT_EQ(read_file(target), "earlier");
    {
      auto sink = c.make(target);
      sink->add(frame);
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
  auto sink = make_rgba_sink(open_file_output(dir / "a.rgba"), options);
  EXPECT_THROW(sink->add(picture::RgbaImage::filled(6, 8, {})), std::runtime_error);
}

TEST(PngSequence, FramesAppearTogetherAtTheEnd) {
  TempDir dir;
  SinkOptions options;
  options.size = {4, 3};
  const FramePattern pattern = parse_frame_pattern(dir.str("f%02d.png"));
  write_file(dir / "f01.png", "earlier");
  write_file(dir / "notes.txt", "mine");
  {
    auto sink = make_png_sequence_sink(pattern, 3, options);
    for (std::uint8_t k = 0; k < 3; ++k) sink->add(picture::RgbaImage::filled(4, 3, {k, 0, 0, 255}));
    // Before `finish` the frames wait in one hidden folder.
    const auto names = dir.entries();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(read_file(dir / "f01.png"), "earlier");
    std::string staging;
    for (const auto& n : names)
      if (n != "f01.png" && n != "notes.txt") staging = n;
    EXPECT_EQ(staging.rfind(".effects-frames-", 0), 0u) << staging;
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
  write_file(dir / "f1.png", "earlier");
  {
    auto sink = make_png_sequence_sink(parse_frame_pattern(dir.str("f%d.png")), 5, options);
    sink->add(picture::RgbaImage::filled(4, 3, {}));
    sink->add(picture::RgbaImage::filled(4, 3, {}));
    // Fewer frames than announced is an error, not a shorter sequence. The folder is examined only
    // after the sink has gone as well.
    EXPECT_THROW(sink->finish(), std::runtime_error);  // 2 of 5 frames
  }
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"f1.png"}));
  EXPECT_EQ(read_file(dir / "f1.png"), "earlier");
}

TEST(PngSequence, MisuseIsAnIoErrorNamingTheFirstFrame) {
  TempDir dir;
  SinkOptions options;
  options.size = {4, 3};
  const FramePattern pattern = parse_frame_pattern(dir.str("f%d.png"));
  // Runs `make` and looks for `reason` as part of the error's text. Another type of exception is
  // not caught here: on the main thread the test framework reports it, but inside the thread below
  // it would end the whole program.
  const auto expect_io_error = [&](const std::function<void()>& make, std::string_view reason) {
    try {
      make();
      ADD_FAILURE() << "no error: " << reason;
    } catch (const imageio::IoError& e) {
      EXPECT_EQ(e.file(), dir / "f0.png");
      EXPECT_NE(e.reason().find(reason), std::string::npos) << e.reason();
    }
  };
  expect_io_error([&] { make_png_sequence_sink(pattern, 0, options); }, "at least one frame");
  {
    // `first` stays alive, without a single frame added, while another thread tries to open a
    // sequence. Its existence alone must cause the refusal.
    auto first = make_png_sequence_sink(pattern, 2, options);
    std::thread other([&] { expect_io_error([&] { make_png_sequence_sink(pattern, 2, options); }, "one at a time"); });
    // Joins before the block ends. Otherwise `first` could be gone by the time the other thread
    // asks, and destroying a thread that is not joined ends the program.
    other.join();
  }
  // The returned sink is destroyed at the end of the statement, so the listing below also shows
  // that an unused sequence leaves no staging folder.
  EXPECT_NO_THROW(make_png_sequence_sink(pattern, 2, options));  // the first one is gone
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace StandardEffects::encode
