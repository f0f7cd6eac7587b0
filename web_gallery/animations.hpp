// Rendering the gallery's animations, several effects at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/chosen_effect.hpp"
#include "encode/frame_sink.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/frame_loop.hpp"

namespace StandardEffects::web_gallery {

struct GalleryJob {
  std::filesystem::path folder;  // must exist
  render::Stage stage;           // the same pictures for every effect
  render::Schedule schedule;
  raster::Filter filter = raster::Filter::Nearest;
  encode::SinkOptions sink;                   // webp settings
  std::vector<render::ChosenEffect> effects;  // numbered effects, then effects of one's own
  unsigned threads = 1;                       // at least 1
};

/// The animation's file name: effect-NNN.webp for a numbered effect,
/// custom-NAME.webp for an effect of one's own.
std::string animation_name(const render::ChosenEffect& effect);

/// Writes folder/effect-NNN.webp for every numbered effect of the job and
/// folder/custom-NAME.webp for every effect of one's own, each through an
/// AtomicFile, on up to `threads` threads, each with its own component
/// instance and surfaces, calling `frame_done` (from any of them) after each
/// frame. The first failure stops the other threads (each finishes the effect
/// it is on) and is rethrown; the animations finished before it stay in place.
void render_gallery_images(const GalleryJob& job, const std::function<void()>& frame_done);

}  // namespace StandardEffects::web_gallery
