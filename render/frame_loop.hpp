// Running one effect over all its frames on a raster player.
#pragma once

#include <cstdint>
#include <functional>

#include "picture/pixel_rect.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/chosen_effect.hpp"
#include "render/schedule.hpp"
#include "render/look.hpp"
#include "render/transition.hpp"

namespace StandardEffects::render {

/// Draws `effect` frame after frame through one Transition that starts from
/// `stage`, painted with the look's filter and threads, in the order of `schedule` (v never decreases), and hands each
/// output frame to `on_frame(k, pixels, changed)`, k from 0 to
/// schedule.values.size() - 1. Frame 0 is v = 0: the player as it started.
/// Each call makes its own component instance and surfaces from its own copy
/// of the stage (move one in to save the copy), so calls on different threads
/// do not interfere.
///
/// A failure of the component is rethrown as Transition::draw throws it
/// ("effect 12, frame 3 of 30: ..."); exceptions from `on_frame` pass through
/// unchanged.
///
/// Each frame comes with the rectangle outside which it equals the frame
/// before it: what its paints can have changed (see PaintedArea; frame 0: the
/// whole frame), for encoders that store only what changed.
using FrameCallback = std::function<void(int k, const picture::RgbaImage& pixels, const picture::PixelRect& changed)>;
void run_effect(Stage stage, const ChosenEffect& effect, const Schedule& schedule, const Look& look,
                const FrameCallback& on_frame);
/// The same, for callers that take the frames whole.
void run_effect(Stage stage, const ChosenEffect& effect, const Schedule& schedule, const Look& look,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame);

}  // namespace StandardEffects::render
