/*
 * Draws the frames of a transition by letting an effect paint on a player picture that starts out
 * as the old picture. The two pictures are first made into a stage, from which the holders the
 * effect reads and the player it paints are built. A draw turns the requested point into frame v
 * of m, then either paints on over the frame shown or puts the old picture back first. When both
 * holders have the player's size one paint gives the frame; otherwise a numbered frame needs the
 * frames before it played in turn. Flags shared by the draws record whether the player is
 * untouched, half painted or changed as a whole.
 */
#include "render/transition.hpp"
#include "units/size.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "component/errors.hpp"
#include "component/standard_effects.hpp"
#include "render/fit.hpp"
#include "render/painted_area.hpp"
#include "render/schedule.hpp"

namespace StandardEffects::render {
namespace {

// The shortest text that reads back as `x` (1.0000001, not 1.000000).
std::string exact_text(double x) {
  char text[32];
  // 17 significant digits are enough for a double to read back exactly, so the loop ends with a
  // usable text at the latest there; 0.5 stops at one digit.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    // NaN never equals itself, so it needs its own test to stop at once.
    if (std::strtod(text, nullptr) == x || std::isnan(x)) break;
  }
  return text;
}

}  // namespace

// A custom effect takes precedence; number() is read only when custom() gives null, so it must
// hold a value then.
void ChosenEffect::play(BrelmStandardEffects& effects, std::int32_t v, std::int32_t m) const {
  if (const CustomEffect* own = custom())
    effects.process_custom_effect(*own, v, m);
  else
    effects.sProcessEffect(*number(), v, m);
}

// With Fit::None the holders keep the pictures' own sizes and only the player has `size`; with
// another fit the player is a copy of the fitted old picture.
Stage make_stage(picture::RgbaImage old_picture, picture::RgbaImage new_picture, units::Size size, const Look& look) {
  Stage stage;
  if (look.fit == Fit::None) {
    if (look.background.blur)
      throw std::invalid_argument("a blurred background fills the bars around a fitted picture; it needs a fit");
    // The holders show the pictures at their own sizes, laid on the
    // background as every output shows them.
    composite_onto(old_picture, look.background.colour);
    composite_onto(new_picture, look.background.colour);
    // Must come before the moves below, since it still reads the old picture.
    stage.player = fit_picture(old_picture, size, Fit::None, look.background.colour);
    stage.old_holder = std::move(old_picture);
    stage.new_holder = std::move(new_picture);
  } else {
    stage.old_holder = fit_to_look(std::move(old_picture), size, look);
    stage.new_holder = fit_to_look(std::move(new_picture), size, look);
    stage.player = stage.old_holder;
  }
  return stage;
}

ComponentFrame component_frame(FramePoint point, Ease ease) {
  if (point.by_progress) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(point.progress >= 0 && point.progress <= 1))
      throw std::invalid_argument("progress " + exact_text(point.progress) + " is outside 0 to 1");
    const double eased = ease_value(ease, point.progress);
    const auto v = static_cast<std::int32_t>(std::lround(eased * progress_steps));
    return {std::clamp(v, 0, progress_steps), progress_steps};
  }
  if (point.frames < 1 || point.frames > max_frames)
    throw std::invalid_argument("a frame count of " + std::to_string(point.frames) + " is outside 1 to " +
                                std::to_string(max_frames));
  if (point.k < 0 || point.k > point.frames)
    throw std::invalid_argument("frame " + std::to_string(point.k) + " is outside 0 to " +
                                std::to_string(point.frames));
  // Linear needs no finer count: frame 3 of 10 stays v = 3, m = 10.
  if (ease == Ease::Linear) return {point.k, point.frames};
  // A finer count, so a curve's slow ends still move by whole frames.
  const std::int32_t m = point.frames * fine_factor;
  // The last frame is exactly m of m, whatever rounding the curve's end would bring.
  if (point.k == point.frames) return {m, m};
  const double eased = ease_value(ease, static_cast<double>(point.k) / point.frames);
  return {std::clamp(static_cast<std::int32_t>(std::lround(eased * m)), 0, m), m};
}

