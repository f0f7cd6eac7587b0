#include "imageio/atomic_file.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imageio/errors.hpp"

namespace StandardEffects::imageio {
namespace {

// ---------------------------------------------------------------------------
// Registry of open temporaries, read by the signal handler.
//
// Each slot is claimed with a compare-and-swap, so registering, unregistering
// and the handler never take a lock. The handler moves a registered slot to
// `claimed` before removing its file; a slot in that state is never reused
// (the process is about to end).

enum SlotState : int { slot_free = 0, slot_filling = 1, slot_registered = 2, slot_claimed = 3 };

struct Slot {
  std::atomic<int> state{slot_free};
  int folder_fd = -1;
  char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

std::array<Slot, cleanup_capacity> g_slots;

int register_temporary(int folder_fd, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < cleanup_capacity; ++i) {
    Slot& slot = g_slots[static_cast<std::size_t>(i)];
    int expected = slot_free;
    if (slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire)) {
      slot.folder_fd = folder_fd;
      std::memcpy(slot.name, name.c_str(), name.size() + 1);
      slot.state.store(slot_registered, std::memory_order_release);
      return i;
    }
  }
  return -1;  // full: the file still works, it just is not removed on a signal
}

void unregister_temporary(int index) noexcept {
  if (index < 0) return;
  int expected = slot_registered;
  // Fails only when a signal handler on another thread has claimed the slot,
  // in which case it is about to end the process; leave the slot to it.
  g_slots[static_cast<std::size_t>(index)].state.compare_exchange_strong(expected, slot_free,
                                                                         std::memory_order_acq_rel);
}

constexpr std::array<int, 3> cleanup_signals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries_and_reraise(int sig) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    int expected = slot_registered;
    if (slot.state.compare_exchange_strong(expected, slot_claimed, std::memory_order_acq_rel)) {
      ::unlinkat(slot.folder_fd, slot.name, 0);
    }
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND, so the default action is back
  // in place; the signal is blocked while we run and is delivered, ending the
  // process with the usual status, as soon as the handler returns.
  ::raise(sig);
}

// ---------------------------------------------------------------------------

std::string describe_errno(int err) { return std::strerror(err); }

// The umask cannot be read without setting it, and setting it briefly would
// affect files created by other threads meanwhile. Linux reports it in
// /proc/self/status; only when that is unavailable do we fall back to
// umask() itself, with the most restrictive value during the swap so that a
// file created by another thread in that instant errs on the private side.
mode_t current_umask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[4096];
    std::size_t used = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
      if (n > 0) {
        used += static_cast<std::size_t>(n);
        if (used == sizeof buffer - 1) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::close(fd);
    buffer[used] = '\0';
    if (const char* line = std::strstr(buffer, "\nUmask:")) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(line + 7, &end, 8);
      if (end != line + 7 && value <= 0777) return static_cast<mode_t>(value);
    }
  }
  static std::mutex swap_mutex;
  const std::lock_guard lock(swap_mutex);
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

std::uint64_t random_bits() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  static std::atomic<std::uint64_t> counter{0};
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
         (static_cast<std::uint64_t>(::getpid()) << 16) ^ counter.fetch_add(0x9E3779B97F4A7C15u);
}

std::string temporary_name(const std::string& target_name) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // ".<name>.<12 random>.tmp" must fit in NAME_MAX bytes.
  constexpr std::size_t max_prefix = NAME_MAX - 18;
  std::string name = ".";
  name.append(target_name, 0, std::min(target_name.size(), max_prefix));
  name += '.';
  std::uint64_t bits = random_bits();
  for (int i = 0; i < 12; ++i) {
    name += alphabet[bits % 36];
    bits /= 36;
  }
  name += ".tmp";
  return name;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  const std::filesystem::path file_name = target_.filename();
  if (file_name.empty() || file_name == "." || file_name == "..") {
    throw IoError(target_, "not a file name");
  }
  target_name_ = file_name.string();
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";

  folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) {
    throw IoError(target_, "cannot open the folder '" + folder.string() + "': " + describe_errno(errno));
  }

  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp_name_ = temporary_name(target_name_);
    // Registered before it exists, so that no instant passes in which a
    // signal would leave the file behind.
    slot_ = register_temporary(folder_fd_, temp_name_);
    // Readable too: a writer may read back what it wrote (an MP4 muxer moving
    // its index to the front does).
    fd = ::openat(folder_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  S_IRUSR | S_IWUSR);
    if (fd < 0) {
      err = errno;
      unregister_temporary(slot_);
      slot_ = -1;
      if (err != EEXIST) break;
    }
  }
  if (fd < 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
    throw IoError(target_, "cannot create a temporary file in '" + folder.string() + "': " + describe_errno(err));
  }
  temporary_ = folder / temp_name_;

  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    err = errno;
    ::close(fd);
    discard();
    ::close(folder_fd_);
    folder_fd_ = -1;
    throw IoError(target_, "cannot open a stream on the temporary file: " + describe_errno(err));
  }
}

AtomicFile::~AtomicFile() {
  if (state_ == State::open) discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void AtomicFile::discard() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (state_ != State::committed) {
    ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    state_ = State::failed;
  }
  unregister_temporary(slot_);
  slot_ = -1;
}

void AtomicFile::write(std::span<const std::byte> bytes) { write(bytes.data(), bytes.size()); }

void AtomicFile::write(const void* data, std::size_t size) {
  if (state_ == State::committed) throw IoError(target_, "cannot write: the file was already committed");
  if (state_ == State::failed) throw IoError(target_, "cannot write: an earlier step failed");
  if (size == 0) return;
  if (std::fwrite(data, 1, size, stream_) != size) {
    throw IoError(target_, "cannot write: " + describe_errno(errno));
  }
}

void AtomicFile::commit() {
  if (state_ == State::committed) throw IoError(target_, "already committed");
  if (state_ == State::failed) throw IoError(target_, "cannot commit: an earlier step failed");

  const auto fail = [this](const std::string& what, int err) {
    discard();
    throw IoError(target_, what + ": " + describe_errno(err));
  };

  if (std::fflush(stream_) != 0) fail("cannot write", errno);
  // A library writing through stream() may have seen an error we were not
  // told about; its errno is long gone.
  if (std::ferror(stream_)) fail("cannot write: an earlier write to the stream failed", EIO);
  const int fd = ::fileno(stream_);
  // Permissions first, so that the sync below covers them too.
  if (::fchmod(fd, (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~current_umask()) != 0) {
    fail("cannot set permissions", errno);
  }
  if (::fsync(fd) != 0) fail("cannot flush to disk", errno);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) fail("cannot close", errno);
  if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, target_name_.c_str()) != 0) {
    fail("cannot replace the file", errno);
  }
  state_ = State::committed;
  unregister_temporary(slot_);
  slot_ = -1;

  // The rename is only durable once the folder itself is on disk. Some file
  // systems cannot sync a folder and say so with EINVAL; nothing more can be
  // done there.
  if (::fsync(folder_fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    throw IoError(target_, "written, but the folder could not be flushed to disk: " + describe_errno(err));
  }
}

void install_cleanup_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_reraise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : cleanup_signals) sigaddset(&action.sa_mask, sig);
    for (int sig : cleanup_signals) {
      struct sigaction previous {};
      if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  });
}

}  // namespace StandardEffects::imageio
