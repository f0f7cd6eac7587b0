// row_workers.hpp - a small pool of threads that paint bands of one paint's
// rows beside the caller. Internal to raster/.
#pragma once

#include <functional>
#include <memory>

namespace StandardEffects::raster::detail {

/// Fork and join: `run` hands bands 1 .. bands - 1 to worker threads, paints
/// band 0 on the caller's thread and returns when every band is done. The
/// workers start on first use and wait between paints; the pool stops them
/// when it is destroyed. After fork() the child has none of the workers: its
/// first paint starts a pool of its own, and the inherited one (whose lock
/// and threads belong to the parent) is left untouched.
class RowWorkers {
 public:
  RowWorkers();
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;
  ~RowWorkers();

  /// Runs band(b) for every b in 0 .. bands - 1. A band that throws ends
  /// nothing else early; the first exception is rethrown here once all are
  /// done. Should a worker thread fail to start, its bands run on the caller.
  void run(int bands, const std::function<void(int)>& band);

 private:
  struct Pool;
  void leave_if_inherited();

  std::unique_ptr<Pool> pool_;  // made on first use, in the process that uses it
};

}  // namespace StandardEffects::raster::detail
