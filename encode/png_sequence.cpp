// A PNG sequence that appears whole or not at all: one 8-bit PNG per
// frame, named by a FramePattern.
//
// Frames are encoded as they come, several at once on a pool of threads
// (each frame copied into a buffer reused from frame to frame; at most
// threads + 2 frames in flight), at the compression level of the options,
// and written in order, each through an AtomicFile, into a hidden staging
// folder beside their names (".effects-frames.PID-RANDOM.tmp"); `finish`
// moves them all to their names, holding SIGINT, SIGTERM, SIGHUP and SIGQUIT
// back for those renames, and removes the staging folder. Until then no file
// of the sequence is created or replaced. An error, or one of those signals,
// removes the staging folder with everything in it; a hard kill (SIGKILL, an
// out-of-memory kill) can leave it behind, and the next write to the folder
// removes it (its process is gone). One sequence at a time per process.
//
// Without `replace`, each frame is moved with a no-replace rename: a name
// that was taken while the frames were made stops the publish, and the
// frames already moved go back, so the sequence appears whole or not at
// all. With `replace`, frames of the same pattern numbered beyond the new
// ones (the tail of an older, longer render) are removed, so that the names
// hold one sequence.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>

#include "encode/encode_pool.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "imageio/save.hpp"

namespace StandardEffects::encode {
namespace {

constexpr std::array<int, 4> held_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs to remove the staging folder. Written before
// `active` is set and not changed while it is set, apart from `written`.
struct Staging {
  std::atomic<bool> active{false};
  int folder_fd = -1;
  int staging_fd = -1;
  char staging_name[NAME_MAX + 1] = {};
  const char* const* names = nullptr;  // the frames' file names
  int count = 0;
  std::atomic<int> written{-1};  // frames 0 .. written may exist in the staging folder
  std::array<struct sigaction, held_signals.size()> previous{};
  std::array<bool, held_signals.size()> installed{};
};

Staging g_staging;
std::mutex g_staging_owner;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Removes the staged frames and the folder. Async-signal-safe.
void remove_staged() noexcept {
  const int n = std::min(g_staging.written.load() + 1, g_staging.count);
  for (int i = 0; i < n; ++i) ::unlinkat(g_staging.staging_fd, g_staging.names[i], 0);
  ::unlinkat(g_staging.folder_fd, g_staging.staging_name, AT_REMOVEDIR);
}

extern "C" void remove_staging_then_pass_on(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const bool was_active = g_staging.active.exchange(false);
  if (was_active) remove_staged();
  // Whatever handled the signal before us (the AtomicFile cleanup: it removes
  // the temporary of the frame being written, then re-raises the signal,
  // which stays pending until we return). Installed with SA_RESETHAND, so
  // the default action is back in place for that re-raised signal.
  for (std::size_t i = 0; i < held_signals.size(); ++i) {
    if (held_signals[i] != sig) continue;
    const struct sigaction& p = g_staging.previous[i];
    if ((p.sa_flags & SA_SIGINFO) != 0) {
      if (p.sa_sigaction != nullptr) p.sa_sigaction(sig, info, context);
    } else if (p.sa_handler == SIG_DFL) {
      ::raise(sig);
    } else if (p.sa_handler != SIG_IGN) {
      p.sa_handler(sig);
    }
  }
  // The frame being written had a temporary in the folder until the handler
  // above removed it; try the folder once more.
  if (was_active) {
    ::unlinkat(g_staging.folder_fd, g_staging.staging_name, AT_REMOVEDIR);
    files::remove_made_folders_signal_safe();  // the sequence's folder, made for it, may be empty now
  }
  errno = saved_errno;
}

std::string describe(int err) { return std::strerror(err); }

class PngSequenceSink final : public FrameSink {
 public:
  PngSequenceSink(const FramePattern& pattern, int count, const SinkOptions& options)
      : lock_(g_staging_owner, std::try_to_lock),
        options_(options),
        pattern_(pattern),
        pool_(options.threads > 0 ? options.threads : EncodePool::default_threads()) {
    if (!lock_.owns_lock())
      throw files::IoError(pattern.name(0), "another PNG sequence is being written; one at a time per process");
    if (count < 1) throw files::IoError(pattern.name(0), "a PNG sequence needs at least one frame");
    first_ = pattern.name(0);
    folder_ = first_.parent_path();
    if (folder_.empty()) folder_ = ".";
    for (int k = 0; k < count; ++k) names_.push_back(pattern.name(k).filename().string());
    for (const std::string& n : names_) {
      if (n.empty() || n.size() > NAME_MAX) throw files::IoError(pattern.name(0), "the frame names are too long");
      name_pointers_.push_back(n.c_str());
    }

    // From the staging folder's making to its handler's installing, the
    // signals wait: one that came in between would leave the folder behind.
    struct HoldSignals {
      sigset_t before;
      HoldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : held_signals) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &before);
      }
      ~HoldSignals() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
      HoldSignals(const HoldSignals&) = delete;
      HoldSignals& operator=(const HoldSignals&) = delete;
    } hold;
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0)
      throw files::IoError(first_, fmt::format("cannot open the folder '{}': {}", folder_.string(), describe(errno)));
    files::remove_stale_temporaries(folder_);
    std::string staging_name;
    int made = -1, err = 0;
    for (int attempt = 0; attempt < 16 && made != 0; ++attempt) {
      staging_name = files::temporary_name("effects-frames");
      made = ::mkdirat(folder_fd_, staging_name.c_str(), 0700);
      err = errno;
      if (made != 0 && err != EEXIST) break;
    }
    if (made != 0) {
      ::close(folder_fd_);
      throw files::IoError(first_,
                           fmt::format("cannot create a staging folder in '{}': {}", folder_.string(), describe(err)));
    }
    staging_ = folder_ / staging_name;
    staging_fd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (staging_fd_ < 0) {
      const int err = errno;
      ::rmdir(staging_.c_str());
      ::close(folder_fd_);
      throw files::IoError(first_, fmt::format("cannot open the staging folder: {}", describe(err)));
    }

    std::memcpy(g_staging.staging_name, staging_name.c_str(), staging_name.size() + 1);
    g_staging.folder_fd = folder_fd_;
    g_staging.staging_fd = staging_fd_;
    g_staging.names = name_pointers_.data();
    g_staging.count = count;
    g_staging.written.store(-1);
    g_staging.active.store(true);

    struct sigaction action {};
    action.sa_sigaction = remove_staging_then_pass_on;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : held_signals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < held_signals.size(); ++i) {
      struct sigaction previous {};
      g_staging.installed[i] = false;
      if (::sigaction(held_signals[i], nullptr, &previous) != 0) continue;
      if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;  // stays ignored
      g_staging.previous[i] = previous;
      g_staging.installed[i] = ::sigaction(held_signals[i], &action, nullptr) == 0;
    }
  }

  ~PngSequenceSink() override {
    if (g_staging.active.exchange(false)) remove_staged();
    for (std::size_t i = 0; i < held_signals.size(); ++i)
      if (g_staging.installed[i]) ::sigaction(held_signals[i], &g_staging.previous[i], nullptr);
    g_staging.names = nullptr;
    g_staging.count = 0;
    g_staging.written.store(-1);
    g_staging.installed = {};
    if (staging_fd_ >= 0) ::close(staging_fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }
  PngSequenceSink(const PngSequenceSink&) = delete;
  PngSequenceSink& operator=(const PngSequenceSink&) = delete;

  using FrameSink::add;  // the overload with the changed rectangle stays in view
  void add(const picture::RgbaImage& frame) override {
    if (next_ >= static_cast<int>(names_.size()))
      throw files::IoError(first_, fmt::format("more than the {} frames announced", names_.size()));
    std::filesystem::path final_name = folder_ / names_[static_cast<std::size_t>(next_)];
    if (frame.width != options_.size.width || frame.height != options_.size.height)
      throw files::IoError(final_name, "a frame does not match the output's size");
    if (in_flight_.size() >= static_cast<std::size_t>(pool_.threads()) + 2) write_oldest();

    picture::RgbaImage copy = take_buffer(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) std::memcpy(copy.row(y), frame.row(y), copy.stride);
    const imageio::PngOptions png{.compression = options_.png_compression};
    in_flight_.push_back({next_, pool_.submit([copy = std::move(copy), name = std::move(final_name), png]() mutable {
                            std::vector<std::byte> bytes = imageio::encode_png(copy, name, png);
                            return std::pair{std::move(bytes), std::move(copy)};
                          })});
    ++next_;
  }

  void finish() override {
    if (next_ != static_cast<int>(names_.size()))
      throw files::IoError(first_, fmt::format("only {} of {} frames were made", next_, names_.size()));
    while (!in_flight_.empty()) write_oldest();
    // Hold the signals back for the renames, so that an interruption cannot
    // leave half a sequence in place.
    sigset_t held, before;
    sigemptyset(&held);
    for (int sig : held_signals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    int failed = -1, err = 0;
    for (std::size_t k = 0; k < names_.size(); ++k) {
      const char* name = names_[k].c_str();
      const int moved = options_.replace ? (::renameat(staging_fd_, name, folder_fd_, name) == 0 ? 0 : errno)
                                         : files::rename_no_replace_at(staging_fd_, name, folder_fd_, name);
      if (moved != 0) {
        failed = static_cast<int>(k);
        err = moved;
        break;
      }
    }
    // A taken name (or any failure without replace): the sequence does not
    // appear at all; the frames already moved go back to be removed.
    const bool taken = failed >= 0 && !options_.replace;
    if (taken) {
      for (int k = 0; k < failed; ++k) {
        const char* name = names_[static_cast<std::size_t>(k)].c_str();
        ::renameat(folder_fd_, name, staging_fd_, name);
      }
    }
    if (failed < 0 && options_.replace) remove_older_tail();
    if (failed < 0) {
      g_staging.active.store(false);
      ::unlinkat(folder_fd_, g_staging.staging_name, AT_REMOVEDIR);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (taken && err == EEXIST) {
      throw files::ExistsError(folder_ / names_[static_cast<std::size_t>(failed)],
                               "already exists (it appeared while the frames were being made); no frame was written");
    }
    if (taken) {
      throw files::IoError(folder_ / names_[static_cast<std::size_t>(failed)],
                           fmt::format("cannot move the frame into place: {}; no frame was written", describe(err)));
    }
    if (failed >= 0) {
      throw files::IoError(
          folder_ / names_[static_cast<std::size_t>(failed)],
          fmt::format("cannot move the frame into place: {} ({} earlier frames are in place)", describe(err), failed));
    }
    if (::fsync(folder_fd_) != 0 && errno != EINVAL)
      throw files::IoError(first_,
                           fmt::format("written, but the folder could not be flushed to disk: {}", describe(errno)));
  }

 private:
  struct InFlight {
    int k;
    std::future<std::pair<std::vector<std::byte>, picture::RgbaImage>> encoded;  // the PNG, and the buffer back
  };

  picture::RgbaImage take_buffer(int width, int height) {
    picture::RgbaImage image;
    if (!free_.empty()) {
      image = std::move(free_.back());
      free_.pop_back();
    }
    image.width = width;
    image.height = height;
    image.stride = static_cast<std::size_t>(width) * 4;
    image.pixels.resize(image.stride * static_cast<std::size_t>(height));  // the same size every time: no allocation
    return image;
  }

  // Waits for the oldest frame in flight and writes it to the staging folder.
  void write_oldest() {
    InFlight f = std::move(in_flight_.front());
    in_flight_.pop_front();
    auto [bytes, buffer] = f.encoded.get();  // rethrows the encoder's error
    free_.push_back(std::move(buffer));
    const std::size_t k = static_cast<std::size_t>(f.k);
    g_staging.written.store(f.k);
    try {
      files::AtomicFile file(staging_ / names_[k]);
      file.write(bytes);
      file.commit();
    } catch (const files::IoError& e) {
      throw files::IoError(folder_ / names_[k], e.reason());
    }
  }

  // Frames named by the pattern beyond the new ones, left by an older and
  // longer sequence: removed, up to the first number that is missing.
  void remove_older_tail() noexcept {
    for (int k = static_cast<int>(names_.size()); k < std::numeric_limits<int>::max(); ++k) {
      const std::string name = pattern_.name(k).filename().string();
      struct stat st {};
      if (::fstatat(folder_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) break;
      if (::unlinkat(folder_fd_, name.c_str(), 0) != 0) break;
    }
  }

  std::unique_lock<std::mutex> lock_;
  SinkOptions options_;
  FramePattern pattern_;
  std::filesystem::path first_, folder_, staging_;
  std::vector<std::string> names_;
  std::vector<const char*> name_pointers_;
  int folder_fd_ = -1, staging_fd_ = -1;
  int next_ = 0;
  std::vector<picture::RgbaImage> free_;  // buffers of frames already written
  // Its tasks own what they use; declared last, so that it is destroyed
  // first, dropping frames not yet encoded and waiting for the rest.
  EncodePool pool_;
  std::deque<InFlight> in_flight_;
};

}  // namespace

std::unique_ptr<FrameSink> make_png_sequence_sink(const FramePattern& pattern, int count, const SinkOptions& options) {
  return std::make_unique<PngSequenceSink>(pattern, count, options);
}

}  // namespace StandardEffects::encode
