// A progress bar on standard error: frames done, frames a second, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace StandardEffects::cli {

class Progress {
 public:
  /// Shows a bar for `total` frames when `wanted` and standard error is a
  /// terminal; otherwise every call does nothing.
  Progress(std::string label, std::int64_t total, bool wanted);
  ~Progress();  // clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool shown() const { return shown_; }
  /// Counts `frames` more as done. Safe to call from several threads.
  void advance(std::int64_t frames = 1);
  /// Clears the bar from the terminal.
  void clear();

 private:
  void draw(bool force);

  std::string label_;
  std::int64_t total_, done_ = 0;
  bool shown_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_, last_draw_;
  bool drawn_ = false;
};

/// The line the bar shows, for a terminal `columns` wide (exposed for tests).
std::string progress_line(const std::string& label, std::int64_t done, std::int64_t total, double seconds, int columns);

}  // namespace StandardEffects::cli
