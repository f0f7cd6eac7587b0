// Decoded video through a chain of libavfilter's filters before it is
// shown: interlaced pictures made progressive by bwdif (a frame for each
// frame, or one for each field: 50 for 25 interlaced), HDR pictures (PQ,
// HLG) tone-mapped to SDR BT.709 by zscale and tonemap. Each decoded frame
// in, the frames of the chain out.
//
//   Deinterlacer bwdif(file, stream, deinterlace_chain(false, false));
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
#include <string>

#include "media/decoding.hpp"

namespace StandardEffects::media {

/// Whether to deinterlace: where the stream says it is interlaced (auto),
/// always, or never.
enum class Deinterlace { Auto, On, Off };

/// True where the stream says its pictures are interlaced (its field order).
bool says_interlaced(const AVStream* stream);
/// True where the stream says its pictures are HDR: PQ or HLG.
bool says_hdr(const AVStream* stream);

/// bwdif over every frame or those flagged interlaced, a frame for each
/// frame or for each field.
std::string deinterlace_chain(bool every_frame, bool fields);
/// PQ or HLG, BT.2020, to SDR BT.709 limited range, 4:2:0.
std::string tonemap_chain();

class Deinterlacer {
 public:
  using Output = std::function<void(AVFrame& frame, std::optional<double> seconds)>;

  /// The filters of `chain` ("a,b,c"). The graph is built at the first
  /// frame, for its size and format.
  Deinterlacer(const std::filesystem::path& file, const AVStream* stream, std::string chain);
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
  std::string chain_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *source_ = nullptr, *sink_ = nullptr;
  Frame filtered_;
};

}  // namespace StandardEffects::media
