#include "raster/row_workers.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace StandardEffects::raster::detail {

struct RowWorkers::Pool {
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  void run(int bands, const std::function<void(int)>& band);
  void work(int worker);

  std::mutex mutex;
  std::condition_variable start, done;
  const pid_t owner = ::getpid();  // the process whose threads these are
  std::vector<std::thread> threads;
  const std::function<void(int)>* band_ = nullptr;
  int bands_ = 0;                // of the paint under way
  std::uint64_t generation = 0;  // paints handed out so far
  int running = 0;               // workers still painting their band of this paint
  bool stopping = false;
  std::exception_ptr error;
  Pool* next_inherited = nullptr;  // in the list below
};

namespace {

// Worker threads alive in this process, and whether there were any when
// this process was forked from its parent (then it starts no thread).
std::atomic<int> live_workers{0};
std::atomic<bool> forked_with_workers{false};

extern "C" void note_fork_child() {
  if (live_workers.load(std::memory_order_relaxed) > 0) forked_with_workers.store(true, std::memory_order_relaxed);
}

}  // namespace

RowWorkers::Pool::~Pool() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  start.notify_all();
  for (std::thread& t : threads) t.join();
  live_workers.fetch_sub(static_cast<int>(threads.size()), std::memory_order_relaxed);
}

void RowWorkers::Pool::work(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    std::unique_lock lock(mutex);
    start.wait(lock, [&] { return stopping || generation != seen; });
    if (stopping) return;
    seen = generation;
    const int band = worker + 1;
    if (band >= bands_) continue;  // this paint has fewer bands than there are workers
    const std::function<void(int)>& paint = *band_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      paint(band);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !error) error = failure;
    if (--running == 0) done.notify_one();
  }
}

void RowWorkers::Pool::run(int bands, const std::function<void(int)>& band) {
  // Workers for bands 1 .. bands - 1; any that cannot start leave their bands to the caller.
  int workers = bands - 1;
  if (static_cast<int>(threads.size()) < workers) {
    // Started with the asynchronous signals (SIGINT, SIGTERM, ...) blocked,
    // which they inherit: those go to the program's own threads and their
    // handlers, never to a worker while the caller goes on writing files.
    sigset_t asynchronous, before;
    sigfillset(&asynchronous);
    for (int sync : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&asynchronous, sync);
    pthread_sigmask(SIG_BLOCK, &asynchronous, &before);
    static const bool watching_forks = ::pthread_atfork(nullptr, nullptr, note_fork_child) == 0;
    (void)watching_forks;
    try {
      while (static_cast<int>(threads.size()) < workers) {
        threads.emplace_back(&Pool::work, this, static_cast<int>(threads.size()));
        live_workers.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (const std::system_error&) {
      workers = static_cast<int>(threads.size());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  {
    std::lock_guard lock(mutex);
    band_ = &band;
    bands_ = workers + 1;
    running = workers;
    error = nullptr;
    ++generation;
  }
  start.notify_all();
  std::exception_ptr failure;
  try {
    band(0);
    for (int b = workers + 1; b < bands; ++b) band(b);
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return running == 0; });
  band_ = nullptr;
  if (!failure) failure = error;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

RowWorkers::RowWorkers() = default;

RowWorkers::~RowWorkers() { leave_if_inherited(); }

void RowWorkers::leave_if_inherited() {
  if (!pool_ || pool_->owner == ::getpid()) return;
  // A pool this fork child inherited: its lock may be held and its condition
  // variables waited on by threads that exist only in the parent, so nothing
  // of it is touched again. It stays on this list, reachable, until the
  // process ends.
  static std::atomic<Pool*> inherited_pools{nullptr};
  Pool* pool = pool_.release();
  pool->next_inherited = inherited_pools.load(std::memory_order_relaxed);
  while (!inherited_pools.compare_exchange_weak(pool->next_inherited, pool, std::memory_order_release,
                                                std::memory_order_relaxed)) {}
}

void RowWorkers::run(int bands, const std::function<void(int)>& band) {
  leave_if_inherited();
  if (forked_with_workers.load(std::memory_order_relaxed)) {
    // A fork child of a process with workers: every band here, one after
    // another, as the workers would.
    std::exception_ptr failure;
    for (int b = 0; b < bands; ++b) {
      try {
        band(b);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  if (!pool_) pool_ = std::make_unique<Pool>();
  pool_->run(bands, band);
}

}  // namespace StandardEffects::raster::detail
