/*
 * Each paint is published as a new generation under the mutex, and a worker compares that number
 * with the last one it saw to know there is work. `run` then paints its own share and waits for
 * the count of running workers to fall to zero. The bands themselves are painted with the mutex
 * released, so they can overlap in time.
 */
#include "raster/row_workers.hpp"

#include <algorithm>
#include <system_error>

namespace StandardEffects::raster::detail {

RowWorkers::~RowWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void RowWorkers::work(int worker) {
  // A thread added after earlier paints may wake at once for the old one, since `generation_` is
  // already past 0. After a paint of 2 bands, new worker 1 has band 2 and skips it.
  std::uint64_t seen = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const int band = worker + 1;
    if (band >= bands_) continue;  // this paint has fewer bands than there are workers
    const std::function<void(int)>& paint = *band_;
    lock.unlock();
    std::exception_ptr error;
    try {
      paint(band);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0) done_.notify_one();
  }
}

void RowWorkers::run(int bands, const std::function<void(int)>& band) {
  // Workers for bands 1 .. bands - 1; any that cannot start leave their bands to the caller.
  int workers = bands - 1;
  try {
    while (static_cast<int>(threads_.size()) < workers)
      threads_.emplace_back(&RowWorkers::work, this, static_cast<int>(threads_.size()));
  } catch (const std::system_error&) {
    workers = static_cast<int>(threads_.size());
  }
  {
    std::lock_guard lock(mutex_);
    band_ = &band;
    bands_ = workers + 1;
    running_ = workers;
    error_ = nullptr;
    ++generation_;
  }
  start_.notify_all();
  std::exception_ptr error;
  try {
    band(0);
    for (int b = workers + 1; b < bands; ++b) band(b);
  } catch (...) {
    error = std::current_exception();
  }
  std::unique_lock lock(mutex_);
  // Workers still call through `band_` into the caller's function, so this wait comes even when
  // the caller's own band threw.
  done_.wait(lock, [&] { return running_ == 0; });
  band_ = nullptr;
  // The caller's own exception wins over a worker's.
  if (!error) error = error_;
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

}  // namespace StandardEffects::raster::detail
