// The gallery's workers: the first failure stops the others, is the one
// rethrown, and leaves the animations finished before it in place.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "web_gallery/animations.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::web_gallery {
namespace {

constexpr int frames_per_effect = 4;
constexpr unsigned workers = 4;

GalleryJob small_job(const std::filesystem::path& folder) {
  GalleryJob job;
  job.folder = folder;
  const units::Size size{32, 24};
  job.stage = render::make_stage(picture::RgbaImage::filled(size.width, size.height, {200, 30, 30, 255}),
                                 picture::RgbaImage::filled(size.width, size.height, {30, 30, 200, 255}), size,
                                 render::Fit::Stretch, {0, 0, 0, 255});
  job.schedule = render::make_schedule(frames_per_effect, render::Ease::Linear);
  job.sink.size = size;
  job.sink.quality = 50;
  job.sink.webp_method = 0;
  for (std::int16_t e = 1; e <= 115; ++e) job.effects.emplace_back(e);
  job.threads = workers;
  return job;
}

std::size_t animations_in(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".webp") ++n;
  return n;
}

TEST(GalleryWorkers, EveryWorkerStopsAtItsFirstFailureAndOneIsRethrown) {
  const testing::TempDir dir;
  const GalleryJob job = small_job(dir.path());

  // Every frame fails, so each worker fails on the first frame it reaches and
  // must take no further effect; the caller gets one of those failures once
  // every worker has stopped.
  std::atomic<int> calls{0};
  try {
    render_gallery_images(job, [&] { throw std::runtime_error("failure " + std::to_string(calls.fetch_add(1) + 1)); });
    FAIL() << "no failure reached the caller";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    ASSERT_EQ(message.rfind("failure ", 0), 0u) << message;
    EXPECT_LE(std::stoi(message.substr(8)), calls.load());
  }
  EXPECT_GE(calls.load(), 1);
  EXPECT_LE(calls.load(), static_cast<int>(workers));
  EXPECT_EQ(animations_in(dir.path()), 0u);  // nothing half-written is published
}

TEST(GalleryWorkers, AnimationsFinishedBeforeAFailureStayAndNoneStartsAfterIt) {
  const testing::TempDir dir;
  GalleryJob job = small_job(dir.path());
  job.threads = 1;                                                 // one worker: the order is the effects' order
  std::filesystem::create_directory(dir / gallery_image_name(5));  // in the way of effect 5's animation

  EXPECT_THROW(render_gallery_images(job, [] {}), std::exception);
  for (std::int16_t e = 1; e <= 4; ++e) EXPECT_TRUE(std::filesystem::is_regular_file(dir / gallery_image_name(e))) << e;
  EXPECT_EQ(animations_in(dir.path()), 4u);  // effects 6 .. 115 never started
}

}  // namespace
}  // namespace StandardEffects::web_gallery
