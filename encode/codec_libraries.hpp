// FFmpeg's libavcodec and libavformat, loaded the first time a video file is
// written or its encoder looked up, not when the program starts: with the
// hundred-odd libraries they bring with them, loading them takes longer than
// most renders take to paint their frames, and every other command and
// output format starts without them. (libavutil and libswscale, for the
// Y'CbCr conversion, load quickly and stay linked.)
//
//   const CodecLibraries& av = codec_libraries();  // loads them on first use
//   const AVCodec* codec = av.avcodec_find_encoder_by_name("libx264");
//
// The libraries are the ones of the headers this was built with
// (libavcodec.so.59 for version 59), so the functions' types are checked
// against the headers.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace StandardEffects::encode {

// The functions used from each library.
// clang-format off
#define EFFECTS_CODEC_FUNCTIONS(X)                                                                                  \
  X(avcodec, avcodec_find_encoder_by_name) X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_free_context)    \
  X(avcodec, avcodec_open2) X(avcodec, avcodec_send_frame) X(avcodec, avcodec_receive_packet)                       \
  X(avcodec, avcodec_parameters_from_context) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_rescale_ts)                                                                                   \
  X(avformat, avformat_alloc_output_context2) X(avformat, avformat_free_context) X(avformat, avformat_new_stream)   \
  X(avformat, avformat_write_header) X(avformat, av_interleaved_write_frame) X(avformat, av_write_trailer)          \
  X(avformat, avio_alloc_context) X(avformat, avio_context_free) X(avformat, avio_flush)                         \
  X(avcodec, avcodec_parameters_copy) X(avcodec, avcodec_parameters_alloc) X(avcodec, avcodec_parameters_free)   \
  X(avcodec, av_new_packet) X(avcodec, av_packet_unref)                                                             \
  X(avformat, avio_open) X(avformat, avio_closep)
// clang-format on

/// libavcodec and libavformat themselves, opened with dlopen and kept until
/// the program ends (a second open only counts up): what codec_libraries()
/// and the clips' decoder (media/decode_libraries.hpp) take their functions
/// from. `purpose` ends the message of a library that cannot be loaded
/// ("cannot load FFmpeg's libavcodec.so.59 for video files: ..."); the
/// constructor throws std::runtime_error then.
struct FfmpegLibraries {
  explicit FfmpegLibraries(const char* purpose);
  /// The function `name` of `library` (avcodec or avformat); throws
  /// std::runtime_error naming both when it has none.
  void* function(void* library, const char* name) const;

  void* avcodec = nullptr;
  void* avformat = nullptr;
};

struct CodecLibraries {
#define EFFECTS_CODEC_POINTER(library, name) decltype(&::name) name = nullptr;
  EFFECTS_CODEC_FUNCTIONS(EFFECTS_CODEC_POINTER)
#undef EFFECTS_CODEC_POINTER
};

/// The functions, the libraries loaded on the first call (from any thread).
/// Throws std::runtime_error, naming the library and why, when one cannot be
/// loaded or lacks a function; a later call tries again.
const CodecLibraries& codec_libraries();

}  // namespace StandardEffects::encode
