// What the video and the sound decoders share: FFmpeg's decoder of a
// stream opened, and owners of its contexts, packets and frames.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <memory>

namespace StandardEffects::media {

struct CodecFree {
  void operator()(AVCodecContext* c) const;
};
struct PacketFree {
  void operator()(AVPacket* p) const;
};
struct FrameFree {
  void operator()(AVFrame* f) const;
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

/// What a decoder that goes on through damage met: the packets or frames it
/// could not decode, and where the first of them was (seconds in the clip).
struct Damage {
  bool keep_going = false;  // false: the first damage is an error
  int count = 0;
  double first_at = -1;
  void add(double at) {
    if (count++ == 0) first_at = at;
  }
};

/// A packet and a frame to decode into; throw std::bad_alloc without memory.
Packet new_packet();
Frame new_frame();

/// The decoder of `stream`, on `threads` threads. Throws files::IoError
/// naming `file`: no decoder for the codec ("this FFmpeg has no decoder for
/// its video (prores)"), or one that cannot start.
Codec open_decoder(const std::filesystem::path& file, const AVStream* stream, int threads);

}  // namespace StandardEffects::media
