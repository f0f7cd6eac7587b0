// The WebAssembly build has no EGL: its package draws shaders with the
// browser's WebGL instead, and here every drawing is Unavailable.
#include "gl/host.hpp"

namespace StandardEffects::gl {
namespace {
constexpr const char* no_gl = "shader transitions are drawn with WebGL in a browser; this build has no GL";
}

struct ContextState {};
struct Drawing::Uploaded {};

std::string detail::why_unavailable_with(const char*, const char*) { return no_gl; }

bool available(std::string* why) {
  if (why != nullptr) *why = no_gl;
  return false;
}

std::string renderer() { throw Unavailable(no_gl); }

Drawing::Drawing(std::shared_ptr<const Shader> shader, int width, int height)
    : shader_(std::move(shader)), width_(width), height_(height) {
  throw Unavailable(no_gl);
}

Drawing::~Drawing() = default;

void Drawing::draw(double, const picture::RgbaImage&, const picture::RgbaImage&, std::uint8_t*, std::size_t) {
  throw Unavailable(no_gl);
}

}  // namespace StandardEffects::gl
