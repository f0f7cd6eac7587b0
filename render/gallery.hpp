// Rendering the gallery's animations, several effects at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "render/encoders.hpp"
#include "render/frame_loop.hpp"
#include "render/progress.hpp"

namespace StandardEffects::render {

struct GalleryJob {
  std::filesystem::path folder;       // must exist
  Stage stage;                        // the same pictures for every effect
  Schedule schedule;
  Filter filter = Filter::nearest;
  SinkOptions sink;                   // webp settings
  std::vector<std::int16_t> effects;
  unsigned threads = 1;               // at least 1
};

/// Writes folder/effect-NNN.webp for every effect of the job, each through an
/// AtomicFile, on up to `threads` threads, each with its own component
/// instance and surfaces. The first failure stops the other threads (each
/// finishes the effect it is on) and is rethrown; the animations finished
/// before it stay in place.
void render_gallery_images(const GalleryJob& job, Progress& progress);

}  // namespace StandardEffects::render
