// Shader frames through the GL host: for each GLSL file given, the pictures
// uploaded once, then `--frames` frames at 1920x1080 (or --size), each drawn
// at its own progress and read back into a picture, timed one by one. Prints
// one JSON object a line: {"name", "best_ms", "median_ms", "renderer"}.
// bench/shaders_vs_chromium.mjs runs it beside Chromium's WebGL.
//
//   build/release/bench/shader_frames [--size 1920x1080] [--frames 60] A.glsl B.glsl ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/host.hpp"
#include "gl/shader.hpp"
#include "render/demo_pictures.hpp"

using namespace StandardEffects;

int main(int argc, char** argv) {
  int width = 1920, height = 1080, frames = 60;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return 2;
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(a);
    }
  }
  try {
    const picture::RgbaImage from = render::demo_old_picture(width, height);
    const picture::RgbaImage to = render::demo_new_picture(width, height);
    picture::RgbaImage out = picture::RgbaImage::filled(width, height, {});
    const std::string renderer = gl::renderer();
    for (const std::string& file : files) {
      auto shader = std::make_shared<const gl::Shader>(gl::Shader::read_file(file));
      gl::Drawing drawing(shader, width, height);
      drawing.draw(0.5, from, to, out.row(0), out.stride);  // the upload and the first draw, not timed
      std::vector<double> ms;
      for (int k = 0; k < frames; ++k) {
        const auto start = std::chrono::steady_clock::now();
        drawing.draw(static_cast<double>(k % 50 + 1) / 52, from, to, out.row(0), out.stride);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      std::sort(ms.begin(), ms.end());
      std::printf("{\"name\": \"%s\", \"best_ms\": %.3f, \"median_ms\": %.3f, \"renderer\": \"%s\"}\n",
                  shader->name().c_str(), ms.front(), ms[ms.size() / 2], renderer.c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shader_frames: %s\n", e.what());
    return 1;
  }
  return 0;
}
