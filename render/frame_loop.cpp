/*
 * Draws one effect through a single Transition, one frame per schedule value, and hands each frame
 * to the callback before drawing the next.
 */
#include "render/frame_loop.hpp"

namespace StandardEffects::render {

void run_effect(Stage stage, const ChosenEffect& effect, const Schedule& schedule, const Look& look,
                const FrameCallback& on_frame) {
  Transition transition(effect, std::move(stage), look.filter, look.threads);
  for (std::size_t k = 0; k < schedule.values.size(); ++k) {
    const picture::RgbaImage& pixels = transition.draw(ComponentFrame{schedule.values[k], schedule.m});
    on_frame(static_cast<int>(k), pixels, transition.changed());
  }
}

void run_effect(Stage stage, const ChosenEffect& effect, const Schedule& schedule, const Look& look,
                const std::function<void(int, const picture::RgbaImage&)>& on_frame) {
  // The three-parameter lambda fits only FrameCallback, so this call reaches the overload above
  // and not itself; the changed rectangle is dropped.
  run_effect(std::move(stage), effect, schedule, look,
             [&](int k, const picture::RgbaImage& pixels, const picture::PixelRect&) { on_frame(k, pixels); });
}

}  // namespace StandardEffects::render
