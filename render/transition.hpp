// The render step: one frame of an effect between two pictures. Every host
// draws its frames here — the tool's render, still, slideshow and gallery,
// the C interface's frame function and the bindings over it — so fitting,
// easing and the frame rules have one home.
//
//   render::Transition t(41, old_picture, new_picture, {1280, 720}, options);
//   const picture::RgbaImage& half = t.draw(render::FramePoint::of(15, 30));
//   const picture::RgbaImage& p = t.draw(render::FramePoint::at(0.25));
//
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "picture/pixel_rect.hpp"
#include "units/size.hpp"
#include "picture/rgba_image.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/chosen_effect.hpp"
#include "render/look.hpp"

namespace StandardEffects {
class BrelmStandardEffects;
}

namespace StandardEffects::render {

class PaintedArea;

/// The three pictures an effect starts from: what the two holders show and
/// what the player shows before the first frame.
struct Stage {
  picture::RgbaImage old_holder, new_holder, player;
};

/// Sets the stage for a player of `size` as the look brings the pictures
/// to it; every host that draws frames sets its stage here.
///   none     the holders show the pictures at their own sizes, laid on the
///            background colour (composite_onto), exactly as a host would
///            hand them over; the player is `size` filled with the colour,
///            with the old picture at its top-left corner;
///   others   both pictures are brought to `size` by fit_to_look (laid on
///            the colour and fitted, or on a blur of themselves), and the
///            player starts as a copy of the fitted old picture.
/// Throws std::invalid_argument for a blurred background with Fit::None.
Stage make_stage(picture::RgbaImage old_picture, picture::RgbaImage new_picture, units::Size size, const Look& look);
/// The same with a background colour.
inline Stage make_stage(picture::RgbaImage old_picture, picture::RgbaImage new_picture, units::Size size, Fit fit,
                        picture::Rgba8 background) {
  return make_stage(std::move(old_picture), std::move(new_picture), size,
                    Look{.fit = fit, .background = Background::of(background)});
}

/// Which frame to draw.
///   of(k, frames)  output frame k of frames 0 .. frames, timed as `effects
///                  render --frames frames` times it (through make_schedule);
///   at(p)          the point p of the way, 0 to 1, after easing: frame
///                  round(ease(p) * progress_steps) of progress_steps.
/// A point's progress is checked as given: any value outside 0 to 1 (a
/// negative one, NaN, an infinity) is refused, never read as a frame.
struct FramePoint {
  int k = 0, frames = 1;
  double progress = 0;
  bool by_progress = false;  // false: k of frames

  static FramePoint of(int k, int frames) { return {k, frames, 0, false}; }
  static FramePoint at(double p) { return {0, 1, p, true}; }
};
/// The count a progress is drawn on: a power of two, so the halves,
/// quarters and eighths of the way are drawn exactly (0.5 is frame 15 of 30).
inline constexpr std::int32_t progress_steps = 1 << 16;

/// The frame of the component, v of m, that a point is drawn as. Throws
/// std::invalid_argument for a frame count outside 1 .. max_frames, k outside
/// 0 .. frames, or a progress that is not a number in [0, 1].
struct ComponentFrame {
  std::int32_t v = 0, m = 1;
  friend constexpr bool operator==(ComponentFrame, ComponentFrame) = default;
};
ComponentFrame component_frame(FramePoint point, Ease ease);

/// Rows of RGBA pixels that the caller keeps, read in place (a host's
/// frame): `width` pixels a row, rows `stride` bytes apart.
struct PictureRows {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;
};

/// Two pictures fitted to a player once, and an effect drawn between them
/// frame by frame.
///
/// Frames may be drawn in any order. For pictures brought to the player's
/// size (every fit but `none`, or `none` with pictures of the player's size)
/// frame v drawn once over the old picture equals frames 1 .. v drawn in
/// turn, so a frame is drawn once: over the frame before when it comes later
/// in the same count, else over the old picture again. With `none` and
/// pictures of other sizes, strips of the old picture can stay on the player
/// from one frame to the next, and the answer depends on the frames before:
/// a frame of(k, frames) is then the player after frames 1 .. k in turn, as
/// `effects render` paints them, and a progress at(p) the frame drawn once
/// over the starting player.
class Transition {
 public:
  /// Lays both pictures on the background (or a blur of themselves) and
  /// fits them to `size` (see make_stage). Throws std::invalid_argument
  /// for a size outside 1 .. RasterPictureBox::max_dimension, and what the
  /// raster box throws for a bad thread count.
  Transition(ChosenEffect effect, picture::RgbaImage old_picture, picture::RgbaImage new_picture, units::Size size,
             const Look& options);
  /// The same for pictures the caller keeps, copied in.
  Transition(ChosenEffect effect, PictureRows old_picture, PictureRows new_picture, units::Size size,
             const Look& options);
  /// From a stage already set (make_stage), painted with this filter and
  /// threads; the stage's player is the frame before the first.
  Transition(ChosenEffect effect, Stage stage, raster::Filter filter, int threads);
  ~Transition();
  Transition(const Transition&) = delete;
  Transition& operator=(const Transition&) = delete;

  /// New pictures for the same player and options, laid and fitted as the
  /// constructor lays and fits them; the next frame is drawn over the new
  /// old picture, as from a transition constructed with them. Two pictures of
  /// the player's size go into the buffers the transition has (a host
  /// handing over a frame of each stream every time), and the laying is
  /// skipped where they are opaque. Throws std::invalid_argument for
  /// pictures without pixels, of a size outside 1 ..
  /// RasterPictureBox::max_dimension or with rows closer than width * 4
  /// bytes, std::logic_error for a transition set from a stage (which has
  /// no options to lay pictures with); the transition then keeps its
  /// pictures.
  void set_pictures(PictureRows old_picture, PictureRows new_picture);

  /// Draws a frame; the pixels are valid until the next draw. A failure of
  /// the component is rethrown as an EffectError of the same kind and surface
  /// code, its message prefixed "effect 12, frame 3 of 30: "; the next draw
  /// then starts over from the old picture.
  const picture::RgbaImage& draw(FramePoint point);
  /// The same, for a frame of the component's own count.
  const picture::RgbaImage& draw(ComponentFrame frame);

  /// The rectangle outside which the last drawn frame equals the one drawn
  /// before it (the whole frame after the first draw or a start over).
  picture::PixelRect changed() const { return changed_; }

  units::Size size() const;
  const ChosenEffect& effect() const { return effect_; }

 private:
  void set_stage(Stage stage, raster::Filter filter, int threads);
  void showing_new_pictures();
  void start_over();
  void note_changed();
  void play(ComponentFrame frame);

  ChosenEffect effect_;
  Ease ease_ = Ease::Linear;
  bool stateless_ = true;
  picture::RgbaImage start_;
  std::optional<Look> options_;  // what the pictures were laid and fitted with
  std::shared_ptr<raster::RasterPictureBox> new_holder_, old_holder_, box_;
  std::shared_ptr<PaintedArea> player_;
  std::unique_ptr<BrelmStandardEffects> effects_;
  // What the player shows: the start, or frame `shown_` of the component's count.
  bool at_start_ = true;
  bool broken_ = false;                      // a draw failed part way
  bool whole_frame_changed_ = true;          // since the last frame drawn: the first frame, or a start over
  std::optional<FramePoint> drawn_in_turn_;  // the frame k of frames shown, drawn after frames 1 .. k-1
  ComponentFrame shown_;
  picture::PixelRect changed_;
};

}  // namespace StandardEffects::render
