// Writing a file so that a failure, a signal or a crash never leaves a partial
// file behind and never destroys an existing one.
//
//   AtomicFile out("frames/f001.png");   // creates a temporary beside it
//   out.write(bytes);                     // or hand out.stream() to a library
//   out.commit();                         // flush to disk, rename into place
//
// With `Replace::Never` the rename is a no-replace one (the check that the
// name is free and the publish are one step): a file that appeared at the
// name meanwhile is kept, and commit throws `ExistsError`.
//
// Temporaries are named ".NAME.PID-RANDOM.tmp", PID being the process that
// made them. One that a crash, SIGKILL or an out-of-memory kill left behind
// is removed when an AtomicFile is next created in the same folder, once per
// folder and process: an entry (file or folder) of that pattern, owned by
// this user, whose process no longer exists. `temporary_name` gives other
// staging entries (folders of frames, a gallery being written) the same
// pattern and so the same cleanup.
//
// The temporary lives in the target's folder (so the rename is atomic), is
// created exclusively, and is removed by the destructor when `commit` was not
// reached. A committed file gets the usual permissions, 0666 less the umask.
// While an AtomicFile is open its temporary is registered so that the SIGINT,
// SIGTERM, SIGHUP and SIGQUIT handlers installed by `install_cleanup_handlers` can
// remove it before the process ends.
//
// The folder is opened once, when the AtomicFile is created, and every later
// step (rename, folder sync, removal) works relative to that open folder, so a
// change of the working directory in between cannot redirect the file.
// Renaming replaces the target name itself: a symbolic link at the target is
// replaced by the new file, not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "files/errors.hpp"

namespace StandardEffects::files {

/// Whether publishing may replace what is at the target's name.
enum class Replace : std::uint8_t { Allowed, Never };

/// The target name was taken by something else before a no-replace publish.
class ExistsError : public IoError {
 public:
  using IoError::IoError;
};

class AtomicFile {
 public:
  /// Creates the temporary file (and first removes stale temporaries of ended
  /// processes from the folder). Throws `IoError` naming the target on failure.
  explicit AtomicFile(std::filesystem::path target, Replace replace = Replace::Allowed);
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

  /// Flushes, syncs, sets 0666 & ~umask, renames over the target (with
  /// Replace::Never: to the target, only if nothing is there) and syncs the
  /// folder. Throws `IoError` on failure (the temporary is then removed),
  /// `ExistsError` when the name was taken. Calling it a second time, or
  /// writing after it, throws `IoError`.
  void commit();

 private:
  void discard() noexcept;  // closes and removes the temporary

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  Replace replace_ = Replace::Allowed;
  enum class State { Open, Committed, Failed };
  State state_ = State::Open;
  int folder_fd_ = -1;     // the target's folder, open for the *at() calls
  int slot_ = -1;          // index in the cleanup registry, or -1
  std::string temp_name_;  // the temporary's name within the folder
  std::string target_name_;
};

/// A hidden folder, ".BASE.PID-RANDOM.tmp" in `folder`, in which a set of
/// files is made before any of them appears under its name. It is removed,
/// with the files in it, by the destructor and by the cleanup handlers on a
/// signal; a killed process's is removed as a stale temporary. Files only,
/// no folders, inside it.
class StagingFolder {
 public:
  /// Throws `IoError` naming `folder` when it cannot be made.
  StagingFolder(const std::filesystem::path& folder, const std::string& base);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Moves the staged file `name` to the same name in the folder, replacing
  /// what is there. Throws `IoError` naming the target.
  void publish(const std::string& name);

 private:
  std::filesystem::path folder_, path_;
  std::string name_;
  int folder_fd_ = -1, staging_fd_ = -1, slot_ = -1;
};

/// Folders a command made for its output, outermost first. Unless kept they
/// are removed again, innermost first and only while empty, when this is
/// destroyed (a failed command) and by the cleanup handlers on a signal
/// (after the temporaries and staging folders that may be inside them).
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  /// Records a folder just made (a name ending in "." or ".." is not one).
  void add(const std::filesystem::path& folder);
  /// They stay: the output is in place.
  void keep() noexcept;

 private:
  struct Entry {
    std::filesystem::path path;
    std::string name;    // in the parent
    int parent_fd = -1;  // the parent, open; -1 when it could not be opened
    int slot = -1;       // in the cleanup registry, or -1
  };
  std::vector<Entry> entries_;
  bool kept_ = false;
};

/// For a signal handler of its own that removes staging after the cleanup
/// handlers ran, as the process ends: removes the folders of every
/// MadeFolders that are empty by now (and any temporary registered since
/// the cleanup handlers ran). Async-signal-safe.
void remove_made_folders_signal_safe() noexcept;

/// Renames `from` to `to` (files or folders, in one file system) in one step
/// that fails with `ExistsError` when `to` exists: renameat2 with
/// RENAME_NOREPLACE, or for a file where the file system lacks it, a hard
/// link and the removal of `from`. Throws `IoError` for other failures.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// The same as a no-replace step on open folders: 0 when `from` became `to`,
/// otherwise the errno (EEXIST: `to` exists).
int rename_no_replace_at(int from_fd, const char* from, int to_fd, const char* to) noexcept;

/// ".BASE.PID-RANDOM.tmp", cut to fit a file name: a staging name that the
/// stale-temporary cleanup recognises as this process's.
std::string temporary_name(const std::string& base);

/// Removes, once per process and folder, the stale temporaries in `folder`
/// (see above). AtomicFile calls it; a staging folder's creator may too.
void remove_stale_temporaries(const std::filesystem::path& folder);

/// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove every open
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

}  // namespace StandardEffects::files
