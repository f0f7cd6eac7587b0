// Errors of image input and output.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace StandardEffects::files {

/// A file that could not be read, decoded or written. The message names the
/// file and the reason, e.g. "photo.jpg: truncated JPEG data".
class IoError : public std::runtime_error {
 public:
  IoError(const std::filesystem::path& file, const std::string& reason)
      : std::runtime_error(file.string() + ": " + reason), file_(file), reason_(reason) {}
  const std::filesystem::path& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

}  // namespace StandardEffects::files
