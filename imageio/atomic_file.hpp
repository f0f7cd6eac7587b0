// Writing a file so that a failure, a signal or a crash never leaves a partial
// file behind and never destroys an existing one.
//
//   AtomicFile out("frames/f001.png");   // creates a temporary beside it
//   out.write(bytes);                     // or hand out.stream() to a library
//   out.commit();                         // flush to disk, rename into place
//
// The temporary lives in the target's folder (so the rename is atomic), is
// created exclusively, and is removed by the destructor when `commit` was not
// reached. A committed file gets the usual permissions, 0666 less the umask.
// While an AtomicFile is open its temporary is registered so that the SIGINT,
// SIGTERM and SIGHUP handlers installed by `install_cleanup_handlers` can
// remove it before the process ends.
//
// The folder is opened once, when the AtomicFile is created, and every later
// step (rename, folder sync, removal) works relative to that open folder, so a
// change of the working directory in between cannot redirect the file.
// Renaming replaces the target name itself: a symbolic link at the target is
// replaced by the new file, not followed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace StandardEffects::imageio {

class AtomicFile {
 public:
  /// Creates the temporary file. Throws `IoError` naming the target on failure.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();  // removes the temporary unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

  /// A stdio stream on the temporary, for libraries that write to a FILE*.
  /// Its descriptor is open for reading too, for writers that read back.
  /// Null after `commit`. Errors on the stream are reported by `commit`.
  std::FILE* stream() { return stream_; }
  /// Writes all bytes; throws `IoError` on failure.
  void write(std::span<const std::byte> bytes);
  void write(const void* data, std::size_t size);

  /// Flushes, syncs, sets 0666 & ~umask, renames over the target and syncs the
  /// folder. Throws `IoError` on failure (the temporary is then removed).
  /// Calling it a second time, or writing after it, throws `IoError`.
  void commit();

 private:
  void discard() noexcept;  // closes and removes the temporary

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  enum class State { open, committed, failed };
  State state_ = State::open;
  int folder_fd_ = -1;     // the target's folder, open for the *at() calls
  int slot_ = -1;          // index in the cleanup registry, or -1
  std::string temp_name_;  // the temporary's name within the folder
  std::string target_name_;
};

/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every open
/// AtomicFile's temporary and then end the process with the signal's usual
/// status. SIGPIPE is ignored, so that writing into a closed pipe reports
/// EPIPE as an ordinary write error. A signal that is already ignored when
/// this is called (as under nohup) stays ignored. Safe to call more than once
/// and from any thread.
///
/// The registry holds a fixed number of temporaries (`cleanup_capacity`);
/// files opened beyond that still work but are not removed on a signal.
void install_cleanup_handlers();
inline constexpr int cleanup_capacity = 256;

}  // namespace StandardEffects::imageio
