#include "encode/codec_libraries.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace StandardEffects::encode {
namespace {

#define EFFECTS_STRINGIFY_(x) #x
#define EFFECTS_STRINGIFY(x) EFFECTS_STRINGIFY_(x)
constexpr const char* avcodec_library = "libavcodec.so." EFFECTS_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* avformat_library = "libavformat.so." EFFECTS_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

std::string loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

// The libraries stay loaded until the program ends.
void* open_library(const char* name) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    throw std::runtime_error(fmt::format("cannot load FFmpeg's {} for video files: {}", name, loader_error()));
  return handle;
}

CodecLibraries load() {
  void* const avcodec = open_library(avcodec_library);
  void* const avformat = open_library(avformat_library);
  const auto library_name = [&](void* handle) { return handle == avcodec ? avcodec_library : avformat_library; };
  CodecLibraries av;
  const auto find = [&](void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
      throw std::runtime_error(fmt::format("FFmpeg's {} has no {}: {}", library_name(handle), name, loader_error()));
    return symbol;
  };
#define EFFECTS_CODEC_LOAD(library, name) av.name = reinterpret_cast<decltype(&::name)>(find(library, #name));
  EFFECTS_CODEC_FUNCTIONS(EFFECTS_CODEC_LOAD)
#undef EFFECTS_CODEC_LOAD
  return av;
}

}  // namespace

const CodecLibraries& codec_libraries() {
  static const CodecLibraries libraries = load();
  return libraries;
}

}  // namespace StandardEffects::encode
