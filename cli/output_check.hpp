// Checks made before anything is written over an existing file.
#pragma once

#include <filesystem>
#include <vector>

namespace StandardEffects::cli {

/// Throws imageio::IoError naming `target` when it must not be written:
///   - it is the same file as one of `inputs` (even with `force`; a link to
///     an input counts as the input);
///   - it exists and is a folder (or anything else that is not a file);
///   - it exists and `force` is not given.
void check_output_target(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                         bool force);

}  // namespace StandardEffects::cli
