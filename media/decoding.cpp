/*
 * Opens decoders for the streams of a clip and gives FFmpeg's contexts, packets and frames owners
 * that free them. A caller takes its stream from an opened container, passes it to open_decoder
 * and decodes with the objects of new_packet and new_frame. Failures leave as exceptions, with
 * whatever was allocated freed on the way.
 */
#include "media/decoding.hpp"

#include <new>

#include <fmt/format.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/demuxer.hpp"

namespace StandardEffects::media {

using ffmpeg::decode_libraries;
using ffmpeg::DecodeLibraries;
using files::IoError;

// FFmpeg's free functions take the address of a pointer and null it: here that is the parameter,
// the deleter's own copy.
void CodecFree::operator()(AVCodecContext* c) const { decode_libraries().avcodec_free_context(&c); }
void PacketFree::operator()(AVPacket* p) const { decode_libraries().av_packet_free(&p); }
void FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }

Packet new_packet() {
  Packet packet(decode_libraries().av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

Frame new_frame() {
  Frame frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

Codec open_decoder(const std::filesystem::path& file, const AVStream* stream, int threads) {
  const DecodeLibraries& av = decode_libraries();
  const AVCodec* codec = av.avcodec_find_decoder(stream->codecpar->codec_id);
  const char* kind = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "sound";
  if (codec == nullptr)
    throw IoError(file, fmt::format("this FFmpeg has no decoder for its {} ({})", kind,
                                    av.avcodec_get_name(stream->codecpar->codec_id)));
  Codec context(av.avcodec_alloc_context3(codec));
  if (!context) throw IoError(file, "not enough memory for a decoder");
  int status = av.avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (status >= 0) {
    // Not among the copied codec parameters, and set before avcodec_open2: the decoder needs it to
    // read packet times.
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    status = av.avcodec_open2(context.get(), codec, nullptr);
  }
  if (status < 0) throw IoError(file, fmt::format("cannot start decoding its {}: {}", kind, describe_error(status)));
  return context;
}

}  // namespace StandardEffects::media
