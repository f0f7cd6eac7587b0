// The frame functions of the C interface: one frame of an effect between two
// pictures through the frame interface (frames::Transition over the render
// step), which checks what the caller hands over and names its fields.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "frames/frame.hpp"
#include "internal.hpp"

namespace StandardEffects::module {
namespace {

// What effects_frame_options_init gives: the tool's defaults.
effects_frame_options default_options() {
  effects_frame_options o{};
  // Makes the defaults pass the size test in read_options when the caller hands them back.
  o.size = sizeof o;
  o.effect_text = nullptr;
  o.fit = EFFECTS_FIT_CONTAIN;
  o.filter = EFFECTS_FILTER_SMOOTH;
  o.ease = EFFECTS_EASE_LINEAR;
  o.threads = 0;
  o.background[0] = o.background[1] = o.background[2] = 0;
  // Alpha 255 with the zeros above gives an opaque black background.
  o.background[3] = 255;
  o.frame = 0;
  o.frames = 0;
  o.progress = 0;
  o.blur_background = 0;
  o.reserved = 0;
  return o;
}

// The caller's options over the defaults.
effects_frame_options read_options(const effects_frame_options* given) {
  effects_frame_options o = default_options();
  if (given == nullptr) return o;
  // Must come before the copy, which reads the full struct from the caller's memory.
  require_struct_size(given->size, sizeof(effects_frame_options), "options->size", "effects_frame_options");
  // Replaces every default, not just the fields the caller cared about: a zeroed struct with only
  // its size set gets a transparent background, not the opaque default. Callers should start from
  // effects_frame_options_init.
  std::memcpy(&o, given, sizeof o);
  return o;
}

render::Look look_of(const effects_frame_options& o) {
  // The prefix lets an error name the field as the C caller knows it, such as one under
  // "options->".
  return frames::look_of({.fit = o.fit,
                          .filter = o.filter,
                          .ease = o.ease,
                          .threads = o.threads,
                          .background = {o.background[0], o.background[1], o.background[2], o.background[3]},
                          .blur = o.blur_background},
                         {.prefix = "options->"});
}

// The name is the caller's parameter, so an error tells the old picture from the new one.
render::PictureRows rows_of(const effects_image* image, const char* name) {
  require(image, name);
  return frames::picture_rows(image->pixels, image->width, image->height, image->stride, name);
}

// The player is the size the frame is made for: effects_render_frame passes the output's own size,
// effects_transition_draw the size fixed when the transition was created.
frames::OutputRows output_of(const effects_output* output, units::Size player) {
  require(output, "output");
  return frames::output_rows(output->pixels, output->width, output->height, output->stride, "output", player);
}

render::ChosenEffect choose(const char* effect, const effects_frame_options& o) {
  return frames::choose_effect(effect, o.effect_text);
}

// Gives the transition the form the handle table holds and the guard that effects_transition_draw
// enters. It is the sole owner, so the transition goes when the object does.
struct TransitionObject final : Object, Counted, Exclusive {
  explicit TransitionObject(std::unique_ptr<frames::Transition> t) : transition(std::move(t)) {}
  std::unique_ptr<frames::Transition> transition;
};

}  // namespace
}  // namespace StandardEffects::module

using namespace StandardEffects;
using namespace StandardEffects::module;

extern "C" {

effects_status effects_frame_options_init(effects_frame_options* options) {
  return guarded(__func__, [&] {
    *require(options, "options") = default_options();
    return EFFECTS_OK;
  });
}

effects_status effects_background_parse(const char* text, uint8_t* rgba, int32_t* blur) {
  return guarded(__func__, [&] {
    // Both outputs are checked before the text is parsed, and written only after that succeeds, so
    // a failure changes neither.
    require(rgba, "rgba");
    require(blur, "blur");
    const render::Background background = frames::background_of(require(text, "text"), "text");
    const picture::Rgba8 c = background.colour;
    rgba[0] = c.r, rgba[1] = c.g, rgba[2] = c.b, rgba[3] = c.a;
    *blur = background.blur ? 1 : 0;
    return EFFECTS_OK;
  });
}

effects_status effects_render_frame(const char* effect, const effects_image* old_picture,
                                    const effects_image* new_picture, const effects_output* output,
                                    const effects_frame_options* options) {
  return guarded(__func__, [&] {
    const effects_frame_options o = read_options(options);
    // Needed here although output_of checks too, because output->width is read to make that call's
    // argument.
    require(output, "output");
    const frames::OutputRows out = output_of(output, {output->width, output->height});
    // This call takes the frame position from the options, so errors are given those field names.
    const render::FramePoint point =
        frames::frame_point(o.frame, o.frames, o.progress,
                            {.frame = "options->frame", .frames = "options->frames", .progress = "options->progress"});
    const render::Look look = look_of(o);
    // Built for this one frame and dropped afterwards. For a run of frames,
    // effects_transition_create does this setup once and effects_transition_draw repeats only the
    // drawing.
    frames::Transition transition(choose(effect, o), rows_of(old_picture, "old_picture"),
                                  rows_of(new_picture, "new_picture"), {out.width, out.height}, look);
    transition.draw(point, out);
    return EFFECTS_OK;
  });
}

effects_status effects_transition_create(const char* effect, const effects_image* old_picture,
                                         const effects_image* new_picture, int32_t width, int32_t height,
                                         const effects_frame_options* options, effects_transition** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    const effects_frame_options o = read_options(options);
    // No output exists yet to take a size from, so the caller states it. The frame, frames and
    // progress fields of the options are not used here; each draw brings its own.
    const units::Size player = frames::player_size(width, height, "the player");
    const render::Look look = look_of(o);
    auto transition = std::make_unique<frames::Transition>(choose(effect, o), rows_of(old_picture, "old_picture"),
                                                           rows_of(new_picture, "new_picture"), player, look);
    return hand_out(Kind::Transition, std::make_shared<TransitionObject>(std::move(transition)), out);
  });
}

effects_status effects_transition_draw(effects_transition* transition, int32_t frame, int32_t frames, double progress,
                                       const effects_output* output) {
  return guarded(__func__, [&] {
    auto object = lookup<TransitionObject>(transition, Kind::Transition, "transition");
    // Draws on the same transition do not overlap, since each enters it for the whole call.
    const auto in = object->enter("transition");
    frames::Transition& t = *object->transition;
    // Checked against the transition's own size, as the pictures were prepared for that size at
    // creation.
    const frames::OutputRows out = output_of(output, t.size());
    // No field names are given, because here the three values are plain parameters and not members
    // of options.
    t.draw(frames::frame_point(frame, frames, progress, {}), out);
    return EFFECTS_OK;
  });
}

}  // extern "C"
