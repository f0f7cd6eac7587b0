// worker_pool.hpp - a fixed team of threads that runs one job at a time, for
// the benchmarks' parallel baselines (a memcpy split over N threads: the
// machine's bandwidth ceiling for N threads).
//
//   WorkerPool pool(4);                               // the caller + 3 threads
//   pool.run([&](int part, int parts) { copy_part(part, parts); });
//
// `run` returns when every part is done; the caller runs part 0. Threads are
// made once and wait between jobs, so a job costs two barrier crossings, not
// thread starts. Threads inherit the CPU affinity of the thread that makes
// the pool.
#pragma once

#include <barrier>
#include <functional>
#include <thread>
#include <vector>

namespace StandardEffects::bench {

class WorkerPool {
 public:
  explicit WorkerPool(int parts) : parts_(parts), start_(parts), done_(parts) {
    for (int part = 1; part < parts; ++part) threads_.emplace_back([this, part] { work(part); });
  }
  ~WorkerPool() {
    stopping_ = true;
    start_.arrive_and_wait();
    for (std::thread& t : threads_) t.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int parts() const { return parts_; }

  void run(const std::function<void(int part, int parts)>& job) {
    job_ = &job;
    start_.arrive_and_wait();
    job(0, parts_);
    done_.arrive_and_wait();
  }

 private:
  void work(int part) {
    for (;;) {
      start_.arrive_and_wait();
      if (stopping_) return;
      (*job_)(part, parts_);
      done_.arrive_and_wait();
    }
  }

  int parts_;
  std::barrier<> start_, done_;
  const std::function<void(int, int)>* job_ = nullptr;  // written before `start_`, read after it
  bool stopping_ = false;                               // likewise
  std::vector<std::thread> threads_;
};

}  // namespace StandardEffects::bench
