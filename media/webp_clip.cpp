/*
 * Reads animated WebP through libwebp, which needs the whole file in memory. Probing walks the
 * frame headers to add up the durations, while the reader decodes frames in order and keeps the
 * last one fitted to the player. It never rewinds, so times passed to frame_at() should not
 * decrease: an earlier time returns the frame already shown.
 */
#include "media/webp_clip.hpp"
#include "units/frame_rate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "render/fit.hpp"

namespace StandardEffects::media {
namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw files::IoError(file, "cannot open it");
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw files::IoError(file, "cannot read it");
  return bytes;
}

}  // namespace

// The features stand in the header, so 64 bytes do. A file that cannot be opened yields no bytes
// and gives false.
bool is_animated_webp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[64] = {};
  in.read(header, sizeof header);
  WebPBitstreamFeatures features;
  return in.gcount() > 0 &&
         WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(header), static_cast<std::size_t>(in.gcount()),
                         &features) == VP8_STATUS_OK &&
         features.has_animation != 0;
}

// The decoder reads from bytes without copying them, so both live together; the destructor's body
// deletes the decoder before the string goes.
struct AnimatedWebpReader::Decoder {
  std::string bytes;
  WebPAnimDecoder* decoder = nullptr;
  ~Decoder() { WebPAnimDecoderDelete(decoder); }
};

ClipInfo probe_animated_webp(const std::filesystem::path& file) {
  const std::string bytes = read_all(file);
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) throw files::IoError(file, "is not a WebP animation libwebp can read");
  ClipInfo info;
  info.file = file;
  info.codec = "webp";
  info.coded = {static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)),
                static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT))};
  info.display = info.coded;
  int frames = 0, milliseconds = 0;
  WebPIterator it;
  if (WebPDemuxGetFrame(demux, 1, &it) != 0) {
    do {
      ++frames;
      // A frame of zero duration counts as 1 ms, which keeps the total above zero for the division
      // below.
      milliseconds += std::max(it.duration, 1);
    } while (WebPDemuxNextFrame(&it) != 0);
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);
  if (frames == 0 || info.coded.width <= 0 || info.coded.height <= 0) throw files::IoError(file, "has no frames");
  info.duration = milliseconds / 1000.0;
  const double rate = frames / info.duration;
  // Ten frames of 100 ms give a rate of 10, stored as 10000/1000 and then reduced to 10/1.
  // Averages outside 1 to 240 fall back to 30.
  info.fps = rate >= 1 && rate <= 240 ? units::FrameRate{static_cast<std::uint32_t>(std::lround(rate * 1000)), 1000}
                                      : units::FrameRate{30, 1};
  const std::uint32_t n = info.fps.numerator;
  if (n % 1000 == 0) info.fps = {n / 1000, 1};
  return info;
}

AnimatedWebpReader::AnimatedWebpReader(const ClipInfo& info, ClipSpan span, const FrameShape& shape)
    : info_(info), span_(span), shape_(shape), decoder_(std::make_unique<Decoder>()) {
  // Stored in the member first, since the decoder keeps pointing into these bytes.
  decoder_->bytes = read_all(info.file);
  const WebPData data{reinterpret_cast<const std::uint8_t*>(decoder_->bytes.data()), decoder_->bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 1;
  decoder_->decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder_->decoder == nullptr) throw files::IoError(info.file, "cannot decode the WebP animation");
}

AnimatedWebpReader::~AnimatedWebpReader() = default;

const picture::RgbaImage& AnimatedWebpReader::frame_at(double t) {
  const double at = span_.in + t;
  // The latest frame starting at or before `at`; the first one in any case.
  for (;;) {
    const bool more = WebPAnimDecoderHasMoreFrames(decoder_->decoder) != 0;
    // next_start_ is the end of the last decoded frame. When the frames run out, the last one
    // stays.
    if (!more || (have_frame_ && next_start_ > at + 1e-6)) break;
    std::uint8_t* pixels = nullptr;
    int end_ms = 0;
    // Each frame can build on the canvas before it, so even frames that are passed over must be
    // decoded. With 100 ms frames and a time of 0.25 s, those ending at 0.1 and 0.2 are skipped
    // and the one ending at 0.3 is fitted.
    if (WebPAnimDecoderGetNext(decoder_->decoder, &pixels, &end_ms) == 0)
      throw files::IoError(info_.file, fmt::format("cannot decode the frame at {:.3f} s", next_start_));
    next_start_ = end_ms / 1000.0;
    // A frame that the next one replaces by `at` is not fitted.
    if (next_start_ <= at + 1e-6 && WebPAnimDecoderHasMoreFrames(decoder_->decoder) != 0) continue;
    // The pixels belong to the decoder and change with its next frame, hence the copy.
    picture::RgbaImage canvas = picture::RgbaImage::filled(info_.coded.width, info_.coded.height, {});
    std::memcpy(canvas.pixels.data(), pixels, canvas.pixels.size());
    shown_ = render::fit_to_look(std::move(canvas), shape_.size, shape_.look);
    have_frame_ = true;
  }
  return shown_;
}

std::int64_t AnimatedWebpReader::read_audio(float* out, std::int64_t frames) {
  // The whole buffer is silenced even though the count returned is zero, so a caller can mix it as
  // it is.
  std::fill(out, out + frames * audio_channels, 0.0f);
  return 0;
}

}  // namespace StandardEffects::media
