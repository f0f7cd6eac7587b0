/*
 * Opens FFmpeg's two libraries with dlopen and turns their symbols into a table of typed function
 * pointers. The first call of codec_libraries() runs load(), which opens both libraries and then
 * looks up each name in the header's function list; later calls return the same table. A failure
 * at either step becomes an exception carrying the loader's own message, so callers never receive
 * a partly filled table.
 */
#include "encode/codec_libraries.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace StandardEffects::encode {
namespace {

// The # operator does not expand its argument, so the second macro is needed to expand the version
// macro first. Used directly, this one would give the text LIBAVCODEC_VERSION_MAJOR instead of its
// number.
#define EFFECTS_STRINGIFY_(x) #x
#define EFFECTS_STRINGIFY(x) EFFECTS_STRINGIFY_(x)
// Adjacent literals join into one name, so a major version of 59 gives libavcodec.so.59.
constexpr const char* avcodec_library = "libavcodec.so." EFFECTS_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* avformat_library = "libavformat.so." EFFECTS_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

std::string loader_error() {
  // dlerror() also clears the pending error, so it is called once and its result kept. It may
  // return null, which a std::string must not be built from.
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// The libraries stay loaded until the program ends.
void* open_library(const char* name, const char* purpose) {
  // RTLD_NOW resolves the library's undefined functions here, so an incomplete installation fails
  // at this call and not in the middle of an encode. RTLD_LOCAL keeps the symbols out of the
  // global scope, so they are looked up through the handle.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    throw std::runtime_error(fmt::format("cannot load FFmpeg's {} {}: {}", name, purpose, loader_error()));
  return handle;
}

CodecLibraries load() {
  // This object goes out of scope at the end of load(), but it has no destructor that closes the
  // handles, so the pointers taken from them stay valid.
  const FfmpegLibraries ffmpeg("for video files");
  // The names of these two locals matter: the function list passes the words avcodec and avformat
  // as its library argument, and the macro below uses them as variables.
  void* const avcodec = ffmpeg.avcodec;
  void* const avformat = ffmpeg.avformat;
  CodecLibraries av;
// For avcodec_open2 this looks up the string "avcodec_open2" in avcodec and casts the result to
// the type declared in the header. decltype does not evaluate its operand, so naming the function
// there does not call for linking to it.
#define EFFECTS_CODEC_LOAD(library, name) \
  av.name = reinterpret_cast<decltype(&::name)>(ffmpeg.function(library, #name));
  EFFECTS_CODEC_FUNCTIONS(EFFECTS_CODEC_LOAD)
#undef EFFECTS_CODEC_LOAD
  return av;
}

}  // namespace

// The handles are opened in the order the members are declared, libavcodec first. If libavformat
// then fails, the exception leaves libavcodec open, and another attempt just raises its count.
FfmpegLibraries::FfmpegLibraries(const char* purpose)
    : avcodec(open_library(avcodec_library, purpose)), avformat(open_library(avformat_library, purpose)) {}

void* FfmpegLibraries::function(void* library, const char* name) const {
  void* symbol = dlsym(library, name);
  // The comparison with avcodec only picks the name for the message; any other handle is reported
  // as libavformat.
  if (symbol == nullptr)
    throw std::runtime_error(fmt::format(
        "FFmpeg's {} has no {}: {}", library == avcodec ? avcodec_library : avformat_library, name, loader_error()));
  return symbol;
}

const CodecLibraries& codec_libraries() {
  // Initialisation of a local static runs once even when several threads arrive together, the
  // others waiting for it. If load() throws, the static stays uninitialised, which is why the next
  // call runs load() again.
  static const CodecLibraries libraries = load();
  return libraries;
}

}  // namespace StandardEffects::encode
