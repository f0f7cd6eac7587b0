/*
 * Turns the function lists of the header into tables of pointers, resolved at run time with dlopen
 * and dlsym. Each public accessor holds one table in a local static; its first call runs the
 * matching loader, which opens the libraries and then looks up every listed function. A failure on
 * the way throws before the table is returned, so callers never see a partly filled one.
 */
#include "ffmpeg/libraries.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace StandardEffects::ffmpeg {
namespace {

#define EFFECTS_STRINGIFY_(x) #x
// The extra step lets the argument expand before # quotes it: a major version of 59 gives "59",
// where a direct # would give the macro's name.
#define EFFECTS_STRINGIFY(x) EFFECTS_STRINGIFY_(x)
constexpr const char* avcodec_library = "libavcodec.so." EFFECTS_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* avformat_library = "libavformat.so." EFFECTS_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* avfilter_library = "libavfilter.so." EFFECTS_STRINGIFY(LIBAVFILTER_VERSION_MAJOR);

// dlerror clears the message it returns, so it is called once per failure; null must not reach
// std::string.
std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// The libraries stay loaded until the program ends (a second open only
// counts up).
void* open_library(const char* name, const char* purpose) {
  // RTLD_NOW makes unresolved functions fail here, with a message, instead of at a later call.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    throw std::runtime_error(fmt::format("cannot load FFmpeg's {} {}: {}", name, purpose, loader_error()));
  return handle;
}

// libavcodec and libavformat themselves; `purpose` ends the message of a
// library that cannot be loaded.
struct Handles {
  explicit Handles(const char* purpose)
      : avcodec(open_library(avcodec_library, purpose)), avformat(open_library(avformat_library, purpose)) {}

  // The function `name` of `library`; throws naming both when it has none.
  void* function(void* library, const char* name) const {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr)
      throw std::runtime_error(fmt::format(
          "FFmpeg's {} has no {}: {}", library == avcodec ? avcodec_library : avformat_library, name, loader_error()));
    return symbol;
  }

  void* avcodec;
  void* avformat;
};

// Expects locals named `table` and `handles`. X(avcodec, avcodec_open2) sets table.avcodec_open2
// from handles.avcodec; decltype does not evaluate the name, so no link to the library is needed.
#define EFFECTS_FFMPEG_LOAD(library, name) \
  table.name = reinterpret_cast<decltype(&::name)>(handles.function(handles.library, #name));

CodecLibraries load_codec() {
  const Handles handles("for video files");
  CodecLibraries table;
  EFFECTS_CODEC_FUNCTIONS(EFFECTS_FFMPEG_LOAD)
  return table;
}

DecodeLibraries load_decode() {
  const Handles handles("to read clips");
  DecodeLibraries table;
  EFFECTS_DECODE_FUNCTIONS(EFFECTS_FFMPEG_LOAD)
  return table;
}

FilterLibraries load_filter() {
  const char* purpose = "to filter clips";
  // A struct only so that `handles.library` in the macro below finds a member named avfilter.
  struct {
    void* avfilter;
  } handles{open_library(avfilter_library, purpose)};
  const auto function = [&](void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr)
      throw std::runtime_error(fmt::format("FFmpeg's {} has no {}: {}", avfilter_library, name, loader_error()));
    return symbol;
  };
  FilterLibraries table;
#define EFFECTS_FILTER_LOAD(library, name) \
  table.name = reinterpret_cast<decltype(&::name)>(function(handles.library, #name));
  EFFECTS_FILTER_FUNCTIONS(EFFECTS_FILTER_LOAD)
#undef EFFECTS_FILTER_LOAD
  return table;
}

#undef EFFECTS_FFMPEG_LOAD

}  // namespace

const CodecLibraries& codec_libraries() {
  // Concurrent first callers wait for one load; if it throws, the static stays uninitialised,
  // which is what allows another try.
  static const CodecLibraries libraries = load_codec();
  return libraries;
}

const FilterLibraries& filter_libraries() {
  static const FilterLibraries libraries = load_filter();
  return libraries;
}

const DecodeLibraries& decode_libraries() {
  static const DecodeLibraries libraries = load_decode();
  return libraries;
}

}  // namespace StandardEffects::ffmpeg
