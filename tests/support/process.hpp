// Running the `effects` tool (and a browser) from the tests: posix_spawn with
// an argument vector, never a shell; standard output and error captured.
#pragma once

#include "tests/support/temp_dir.hpp"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace StandardEffects::testing {

inline std::filesystem::path effects_binary() { return EFFECTS_BINARY; }

struct RunResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  bool timed_out = false;
  long peak_memory_kib = 0;  // the child's largest resident set
  std::string out, err;
};

struct RunOptions {
  std::optional<std::filesystem::path> cwd;
  std::chrono::seconds timeout{300};
  std::size_t stdout_limit = std::string::npos;      // close our end of stdout after this many bytes
  int stdout_pipe_size = 0;                          // when set, the pipe's capacity in bytes (Linux)
  std::optional<std::filesystem::path> stdout_file;  // standard output opened on this file (e.g. /dev/full)
};

/// A child process with its standard output and error on pipes.
class Child {
 public:
  Child(const std::filesystem::path& program, const std::vector<std::string>& args, const RunOptions& options = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.stdout_pipe_size > 0) ::fcntl(out[1], F_SETPIPE_SZ, options.stdout_pipe_size);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdout_file)
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file->c_str(), O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    // The child starts with default signal actions, SIGPIPE included, so the
    // tool must see to its own handling.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) {
      ::close(out_fd_);
      ::close(err_fd_);
      throw std::runtime_error(fmt::format("cannot start {}", program.string()));
    }
    options_ = options;
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int ignored;
      ::waitpid(pid_, &ignored, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) { ::kill(pid_, sig); }

  /// Reads both pipes until the child closes them, then reaps it.
  RunResult wait() {
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    char buffer[65536];
    while (out_fd_ >= 0 || err_fd_ >= 0) {
      pollfd fds[2];
      nfds_t n = 0;
      if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
      if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        ::kill(pid_, SIGKILL);
        break;
      }
      if (::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) continue;
      for (nfds_t i = 0; i < n; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        const bool is_out = fds[i].fd == out_fd_;
        if (got <= 0) {
          ::close(fds[i].fd);
          (is_out ? out_fd_ : err_fd_) = -1;
          continue;
        }
        std::string& into = is_out ? result.out : result.err;
        into.append(buffer, static_cast<std::size_t>(got));
        if (is_out && result.out.size() >= options_.stdout_limit) {  // the reader goes away
          ::close(out_fd_);
          out_fd_ = -1;
        }
      }
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    reaped_ = true;
    result.peak_memory_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool reaped_ = false;
  RunOptions options_;
};

inline RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& options = {}) {
  Child child(program, args, options);
  return child.wait();
}

inline RunResult run_effects(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return run(effects_binary(), args, options);
}

/// Runs an outside host (a browser, ffmpeg, melt, gst-launch-1.0), whose own
/// runs may hang or end having written nothing on a loaded machine: a run
/// that times out, or that `wrote` says wrote nothing, is tried again, at
/// most twice more and with `retry_timeout`, each retry said on the test's
/// output. A run that wrote something is returned as it is, so a host that
/// writes wrong output fails the test at once.
inline RunResult run_host(const std::filesystem::path& program, const std::vector<std::string>& args,
                          RunOptions options, const std::function<bool(const RunResult&)>& wrote,
                          std::chrono::seconds retry_timeout = std::chrono::seconds(60)) {
  constexpr int attempts = 3;
  RunResult result;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    result = run(program, args, options);
    const bool written = !result.timed_out && wrote(result);
    if (written || attempt == attempts) break;
    const std::string what = result.timed_out ? fmt::format("timed out after {} s", options.timeout.count())
                                              : fmt::format("ended (status {}, signal {}) having written nothing",
                                                            result.status, result.signal);
    options.timeout = std::min(options.timeout, retry_timeout);
    std::printf("[ retry ] %s %s; running it again (try %d of %d, %lld s)\n", program.filename().c_str(), what.c_str(),
                attempt + 1, attempts, static_cast<long long>(options.timeout.count()));
    std::fflush(stdout);
  }
  return result;
}

/// A `wrote` for run_host: something on the standard output.
inline bool wrote_output(const RunResult& r) { return !r.out.empty(); }
/// A `wrote` for run_host: the file exists and is not empty.
inline std::function<bool(const RunResult&)> wrote_file(std::filesystem::path file) {
  return [file = std::move(file)](const RunResult&) {
    std::error_code ec;
    return std::filesystem::file_size(file, ec) > 0 && !ec;
  };
}

/// The program's full path, found on PATH; empty when absent.
inline std::filesystem::path find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string all = path;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t end = std::min(all.find(':', start), all.size());
    const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

/// The headless browser the tests open pages in: $EFFECTS_CHROMIUM, or the
/// first of chromium, chromium-browser and google-chrome on the PATH.
inline std::filesystem::path find_chromium() {
  if (const char* env = std::getenv("EFFECTS_CHROMIUM"); env != nullptr && *env != '\0') return env;
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
    if (auto p = find_on_path(name); !p.empty()) return p;
  return {};
}

/// The arguments of a headless browser run with nothing of its own on the
/// network, its profile in `profile`, and virtual time ending after
/// `budget_ms`; the caller adds what it asks and the page last.
inline std::vector<std::string> headless_browser_args(const std::filesystem::path& profile, int budget_ms) {
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.string(),
                                   "--virtual-time-budget=" + std::to_string(budget_ms)};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

}  // namespace StandardEffects::testing
