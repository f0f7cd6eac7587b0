// What a raster box promises across threads: a picture is immutable and may
// be read on any thread while its box goes on being painted on another. Run
// under ThreadSanitizer (the tsan preset), these find a missing
// happens-before as well as a wrong pixel. And a box that spreads a paint
// over threads paints the same pixels whatever their number.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raster/raster_picture_box.hpp"
#include "tests/raster/fixtures.hpp"

namespace StandardEffects::raster {
namespace {

constexpr int kSide = 48;

Rgba8 colour_of(int round) {
  return {static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(round >> 8), 99, 255};
}

// Whether every pixel of `picture` is `c`.
bool all_pixels_are(const RasterPicture& picture, Rgba8 c) {
  const RgbaImage& p = picture.pixels();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!(p.at(x, y) == c)) return false;
  return true;
}

// Pictures handed from the painting thread to a reader, in order.
class Handoff {
 public:
  void send(std::optional<std::pair<PictureRef, Rgba8>> item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  std::optional<std::pair<PictureRef, Rgba8>> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<std::pair<PictureRef, Rgba8>>> items_;
};

// The painting thread hands each picture over and paints on at once, never
// waiting for the reader: some paints find the reader still holding the
// last picture (the box copies its pixels first), others find it already
// dropped (the box paints in place, after the reader's last read).
TEST(Threads, APictureReadOnOneThreadWhileItsBoxIsPaintedOnAnother) {
  constexpr int kRounds = 400;
  std::vector<RasterPictureBox> colours;
  for (int r = 0; r < 4; ++r) colours.emplace_back(kSide, kSide, colour_of(r));
  RasterPictureBox box(kSide, kSide, colour_of(0));

  Handoff handoff;
  int wrong = 0;
  std::thread reader([&] {
    while (auto item = handoff.receive()) {
      const auto& [picture, expected] = *item;
      const auto* raster_picture = dynamic_cast<const RasterPicture*>(picture.get());
      if (raster_picture == nullptr || !all_pixels_are(*raster_picture, expected)) ++wrong;
      item.reset();  // the reader's last use of the picture
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    const int c = round % 4;
    ASSERT_TRUE(box.PaintPicture(colours[static_cast<std::size_t>(c)].Image().value, 0, 0, {}).ok());
    SurfaceResult<PictureRef> picture = box.Image();
    ASSERT_TRUE(picture.ok());
    handoff.send(std::pair{std::move(picture.value), colour_of(c)});
    // Painted at once, half of it, with the next colour: the picture sent keeps its pixels.
    ASSERT_TRUE(box.PaintPicture(colours[static_cast<std::size_t>((c + 1) % 4)].Image().value, 0, 0,
                                 PaintArgs{kSide / 2.0, {}, {}, {}, {}, {}, {}})
                    .ok());
  }
  handoff.send(std::nullopt);
  reader.join();
  EXPECT_EQ(wrong, 0);
}

// Many readers of one picture while its box is painted, and a box painted
// with a picture of itself that another thread is reading.
TEST(Threads, ManyReadersOfOnePictureWhileItsBoxPaintsItself) {
  RasterPictureBox box(kSide, kSide, colour_of(7));
  const PictureRef shared = box.Image().value;
  std::vector<std::thread> readers;
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    readers.emplace_back([&, t] {
      const auto& picture = dynamic_cast<const RasterPicture&>(*shared);
      for (int k = 0; k < 50; ++k) wrong[t] += all_pixels_are(picture, colour_of(7)) ? 0 : 1;
    });
  }
  for (int k = 0; k < 50; ++k) {
    const PictureRef self = box.Image().value;
    ASSERT_TRUE(box.PaintPicture(self, 1, 1, PaintArgs{double(kSide - 2), double(kSide - 2), {}, {}, {}, {}, {}}).ok());
  }
  for (std::thread& t : readers) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

constexpr int kBoxWidth = 200, kBoxHeight = 40;

// Seeded random paints on a box of 200 x 40: pictures up to its size, zooms, squeezes
// and mirrors, both filters, any alpha.
struct Painting {
  RgbaImage picture, box;
  Filter filter = Filter::Nearest;
  struct Paint {
    float x1, y1;
    PaintArgs args;
  };
  std::vector<Paint> paints;
};

Painting random_painting(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto between = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1)); };
  auto image = [&](int w, int h) {
    RgbaImage im = RgbaImage::filled(w, h, {});
    const bool opaque = between(0, 1) == 0;
    for (auto& byte : im.pixels) byte = static_cast<std::uint8_t>(rng() >> 24);
    if (opaque)
      for (std::size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 255;
    return im;
  };
  Painting p;
  p.picture = image(between(1, 200), between(1, 40));
  p.box = image(kBoxWidth, kBoxHeight);
  p.filter = between(0, 2) == 0 ? Filter::Bilinear : Filter::Nearest;
  const double factors[] = {1, 0.25, 0.5, 0.9, 1.5, 2, 3.7, 10, -1, -2.5};
  for (int k = between(1, 3); k > 0; --k) {
    const double fx = factors[between(0, 9)], fy = factors[between(0, 9)];
    const double w1 = p.picture.width * fx, h1 = p.picture.height * fy;
    p.paints.push_back({static_cast<float>(between(-p.box.width, p.box.width)),
                        static_cast<float>(between(-p.box.height, p.box.height)),
                        PaintArgs{w1, h1, {}, {}, {}, {}, {}}});
  }
  return p;
}

// One box for each thread count, kept across cases (its threads start once):
// each case first paints its starting pixels over the whole box.
class ThreadedBox {
 public:
  ThreadedBox(int threads, PaintPath path) : box_(kBoxWidth, kBoxHeight) {
    box_.set_thread_count(threads);
    box_.set_paint_path(path);
    box_.set_parallel_threshold(0);  // every paint split, however small
  }
  RgbaImage paint(const Painting& p) {
    RasterPictureBox start(p.box), holder(p.picture);
    box_.set_filter(Filter::Nearest);
    EXPECT_TRUE(box_.PaintPicture(start.Image().value, 0, 0, {}).ok());
    box_.set_filter(p.filter);
    for (const Painting::Paint& paint : p.paints)
      EXPECT_TRUE(box_.PaintPicture(holder.Image().value, paint.x1, paint.y1, paint.args).ok());
    return box_.pixels();
  }

