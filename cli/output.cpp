/*
 * Turns an output request, the render settings and the shape of the output into a checked
 * destination, and later into the sink that takes the frames. The PreparedOutput constructor runs
 * the checks that need no folder first, makes the missing folders only once those have passed, and
 * then checks the place itself. It stores its own copy of the request and the sink options, which
 * open_sink uses afterwards. The check functions return nothing and report by throwing:
 * UsageError, which main turns into status 2, or a runtime error, which gives status 1.
 */
#include "cli/output.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "cli/usage_error.hpp"
#include "files/errors.hpp"

namespace StandardEffects::cli {

void check_player_limits(const picture::Limits& limits, units::Size size) {
  // Widened before multiplying, so the product is made in 64 bits: 65536 x 65536 is 4294967296,
  // too large for a 32-bit int. A size exactly at a limit passes.
  const std::int64_t pixels = static_cast<std::int64_t>(size.width) * size.height;
  if (size.width > limits.player_side || size.height > limits.player_side)
    throw UsageError(fmt::format("the player is {}x{} pixels, {} a side", size.width, size.height,
                                 picture::beyond_limit(limits, &picture::Limits::player_side)));
  if (pixels > limits.player_pixels)
    throw UsageError(fmt::format("the player is {}x{} = {} pixels, {}", size.width, size.height, pixels,
                                 picture::beyond_limit(limits, &picture::Limits::player_pixels)));
}

void check_frame_timing(const encode::OutputFormat& format, units::FrameRate fps, std::string_view fps_text,
                        std::int64_t longest, std::int64_t periods) {
  // A maximum of zero or less means the format sets none, and then the check of the whole running
  // time below is skipped too.
  if (format.max_frame_ms <= 0) return;
  const double frame_ms = 1000.0 * fps.denominator / fps.numerator;
  const double max_ms = static_cast<double>(format.max_frame_ms);
  // Half a millisecond of slack lets through a time that rounds to the maximum: with a maximum of
  // 1000 ms, 1000.4 passes and 1000.6 is refused.
  if (frame_ms > max_ms + 0.5)
    throw UsageError(
        fmt::format("--fps: at {} frames per second a frame lasts {:.6g} s; {} frames last at most {:.6g} s", fps_text,
                    frame_ms / 1000, format.title, max_ms / 1000));
  // A hold is one frame shown for `longest` periods: at 25 frames per second a period is 40 ms, so
  // 50 periods make one frame of 2000 ms.
  if (frame_ms * static_cast<double>(longest) > max_ms + 0.5)
    throw UsageError(
        fmt::format("a frame held for {:.6g} s is longer than the {:.6g} s a {} frame can last; shorten "
                    "the holds",
                    frame_ms * static_cast<double>(longest) / 1000, max_ms / 1000, format.title));
  // Timestamps are whole milliseconds in a 32-bit int.
  const std::int64_t end = fps.start_of(periods, 1000);
  // The largest value, 2147483647 ms, is a little under 25 days.
  if (end > std::numeric_limits<std::int32_t>::max())
    throw UsageError(fmt::format("--fps: this output lasts {:.6g} s; {} animations last at most {:.6g} s", end / 1000.0,
                                 format.title, std::numeric_limits<std::int32_t>::max() / 1000.0));
}

void check_render_memory(std::int64_t bytes, const picture::Limits& limits, std::string_view what,
                         std::string_view advice) {
  // beyond_limit reads the number it reports from a Limits, so the budget goes into a copy; the
  // message then names the value that was compared, not the configured one.
  picture::Limits budget = limits;
  budget.render_memory = render_memory_budget(limits);
  // The message rounds the size up to whole units of 2^20 bytes, so 3145729 bytes, one more than
  // three units, is reported as 4.
  if (bytes > budget.render_memory)
    throw std::runtime_error(fmt::format("{} would hold about {} MB, {}; {}", what, (bytes + (1 << 20) - 1) >> 20,
                                         picture::beyond_limit(budget, &picture::Limits::render_memory), advice));
}

void check_output_file(const std::filesystem::path& file, const std::vector<std::filesystem::path>& inputs, bool force,
                       std::int64_t bytes) {
  check_output_target(file, inputs, force);
  check_output_place(file, bytes);
}

void check_background(const encode::OutputFormat& format, picture::Rgba8 background) {
  if (background.a == 255 || encode::keeps_transparency(format)) return;
  throw UsageError(
      fmt::format("--background: {} frames cannot be transparent; give an opaque colour such as black "
                  "or white (transparency is kept in WebP, PNG and GIF)",
                  format.title));
}

// `replace` comes separately because it belongs to the request (--force), not to the render
// settings.
encode::SinkOptions sink_options_for(const RenderSettings& s, units::Size size, bool replace) {
  encode::SinkOptions o;
  o.size = size;
  o.fps = s.fps;
  o.background = s.look.background.colour;
  o.quality = s.quality;
  o.lossless = s.lossless;
  o.loop = s.loop;
  o.video = s.video;
  o.dither = s.dither;
  o.chroma = s.chroma;
  o.png_compression = s.compression;
  o.replace = replace;
  return o;
}

namespace {

// The folders of `folder` that are missing, made outermost first: its parent
// must exist unless `parents` allows making every missing folder on the way
// (as mkdir -p).
std::vector<std::filesystem::path> make_folders(const std::filesystem::path& folder, bool parents) {
  namespace fs = std::filesystem;
  std::vector<fs::path> missing, made;
  // A name without a folder part goes into the current folder, so there is nothing to make.
  if (folder.empty()) return made;
  std::error_code ec;
  // Climbs from the innermost folder to the first that exists. For a/b/c where only a exists,
  // `missing` becomes a/b/c, a/b. symlink_status does not follow links, so a link counts as
  // existing even when its target does not.
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    // The parent of a root is the root itself, so without this the climb would not end there.
    if (p == p.parent_path()) break;
  }
  // A single missing folder is made without --parents; the last entry, named in the message, is
  // the outermost one missing.
  if (missing.size() > 1 && !parents)
    throw files::IoError(folder, fmt::format("the folder is missing and so is '{}' (add --parents to make them)",
                                             missing.back().string()));
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    if (!fs::create_directory(*p, ec) && ec) {
      for (auto q = made.rbegin(); q != made.rend(); ++q) fs::remove(*q, ec);
      throw files::IoError(*p, fmt::format("cannot make the folder: {}", ec.message()));
    }
    made.push_back(*p);
  }
  return made;
}

}  // namespace

