// FFmpeg's libavcodec and libavformat, opened the first time a video file is
// written, an encoder looked up or a clip read, not when the program starts:
// with the hundred-odd libraries they bring with them, loading them takes
// longer than most renders take to paint their frames, and every other
// command and output format starts without them. (libavutil, libswscale and
// libswresample load quickly and stay linked.)
//
//   const CodecLibraries& av = codec_libraries();    // the encoders' functions
//   const AVCodec* codec = av.avcodec_find_encoder_by_name("libx264");
//   const DecodeLibraries& in = decode_libraries();  // the clips' functions
//   in.avformat_open_input(&format, name, nullptr, nullptr);
//
// The libraries are the ones of the headers this was built with
// (libavcodec.so.59 for version 59), so the functions' types are checked
// against the headers. Both tables take their functions from one pair of
// handles, opened once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

namespace StandardEffects::ffmpeg {

// The functions the encoders use from each library.
// clang-format off
#define EFFECTS_CODEC_FUNCTIONS(X)                                                                                  \
  X(avcodec, avcodec_find_encoder_by_name) X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context)    \
  X(avcodec, avcodec_open2) X(avcodec, avcodec_send_frame) X(avcodec, avcodec_receive_packet)                       \
  X(avcodec, avcodec_parameters_from_context) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_rescale_ts)                                                                                   \
  X(avformat, avformat_alloc_output_context2) X(avformat, avformat_free_context) X(avformat, avformat_new_stream)   \
  X(avformat, avformat_write_header) X(avformat, av_interleaved_write_frame) X(avformat, av_write_trailer)          \
  X(avformat, avio_alloc_context) X(avformat, avio_context_free) X(avformat, avio_flush)                          \
  X(avcodec, avcodec_parameters_copy) X(avcodec, avcodec_parameters_alloc) X(avcodec, avcodec_parameters_free)    \
  X(avcodec, av_new_packet) X(avcodec, av_packet_unref)                                                              \
  X(avformat, avio_open) X(avformat, avio_closep)

// The functions the clips' reader uses.
#define EFFECTS_DECODE_FUNCTIONS(X)                                                                                  \
  X(avcodec, avcodec_find_decoder) X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context)             \
  X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_open2) X(avcodec, avcodec_send_packet)               \
  X(avcodec, avcodec_receive_frame) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free) X(avcodec, av_packet_unref) \
  X(avcodec, avcodec_get_name)                                                                                       \
  X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, av_find_best_stream)          \
  X(avformat, av_read_frame) X(avformat, avformat_close_input) X(avformat, avformat_seek_file)                      \
  X(avformat, av_stream_get_side_data) X(avformat, av_guess_frame_rate) X(avformat, av_guess_sample_aspect_ratio) \
  X(avformat, avformat_alloc_context) X(avformat, avio_alloc_context) X(avformat, avio_context_free)

// The filters the clips' reader runs (deinterlacing), from libavfilter.
#define EFFECTS_FILTER_FUNCTIONS(X)                                                                                  \
  X(avfilter, avfilter_get_by_name) X(avfilter, avfilter_graph_alloc) X(avfilter, avfilter_graph_free)             \
  X(avfilter, avfilter_graph_create_filter) X(avfilter, avfilter_graph_parse_ptr) X(avfilter, avfilter_graph_config) \
  X(avfilter, avfilter_inout_alloc) X(avfilter, avfilter_inout_free) X(avfilter, av_buffersrc_add_frame_flags)       \
  X(avfilter, av_buffersink_get_frame) X(avfilter, av_buffersink_get_time_base)
// clang-format on

struct CodecLibraries {
#define EFFECTS_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  EFFECTS_CODEC_FUNCTIONS(EFFECTS_FFMPEG_POINTER)
};

struct DecodeLibraries {
  EFFECTS_DECODE_FUNCTIONS(EFFECTS_FFMPEG_POINTER)
};

struct FilterLibraries {
  EFFECTS_FILTER_FUNCTIONS(EFFECTS_FFMPEG_POINTER)
#undef EFFECTS_FFMPEG_POINTER
};

/// The encoders' functions, the libraries loaded on the first call (from any
/// thread). Throws std::runtime_error, naming the library and why, when one
/// cannot be loaded ("cannot load FFmpeg's libavcodec.so.59 for video files:
/// ...") or lacks a function; a later call tries again.
const CodecLibraries& codec_libraries();

/// The clips' functions, loaded as codec_libraries() loads its own ("... to
/// read clips: ...").
const DecodeLibraries& decode_libraries();

/// libavfilter's functions, loaded on the first call as the others are
/// ("... to filter clips: ...").
const FilterLibraries& filter_libraries();

}  // namespace StandardEffects::ffmpeg
