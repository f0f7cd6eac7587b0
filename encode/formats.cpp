/*
 * Finds rows of output_formats, by a path's extension or by the streams flag, and hands out
 * pointers or references into that constant table, so callers own nothing and the results stay
 * valid.
 */
#include "encode/formats.hpp"

#include <algorithm>
#include <string>

namespace StandardEffects::encode {

const OutputFormat* format_from_extension(const std::filesystem::path& name) {
  std::string ext = name.extension().string();
  // Folds only A to Z, whatever the locale: ".WebP" becomes ".webp", the lower case the table's
  // extensions are held to.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // The empty places in the extension lists are skipped; otherwise a name without an extension,
  // such as "clip", would match the first row's unused second place.
  for (const OutputFormat& f : output_formats)
    for (std::string_view e : f.extensions)
      if (!e.empty() && e == ext) return &f;
  return nullptr;
}

const OutputFormat& standard_output_format() {
  // The order of the rows decides: webp, gif and png do not stream, so this gives y4m, and a
  // streamed row put before it would change the default.
  for (const OutputFormat& f : output_formats)
    if (f.streams) return f;
  return output_formats.front();  // never: a static_assert keeps one streamed format
}

}  // namespace StandardEffects::encode
