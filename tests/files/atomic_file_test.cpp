/*
 * Exercises atomic file writing on a real file system: bytes go to a temporary beside the target,
 * and commit gives them the target's name in one step. Most tests follow one path: open in a fresh
 * TempDir, write, then commit, abandon or fail, and finally compare the folder's whole listing, so
 * that a leftover temporary fails the test as surely as wrong content. Tests that need a signal or
 * a resource limit run their body in a forked child, because both act on the whole process. Such a
 * child reports through its wait status, which the parent then checks along with what is left on
 * disk.
 */
#include "files/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/errors.hpp"
#include "tests/imageio/test_support.hpp"

namespace StandardEffects::files {
namespace {

namespace support = StandardEffects::imageio::testing;

using support::ScopedUmask;
using support::TempDir;

/// Runs `body` in a forked child and returns its wait status. The child ends
/// with `body`'s return value, without running the parent's exit handlers.
int run_in_child(const std::function<int()>& body) {
  // The child gets a copy of the whole test process, including the caller's TempDir objects. It
  // must leave through _exit, or its copies of those destructors would act on folders the parent
  // still uses. A gtest failure recorded in the child would not reach the parent either, so bodies
  // return a distinct code for each way to fail.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
      // An exception must not unwind past this point: the child would carry on as a second test
      // runner. Code 101 marks that case, so bodies should not return it themselves.
      code = 101;
    }
    ::_exit(code);
  }
  int status = 0;
  // waitpid can be interrupted by a signal before the child ends, so only EINTR is retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

void write_text(files::AtomicFile& file, const std::string& text) { file.write(text.data(), text.size()); }

TEST(AtomicFile, CommitWritesTheContentWithUmaskPermissions) {
  // The expected mode is 0666 with the mask's bits cleared: 022 gives 0644, 077 gives 0600, and
  // 0227 gives 0440, a file that even its owner may not write. That last mask shows that a
  // restrictive umask does not stop the writing itself.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}, mode_t{0227}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    const auto target = dir / "out.bin";
    {
      const ScopedUmask umask_for_test(mask);
      files::AtomicFile file(target);
      write_text(file, "hello");
      // The count 7 leaves out the literal's terminating null, which would otherwise end up in the
      // file.
      file.write(std::as_bytes(std::span(", world", 7)));
      file.commit();
    }
    EXPECT_EQ(support::read_text(target), "hello, world");
    EXPECT_EQ(support::permissions_of(target), 0666 & ~mask);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.bin"});
  }
}

