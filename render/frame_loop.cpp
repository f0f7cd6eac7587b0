/*
 * Plays one effect frame by frame on a single raster player and hands each resulting picture to a
 * callback. make_stage prepares the three starting pictures, and the run_effect overloads all end
 * in run_frames, supplying the component call that draws a frame and the name its errors carry.
 * The player keeps its paint from frame to frame, so the schedule's values must be played in
 * order. Component and callback run in turn on the calling thread.
 */
#include "render/frame_loop.hpp"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "component/errors.hpp"
#include "component/standard_effects.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/fit.hpp"
#include "render/painted_area.hpp"

namespace StandardEffects::render {

Stage make_stage(picture::RgbaImage old_picture, picture::RgbaImage new_picture, Size size, Fit fit,
                 picture::Rgba8 background) {
  Stage stage;
  if (fit == Fit::none) {
    // The player has to be built before old_picture is moved into its holder, or it would start
    // from a moved-from picture.
    stage.player = fit_picture(old_picture, size, Fit::none, background);
    stage.old_holder = std::move(old_picture);
    stage.new_holder = std::move(new_picture);
  } else {
    stage.old_holder = fit_picture(std::move(old_picture), size, fit, background);
    stage.new_holder = fit_picture(std::move(new_picture), size, fit, background);
    // This is a copy, so painting on the player leaves the picture in the old holder as it was.
    stage.player = stage.old_holder;
  }
  return stage;
}

namespace {

// The frame loop of both kinds of effect: `play(effects, v, m)` draws one
// frame, `name` names the effect in an error.
template <class Play>
void run_frames(Stage stage, const std::string& name, const Schedule& schedule, const Painting& painting,
                const FrameCallback& on_frame, Play play) {
  auto new_holder = std::make_shared<raster::RasterPictureBox>(std::move(stage.new_holder));
  auto old_holder = std::make_shared<raster::RasterPictureBox>(std::move(stage.old_holder));
  auto box = std::make_shared<raster::RasterPictureBox>(std::move(stage.player));
  box->set_filter(painting.filter);
  box->set_thread_count(painting.threads);
  // The wrapper and `box` share one surface: the effect paints through `player`, and the finished
  // pixels are read from `box`.
  auto player = std::make_shared<PaintedArea>(box);

  BrelmStandardEffects effects;
  effects.sSetStartupParamaters(new_holder, old_holder, player);
  for (std::size_t k = 0; k < schedule.values.size(); ++k) {
    const std::int32_t v = schedule.values[k];
    // An eased schedule can round more than frame 0 down to v = 0. With 30 frames and Ease::in,
    // frames 1 to 3 do (0.1 cubed * 240 = 0.24), and they repeat the starting picture with an
    // empty changed rectangle.
    if (v != 0) {
      try {
        play(effects, v, schedule.m);
      } catch (const EffectError& e) {
        std::string reason = e.what();
        if (e.surface_code()) reason += fmt::format(" ({})", raster::raster_failure_message(*e.surface_code()));
        throw EffectError(e.kind(), fmt::format("effect {}, frame {} of {}: {}", name, v, schedule.m, reason),
                          e.surface_code());
      }
    }
    // Taken on every pass, painted or not, so that the rectangle covers this frame alone. Frame 0
    // has no predecessor to differ from and therefore reports the whole box.
    const picture::PixelRect painted = player->take();
    on_frame(static_cast<int>(k), box->pixels(), k == 0 ? picture::PixelRect{0, 0, box->width(), box->height()} : painted);
  }
}

}  // namespace

void run_effect(Stage stage, std::int16_t effect, const Schedule& schedule, const Painting& painting,
                const FrameCallback& on_frame) {
  run_frames(std::move(stage), std::to_string(effect), schedule, painting, on_frame,
             [effect](BrelmStandardEffects& e, std::int32_t v, std::int32_t m) { e.sProcessEffect(effect, v, m); });
}

void run_effect(Stage stage, const CustomEffect& effect, const Schedule& schedule, const Painting& painting,
                const FrameCallback& on_frame) {
  run_frames(std::move(stage), effect.name, schedule, painting, on_frame,
             [&effect](BrelmStandardEffects& e, std::int32_t v, std::int32_t m) {
               e.process_custom_effect(effect, v, m);
             });
}

void run_effect(Stage stage, std::int16_t effect, const Schedule& schedule, const Painting& painting,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame) {
  run_effect(std::move(stage), effect, schedule, painting,
             [&](int k, const picture::RgbaImage& pixels, const picture::PixelRect&) { on_frame(k, pixels); });
}

void run_effect(Stage stage, const CustomEffect& effect, const Schedule& schedule, const Painting& painting,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame) {
  run_effect(std::move(stage), effect, schedule, painting,
             [&](int k, const picture::RgbaImage& pixels, const picture::PixelRect&) { on_frame(k, pixels); });
}

}  // namespace StandardEffects::render
