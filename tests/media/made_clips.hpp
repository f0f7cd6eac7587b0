// Clips the media tests make with the ffmpeg program, once per test program,
// in a folder removed at its end.
//
//   const std::filesystem::path clip = made_clip("ramp.mkv", {"-f", "lavfi", "-i", "...", "-c:v", "ffv1"});
//   if (clip.empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace StandardEffects::testing {

/// `name` made by `ffmpeg -v error -y ARGS... DIR/name` the first time it is
/// asked for; empty when there is no ffmpeg program. Throws
/// std::runtime_error with ffmpeg's message when it fails.
inline std::filesystem::path made_clip(const std::string& name, const std::vector<std::string>& args) {
  static const std::filesystem::path ffmpeg = find_on_path("ffmpeg");
  static std::unique_ptr<TempDir> dir;
  static std::map<std::string, std::filesystem::path> made;
  if (ffmpeg.empty()) return {};
  if (!dir) dir = std::make_unique<TempDir>("effects-clips");
  if (const auto found = made.find(name); found != made.end()) return found->second;
  std::vector<std::string> all = {"-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(dir->str(name));
  const RunResult r = run(ffmpeg, all);
  if (r.status != 0) throw std::runtime_error("ffmpeg could not make " + name + ": " + r.err);
  return made[name] = dir->path() / name;
}

inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes `bytes` into the FIFO `path` once a reader opens it (giving up
// after ten seconds without one), as `cat clip > fifo &` does.
class FifoWriter {
 public:
  FifoWriter(const std::filesystem::path& path, std::string bytes) {
    ::signal(SIGPIPE, SIG_IGN);
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([path, bytes = std::move(bytes)] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int fd = -1;
      while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);  // blocking writes from here
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;  // the reader closed it
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~FifoWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

// clang-format off
/// 2 s at 30 fps, 64x48, lossless: frame n has the luma 3n + 16,
/// key frames 1 s apart; stereo sound at 48 kHz whose samples at t seconds are
/// t / 10 on the left and -t / 10 on the right (lossless).
inline const std::vector<std::string> numbered_clip_args = {
    "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=2,format=yuv420p,geq=lum='3*N+16':cb=128:cr=128",
    "-f", "lavfi", "-i", "aevalsrc='t/10|-t/10':s=48000:d=2",
    "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "30", "-bf", "0", "-c:a", "pcm_f32le"};
// clang-format on

}  // namespace StandardEffects::testing
