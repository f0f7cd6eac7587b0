// Interlaced video made progressive by libavfilter's bwdif: each decoded
// frame in, the frames of the stream out, a frame for each frame (the same
// rate) or one for each field (twice the rate: 50 for 25 interlaced).
//
//   Deinterlacer bwdif(file, /*every_frame=*/false, /*fields=*/false);
//   bwdif.push(frame, [&](AVFrame& f, std::optional<double> t) { ... });  // t: seconds in the stream
//   bwdif.push(nullptr, out);                               // the end: what it holds
#pragma once

extern "C" {
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVStream;
}

#include <filesystem>
#include <functional>
#include <optional>

#include "media/decoding.hpp"

namespace StandardEffects::media {

/// Whether to deinterlace: where the stream says it is interlaced (auto),
/// always, or never.
enum class Deinterlace { Auto, On, Off };

/// True where the stream says its pictures are interlaced (its field order).
bool says_interlaced(const AVStream* stream);

class Deinterlacer {
 public:
  using Output = std::function<void(AVFrame& frame, std::optional<double> seconds)>;

  /// `every_frame`: every frame, else those flagged interlaced only;
  /// `fields`: a frame for each field. The graph is built at the first
  /// frame, for its size and format.
  Deinterlacer(const std::filesystem::path& file, const AVStream* stream, bool every_frame, bool fields);
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  /// One decoded frame (null: the end of the stream); the frames that come
  /// out go to `out`, in order, each with its time in seconds. Throws
  /// imageio::IoError naming the file when the filter fails.
  void push(AVFrame* frame, const Output& out);

 private:
  void build(const AVFrame& frame);
  std::filesystem::path file_;
  const AVStream* stream_;
  bool every_frame_, fields_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *source_ = nullptr, *sink_ = nullptr;
  Frame filtered_;
};

}  // namespace StandardEffects::media
