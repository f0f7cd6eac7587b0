// WebP reading with libwebp.
//
// Pixels are decoded straight into our own buffer, whose size was checked
// against the limits first. For an animation the canvas size from the file's
// header is checked before anything else is done with it, and only the first
// frame is decoded, into a canvas we allocate ourselves: no animation decoder
// (which would allocate several canvases of whatever size the file claims) is
// ever created.

#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "imageio/detail/decoders.hpp"
#include "files/errors.hpp"

namespace StandardEffects::imageio::detail {
namespace {

std::string describe(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "not enough memory to decode WebP";
    case VP8_STATUS_INVALID_PARAM: return "invalid WebP decoding parameters";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED: return "truncated WebP data";
    case VP8_STATUS_USER_ABORT: return "WebP decoding was aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated WebP data";
  }
  return "WebP decoding failed (status " + std::to_string(static_cast<int>(status)) + ")";
}

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct IteratorRelease {
  void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

/// Decodes one WebP bitstream into `width` x `height` pixels starting at
/// `top_left`, `stride` bytes a row.
void decode_into(std::span<const std::byte> data, const std::filesystem::path& name, std::uint8_t* top_left,
                 std::size_t stride, int width, int height) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw files::IoError(name, "incompatible WebP decoder library");
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = top_left;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 4;
  const VP8StatusCode status = WebPDecode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &config);
  const bool size_matches = config.output.width == width && config.output.height == height;
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw files::IoError(name, describe(status));
  if (!size_matches) throw files::IoError(name, "WebP frame size does not match its header");
}

/// The number of animation frames (ANMF chunks) in a RIFF WebP file, counted
/// from the chunk headers alone; stops counting beyond `limit`.
std::int64_t count_frames(std::span<const std::byte> data, std::int64_t limit) {
  std::int64_t frames = 0;
  std::size_t at = 12;  // after "RIFF", the size and "WEBP"
  while (at + 8 <= data.size() && frames <= limit) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    const std::uint64_t size = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint64_t>(p[7]) << 24);
    if (std::memcmp(p, "ANMF", 4) == 0) ++frames;
    at += 8 + size + (size & 1);
  }
  return frames;
}

picture::RgbaImage decode_first_frame(std::span<const std::byte> data, const std::filesystem::path& name,
                                      const picture::Limits& limits) {
  // The demuxer indexes every frame before we see any: count them first.
  if (const std::int64_t frames = count_frames(data, limits.webp_frames); frames > limits.webp_frames) {
    throw files::IoError(name, "WebP animation has at least " + std::to_string(frames) + " frames, " +
                                   picture::beyond_limit(limits, &picture::Limits::webp_frames));
  }
  const WebPData whole{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
  if (!demux) throw files::IoError(name, "corrupt or truncated WebP animation");

  const auto canvas_width = static_cast<std::int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const auto canvas_height = static_cast<std::int64_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  check_dimensions(name, "WebP", canvas_width, canvas_height, limits);

  WebPIterator frame{};
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) throw files::IoError(name, "WebP animation has no frames");
  const std::unique_ptr<WebPIterator, IteratorRelease> release(&frame);
  if (!frame.complete || frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
      frame.x_offset + static_cast<std::int64_t>(frame.width) > canvas_width ||
      frame.y_offset + static_cast<std::int64_t>(frame.height) > canvas_height) {
    throw files::IoError(name, "WebP animation's first frame does not fit its canvas");
  }

  // The canvas starts fully transparent; the first frame has nothing to
  // blend with, so its pixels are the result.
  picture::RgbaImage image = allocate_image(name, static_cast<int>(canvas_width), static_cast<int>(canvas_height));
  const std::span<const std::byte> fragment(reinterpret_cast<const std::byte*>(frame.fragment.bytes),
                                            frame.fragment.size);
  decode_into(fragment, name, image.row(frame.y_offset) + static_cast<std::size_t>(frame.x_offset) * 4, image.stride,
              frame.width, frame.height);
  return image;
}

// The header's features, its size checked against the limits (for an
// animation, the canvas's width and height).
WebPBitstreamFeatures checked_features(std::span<const std::byte> data, const std::filesystem::path& name,
                                       const picture::Limits& limits) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &features);
  if (status != VP8_STATUS_OK) throw files::IoError(name, describe(status));
  check_dimensions(name, "WebP", features.width, features.height, limits);
  return features;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> webp_header_size(std::span<const std::byte> data,
                                                       const std::filesystem::path& name,
                                                       const picture::Limits& limits) {
  const WebPBitstreamFeatures features = checked_features(data, name, limits);
  return {features.width, features.height};
}

picture::RgbaImage decode_webp(std::span<const std::byte> data, const std::filesystem::path& name,
                               const picture::Limits& limits) {
  const WebPBitstreamFeatures features = checked_features(data, name, limits);
  if (features.has_animation) return decode_first_frame(data, name, limits);

  picture::RgbaImage image = allocate_image(name, features.width, features.height);
  decode_into(data, name, image.pixels.data(), image.stride, image.width, image.height);
  return image;
}

}  // namespace StandardEffects::imageio::detail
