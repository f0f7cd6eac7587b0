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
// While an AtomicFile is open its temporary is registered so that SIGINT,
// SIGTERM, SIGHUP and SIGPIPE handlers installed by `install_cleanup_handlers`
// can remove it before the process ends.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>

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
  std::FILE* stream() { return stream_; }
  /// Writes all bytes; throws `IoError` on failure.
  void write(std::span<const std::byte> bytes);
  void write(const void* data, std::size_t size);

  /// Flushes, syncs, sets 0666 & ~umask, renames over the target and syncs the
  /// folder. Throws `IoError` on failure (the temporary is then removed).
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every open
/// AtomicFile's temporary and then end the process with the signal's usual
/// status. SIGPIPE is ignored, so that writing into a closed pipe reports
/// EPIPE as an ordinary write error. Safe to call more than once.
void install_cleanup_handlers();

}  // namespace StandardEffects::imageio
