// What a command prints on standard output: written and flushed at once, so
// that a failed write (a full disk, /dev/full, an I/O error) ends the command
// with status 1 and a message instead of being lost in silence.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace StandardEffects::cli {

/// Standard output could not be written. `quiet()` when the reader went away
/// (a closed pipe, as in `effects list | head`): status 1 without a message.
class OutputLost : public std::runtime_error {
 public:
  OutputLost(const std::string& message, bool quiet) : std::runtime_error(message), quiet_(quiet) {}
  bool quiet() const { return quiet_; }

 private:
  bool quiet_;
};

/// Writes `text` to standard output and flushes it; throws OutputLost.
void print_stdout(std::string_view text);

/// Flushes what others wrote to standard output (the help, the version) and
/// checks that all of it was written; throws OutputLost. Clear errno before
/// those writes, so that the reason of one that failed can be told.
void flush_stdout();

}  // namespace StandardEffects::cli