namespace {

// Hands the size back so that the check can sit inside a constructor's argument list, ahead of any
// fitting.
units::Size checked_player_size(units::Size size) {
  constexpr int largest = raster::RasterPictureBox::max_dimension;
  if (size.width < 1 || size.height < 1 || size.width > largest || size.height > largest)
    throw std::invalid_argument("player size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                " is outside 1 to " + std::to_string(largest) + " pixels a side");
  return size;
}

bool is_player_sized(const picture::RgbaImage& image, units::Size size) {
  return image.width == size.width && image.height == size.height;
}

// The stride may exceed the row's 4 bytes a pixel, as padded rows do, but not fall short: a width
// of 100 needs at least 400.
void check_rows(const PictureRows& rows, const char* which) {
  constexpr int largest = raster::RasterPictureBox::max_dimension;
  if (rows.pixels == nullptr || rows.width < 1 || rows.height < 1 || rows.width > largest || rows.height > largest ||
      rows.stride < static_cast<std::size_t>(rows.width) * 4)
    throw std::invalid_argument(std::string("the ") + which + " picture is " + std::to_string(rows.width) + " x " +
                                std::to_string(rows.height) + " with rows " + std::to_string(rows.stride) +
                                " bytes apart" + (rows.pixels == nullptr ? " and no pixels" : ""));
}

picture::RgbaImage copy_of(const PictureRows& rows, const char* which) {
  check_rows(rows, which);
  picture::RgbaImage image;
  image.width = rows.width;
  image.height = rows.height;
  image.stride = static_cast<std::size_t>(rows.width) * 4;
  image.pixels.resize(image.stride * static_cast<std::size_t>(rows.height));
  // Row by row, because the source rows may be padded while the copy's are packed.
  for (int y = 0; y < rows.height; ++y)
    std::memcpy(image.row(y), rows.pixels + static_cast<std::size_t>(y) * rows.stride, image.stride);
  return image;
}

bool is_player_sized(const PictureRows& rows, units::Size size) {
  return rows.width == size.width && rows.height == size.height;
}

}  // namespace

Transition::Transition(ChosenEffect effect, picture::RgbaImage old_picture, picture::RgbaImage new_picture,
                       units::Size size, const Look& options)
    : Transition(std::move(effect),
                 make_stage(std::move(old_picture), std::move(new_picture), checked_player_size(size), options),
                 options.filter, options.threads) {
  // The delegated constructor knows neither the ease nor the options; keeping the options here is
  // what lets set_pictures lay out later pictures.
  ease_ = options.ease;
  options_ = options;
}

Transition::Transition(ChosenEffect effect, PictureRows old_picture, PictureRows new_picture, units::Size size,
                       const Look& options)
    : Transition(std::move(effect), copy_of(old_picture, "old"), copy_of(new_picture, "new"), size, options) {}

Transition::Transition(ChosenEffect effect, Stage stage, raster::Filter filter, int threads)
    : effect_(std::move(effect)) {
  set_stage(std::move(stage), filter, threads);
}

// Everything is built in locals and moved into the members at the end, so an exception while
// building leaves the former stage in place.
void Transition::set_stage(Stage stage, raster::Filter filter, int threads) {
  const units::Size size{stage.player.width, stage.player.height};
  const bool stateless = is_player_sized(stage.old_holder, size) && is_player_sized(stage.new_holder, size);
  // Where frames are drawn once, the player starts over from the old
  // picture, which it starts as; otherwise it keeps a start of its own.
  picture::RgbaImage start;
  // Copied before stage.player is moved into the box below.
  if (!stateless) start = stage.player;
  auto new_holder = std::make_shared<raster::RasterPictureBox>(std::move(stage.new_holder));
  auto old_holder = std::make_shared<raster::RasterPictureBox>(std::move(stage.old_holder));
  auto box = std::make_shared<raster::RasterPictureBox>(std::move(stage.player));
  box->set_filter(filter);
  box->set_thread_count(threads);
  // The effect paints through this wrapper, which records the area touched; writes made directly
  // to the box are not recorded and must be flagged by whole_frame_changed_.
  auto player = std::make_shared<PaintedArea>(box);
  auto effects = std::make_unique<BrelmStandardEffects>();
  effects->sSetStartupParamaters(new_holder, old_holder, player);

  stateless_ = stateless;
  start_ = std::move(start);
  new_holder_ = std::move(new_holder);
  old_holder_ = std::move(old_holder);
  box_ = std::move(box);
  player_ = std::move(player);
  effects_ = std::move(effects);
  showing_new_pictures();
}

void Transition::set_pictures(PictureRows old_picture, PictureRows new_picture) {
  if (!options_)
    throw std::logic_error("set_pictures: the transition was set from a stage, with no options to lay pictures with");
  // Both pictures are checked before a pixel is written, so a bad new picture does not leave the
  // old one half replaced.
  check_rows(old_picture, "old");
  check_rows(new_picture, "new");
  const units::Size size = this->size();
  if (options_->background.blur || !stateless_ || !is_player_sized(old_picture, size) ||
      !is_player_sized(new_picture, size)) {
    picture::RgbaImage old_copy = copy_of(old_picture, "old"), new_copy = copy_of(new_picture, "new");
    // The filter and thread count come from the present box, so they carry over to the new one.
    set_stage(make_stage(std::move(old_copy), std::move(new_copy), size, *options_), box_->filter(),
              box_->thread_count());
    return;
  }
  // Every fit leaves a picture of the player's size as it is: each row is
  // copied into the holder and laid on the background there, and the old
  // one into the player too, which starts as the old picture.
  std::uint8_t* old_rows = old_holder_->writable_pixels();
  std::uint8_t* new_rows = new_holder_->writable_pixels();
  std::uint8_t* player_rows = box_->writable_pixels();
  const std::size_t old_stride = old_holder_->pixels().stride, new_stride = new_holder_->pixels().stride,
                    player_stride = box_->pixels().stride;
  const std::size_t row_bytes = static_cast<std::size_t>(size.width) * 4;
  const picture::Rgba8 background = options_->background.colour;
  for (int y = 0; y < size.height; ++y) {
    const auto row = static_cast<std::size_t>(y);
    std::uint8_t* o = old_rows + row * old_stride;
    std::uint8_t* n = new_rows + row * new_stride;
    copy_row_onto(o, old_picture.pixels + row * old_picture.stride, size.width, background);
    // Copied from the holder's row, not the caller's, so the player gets the pixels already laid
    // on the background.
    std::memcpy(player_rows + row * player_stride, o, row_bytes);
    copy_row_onto(n, new_picture.pixels + row * new_picture.stride, size.width, background);
  }
  // Drops the area recorded for the previous pictures.
  player_->take();
  showing_new_pictures();
}

Transition::~Transition() = default;

units::Size Transition::size() const { return {box_->width(), box_->height()}; }

// The player shows the new old picture, and no frame drawn before counts.
void Transition::showing_new_pictures() {
  // The player already holds the old picture, so the next draw need not copy it back; the whole
  // frame still counts as changed, because the last one drawn showed other pictures.
  at_start_ = true;
  broken_ = false;
  whole_frame_changed_ = true;
  drawn_in_turn_.reset();
  shown_ = {};
}

// Puts the old picture back only if something has been painted since. That copy goes to the box
// directly, so the whole frame is marked changed; the recorded area is dropped either way.
void Transition::start_over() {
  if (!at_start_) {
    box_->show(stateless_ ? old_holder_->pixels() : start_);
    at_start_ = true;
    whole_frame_changed_ = true;
  }
  player_->take();
}

void Transition::note_changed() {
  const picture::PixelRect painted = player_->take();
  changed_ = whole_frame_changed_ ? picture::PixelRect{0, 0, box_->width(), box_->height()} : painted;
  whole_frame_changed_ = false;
}

void Transition::play(ComponentFrame frame) {
  // Returning before at_start_ is cleared keeps the untouched player counted as a start.
  if (frame.v == 0) return;  // frame 0 draws nothing
  // Cleared before painting, so that a paint that fails midway still makes start_over copy the old
  // picture back.
  at_start_ = false;
  try {
    // The frame's paints painted together: those side by side in one pass.
    const raster::HeldPaints paints(*box_);
    effect_.play(*effects_, frame.v, frame.m);
  } catch (const EffectError& e) {
    broken_ = true;  // the frame may be half painted: the next draw starts over
    std::string reason = e.what();
    if (e.surface_code()) reason += " (" + std::string(raster::raster_failure_message(*e.surface_code())) + ")";
    // The kind and surface code are passed on unchanged; only the text gains the effect and frame.
    throw EffectError(e.kind(),
                      "effect " + effect_.name() + ", frame " + std::to_string(frame.v) + " of " +
                          std::to_string(frame.m) + ": " + reason,
                      e.surface_code());
  } catch (...) {
    broken_ = true;
    throw;
  }
}

const picture::RgbaImage& Transition::draw(ComponentFrame frame) {
  if (frame.m < 1 || frame.v < 0 || frame.v > frame.m)
    throw std::invalid_argument("frame " + std::to_string(frame.v) + " of " + std::to_string(frame.m) +
                                " is outside 0 to m (m at least 1)");
  // A later frame of the same count is drawn over the frame shown: for
  // pictures of the player's size that equals drawing it once, and otherwise
  // it is what a render does.
  const bool follows = !broken_ && !at_start_ && shown_.m == frame.m && shown_.v <= frame.v;
  // After 3 of 10, 7 of 10 is painted over it, while 2 of 10 or 7 of 20 starts over.
  if (!follows) start_over();
  broken_ = false;
  play(frame);
  shown_ = frame;
  // This draw may have skipped frames, so the in-turn draw must not continue from it.
  drawn_in_turn_.reset();
  note_changed();
  return box_->pixels();
}

const picture::RgbaImage& Transition::draw(FramePoint point) {
  const ComponentFrame frame = component_frame(point, ease_);
  // A progress value has no count of frames to step through, so it is painted once even when the
  // holders differ in size.
  if (stateless_ || point.by_progress) return draw(frame);

  // Strips of the old picture may stay: frame k is the player after frames
  // 1 .. k in turn, continued from the frame shown when it is an earlier one
  // of the same count.
  const bool follows =
      !broken_ && drawn_in_turn_ && drawn_in_turn_->frames == point.frames && drawn_in_turn_->k <= point.k;
  // With frame 4 of 10 shown, asking for 7 plays 5, 6 and 7; asking for 4 again plays nothing, and
  // asking for 2 starts over with 1 and 2.
  const int from = follows ? drawn_in_turn_->k + 1 : 1;
  if (!follows) start_over();
  broken_ = false;
  for (int j = from; j <= point.k; ++j) {
    // Each step is eased on its own, so a slow start may give v = 0 for several steps, which play
    // skips.
    shown_ = component_frame(FramePoint::of(j, point.frames), ease_);
    play(shown_);
  }
  // Set only once the whole run succeeds; after a failure broken_ makes the next draw start over.
  // For k = 0 the loop does not run and shown_ keeps its former value, which at_start_ stops the
  // other draw from using.
  drawn_in_turn_ = point;
  note_changed();
  return box_->pixels();
}

}  // namespace StandardEffects::render
