/*
 * Looks up the FFmpeg functions named in EFFECTS_DECODE_FUNCTIONS and keeps their pointers in one
 * DecodeLibraries for the whole process.
 */
#include "media/decode_libraries.hpp"

#include "encode/codec_libraries.hpp"

namespace StandardEffects::media {
namespace {

DecodeLibraries load() {
  const encode::FfmpegLibraries ffmpeg("to read clips");
  void* const avcodec = ffmpeg.avcodec;
  void* const avformat = ffmpeg.avformat;
  DecodeLibraries av;
#define EFFECTS_DECODE_LOAD(library, name) \
  av.name = reinterpret_cast<decltype(&::name)>(ffmpeg.function(library, #name));
  EFFECTS_DECODE_FUNCTIONS(EFFECTS_DECODE_LOAD)
#undef EFFECTS_DECODE_LOAD
  return av;
}

}  // namespace

const DecodeLibraries& decode_libraries() {
  // Built once even with several threads calling; if load throws, the next call tries again.
  static const DecodeLibraries libraries = load();
  return libraries;
}

}  // namespace StandardEffects::media
