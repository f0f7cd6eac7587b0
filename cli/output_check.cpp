#include "cli/output_check.hpp"

#include <system_error>

#include "imageio/errors.hpp"

namespace StandardEffects::cli {

void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status link_status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(link_status)) return;  // nothing there (or nothing we can see): the write will tell
  for (const fs::path& input : inputs) {
    std::error_code eq_error;
    if (fs::equivalent(target, input, eq_error) && !eq_error)
      throw imageio::IoError(target, "is one of the input pictures; choose another output name");
  }
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    throw imageio::IoError(target, fs::is_directory(status) ? "is a folder" : "exists and is not a regular file");
  if (!force) throw imageio::IoError(target, "already exists (add --force or -y to replace it)");
}

}  // namespace StandardEffects::cli
