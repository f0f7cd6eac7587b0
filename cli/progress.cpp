/*
 * Draws a one-line bar on standard error by rewriting the same terminal line. advance() adds to
 * the count, draw() turns it into text with progress_line(), and clear() wipes the line. The mutex
 * guards the count and the drawing state, so draw() needs it held, except in the constructor, when
 * no other thread has the object yet. When no bar is shown, advance() and clear() return before
 * taking the lock.
 */
#include "cli/progress.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace StandardEffects::cli {
namespace {

int terminal_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void write_all(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;  // a progress bar is not worth an error
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string clock_text(double seconds) {
  // Rounded before it is split, so 59.6 seconds gives 1:00 and not 0:60.
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

std::string progress_line(const std::string& label, std::int64_t done, std::int64_t total, double seconds,
                          int columns) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  std::string tail = fmt::format(" {}/{} frames", done, total);
  if (rate > 0) {
    tail += fmt::format("  {:.1f} fps", rate);
    tail += fmt::format("  {} left", clock_text(static_cast<double>(total - done) / rate));
  }
  const std::string head = fmt::format("{} ", label);
  // Keeps the last column free and sets 2 aside for the brackets: with 80 columns, a head of 10
  // and a tail of 32, 35 are left for the bar.
  const int room = columns - 1 - static_cast<int>(head.size() + tail.size()) - 2;
  std::string bar;
  if (room >= 10) {
    const int width = std::min(room, 40);
    const int filled = total > 0 ? static_cast<int>(static_cast<std::int64_t>(width) * done / total) : width;
    bar = fmt::format("[{}{}]", std::string(static_cast<std::size_t>(filled), '#'),
                      std::string(static_cast<std::size_t>(width - filled), '.'));
  }
  std::string line = fmt::format("{}{}{}", head, bar, tail);
  if (static_cast<int>(line.size()) >= columns) line.resize(static_cast<std::size_t>(std::max(columns - 1, 0)));
  return line;
}

Progress::Progress(std::string label, std::int64_t total, bool wanted)
    : label_(std::move(label)), total_(total), shown_(wanted && ::isatty(STDERR_FILENO) == 1) {
  start_ = last_draw_ = std::chrono::steady_clock::now();
  if (shown_) draw(true);
}

Progress::~Progress() { clear(); }

void Progress::advance(std::int64_t frames) {
  if (!shown_) return;
  const std::lock_guard lock(mutex_);
  done_ += frames;
  // The last frame forces a draw, or the 100 ms spacing could leave the bar short of full.
  draw(done_ >= total_);
}

void Progress::clear() {
  if (!shown_) return;
  const std::lock_guard lock(mutex_);
  if (drawn_) write_all("\r\x1b[K");
  // Makes a second clear(), such as the destructor's, write nothing.
  drawn_ = false;
}

void Progress::draw(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  write_all(fmt::format("\r{}\x1b[K", progress_line(label_, done_, total_, seconds, terminal_columns())));
  drawn_ = true;
}

}  // namespace StandardEffects::cli
