// The frame interface every front end draws through: the C interface's
// frame functions, the plug-ins' core and the WebAssembly exports. What a
// host hands over (the look as numbers, rows of pixels it keeps, a buffer
// to draw into, which frame) is checked here once, and each failure is an
// Error with EFFECTS_E_INVALID_ARGUMENT whose message names the field as
// the front end calls it: "options->frames: 200000 is outside 1 to 100000",
// "old_picture's stride 100 is below width * 4 = 256".
//
//   const render::Look look = frames::look_of(numbers, "options->");
//   frames::Transition t(frames::choose_effect(effect, text), frames::picture_rows(...), ..., look);
//   t.draw(frames::frame_point(15, 30, 0, {}), frames::output_rows(...));
//
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "frames/status.hpp"
#include "picture/rgba_image.hpp"
#include "render/chosen_effect.hpp"
#include "render/look.hpp"
#include "render/transition.hpp"
#include "units/size.hpp"

namespace StandardEffects::frames {

/// The look as the C interface numbers it (effects_frame_options): fit,
/// filter and ease EFFECTS_FIT_*, EFFECTS_FILTER_*, EFFECTS_EASE_*; threads
/// 0 (the default) or 1 .. RasterPictureBox::max_threads; blur 0 or 1.
struct LookNumbers {
  std::int32_t fit = EFFECTS_FIT_CONTAIN;
  std::int32_t filter = EFFECTS_FILTER_SMOOTH;
  std::int32_t ease = EFFECTS_EASE_LINEAR;
  std::int32_t threads = 0;
  picture::Rgba8 background{0, 0, 0, 255};
  std::int32_t blur = 0;
};

/// The names the fields go by in messages: `prefix` goes before each
/// ("options->" gives "options->fit 7 is outside 0 to 3").
struct LookFields {
  std::string_view prefix;
  std::string_view fit = "fit", filter = "filter", ease = "ease", threads = "threads", blur = "blur_background";
};

/// The look of the numbers. Throws Error for a number outside its list, and
/// for blur with EFFECTS_FIT_NONE (no bars to fill).
render::Look look_of(const LookNumbers& numbers, const LookFields& fields);

/// A background as a user writes it (render::parse_background: a colour,
/// "none", or "blur"); an Error naming `field` and what it takes otherwise.
render::Background background_of(std::string_view text, std::string_view field);

/// A player of width x height; `name` ("the player") begins the message
/// for a side outside 1 .. RasterPictureBox::max_dimension.
units::Size player_size(std::int32_t width, std::int32_t height, std::string_view name);

/// Rows of a picture the host keeps, checked: sides 1 ..
/// RasterPictureBox::max_dimension, a stride of at least width * 4, rows
/// that end inside the address space, and pixels. `name` ("old_picture")
/// begins each message.
render::PictureRows picture_rows(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                 std::size_t stride, std::string_view name);

/// Rows to draw a frame into.
struct OutputRows {
  std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;
};
/// Output rows checked as picture_rows checks, and to be `player`'s size.
OutputRows output_rows(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t stride,
                       std::string_view name, units::Size player);
/// Copies a frame into the output (of the frame's size).
void copy_out(const picture::RgbaImage& frame, const OutputRows& output);

/// The names of the frame point's fields in messages.
struct PointFields {
  std::string_view frame = "frame", frames = "frames", progress = "progress";
};
/// Which frame: with frames > 0 frame `frame` of 0 .. frames (1 .. max_frames),
/// with frames 0 the point `progress` of the way, 0 to 1. Taken as doubles
/// and checked to be whole and in range before they are narrowed, so a
/// binding passes its numbers as they are.
render::FramePoint frame_point(double frame, double frames, double progress, const PointFields& fields);

/// The effect to draw: with `effect_text`, one of its effects by name
/// (`effect` NULL or "": its only one); else `effect` is a number or a name.
render::ChosenEffect choose_effect(const char* effect, const char* effect_text);

/// Two pictures fitted to a player once with a look, drawn between frame by
/// frame (render::Transition), with the host's output checked and filled.
class Transition {
 public:
  Transition(render::ChosenEffect effect, render::PictureRows old_picture, render::PictureRows new_picture,
             units::Size player, const render::Look& look);

  /// New pictures for the same player and look (render::Transition::set_pictures).
  void set_pictures(render::PictureRows old_picture, render::PictureRows new_picture);

  /// The frame, valid until the next draw.
  const picture::RgbaImage& draw(render::FramePoint point) { return transition_.draw(point); }
  /// The frame copied into `output` (of the player's size: output_rows).
  void draw(render::FramePoint point, const OutputRows& output) { copy_out(draw(point), output); }

  units::Size size() const { return transition_.size(); }
  const render::Look& look() const { return look_; }

 private:
  render::Transition transition_;
  render::Look look_;
};

/// A transition a host keeps from frame to frame of a stream: each draw
/// hands over that frame's two pictures, which go into the transition of
/// the frame before while the player's size and the look stay, and make a
/// new one otherwise. A failure drops the transition.
class KeptTransition {
 public:
  void draw(const render::ChosenEffect& effect, render::PictureRows old_picture, render::PictureRows new_picture,
            const render::Look& look, render::FramePoint point, const OutputRows& output);

 private:
  std::unique_ptr<Transition> transition_;
};

}  // namespace StandardEffects::frames