PreparedOutput::PreparedOutput(const OutputRequest& request, const RenderSettings& settings, const OutputShape& shape)
    : request_(request), sink_options_(sink_options_for(settings, shape.size, request.force)), quiet_(settings.quiet) {
  const encode::OutputFormat& f = format();
  const encode::Destination& d = destination();
  // Every name of a sequence is checked, so the count must be set in the request beforehand.
  // Standard output has no name to check.
  if (f.numbered) {
    for (int k = 0; k < d.count; ++k) check_output_target(d.pattern.name(k), request.inputs, request.force);
  } else if (!d.standard_output) {
    check_output_target(d.file, request.inputs, request.force);
  }
  check_player_limits(settings.limits, shape.size);
  check_background(f, settings.look.background.colour);
  // A format without timed frames is checked as if each frame lasted one period, so a long hold
  // alone cannot fail it.
  check_frame_timing(f, settings.fps, request.fps_text, f.timed_frames ? shape.longest : 1, shape.periods);

  const std::int64_t memory = encode::encoder_memory(f, shape.size, shape.stored) + shape.kept_bytes;
  check_render_memory(
      memory, settings.limits,
      fmt::format("{} frames of {}x{} in the {} encoder", shape.stored, shape.size.width, shape.size.height, f.title),
      "a PNG sequence (NAME%03d.png) or y4m stream their frames instead");

  // Standard output needs no folder and no room on a disk. Past this point the constructor changes
  // the file system, which is why the checks above come first.
  if (d.standard_output) return;
  if (f.numbered)
    for (const std::filesystem::path& folder : make_folders(d.pattern.name(0).parent_path(), request.parents))
      made_.add(folder);
  // Files of fixed-size frames hold every frame period (holds repeat).
  const std::int64_t bytes = f.frame_bytes ? f.frame_bytes(shape.size, sink_options_) * shape.periods : 0;
  // Runs after the folders are made, as the place must exist to be checked. If it throws, the
  // destructor of PreparedOutput does not run, but that of the finished member made_ does and
  // removes the new folders. `bytes` is 0 when the format gives no frame size.
  check_output_place(f.numbered ? d.pattern.name(0) : d.file, bytes);
  // A pattern such as %03d writes 999 in three digits but 1000 in four, so a later name can be
  // longer than the first.
  if (f.numbered) check_output_place(d.pattern.name(d.count - 1));  // the longest name
}

// The folders are removed by the destructor of made_, which runs after this empty body.
PreparedOutput::~PreparedOutput() = default;

std::unique_ptr<encode::FrameSink> PreparedOutput::open_sink() const {
  const encode::OutputFormat& f = format();
  if (!quiet_) {
    // Too high a frame rate is only noted, not refused, and a max_fps of 0 means no such bound.
    // Notes go to stderr, apart from frames sent to standard output.
    if (f.max_fps > 0 && sink_options_.fps.value() > f.max_fps)
      std::fprintf(stderr, "effects: note: %s\n",
                   fmt::format("{0} frames last at least 1/{1} s, so this {0} plays slower than {2} fps", f.title,
                               f.max_fps, request_.fps_text)
                       .c_str());
    print_format_notes(f, sink_options_.size);
  }
  return f.make_sink(destination(), sink_options_);
}

}  // namespace StandardEffects::cli
