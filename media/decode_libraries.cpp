#include "media/decode_libraries.hpp"

#include <dlfcn.h>

#include <stdexcept>

#include <fmt/format.h>

namespace StandardEffects::media {
namespace {

#define EFFECTS_STRINGIFY_(x) #x
#define EFFECTS_STRINGIFY(x) EFFECTS_STRINGIFY_(x)
constexpr const char* avcodec_library = "libavcodec.so." EFFECTS_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* avformat_library = "libavformat.so." EFFECTS_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

void* open_library(const char* name) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    throw std::runtime_error(fmt::format("cannot load FFmpeg's {} to read clips: {}", name, loader_error()));
  return handle;
}

DecodeLibraries load() {
  void* const avcodec = open_library(avcodec_library);
  void* const avformat = open_library(avformat_library);
  DecodeLibraries av;
  const auto find = [&](void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
      throw std::runtime_error(fmt::format(
          "FFmpeg's {} has no {}: {}", handle == avcodec ? avcodec_library : avformat_library, name, loader_error()));
    return symbol;
  };
#define EFFECTS_DECODE_LOAD(library, name) av.name = reinterpret_cast<decltype(&::name)>(find(library, #name));
  EFFECTS_DECODE_FUNCTIONS(EFFECTS_DECODE_LOAD)
#undef EFFECTS_DECODE_LOAD
  return av;
}

}  // namespace

const DecodeLibraries& decode_libraries() {
  static const DecodeLibraries libraries = load();
  return libraries;
}

}  // namespace StandardEffects::media
