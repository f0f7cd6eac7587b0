// Video files read back with FFmpeg's own libraries: what the stream says it
// is, how many frames it holds and how long it plays, and that the pictures
// come back in their colours.
#include <gtest/gtest.h>

#include <string>

#include "encode/formats.hpp"
#include "encode/video.hpp"
#include "files/errors.hpp"
#include "tests/support/process.hpp"
#include "tests/support/video_decoder.hpp"
#include "tests/support/lossy_tolerances.hpp"

namespace StandardEffects::encode {
namespace {

using picture::Rgba8;
using picture::RgbaImage;
using testing::TempDir;
namespace tolerance = testing::tolerance;

/// Old picture: four flat quarters; new picture: the same colours turned.
RgbaImage quarters(int w, int h, bool turned) {
  const Rgba8 colours[4] = {{200, 30, 30, 255}, {30, 180, 60, 255}, {20, 40, 220, 255}, {240, 240, 240, 255}};
  RgbaImage image = RgbaImage::filled(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int q = (x < w / 2 ? 0 : 1) + (y < h / 2 ? 0 : 2);
      image.set(x, y, colours[turned ? 3 - q : q]);
    }
  return image;
}

struct Case {
  const char* name;
  VideoContainer container;
  const char* container_name;  // as libavformat reports it
};
const Case cases[] = {
    {"a.mp4", VideoContainer::Mp4, "mov,mp4,m4a,3gp,3g2,mj2"},
    {"a.webm", VideoContainer::Webm, "matroska,webm"},
    {"a.mkv", VideoContainer::Mkv, "matroska,webm"},
};

TEST(Video, EveryContainerDecodesToItsFramesInTheirColours) {
  constexpr int w = 160, h = 96, count = 25;
  const RgbaImage first = quarters(w, h, false), last = quarters(w, h, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SinkOptions options;
    options.size = {w, h};
    options.fps = {25, 1};
    auto sink = make_video_sink(dir / c.name, c.container, options);
    for (int k = 0; k < count; ++k) sink->add(k < count / 2 ? first : last);
    sink->finish();

    const testing::DecodedVideo video = testing::decode_video(dir / c.name);
    const VideoCodec codec = video_codec(c.container);
    EXPECT_EQ(video.container, c.container_name);
    EXPECT_EQ(video.codec, codec.encoder == "libx264" ? "h264" : codec.encoder == "libvpx-vp9" ? "vp9" : "mpeg4");
    EXPECT_EQ(video.pixel_format, "yuv420p");
    EXPECT_EQ(video.width, w);
    EXPECT_EQ(video.height, h);
    EXPECT_EQ(video.colour_space, AVCOL_SPC_BT709);
    EXPECT_EQ(video.colour_range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(video.primaries, AVCOL_PRI_BT709);
    EXPECT_NEAR(video.duration, count / 25.0, 0.045);
    ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(count));
    const double tolerance = codec.encoder == "libx264"      ? tolerance::h264_mean
                             : codec.encoder == "libvpx-vp9" ? tolerance::vp9_mean
                                                             : tolerance::mpeg4_mean;
    EXPECT_LE(testing::mean_difference(video.frames.front(), first), tolerance);
    EXPECT_LE(testing::mean_difference(video.frames.back(), last), tolerance);
    EXPECT_GT(testing::mean_difference(video.frames.front(), last), tolerance::distinct_pictures);
    if (c.container == VideoContainer::Mp4) {
      EXPECT_TRUE(video.index_first) << "the MP4 index is not at the front";
    }
  }
}

// H.264 in 4:2:0 cannot hold an odd side: the picture is padded by
// repeating its last column and row. VP9 keeps the size as it is.
// H.264 in 4:2:0 stores odd sides padded too, but its container carries the
// size asked for, which the decoder shows (as players and ffprobe do).
TEST(Video, OddSidesArePaddedWhereTheCodecNeedsEvenOnes) {
  constexpr int w = 45, h = 31;
  const RgbaImage picture = quarters(w, h, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Size coded = encoded_size(c.container, {w, h});
    const Size expected = video_codec(c.container).even_sides ? Size{46, 32} : Size{45, 31};
    EXPECT_EQ(coded, expected);
    TempDir dir;
    SinkOptions options;
    options.size = {w, h};
    auto sink = make_video_sink(dir / c.name, c.container, options);
    for (int k = 0; k < 3; ++k) sink->add(picture);
    sink->finish();
    const testing::DecodedVideo video = testing::decode_video(dir / c.name);
    const Size shown = video_codec(c.container).encoder == "libx264" ? Size{w, h} : coded;
    EXPECT_EQ(video.width, shown.width);
    EXPECT_EQ(video.height, shown.height);
    ASSERT_EQ(video.frames.size(), 3u);
    // The padding repeats the edge: the last column looks like the one before.
    const RgbaImage& f = video.frames.front();
    RgbaImage visible = RgbaImage::filled(w, h, {});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) visible.set(x, y, f.at(x, y));
    EXPECT_LE(testing::mean_difference(visible, picture), tolerance::video_visible_part_mean);
    if (shown.width > w) {
      EXPECT_NEAR(f.at(shown.width - 1, h / 4).r, picture.at(w - 1, h / 4).r, tolerance::video_padding_pixel);
    }
  }
}

// Lower --crf gives a larger file; a bad preset or a frame of the wrong
// size is an error naming the file, and leaves nothing behind.
TEST(Video, QualitySettingsAndErrors) {
  constexpr int w = 96, h = 64;
  RgbaImage noisy = RgbaImage::filled(w, h, {});
  std::uint32_t seed = 7;
  for (auto& b : noisy.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  for (int i = 3; i < static_cast<int>(noisy.pixels.size()); i += 4) noisy.pixels[static_cast<std::size_t>(i)] = 255;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto size_at = [&](int crf) {
      SinkOptions options;
      options.size = {w, h};
      options.video.crf = crf;
      const auto file = dir / (std::to_string(crf) + c.name);
      auto sink = make_video_sink(file, c.container, options);
      for (int k = 0; k < 4; ++k) sink->add(noisy);
      sink->finish();
      return std::filesystem::file_size(file);
    };
    EXPECT_GT(size_at(10), size_at(40));

    SinkOptions options;
    options.size = {w, h};
    auto sink = make_video_sink(dir / c.name, c.container, options);
    try {
      sink->add(RgbaImage::filled(w + 2, h, {}));
      ADD_FAILURE() << "a frame of another size was taken";
    } catch (const files::IoError& e) {
      EXPECT_EQ(e.file(), dir / c.name);
    }
    sink.reset();
    EXPECT_FALSE(std::filesystem::exists(dir / c.name));
  }
  if (video_codec(VideoContainer::Mp4).has_presets) {
    TempDir dir;
    SinkOptions options;
    options.size = {w, h};
    options.video.preset = "no-such-preset";
    EXPECT_THROW(make_video_sink(dir / "a.mp4", VideoContainer::Mp4, options), files::IoError);
    EXPECT_TRUE(dir.entries().empty());
  }
}

// The tool does not link the video codecs' libraries (and the hundred-odd
// they bring, 35 to 50 ms at every start): they are loaded when a video is
// first written.
TEST(Video, TheToolLoadsTheCodecLibrariesOnlyToWriteVideo) {
  const std::filesystem::path ldd = testing::find_on_path("ldd");
  if (ldd.empty()) GTEST_SKIP() << "no ldd on PATH";
  const testing::RunResult linked = testing::run(ldd, {testing::effects_binary().string()});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.out.find("libavcodec"), std::string::npos) << linked.out;
  EXPECT_EQ(linked.out.find("libavformat"), std::string::npos) << linked.out;
}

}  // namespace
}  // namespace StandardEffects::encode
