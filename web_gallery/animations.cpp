/*
 * Renders a list of effects to WebP files on a small pool of threads. The workers, the calling
 * thread among them, draw indexes from one shared counter until the list runs out or one of them
 * fails. A failure is rethrown once all have been joined.
 */
#include "web_gallery/animations.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "encode/formats.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::web_gallery {

std::string animation_name(const render::ChosenEffect& effect) {
  if (const CustomEffect* own = effect.custom()) return custom_image_name(own->name);
  return gallery_image_name(*effect.number());
}

void render_gallery_images(const GalleryJob& job, const std::function<void()>& frame_done) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;

  const auto work = [&] {
    while (!stop.load()) {
      // The atomic step gives each index to one worker, so an entry is rendered once.
      const std::size_t i = next.fetch_add(1);
      if (i >= job.effects.size()) return;
      try {
        auto sink = encode::make_webp_sink(job.folder / animation_name(job.effects[i]), job.sink);
        const render::FrameCallback on_frame = [&](int, const picture::RgbaImage& frame,
                                                   const picture::PixelRect& changed) {
          sink->add(frame, changed);
          frame_done();
        };
        // One effect per thread already keeps the cores busy: each paints on its own thread alone.
        const render::Look painting{.filter = job.filter, .threads = 1};
        render::run_effect(job.stage, job.effects[i], job.schedule, painting, on_frame);
        sink->finish();
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for the
        // caller.
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
        stop.store(true);
        return;
      }
    }
  };

  // 8 threads for 3 effects become 3, the caller included; an empty list still gives 1, so threads
  // - 1 cannot wrap.
  const unsigned threads =
      std::clamp<unsigned>(job.threads, 1, static_cast<unsigned>(std::max<std::size_t>(job.effects.size(), 1)));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: go on with those running
    }
  }
  work();
  // The workers hold this function's locals by reference and must end before it returns;
  // first_error then needs no lock.
  for (std::thread& t : pool) t.join();
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace StandardEffects::web_gallery