TEST(AtomicFile, TemporaryIsAPrivateFileBesideTheTarget) {
  TempDir dir;
  files::AtomicFile file(dir / "frame.png");
  EXPECT_EQ(file.target(), dir / "frame.png");
  EXPECT_EQ(file.temporary().parent_path(), dir.path());
  EXPECT_NE(file.temporary(), file.target());
  EXPECT_TRUE(std::filesystem::is_regular_file(file.temporary()));
  // The mode is 0600 while the file is being written; the mode derived from the umask is expected
  // only on the committed target.
  EXPECT_EQ(support::permissions_of(file.temporary()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(file.target()));
}

TEST(AtomicFile, CommitReplacesExistingContentCompletely) {
  TempDir dir;
  const auto target = dir / "out.txt";
  // The old text is longer than the new one, so writing over it in place without truncating would
  // leave a visible tail.
  support::write_text(target, "an old and much longer content");
  files::AtomicFile file(target);
  write_text(file, "new");
  file.commit();
  EXPECT_EQ(support::read_text(target), "new");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, AbandonedFileLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const auto target = dir / "out.txt";
  support::write_text(target, "old");
  // Declared outside the try block so that the path can still be checked after the AtomicFile has
  // been destroyed.
  std::filesystem::path temporary;
  try {
    files::AtomicFile file(target);
    temporary = file.temporary();
    write_text(file, "partial");
    std::fflush(file.stream());
    // Leaving the block by exception destroys the file without a commit, which has to remove the
    // temporary and leave the target alone.
    throw std::runtime_error("the encoder failed");
  } catch (const std::runtime_error&) {}
  EXPECT_FALSE(temporary.empty());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(support::read_text(target), "old");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, FailedRenameReportsTheTargetAndRemovesTheTemporary) {
  TempDir dir;
  const auto target = dir / "taken";
  // A regular file cannot be renamed over a directory, so this makes the last step of the commit
  // fail after the writing has succeeded.
  std::filesystem::create_directory(target);
  support::write_text(target / "inside", "keep");
  files::AtomicFile file(target);
  write_text(file, "data");
  try {
    file.commit();
    FAIL() << "commit over a directory succeeded";
  } catch (const files::IoError& error) {
    EXPECT_EQ(error.file(), target);
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
    EXPECT_NE(error.reason().find("cannot replace"), std::string::npos) << error.what();
  }
  // The AtomicFile is still alive here, so it is the failed commit that removed the temporary, not
  // the destructor.
  EXPECT_EQ(dir.entries(), std::set<std::string>{"taken"});
  EXPECT_EQ(support::read_text(target / "inside"), "keep");
  // The file is finished with: it cannot be written or committed again.
  EXPECT_THROW(write_text(file, "more"), files::IoError);
  EXPECT_THROW(file.commit(), files::IoError);
}

TEST(AtomicFile, WriteErrorIsReportedAndTheOldFileSurvives) {
  TempDir dir;
  const auto target = dir / "out.bin";
  support::write_text(target, "old");
  // A file-size limit makes the disk "full" after 4 KiB; run it in a child so
  // the limit cannot leak into other tests.
  const int status = run_in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Going past RLIMIT_FSIZE normally kills the process with SIGXFSZ. With that signal ignored,
    // the write fails with EFBIG instead and can be reported as an error.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    // The block is 16 times the limit, so the error may surface in the write or, if data is
    // buffered, in the commit; the try block covers both.
    const std::string block(64 * 1024, 'x');
    try {
      files::AtomicFile file(target);
      write_text(file, block);
      file.commit();
    } catch (const files::IoError& error) {
      return error.file() == target ? 0 : 3;
    }
    return 4;  // reported as success
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(support::read_text(target), "old");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.bin"});
}

TEST(AtomicFile, UnusableTargetsAreRejectedByName) {
  TempDir dir;
  const std::filesystem::path cases[] = {
      dir / "missing-folder" / "out.png",  // folder does not exist
      dir.path() / "",                     // no file name
      dir / "..",
  };
  for (const auto& target : cases) {
    SCOPED_TRACE(target.string());
    try {
      files::AtomicFile file(target);
      FAIL() << "accepted";
    } catch (const files::IoError& error) {
      EXPECT_EQ(error.file(), target);
      EXPECT_FALSE(error.reason().empty());
    }
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(AtomicFile, WritingOrCommittingAgainAfterCommitIsAnError) {
  TempDir dir;
  files::AtomicFile file(dir / "out.txt");
  write_text(file, "once");
  file.commit();
  EXPECT_EQ(file.stream(), nullptr);
  EXPECT_THROW(write_text(file, "twice"), files::IoError);
  EXPECT_THROW(file.commit(), files::IoError);
  EXPECT_EQ(support::read_text(dir / "out.txt"), "once");
}

TEST(AtomicFile, LongestFileNameStillGetsATemporary) {
  TempDir dir;
  // A name of NAME_MAX bytes leaves no room for the process id and suffix that a temporary's name
  // carries, so the target's name cannot be used in full there.
  const std::string name(NAME_MAX, 'n');
  files::AtomicFile file(dir / name);
  write_text(file, "x");
  file.commit();
  EXPECT_EQ(dir.entries(), std::set<std::string>{name});
}

TEST(AtomicFile, RelativeTargetStaysInTheFolderItWasOpenedIn) {
  TempDir first;
  TempDir second;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(first.path());
  {
    files::AtomicFile file("out.txt");
    write_text(file, "here");
    // Changing folder between open and commit shows that the target is not looked up again:
    // resolving "out.txt" at this point would publish it in the second folder.
    std::filesystem::current_path(second.path());
    file.commit();
  }
  // The current folder belongs to the whole process, so it is put back before the TempDirs go and
  // later tests run.
  std::filesystem::current_path(previous);
  EXPECT_EQ(support::read_text(first / "out.txt"), "here");
  EXPECT_TRUE(second.entries().empty());
}

TEST(AtomicFileSignals, HandlersRemoveTemporariesAndEndTheProcessWithTheSignal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    support::write_text(dir / "kept.txt", "old");
    const int status = run_in_child([&] {
      const rlimit no_core{0, 0};  // SIGQUIT's default action dumps core
      ::setrlimit(RLIMIT_CORE, &no_core);
      files::install_cleanup_handlers();
      files::install_cleanup_handlers();  // harmless twice
      // Two files are open at once, one over an existing target and one new, so the handler has to
      // clean up more than a single temporary.
      files::AtomicFile a(dir / "kept.txt");
      files::AtomicFile b(dir / "new.txt");
      write_text(a, "partial");
      write_text(b, "partial");
      std::fflush(a.stream());
      ::raise(sig);
      return 0;  // not reached
    });
    // The child must die by the signal itself rather than exit with a code, so that whoever
    // started it can tell it was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"kept.txt"});
    EXPECT_EQ(support::read_text(dir / "kept.txt"), "old");
  }
}

TEST(AtomicFileSignals, IgnoredSignalStaysIgnoredAndBrokenPipeIsAnError) {
  const int status = run_in_child([] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    // Installed after SIGHUP was set to be ignored: if the handlers took it over, the raise below
    // would end the child and WIFEXITED would fail.
    files::install_cleanup_handlers();
    ::raise(SIGHUP);
    int fds[2];
    if (::pipe(fds) != 0) return 2;
    ::close(fds[0]);
    const char byte = 'x';
    // With the read end closed, a write raises SIGPIPE, whose default action ends the process.
    // Reaching EPIPE shows that the signal no longer does so.
    if (::write(fds[1], &byte, 1) != -1 || errno != EPIPE) return 3;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AtomicFile, NoReplaceCommitKeepsAFileThatAppearedMeanwhile) {
  TempDir dir;
  const auto target = dir / "out.webp";
  files::AtomicFile file(target, Replace::Never);
  write_text(file, "mine");
  // The target was free when the file was opened, so a check made only at that time would miss
  // this one; the refusal has to come from the commit.
  support::write_text(target, "someone else's");  // appears while we write
  try {
    file.commit();
    FAIL() << "a no-replace commit replaced a file";
  } catch (const files::ExistsError& error) {
    EXPECT_EQ(error.file(), target);
    EXPECT_NE(error.reason().find("already exists"), std::string::npos) << error.what();
  }
  EXPECT_EQ(support::read_text(target), "someone else's");
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.webp"});

  // Two writers of one name: the first to commit wins, the second is told.
  files::AtomicFile first(dir / "race.txt", Replace::Never), second(dir / "race.txt", Replace::Never);
  // Both writers are open on one target in one process, so the process id alone cannot keep their
  // temporaries apart.
  write_text(first, "first");
  write_text(second, "second");
  first.commit();
  EXPECT_THROW(second.commit(), files::ExistsError);
  EXPECT_EQ(support::read_text(dir / "race.txt"), "first");

  // With nothing there it publishes as usual.
  files::AtomicFile fresh(dir / "fresh.txt", Replace::Never);
  write_text(fresh, "new");
  fresh.commit();
  EXPECT_EQ(support::read_text(dir / "fresh.txt"), "new");
}

TEST(AtomicFile, RenameNoReplaceRefusesATakenNameForFilesAndFolders) {
  TempDir dir;
  support::write_text(dir / "a", "a");
  support::write_text(dir / "b", "b");
  EXPECT_THROW(files::rename_no_replace(dir / "a", dir / "b"), files::ExistsError);
  EXPECT_EQ(support::read_text(dir / "b"), "b");
  files::rename_no_replace(dir / "a", dir / "c");
  EXPECT_EQ(support::read_text(dir / "c"), "a");
  std::filesystem::create_directory(dir / "staged");
  std::filesystem::create_directory(dir / "taken");
  // A plain POSIX rename silently replaces an empty directory, so "taken" is left empty on purpose
  // to test the refusal.
  EXPECT_THROW(files::rename_no_replace(dir / "staged", dir / "taken"), files::ExistsError);
  files::rename_no_replace(dir / "staged", dir / "published");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "published"));
}

/// A process id that no process has: a child that has ended and been reaped.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  // Until it is reaped, an ended child remains as a zombie and its id still counts as in use, so
  // the wait is what frees the id.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(AtomicFile, StaleTemporariesOfEndedProcessesAreRemovedOnTheNextWrite) {
  TempDir dir;
  const pid_t gone = ended_process();
  // The names are built by hand in the form the cleanup recognises: a dot, the target's name, the
  // writer's process id, a hyphen, twelve characters and ".tmp".
  const std::string stale_file = ".out.webp." + std::to_string(gone) + "-abcdefghijkl.tmp";
  const std::string stale_folder = ".frames." + std::to_string(gone) + "-0123456789ab.tmp";
  const std::string alive = ".out.webp." + std::to_string(::getppid()) + "-abcdefghijkl.tmp";  // a live process
  support::write_text(dir / stale_file, "partial");
  std::filesystem::create_directory(dir / stale_folder);
  support::write_text(dir / stale_folder / "f001.png", "frame");
  support::write_text(dir / alive, "still being written");
  // Each of these misses the form somewhere, by lacking the leading dot, the process id or the
  // part after the hyphen, or by having capitals there, so none may be deleted.
  for (const char* user : {"notes.tmp", ".hidden.tmp", ".x.123.tmp", ".x.123-ABCDEFGHIJKL.tmp"})
    support::write_text(dir / user, "the user's");

  files::AtomicFile file(dir / "new.txt");
  write_text(file, "new");
  file.commit();
  // Both stale entries are gone although they belonged to other targets than new.txt, and the
  // folder went with its contents.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"new.txt", alive, "notes.tmp", ".hidden.tmp", ".x.123.tmp",
                                                  ".x.123-ABCDEFGHIJKL.tmp"}));
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // ties the handmade names above to the real ones.
  EXPECT_EQ(files::temporary_name("out.webp").rfind(".out.webp." + std::to_string(::getpid()) + "-", 0), 0u);
}

TEST(AtomicFileSignals, TemporaryOfAKilledProcessIsRemovedByTheNextWriter) {
  TempDir dir;
  const int status = run_in_child([&] {
    files::AtomicFile file(dir / "out.webp");
    write_text(file, "partial");
    std::fflush(file.stream());
    ::raise(SIGKILL);
    return 0;
  });
  // SIGKILL cannot be caught, so neither a handler nor a destructor ran in the child, and
  // run_in_child has already reaped it.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(dir.entries().size(), 1u);  // the killed writer's temporary
  files::AtomicFile next(dir / "other.webp");
  // Nothing was written, yet the commit still publishes an empty file under the target's name.
  next.commit();
  EXPECT_EQ(dir.entries(), std::set<std::string>{"other.webp"});
}

}  // namespace
}  // namespace StandardEffects::files
