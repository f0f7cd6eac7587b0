#include "files/atomic_file.hpp"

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
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/errors.hpp"

namespace StandardEffects::files {
namespace {

// ---------------------------------------------------------------------------
// Registry of open temporaries, read by the signal handler.
//
// Each slot is claimed with a compare-and-swap, so registering, unregistering
// and the handler never take a lock. The handler moves a registered slot to
// `claimed` before removing its file; a slot in that state is never reused
// (the process is about to end).

enum SlotState : int { slot_free = 0, slot_filling = 1, slot_registered = 2, slot_claimed = 3, slot_removed = 4 };

struct Slot {
  std::atomic<int> state{slot_free};
  int folder_fd = -1;
  bool tree = false;          // a staging folder: removed with the files in it
  bool empty_folder = false;  // a folder made for an output: removed only while empty
  char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

std::array<Slot, cleanup_capacity> g_slots;

int register_temporary(int folder_fd, const std::string& name, bool tree = false, bool empty_folder = false) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < cleanup_capacity; ++i) {
    Slot& slot = g_slots[static_cast<std::size_t>(i)];
    int expected = slot_free;
    if (slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire)) {
      slot.folder_fd = folder_fd;
      slot.tree = tree;
      slot.empty_folder = empty_folder;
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

constexpr std::array<int, 4> cleanup_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

/// Removes the folder `name` in `parent` and the files in it (not folders).
/// Async-signal-safe: no allocation, the entries read with getdents64.
void remove_tree_signal_safe(int parent, const char* name) noexcept {
  if (::unlinkat(parent, name, AT_REMOVEDIR) == 0) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct Entry {  // the kernel's linux_dirent64
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  // Removing entries while reading the folder may skip some: read it again
  // from the start until a pass removes nothing.
  for (int pass = 0; pass < 64; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) break;
    bool removed = false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        at += entry->length;
        const char* child = entry->name;
        if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
        if (::unlinkat(fd, child, 0) == 0) removed = true;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

/// Removes the file or staging folder of a slot this thread has claimed.
void remove_claimed(const Slot& slot) noexcept {
  if (slot.tree)
    remove_tree_signal_safe(slot.folder_fd, slot.name);
  else
    ::unlinkat(slot.folder_fd, slot.name, 0);
}

extern "C" void remove_temporaries_and_reraise(int sig) {
  const int saved_errno = errno;
  // Files and staging folders first, then the folders made for them, which
  // are empty only once those are gone. A slot's fields are read only once
  // it is claimed (then nothing writes them again).
  for (Slot& slot : g_slots) {
    int expected = slot_registered;
    if (!slot.state.compare_exchange_strong(expected, slot_claimed, std::memory_order_acq_rel)) continue;
    if (!slot.empty_folder) remove_claimed(slot);
  }
  remove_made_folders_signal_safe();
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
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ (static_cast<std::uint64_t>(::getpid()) << 16) ^
         counter.fetch_add(0x9E3779B97F4A7C15u);
}

std::string random_text(int length) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  std::uint64_t bits = random_bits();
  for (int i = 0; i < length; ++i) {
    text += alphabet[bits % 36];
    bits /= 36;
  }
  return text;
}

constexpr std::string_view temporary_end = ".tmp";
constexpr int random_length = 12;

/// The process id in a name of the form ".BASE.PID-RANDOM.tmp", or 0.
pid_t owner_of(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(temporary_end)) return 0;
  name.remove_suffix(temporary_end.size());
  if (name.size() < random_length + 1) return 0;
  const std::string_view random = name.substr(name.size() - random_length);
  for (const char c : random)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  name.remove_suffix(random_length);
  if (!name.ends_with('-')) return 0;
  name.remove_suffix(1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  const std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || digits.size() > 9) return 0;
  pid_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

/// Removes `name` in the open folder `parent`, and everything in it when it
/// is a folder. Best effort: what cannot be removed stays.
void remove_tree_at(int parent, const char* name, int depth = 0) {
  if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 16) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view child = entry->d_name;
      if (child == "." || child == "..") continue;
      remove_tree_at(::dirfd(dir), entry->d_name, depth + 1);
    }
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Folders swept, with their modification time after the sweep (or after
// this process's own last change to them): a folder is swept again only
// when something else has changed it since, so a process writing many files
// into one folder reads it once.
std::mutex g_swept_mutex;
std::map<std::pair<dev_t, ino_t>, std::pair<std::int64_t, std::int64_t>> g_swept;

std::pair<std::int64_t, std::int64_t> mtime_of(const struct stat& st) {
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

/// Records `folder_fd`'s present state as seen, after a change of our own.
void note_own_change(int folder_fd) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return;
  const std::lock_guard lock(g_swept_mutex);
  const auto found = g_swept.find({folder.st_dev, folder.st_ino});
  if (found != g_swept.end()) found->second = mtime_of(folder);
}

void remove_stale_at(int folder_fd, bool always = false) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return;
  if (!always) {
    const std::lock_guard lock(g_swept_mutex);
    const auto found = g_swept.find({folder.st_dev, folder.st_ino});
    if (found != g_swept.end() && found->second == mtime_of(folder)) return;
  }
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const pid_t self = ::getpid();
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = owner_of(entry->d_name);
    if (owner <= 0 || owner == self) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    remove_tree_at(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
  if (::fstat(folder_fd, &folder) == 0) {
    const std::lock_guard lock(g_swept_mutex);
    g_swept[{folder.st_dev, folder.st_ino}] = mtime_of(folder);
  }
}

}  // namespace

int rename_no_replace_at(int from_fd, const char* from, int to_fd, const char* to) noexcept {
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // No RENAME_NOREPLACE on this file system: a hard link does not replace
  // either (files only).
  if (::linkat(from_fd, from, to_fd, to, 0) != 0) return errno;
  ::unlinkat(from_fd, from, 0);
  return 0;
}

std::string temporary_name(const std::string& base) {
  // ".<base>.<pid>-<12 random>.tmp" must fit in NAME_MAX bytes.
  std::string tail = ".";
  tail += std::to_string(::getpid());
  tail += '-';
  tail += random_text(random_length);
  tail += temporary_end;
  const std::size_t max_base = NAME_MAX - 1 - tail.size();
  std::string name = ".";
  name.append(base, 0, std::min(base.size(), max_base));
  return name + tail;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_stale_at(fd, true);
  ::close(fd);
}

void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int err = rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  if (err == 0) return;
  if (err == EEXIST || err == ENOTEMPTY) throw ExistsError(to, "already exists");
  throw IoError(to, "cannot rename '" + from.string() + "' to it: " + describe_errno(err));
}

AtomicFile::AtomicFile(std::filesystem::path target, Replace replace) : target_(std::move(target)), replace_(replace) {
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
  remove_stale_at(folder_fd_);

  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp_name_ = temporary_name(target_name_);
    // Registered before it exists, so that no instant passes in which a
    // signal would leave the file behind.
    slot_ = register_temporary(folder_fd_, temp_name_);
    // Readable too: a writer may read back what it wrote (an MP4 muxer moving
    // its index to the front does).
    fd =
        ::openat(folder_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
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
  if (state_ == State::Open) discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void AtomicFile::discard() noexcept {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (state_ != State::Committed) {
    ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    state_ = State::Failed;
  }
  unregister_temporary(slot_);
  slot_ = -1;
}

void AtomicFile::write(std::span<const std::byte> bytes) { write(bytes.data(), bytes.size()); }

void AtomicFile::write(const void* data, std::size_t size) {
  if (state_ == State::Committed) throw IoError(target_, "cannot write: the file was already committed");
  if (state_ == State::Failed) throw IoError(target_, "cannot write: an earlier step failed");
  if (size == 0) return;
  if (std::fwrite(data, 1, size, stream_) != size) {
    throw IoError(target_, "cannot write: " + describe_errno(errno));
  }
}

void AtomicFile::commit() {
  if (state_ == State::Committed) throw IoError(target_, "already committed");
  if (state_ == State::Failed) throw IoError(target_, "cannot commit: an earlier step failed");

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
  if (replace_ == Replace::Never) {
    if (const int err = rename_no_replace_at(folder_fd_, temp_name_.c_str(), folder_fd_, target_name_.c_str())) {
      if (err == EEXIST) {
        discard();
        throw ExistsError(target_, "already exists (it appeared while this file was being written)");
      }
      fail("cannot create the file", err);
    }
  } else if (::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, target_name_.c_str()) != 0) {
    fail("cannot replace the file", errno);
  }
  state_ = State::Committed;
  unregister_temporary(slot_);
  slot_ = -1;
  note_own_change(folder_fd_);

  // The rename is only durable once the folder itself is on disk. Some file
  // systems cannot sync a folder and say so with EINVAL; nothing more can be
  // done there.
  if (::fsync(folder_fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    throw IoError(target_, "written, but the folder could not be flushed to disk: " + describe_errno(err));
  }
}

// ---------------------------------------------------------------------------
// Folders made for an output

void remove_made_folders_signal_safe() noexcept {
  // One inside another goes only once the inner one has: passes until one
  // removes nothing. A folder still holding something stays claimed, for a
  // later call (after another handler has emptied it).
  for (bool removed = true; removed;) {
    removed = false;
    for (Slot& slot : g_slots) {
      int state = slot_registered;
      if (slot.state.compare_exchange_strong(state, slot_claimed, std::memory_order_acq_rel)) {
        // Registered after the handlers ran: claimed here, a file removed at once.
        if (!slot.empty_folder) {
          remove_claimed(slot);
          continue;
        }
      } else if (state != slot_claimed || !slot.empty_folder) {
        continue;  // not claimed yet (being filled, free) or not a folder made for an output
      }
      if (::unlinkat(slot.folder_fd, slot.name, AT_REMOVEDIR) == 0) {
        slot.state.store(slot_removed, std::memory_order_release);
        removed = true;
      }
    }
  }
}

MadeFolders::~MadeFolders() {
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    unregister_temporary(e->slot);
    if (!kept_) {
      if (e->parent_fd >= 0) {
        ::unlinkat(e->parent_fd, e->name.c_str(), AT_REMOVEDIR);
      } else {
        std::error_code ec;
        std::filesystem::remove(e->path, ec);
      }
    }
    if (e->parent_fd >= 0) ::close(e->parent_fd);
  }
}

void MadeFolders::add(const std::filesystem::path& folder) {
  std::filesystem::path f = folder.lexically_normal();
  if (!f.has_filename() && f.has_relative_path()) f = f.parent_path();  // "a/b/" is "a/b"
  Entry e;
  e.path = f;
  e.name = f.filename().string();
  if (e.name.empty() || e.name == "." || e.name == "..") return;
  const std::filesystem::path parent = f.has_parent_path() ? f.parent_path() : std::filesystem::path(".");
  e.parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (e.parent_fd >= 0) e.slot = register_temporary(e.parent_fd, e.name, false, true);
  entries_.push_back(std::move(e));
}

void MadeFolders::keep() noexcept {
  kept_ = true;
  for (Entry& e : entries_) {
    unregister_temporary(e.slot);
    e.slot = -1;
  }
}

// ---------------------------------------------------------------------------
// Staging folders

StagingFolder::StagingFolder(const std::filesystem::path& folder, const std::string& base)
    : folder_(folder.empty() ? std::filesystem::path(".") : folder) {
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw IoError(folder_, "cannot open the folder: " + describe_errno(errno));
  int err = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    name_ = temporary_name(base);
    slot_ = register_temporary(folder_fd_, name_, true);
    if (::mkdirat(folder_fd_, name_.c_str(), 0700) == 0) {
      err = 0;
      break;
    }
    err = errno;
    unregister_temporary(slot_);
    slot_ = -1;
    if (err != EEXIST) break;
  }
  if (err == 0) staging_fd_ = ::openat(folder_fd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (err == 0 && staging_fd_ < 0) {
    err = errno;
    ::unlinkat(folder_fd_, name_.c_str(), AT_REMOVEDIR);
    unregister_temporary(slot_);
  }
  if (err != 0) {
    ::close(folder_fd_);
    throw IoError(folder_, "cannot create a staging folder in it: " + describe_errno(err));
  }
  path_ = folder_ / name_;
}

StagingFolder::~StagingFolder() {
  ::close(staging_fd_);
  remove_tree_signal_safe(folder_fd_, name_.c_str());
  unregister_temporary(slot_);
  ::close(folder_fd_);
}

void StagingFolder::publish(const std::string& name) {
  if (::renameat(staging_fd_, name.c_str(), folder_fd_, name.c_str()) != 0)
    throw IoError(folder_ / name, "cannot move it into place: " + describe_errno(errno));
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

}  // namespace StandardEffects::files
