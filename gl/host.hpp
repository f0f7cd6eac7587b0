// Shaders drawn with OpenGL ES through EGL, with no display: Mesa's
// surfaceless platform (its llvmpipe driver on a machine with no GPU, the
// GPU's driver where there is one), else EGL's device platform. libEGL.so.1
// and libGLESv2.so.2 are opened when the first shader is drawn, so a program
// without them starts and runs; drawing a shader then throws Unavailable,
// naming the Debian packages to install.
//
// Each thread that draws has one GL context of its own, made when it first
// draws and kept until it ends; a program is compiled once a context.
//
//   gl::Drawing d(shader, 1280, 720);              // compiles, or throws ShaderError
//   d.draw(0.5, from, to, out.row(0), out.stride);  // the frame at the half of the way
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gl/shader.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::gl {

/// EGL or OpenGL ES cannot be had here: `what()` says what is missing and
/// which Debian packages bring it.
class Unavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A GL call failed while drawing (out of memory, a lost context).
class DrawError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Whether shaders can be drawn on this machine; when not, `why` says why
/// (the message Unavailable would carry).
bool available(std::string* why = nullptr);
/// GL_RENDERER and GL_VERSION of the calling thread's context: "llvmpipe
/// (LLVM 15.0.6, 256 bits); OpenGL ES 3.2 Mesa 22.3.6". Throws Unavailable.
std::string renderer();

struct ContextState;

namespace detail {
/// Why shaders could not be drawn with these libraries in place of
/// libEGL.so.1 and libGLESv2.so.2 (empty when they could): for the tests.
std::string why_unavailable_with(const char* egl_name, const char* gles_name);
}  // namespace detail

/// One shader drawn on pictures of one size, the size of its frames. The
/// pictures are uploaded to the drawing thread's context the first time it
/// draws, and again after pictures_changed(). Any thread may draw, one at a
/// time.
class Drawing {
 public:
  /// Compiles the shader on the calling thread's context. Throws ShaderError
  /// for a shader that does not compile (places in the user's file),
  /// std::invalid_argument for a size outside 1 to the GL's largest texture
  /// or a picture parameter without its picture, and Unavailable.
  Drawing(std::shared_ptr<const Shader> shader, int width, int height);
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  /// The next draw takes its pictures anew.
  void pictures_changed() { ++pictures_; }

  /// The frame at `progress` (0 to 1) between `from` and `to` (both
  /// width x height) into `out`: height rows of width * 4 bytes, `stride`
  /// apart, top row first. Throws std::invalid_argument for pictures of
  /// another size, DrawError, Unavailable.
  void draw(double progress, const picture::RgbaImage& from, const picture::RgbaImage& to, std::uint8_t* out,
            std::size_t stride);

  int width() const { return width_; }
  int height() const { return height_; }
  const Shader& shader() const { return *shader_; }

 private:
  struct Uploaded;

  std::shared_ptr<const Shader> shader_;
  int width_ = 0, height_ = 0;
  std::uint64_t pictures_ = 1;                       // counts pictures_changed
  std::vector<std::unique_ptr<Uploaded>> uploaded_;  // one a context that has drawn
};

}  // namespace StandardEffects::gl
