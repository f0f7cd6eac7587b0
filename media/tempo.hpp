// Sound played faster or slower with its pitch kept: libavfilter's atempo
// over interleaved stereo floats at the show's rate.
//
//   Tempo faster(2.0);
//   faster.process(samples, 4800, out);  // about 2400 sample frames appended to out
#pragma once

extern "C" {
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
}

#include <cstdint>
#include <vector>

#include "media/decoding.hpp"

namespace StandardEffects::media {

class Tempo {
 public:
  /// `speed` from 0.5 to 4. Throws std::runtime_error when the filter
  /// cannot be set up.
  explicit Tempo(double speed);
  ~Tempo();
  Tempo(const Tempo&) = delete;
  Tempo& operator=(const Tempo&) = delete;

  /// `frames` sample frames in (interleaved, audio_channels); what comes out
  /// is appended to `out`.
  void process(const float* samples, std::int64_t frames, std::vector<float>& out);

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *source_ = nullptr, *sink_ = nullptr;
  Frame in_, out_;
  std::int64_t pts_ = 0;
};

}  // namespace StandardEffects::media
