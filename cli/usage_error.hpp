// The tool's one usage error: a value the user gave that is not acceptable,
// found while parsing or after it. It ends the command with status 2 and its
// message on one line.
#pragma once

#include <stdexcept>

namespace StandardEffects::cli {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace StandardEffects::cli