 private:
  RasterPictureBox box_;
};

// Every thread count paints the same pixels as one thread, on every path.
TEST(Threads, EveryThreadCountPaintsTheSamePixels) {
  for (PaintPath path : {PaintPath::Fastest, PaintPath::GatherOnly}) {
    std::vector<std::pair<int, ThreadedBox>> boxes;
    for (int threads : {1, 2, 3, 4, 7}) boxes.emplace_back(threads, ThreadedBox(threads, path));
    for (std::uint32_t seed = 1; seed <= 600; ++seed) {
      const Painting p = random_painting(seed);
      const RgbaImage one = boxes[0].second.paint(p);
      for (std::size_t k = 1; k < boxes.size(); ++k) {
        ASSERT_TRUE(testing::same_pixels(boxes[k].second.paint(p), one))
            << "seed " << seed << ", " << boxes[k].first << " threads, path " << static_cast<int>(path);
      }
    }
  }
}

// Player-sized paints above the default threshold: the default thread count
// and four paint what one thread paints; a thread count the box cannot take
// is a RasterError and changes nothing.
TEST(Threads, LargePaintsAgreeAcrossThreadCounts) {
  std::mt19937 rng(5);
  RgbaImage picture = RgbaImage::filled(960, 540, {});
  for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(rng() >> 24);
  RasterPictureBox holder(picture);
  struct Shape {
    const char* name;
    float x1, y1;
    PaintArgs args;
  };
  const Shape shapes[] = {
      {"squeeze", 0, 0, PaintArgs{300.0, {}, {}, {}, {}, {}, {}}},
      {"zoom", -4000, -2000, PaintArgs{9600.0, 5400.0, {}, {}, {}, {}, {}}},
      {"stretch across", 0, 0, PaintArgs{960.0, 540.0, {}, {}, 400.0, {}, {}}},
  };
  for (Filter filter : {Filter::Nearest, Filter::Bilinear}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + (filter == Filter::Nearest ? ", nearest" : ", bilinear"));
      std::vector<RgbaImage> results;
      for (int threads : {1, RasterPictureBox::default_thread_count(), 4}) {
        RasterPictureBox box(960, 540, {1, 2, 3, 255});
        box.set_filter(filter);
        box.set_thread_count(threads);
        ASSERT_TRUE(box.PaintPicture(holder.Image().value, shape.x1, shape.y1, shape.args).ok());
        results.push_back(box.pixels());
      }
      EXPECT_TRUE(testing::same_pixels(results[1], results[0]));
      EXPECT_TRUE(testing::same_pixels(results[2], results[0]));
    }
  }

  RasterPictureBox box(4, 4);
  box.set_thread_count(3);
  for (int threads : {0, -1, RasterPictureBox::max_threads + 1}) {
    try {
      box.set_thread_count(threads);
      ADD_FAILURE() << threads << ": no error";
    } catch (const RasterError& e) {
      EXPECT_EQ(e.kind(), RasterErrorKind::BadThreadCount);
      EXPECT_EQ(std::string(e.what()),
                "RasterPictureBox: thread count " + std::to_string(threads) + " is outside 1 .. 64");
    }
  }
  EXPECT_EQ(box.thread_count(), 3);
  EXPECT_GE(RasterPictureBox::default_thread_count(), 1);
  EXPECT_LE(RasterPictureBox::default_thread_count(), RasterPictureBox::default_max_threads);
}

}  // namespace
}  // namespace StandardEffects::raster
