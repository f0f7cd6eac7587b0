// row_workers.hpp - a small pool of threads that paint bands of one paint's
// rows beside the caller. Internal to raster/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace StandardEffects::raster::detail {

/// Fork and join: `run` hands bands 1 .. bands - 1 to worker threads, paints
/// band 0 on the caller's thread and returns when every band is done. The
/// workers start on first use and wait between paints; the pool stops them
/// when it is destroyed.
class RowWorkers {
 public:
  RowWorkers() = default;
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;
  ~RowWorkers();

  /// Runs band(b) for every b in 0 .. bands - 1. A band that throws ends
  /// nothing else early; the first exception is rethrown here once all are
  /// done. Should a worker thread fail to start, its bands run on the caller.
  void run(int bands, const std::function<void(int)>& band);

 private:
  void work(int worker);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* band_ = nullptr;
  int bands_ = 0;                // of the paint under way
  std::uint64_t generation_ = 0;  // paints handed out so far
  int running_ = 0;              // workers still painting their band of this paint
  bool stopping_ = false;
  std::exception_ptr error_;
};

}  // namespace StandardEffects::raster::detail
