// Running one effect over all its frames on a raster player.
#pragma once

#include <cstdint>
#include <functional>

#include "component/custom_effect.hpp"
#include "picture/pixel_rect.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/schedule.hpp"
#include "render/settings.hpp"

namespace StandardEffects::render {

/// The three pictures an effect starts from: what the two holders show and
/// what the player shows before the first frame.
struct Stage {
  picture::RgbaImage old_holder, new_holder, player;
};

/// Sets the stage for a player of `size`.
///   none     the holders show the pictures at their own sizes, exactly as a
///            host would hand them over; the player is `size` filled with
///            `background`, with the old picture at its top-left corner;
///   others   both pictures are first brought to `size` with `fit_picture`,
///            and the player starts as a copy of the fitted old picture.
Stage make_stage(picture::RgbaImage old_picture, picture::RgbaImage new_picture, Size size, Fit fit,
                 picture::Rgba8 background);

/// How the player paints: its filter, and the threads a large paint's rows
/// are spread over (the frames are the same for any count).
struct Painting {
  raster::Filter filter = raster::Filter::Nearest;
  int threads = raster::RasterPictureBox::default_thread_count();  // 1 .. RasterPictureBox::kMaxThreads
};

/// Paints `effect` frame after frame on one player that starts as
/// `stage.player` and keeps every paint, in the order of `schedule` (v never
/// decreases), and hands each output frame to `on_frame(k, pixels)`, k from
/// 0 to schedule.values.size() - 1. Frame 0 is v = 0: the player as it
/// started. Each call makes its own component instance and surfaces from its
/// own copy of the stage (move one in to save the copy), so calls on
/// different threads do not interfere.
///
/// A failure of the component is rethrown as an EffectError of the same kind
/// and surface code, its message prefixed with the effect and frame
/// ("effect 12, frame 3 of 30: ..."); exceptions from `on_frame` pass through
/// unchanged.
///
/// Each frame comes with the rectangle outside which it equals the frame
/// before it: what its paints can have changed (see PaintedArea; frame 0: the
/// whole frame), for encoders that store only what changed.
using FrameCallback = std::function<void(int k, const picture::RgbaImage& pixels, const picture::PixelRect& changed)>;
void run_effect(Stage stage, std::int16_t effect, const Schedule& schedule, const Painting& painting,
                const FrameCallback& on_frame);
/// The same for an effect of one's own, played with process_custom_effect;
/// an error's message begins "effect NAME, frame v of m: ".
void run_effect(Stage stage, const CustomEffect& effect, const Schedule& schedule, const Painting& painting,
                const FrameCallback& on_frame);

/// Both, for callers that take the frames whole.
void run_effect(Stage stage, std::int16_t effect, const Schedule& schedule, const Painting& painting,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame);
void run_effect(Stage stage, const CustomEffect& effect, const Schedule& schedule, const Painting& painting,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame);

}  // namespace StandardEffects::render
