// The clip reader on arbitrary bytes, through a demuxer that reads them from
// memory: every input is either refused with an IoError naming it, or read
// for up to two seconds, each frame at the player's size and its sound in
// step with it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/clip.hpp"
#include "media/demuxer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace StandardEffects;
  using namespace StandardEffects::media;
  try {
    auto demuxer = std::make_shared<Demuxer>("fuzz-input", std::span(data, size));
    const ClipInfo info = probe_clip(*demuxer);
    // A header claiming a large picture costs the fuzzer memory, not checks.
    if (static_cast<std::int64_t>(info.coded.width) * info.coded.height > 1'000'000) return 0;
    if (info.display.width <= 0 || info.display.height <= 0 || !(info.duration > 0))
      fuzz::finding("a probe gave a clip without a size or a length");
    const double length = std::min(info.duration, 2.0);
    const FrameShape shape{{32, 24}};
    ClipReader reader(demuxer, info, {.in = 0, .out = length}, shape, info.has_audio);
    const double step = std::max(1 / info.fps.value(), 1 / 30.0);
    const auto samples = static_cast<std::int64_t>(step * audio_rate);
    std::vector<float> sound(static_cast<std::size_t>(samples) * audio_channels);
    for (double t = 0; t < length; t += step) {
      const picture::RgbaImage& frame = reader.frame_at(t);
      if (frame.width != 32 || frame.height != 24 || frame.pixels.size() < frame.stride * 24)
        fuzz::finding("a frame is not at the player's size");
      fuzz::consume(std::span<const std::uint8_t>(frame.pixels));
      const std::int64_t heard = reader.read_audio(sound.data(), samples);
      if (heard < 0 || heard > samples) fuzz::finding("more sound than asked for");
      for (const float s : sound)
        if (!(s > -1e6f && s < 1e6f)) fuzz::finding("a sample that is not a number");
    }
  } catch (const files::IoError& e) {
    if (e.reason().empty()) fuzz::finding("an IoError without a reason");
    fuzz::consume(e.reason().size());
  }
  return 0;
}
