// The decoding side of FFmpeg's libavcodec and libavformat, loaded the first
// time a clip is opened, as the encoders load theirs (encode/codec_libraries.hpp):
// commands that read no clip start without them.
//
//   const DecodeLibraries& av = decode_libraries();
//   av.avformat_open_input(&format, name, nullptr, nullptr);
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace StandardEffects::media {

// clang-format off
#define EFFECTS_DECODE_FUNCTIONS(X)                                                                                  \
  X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context)             \
  X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_open2) X(avcodec, avcodec_send_packet)               \
  X(avcodec, avcodec_receive_frame) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free) X(avcodec, av_packet_unref) X(avcodec, avcodec_get_name) \
  X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, av_find_best_stream)          \
  X(avformat, av_read_frame) X(avformat, avformat_close_input) X(avformat, avformat_seek_file)                      \
  X(avformat, av_stream_get_side_data) X(avformat, av_guess_frame_rate) X(avformat, av_guess_sample_aspect_ratio)
// clang-format on

struct DecodeLibraries {
#define EFFECTS_DECODE_POINTER(library, name) decltype(&::name) name = nullptr;
  EFFECTS_DECODE_FUNCTIONS(EFFECTS_DECODE_POINTER)
#undef EFFECTS_DECODE_POINTER
};

/// The functions, the libraries loaded on the first call (from any thread).
/// Throws std::runtime_error naming the library when one cannot be loaded.
const DecodeLibraries& decode_libraries();

}  // namespace StandardEffects::media
