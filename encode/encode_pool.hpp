// A small pool of threads for encoders: frames are encoded on it while the
// next ones are painted, several at once.
//
//   EncodePool pool(EncodePool::default_threads());
//   std::future<std::vector<std::byte>> bytes = pool.submit([frame] { return encode(frame); });
//   write(bytes.get());                    // rethrows what the task threw
//
// Tasks start in the order they are submitted. The destructor drops the tasks
// that have not started (their futures report a broken promise), waits for
// the running ones and joins the threads: declared after everything its tasks
// use, a sink's pool is destroyed first, so no task outlives what it reads.
// The threads block the asynchronous signals (SIGINT, SIGTERM, ...), which
// are left to the thread that made the pool and its handlers.
#pragma once

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace StandardEffects::encode {

class EncodePool {
 public:
  /// `threads` workers (at least one).
  explicit EncodePool(int threads) {
    const int n = std::max(threads, 1);
    workers_.reserve(static_cast<std::size_t>(n));
    // Made with every signal blocked, which the threads inherit; the
    // caller's own mask is put back at once.
    sigset_t all, before;
    sigfillset(&all);
    for (int sync : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, sync);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (int i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~EncodePool() { stop(); }
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()); }

  /// One thread per core, at most 16: encoders gain little beyond.
  static int default_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
  }

  template <class F>
  std::future<std::invoke_result_t<F>> submit(F task) {
    using Result = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    {
      const std::lock_guard lock(mutex_);
      queue_.emplace_back([packaged] { (*packaged)(); });
    }
    ready_.notify_one();
    return result;
  }

 private:
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();  // a packaged task: what it throws goes to its future
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace StandardEffects::encode
