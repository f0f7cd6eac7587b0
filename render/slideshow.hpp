// A slideshow: pictures held in turn, with a transition from each to the
// next. The plan says which output frames each hold and transition take; the
// player paints them, loading each picture only when it is first needed, so
// memory holds two pictures and a few frames whatever the length of the show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

#include "picture/rgba_image.hpp"
#include "units/frame_rate.hpp"
#include "units/size.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/look.hpp"

namespace StandardEffects::render {

/// How the transitions choose their effects.
struct EffectChoice {
  enum class Kind { List, Cycle, Random };
  Kind kind = Kind::List;
  std::vector<std::int16_t> list{52};  // used in turn (kind list)
  std::uint64_t seed = 1;              // kind random: the same seed, the same show
};

/// "52", "52,41,96", "push-from-left,41", "cycle" (every effect in number
/// order) or "random"; effects by number or name.
/// Throws std::invalid_argument naming what is wrong.
EffectChoice parse_effect_choice(std::string_view text);

struct ShowPicture {
  std::filesystem::path file;
  std::optional<double> hold;          // seconds; none: the show's
  std::optional<std::int16_t> effect;  // of the transition to the next picture; none: the show's choice
};

/// A list file: one picture a line, `PATH [hold=SECONDS] [effect=N or NAME]`; blank
/// lines and lines starting with '#' are skipped; a relative PATH is taken
/// from `folder` (the list file's). Throws std::invalid_argument naming the
/// line of a bad entry (a line holding a NUL byte is one).
std::vector<ShowPicture> read_show_list(std::istream& in, const std::filesystem::path& folder);

struct ShowTiming {
  units::FrameRate fps;
  double hold = 2;      // seconds each picture is held
  double duration = 1;  // seconds each transition takes
  bool loop = false;    // end with a transition back to the first picture
};

/// One part of the show: a picture held, or a transition to the next one.
struct ShowSegment {
  int picture = 0;          // the picture held, or the transition's old picture
  int next = -1;            // the transition's new picture; -1 for a hold
  std::int16_t effect = 0;  // the transition's
  std::int64_t first_frame = 0;
  std::int64_t frames = 0;
  bool is_hold() const { return next < 0; }
};

/// The show in order. A part starting at time t (the holds and transitions
/// before it added up) starts on output frame round(t * fps), so rounding
/// never adds up over a long show; parts that round to no frames are left
/// out. A transition of n frames paints frames 1 to n of n: its last frame
/// shows the whole new picture, which the next hold then keeps.
std::vector<ShowSegment> plan_show(const std::vector<ShowPicture>& pictures, const ShowTiming& timing,
                                   const EffectChoice& choice);

/// All the frames of `plan`.
std::int64_t frame_count(const std::vector<ShowSegment>& plan);

/// How the pictures move while they are shown.
enum class Motion {
  None,      // still
  KenBurns,  // each drifts and zooms slowly, from before its transition in to the end of its transition out
};

struct ShowLook {
  units::Size size;
  Fit fit = Fit::Contain;
  picture::Rgba8 background{0, 0, 0, 255};
  bool blur_background = false;  // the bars show the picture blurred (fit_picture_on_blur), not `background`
  Ease ease = Ease::Linear;
  raster::Filter filter = raster::Filter::Nearest;
  int threads = raster::RasterPictureBox::default_thread_count();  // a large paint's rows spread over
  Motion motion = Motion::None;
  double motion_scale = 1.1;      // kenburns: the closest view shows 1 / scale of the picture each way
  std::uint64_t motion_seed = 1;  // kenburns: the same seed, the same directions
};

/// One picture's slow zoom and drift: the view is 1 / zoom of the picture
/// each way, and its corner moves over the room left (0: left or top edge,
/// 1: right or bottom edge), all linearly from `from` to `to`.
struct Drift {
  double zoom_from = 1, zoom_to = 1;
  double x_from = 0.5, x_to = 0.5, y_from = 0.5, y_to = 0.5;
};

/// The drift of each of `pictures` pictures: zooming in or out between 1 and
/// `scale`, drifting from one side to the other, each direction drawn from
/// `seed`.
std::vector<Drift> plan_drifts(int pictures, double scale, std::uint64_t seed);

/// The part of a width x height picture shown at `u` (0 to 1) of its drift:
/// x, y, w, h in pixels, inside the picture.
struct View {
  double x = 0, y = 0, w = 0, h = 0;
};
View drift_view(const Drift& drift, units::Size size, double u);

/// Where each picture of the show is along its drift, frame by frame: u = 0
/// on the first frame it shows (the first of the transition into it, or
/// frame 0) to u = 1 on its last (the last of the transition out of it, or
/// of its hold). In a show that loops back, the first picture's transition
/// in is the closing one, so that the end of the show continues into its
/// start without a jump.
class DriftClock {
 public:
  DriftClock(const std::vector<ShowSegment>& plan, int pictures);
  /// u of `picture` on output frame `frame`.
  double at(int picture, std::int64_t frame) const;

 private:
  struct Span {
    std::int64_t first = 0, last = 0;
  };
  std::vector<Span> spans_;
  std::int64_t total_ = 0;
  std::int64_t closing_first_ = -1;  // the closing transition's first frame; -1 when the show does not loop back
};

/// Paints every frame of `plan` and hands it to `on_frame(frame, periods)`,
/// in order: a hold once, shown for its `periods` frame periods, each frame
/// of a transition with 1. `load` is called for a picture when it is first
/// needed; at most two pictures are held at a time. With Motion::KenBurns
/// every frame differs, so each comes with 1; a transition's frame is then
/// drawn once from the two pictures where they are on that frame (the effect
/// sees pictures that move, as it would a video). Motion and a blurred
/// background need the pictures fitted (not Fit::None): std::invalid_argument.
void play_show(const std::vector<ShowSegment>& plan, const std::vector<ShowPicture>& pictures, const ShowLook& look,
               const std::function<picture::RgbaImage(const std::filesystem::path&)>& load,
               const std::function<void(const picture::RgbaImage&, std::int64_t periods)>& on_frame);

}  // namespace StandardEffects::render
