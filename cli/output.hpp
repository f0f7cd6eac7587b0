// A command's output, from its -o name to the finished file: every check that
// can be made before the first frame is rendered, in one place for `render`,
// `slideshow` and `still` (the gallery uses the timing and memory checks).
//
//   PreparedOutput out(request, settings, shape);  // checks; a PNG sequence's folder made
//   auto sink = out.open_sink();                   // the format notes, then the sink
//   ... sink->add(frame) ...; sink->finish(); out.keep();
//
// Checked before rendering: the names (not an input, not a folder, replaced
// only with --force), each name's length and its folder (there, a folder,
// writable), the room on the disk for files of known size (raw RGBA, y4m),
// the player against the limits, the frame rate and holds against what the
// format can time, and the memory an encoder that holds its frames will take
// against render-memory. Without --force the output is published with a
// no-replace step, so a name taken while the frames were made is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output_check.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "cli/render_options.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "picture/limits.hpp"

namespace StandardEffects::cli {

/// What a command will hand its output.
struct OutputShape {
  units::Size size;
  std::int64_t stored = 0;      // frames given to the sink, a hold counted once
  std::int64_t periods = 0;     // frame periods the output lasts
  std::int64_t longest = 1;     // the most periods one frame given to the sink is held
  std::int64_t kept_bytes = 0;  // memory the command keeps besides the encoder's
};

struct OutputRequest {
  OutputChoice choice;                        // the format and where it goes (a sequence's count set)
  std::vector<std::filesystem::path> inputs;  // never written over
  bool force = false;                         // replace what is at the names
  bool parents = false;                       // a PNG sequence may make the folders above its own
  std::string_view fps_text;                  // --fps as given, for messages
};

/// Throws UsageError naming the limit when `size` exceeds player-side or
/// player-pixels.
void check_player_limits(const picture::Limits& limits, units::Size size);

/// Throws UsageError when `background` is not opaque and `format` stores no
/// transparency (GIF, y4m, video): the pictures' transparent pixels would
/// show a colour nobody chose.
void check_background(const encode::OutputFormat& format, picture::Rgba8 background);

/// Throws UsageError when `format` cannot time a frame period at `fps`, a
/// frame held for `longest` periods, or a running time of `periods`.
void check_frame_timing(const encode::OutputFormat& format, units::FrameRate fps, std::string_view fps_text,
                        std::int64_t longest, std::int64_t periods);

/// Throws std::runtime_error "WHAT would hold about N MB, more than the limit
/// render-memory = ...; ADVICE" when `bytes` exceed the render's memory budget.
void check_render_memory(std::int64_t bytes, const picture::Limits& limits, std::string_view what,
                         std::string_view advice);

/// A single file a command writes: check_output_target, then check_output_place.
void check_output_file(const std::filesystem::path& file, const std::vector<std::filesystem::path>& inputs, bool force,
                       std::int64_t bytes = 0);

/// The sink settings from the render settings; `replace` is --force.
encode::SinkOptions sink_options_for(const RenderSettings& settings, units::Size size, bool replace);

class PreparedOutput {
 public:
  /// Makes every check above and the folder of a PNG sequence when it is
  /// missing (its parent must exist unless `parents`). Throws UsageError,
  /// files::IoError or std::runtime_error before anything is rendered.
  PreparedOutput(const OutputRequest& request, const RenderSettings& settings, const OutputShape& shape);
  ~PreparedOutput();  // removes the folders it made, when still empty, unless kept
  PreparedOutput(const PreparedOutput&) = delete;
  PreparedOutput& operator=(const PreparedOutput&) = delete;

  const encode::OutputFormat& format() const { return *request_.choice.format; }
  const encode::Destination& destination() const { return request_.choice.destination; }
  const encode::SinkOptions& sink_options() const { return sink_options_; }

  /// Prints the format's notes (unless --quiet), then makes the sink.
  std::unique_ptr<encode::FrameSink> open_sink() const;
  /// The output was finished: the folders made for it stay.
  void keep() { made_.keep(); }

 private:
  OutputRequest request_;
  encode::SinkOptions sink_options_;
  bool quiet_ = false;
  files::MadeFolders made_;  // also removed, while empty, on a signal
};

}  // namespace StandardEffects::cli
