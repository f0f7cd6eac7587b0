// What a raster box promises across threads: a picture is immutable and may
// be read on any thread while its box goes on being painted on another. Run
// under ThreadSanitizer (the tsan preset), these find a missing
// happens-before as well as a wrong pixel.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "raster/raster_picture_box.hpp"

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

}  // namespace
}  // namespace StandardEffects::raster
