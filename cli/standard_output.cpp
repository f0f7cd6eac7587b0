/*
 * Writes and flushes standard output, turning each detected failure into OutputLost through one
 * helper, which makes a closed pipe quiet and adds the system's reason when errno gives one.
 */
#include "cli/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace StandardEffects::cli {
namespace {

[[noreturn]] void lost(int error) {
  if (error == EPIPE) throw OutputLost("", true);
  std::string message = "cannot write the standard output";
  if (error != 0) message.append(": ").append(std::strerror(error));
  throw OutputLost(message, false);
}

}  // namespace

void print_stdout(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) lost(errno);
  if (std::ferror(stdout)) lost(0);
}

void flush_stdout() {
  const int earlier = errno;  // of a write that failed before (the caller cleared it beforehand)
  errno = 0;
  if (std::fflush(stdout) != 0) lost(errno);
  // The flush succeeded but the stream's error flag is set, so an earlier write failed and the
  // errno saved on entry is its reason.
  if (std::ferror(stdout)) lost(earlier);
}

}  // namespace StandardEffects::cli
