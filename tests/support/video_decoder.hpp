// Reading a video file back with FFmpeg's libraries, for the tests: the
// stream's description and every frame as RGBA, converted with the matrix
// and range the stream is tagged with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tests/support/decoders.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::testing {

// Filled by decode_video: the description comes from the container and the stream's parameters,
// the pictures from the decoder. Each picture takes its size from its own decoded frame, so a test
// can compare it with width and height. All frames are held in memory at once.
struct DecodedVideo {
  std::string container, codec, pixel_format;
  int width = 0, height = 0;
  double duration = 0;  // seconds, from the container
  AVColorSpace colour_space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange colour_range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  bool index_first = false;  // MP4: the index (moov) comes before the data (mdat)
  std::vector<picture::RgbaImage> frames;
};

// Opens the file, copies the description of its best video stream, then feeds that stream's
// packets to the decoder and collects frames as they come out. A file that cannot be opened, has
// no video stream or fails in decoding ends in std::runtime_error.
inline DecodedVideo decode_video(const std::filesystem::path& file) {
  DecodedVideo video;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + file.string());
  struct Closer {
    AVFormatContext** f;
    ~Closer() { avformat_close_input(f); }
  } closer{&format};
  if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("no stream info");
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no video stream");
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  // Holds the pointer's address, as Closer does, and is declared after it, so the decoder is freed
  // before the container is closed, on a throw as well as on return.
  struct DecoderFree {
    AVCodecContext** c;
    ~DecoderFree() { avcodec_free_context(c); }
  } decoder_free{&decoder};
  avcodec_parameters_to_context(decoder, stream->codecpar);
  if (avcodec_open2(decoder, codec, nullptr) < 0) throw std::runtime_error("cannot open the decoder");

  video.container = format->iformat->name;
  video.codec = codec->name;
  video.width = stream->codecpar->width;
  video.height = stream->codecpar->height;
  // FFmpeg counts in units of 1/AV_TIME_BASE second: 2500000 becomes 2.5. An unknown duration is
  // negative there and becomes 0.
  video.duration = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
  video.colour_space = stream->codecpar->color_space;
  video.colour_range = stream->codecpar->color_range;
  video.primaries = stream->codecpar->color_primaries;
  // The name is null for a format FFmpeg does not know, and a std::string must not be built from
  // null.
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
  video.pixel_format = name != nullptr ? name : "";

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* rgb = nullptr;
  // Empties the decoder after each packet, as one packet may give no frame or several. EAGAIN
  // means it wants more input, AVERROR_EOF that it is drained.
  const auto take = [&]() {
    for (;;) {
      const int status = avcodec_receive_frame(decoder, frame);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) throw std::runtime_error("decoding failed");
      // Made once, from the first frame, whose size, format, matrix and range then serve for the
      // whole video.
      if (rgb == nullptr) {
        rgb = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                             frame->height, AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                             nullptr, nullptr, nullptr);
        // Any tag other than BT.709, unspecified included, is converted with the BT.601 matrix.
        const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int* table = sws_getCoefficients(space);
        // The output is full range; 0 leaves brightness alone, and 1 << 16 is 1.0 in 16.16 fixed
        // point for contrast and saturation.
        sws_setColorspaceDetails(rgb, table, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0, table, 1, 0, 1 << 16,
                                 1 << 16);
      }
      picture::RgbaImage image = picture::RgbaImage::filled(frame->width, frame->height, {});
      std::uint8_t* rows[1] = {image.pixels.data()};
      const int strides[1] = {static_cast<int>(image.stride)};
      sws_scale(rgb, frame->data, frame->linesize, 0, frame->height, rows, strides);
      video.frames.push_back(std::move(image));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder, packet);
      take();
    }
    av_packet_unref(packet);
  }
  // A null packet starts draining; without it the last frames, held back for reordering, would be
  // lost.
  avcodec_send_packet(decoder, nullptr);
  take();
  sws_freeContext(rgb);
  av_frame_free(&frame);
  av_packet_free(&packet);

  // Where the MP4 index sits: the first top-level box after ftyp.
  if (video.container.find("mp4") != std::string::npos) {
    // A box starts with a 4-byte big-endian size and a 4-byte type. With an ftyp of 32 bytes, the
    // next box's type is at bytes 36 to 39.
    std::FILE* f = std::fopen(file.c_str(), "rb");
    unsigned char head[64] = {};
    const std::size_t n = f != nullptr ? std::fread(head, 1, sizeof head, f) : 0;
    if (f != nullptr) std::fclose(f);
    if (n >= 16) {
      const std::size_t ftyp =
          (std::size_t{head[0]} << 24) | (std::size_t{head[1]} << 16) | (std::size_t{head[2]} << 8) | head[3];
      if (ftyp + 8 <= n) video.index_first = std::string(reinterpret_cast<char*>(head) + ftyp + 4, 4) == "moov";
    }
  }
  return video;
}

}  // namespace StandardEffects::testing
