// raster_picture_box.hpp - the in-memory RGBA raster picture box.
//
// ABOUT
//   `RasterPictureBox` is a `PictureBox` that keeps its picture as 8-bit RGBA
//   pixels in memory. It serves as a holder (its `Image` is painted elsewhere)
//   and as the player (pictures are painted on it with `PaintPicture`). It
//   uses the C++ standard library only.
//
// USAGE
//   using namespace StandardEffects;
//   auto holder = std::make_shared<raster::RasterPictureBox>(std::move(rgba));  // an RgbaImage
//   auto player = std::make_shared<raster::RasterPictureBox>(800, 600, picture::Rgba8{0, 0, 0, 255});
//   player->set_scale_size(8000, 6000);          // optional: 10 scale units per pixel
//   SurfaceResult<PictureRef> picture = holder->Image();
//   PaintArgs args;
//   args.Width1 = 4000.0;                        // squeezed to half the player's width
//   SurfaceStatus status = player->PaintPicture(picture.value, 0, 0, args);
//   if (!status.ok()) log(raster::raster_failure_message(status.code()));
//   show(player->pixels());                      // const RgbaImage&
//
// MEMORY LAYOUT
//   `pixels()` is an `RgbaImage`: rows top to bottom, `stride` bytes apart
//   (stride >= width * 4, padding kept as given); within a row pixels left to
//   right, 4 bytes each in the order R, G, B, A, not premultiplied.
//
// SCALE UNITS
//   ScaleWidth x ScaleHeight is the drawing area in the box's own units,
//   settable at any time with `set_scale_size` (default: the pixel size).
//   One unit is pixel_width / ScaleWidth pixels across and pixel_height /
//   ScaleHeight pixels down; a paint uses the ratio in force when it is made.
//   A picture's natural size is its pixel size: on this box one picture pixel
//   is one box pixel, so in this box's units the picture is
//   picture_width * ScaleWidth / pixel_width units wide.
//
// PAINTING (PaintPicture on this box)
//   - X1, Y1, Width1, Height1 place the destination, X2, Y2, Width2, Height2
//     the source, all in this box's units; the source addresses the picture
//     as if it lay at this box's origin at its natural size. Omitted X2 / Y2
//     are 0, omitted Width2 / Height2 the picture's whole width / height (not
//     reduced by X2 / Y2), omitted Width1 / Height1 the source width / height.
//   - Destination point -> source point is linear in each direction: the
//     destination edge X1 maps to the source edge X2, X1 + Width1 to
//     X2 + Width2. A negative size mirrors its rectangle about its X1 (Y1, X2,
//     Y2): a negative Width1 paints on X1 + Width1 .. X1 with the picture
//     flipped; negative Width1 and Width2 together cancel. A zero size (any of
//     Width1, Height1, Width2, Height2) paints nothing.
//   - Sampling at pixel centres: a box pixel is painted when its centre lies
//     in the destination rectangle (left and top edges inside, right and
//     bottom edges outside) and on the box; its centre maps to a source point
//     (held inside the source rectangle); a source point outside the picture
//     leaves the box pixel as it was.
//   - Filter::Nearest (default) copies the picture pixel containing the
//     source point, all four channels, no blending. Filter::Area gives a box
//     pixel the mean of the picture pixels its square covers (mapped to the
//     picture, within the source rectangle and the picture), each weighted by
//     the part of it covered: the filter for shrinking. Filter::Smooth is
//     bilinear in each direction the paint enlarges and area in each it
//     shrinks (equal to Bilinear where both enlarge). Area and Smooth weight
//     colours by alpha as Bilinear does, and paint the same box pixels as
//     every filter; their cost grows with the picture pixels each box pixel
//     covers. Filter::Bilinear blends
//     the four picture pixels around it, with the taps held to the picture's
//     edges, so it never reads outside the picture; colours are weighted by
//     alpha, so transparent pixels do not darken their neighbours.
//   - Opcode must be omitted (plain copy).
//   - Painting a picture of this same box is safe: the picture is a snapshot.
//
// PICTURES
//   `Image()` yields a `RasterPicture`, an immutable snapshot that shares the
//   box's pixels (copy-on-write): nothing is copied until the box is painted
//   while a picture of it is still alive, and a paint that changes nothing
//   copies nothing.
//
// FAILURE CODES (SurfaceStatus codes of PaintPicture; nothing is painted)
//   checked in this order:
//   1004 NullPicture                 the picture is null
//   1003 ForeignPicture              the picture was not made by a RasterPictureBox
//   1002 UnsupportedRasterOperation  Opcode is given
//   1001 InvalidArgument             an argument is NaN or infinite, or an
//                                    edge (X1 + Width1, ...) is beyond the
//                                    range of a double once in pixels
//   1005 OutOfMemory                 the box could not copy its pixels away
//                                    from a live picture (also from Image)
//   `raster_failure_message(code)` gives the text. ScaleWidth and ScaleHeight
//   never fail. Constructors and `set_scale_size` throw a `RasterError`
//   (raster_errors.hpp; a std::invalid_argument) for values they cannot take.
//
// LIMITS
//   - Width and height are 0 .. 2^24 pixels (max_dimension), so the default
//     scale size is exact in single precision.
//   - Any finite argument is accepted as long as the rectangles' edges stay
//     finite in pixels (about 1.8e308): destinations far off the box, huge
//     zooms and source rectangles far outside the picture cost time and
//     memory in proportion to the part of the box they cover, never to the
//     rectangle asked for.
//   - A box is painted or changed from one thread at a time. Its reads
//     (ScaleWidth, ScaleHeight, Image, pixels()) may overlap on several
//     threads while it holds no paints and nothing paints it. A picture is
//     immutable and may be read from any thread while its box goes on being
//     painted.
//   - A paint of default_parallel_pixels box pixels or more is split into
//     bands of rows painted at once on thread_count() threads (a small pool
//     the box keeps, the caller's thread among them); PaintPicture returns
//     when all are done, and the pixels are the same for any count.
//   - `pixels()` is valid until the box is next painted or destroyed.
//   - A frame's paints may be held and painted together (hold_paints,
//     HeldPaints): paints side by side, as a frame of two squeezes, are then
//     painted in one pass over their rows, reading their pictures together;
//     the pixels are those of painting each in turn.
//
// PAINT PATHS
//   Every paint makes one plan (units to pixels, clip, the span of box
//   columns and rows whose source lies in the picture, the picture column or
//   bilinear taps of each box column and row, and the flags the paths'
//   preconditions are written in), then paints each row of the span by the
//   first path of one table (paint_paths.cpp) whose preconditions hold:
//     copy      a memcpy from the picture (columns unscaled)
//     repeat    a memcpy of the box row above when both sample alike
//               (vertical stretch, zooms)
//     bilinear  zoomed across: column stages shared along the row (rows not
//               all opaque); otherwise each picture row blended across once,
//               kept for the box rows that read it, and two such rows blended
//               down; or, GatherOnly, each pixel through the column taps
//     gather    nearest: each pixel through the column map, eight at a time
//               from a window of the picture row where the processor has
//               AVX2 and each eight columns lie close (zoomed, or squeezed up
//               to about fourfold)
//     area      area and smooth: each pixel the weighted mean of its taps,
//               through taps computed once per paint for every column and row
//     generic   per pixel, the reference: runs only when
//               `set_paint_path(PaintPath::GenericOnly)` asks for it
//   Every path paints the same pixels; `paint_counts()` says which ones ran.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "picture/rgba_image.hpp"
#include "raster/raster_errors.hpp"
#include "surface/picture_box.hpp"

namespace StandardEffects::raster {

using picture::Rgba8;
using picture::RgbaImage;

namespace detail {
/// Pixels shared, copy-on-write, by a box, its copies and the pictures of it.
/// Each reference counts itself in `holders`, dropping out with a release so
/// that a box that finds itself the only holder (an acquire) may write.
class SharedPixels {
 public:
  explicit SharedPixels(RgbaImage image);
  SharedPixels(const SharedPixels& other) noexcept;
  SharedPixels& operator=(const SharedPixels& other) noexcept;
  SharedPixels(SharedPixels&& other) noexcept = default;
  SharedPixels& operator=(SharedPixels&& other) noexcept;
  ~SharedPixels();

  const RgbaImage& image() const { return block_->image; }
  /// The pixels to write: copied first (may throw std::bad_alloc) while
  /// anything else holds them.
  RgbaImage& writable();

 private:
  struct Block {
    explicit Block(RgbaImage i) : image(std::move(i)) {}
    RgbaImage image;
    std::atomic<int> holders{1};
  };
  void release() noexcept;
  std::shared_ptr<Block> block_;
};

struct PaintScratch;
struct PaintPlan;
/// The scratch a box keeps between paints; a copy of a box starts without.
class ScratchHolder {
 public:
  ScratchHolder();
  ~ScratchHolder();
  ScratchHolder(const ScratchHolder&);
  ScratchHolder& operator=(const ScratchHolder&);
  ScratchHolder(ScratchHolder&&) noexcept;
  ScratchHolder& operator=(ScratchHolder&&) noexcept;
  PaintScratch& get();  // made on first use; may throw std::bad_alloc

 private:
  std::unique_ptr<PaintScratch> scratch_;
};
}  // namespace detail

/// The failure codes PaintPicture reports (SurfaceStatus::code()).
enum class RasterFailure : std::int32_t {
  InvalidArgument = 1001,
  UnsupportedRasterOperation = 1002,
  ForeignPicture = 1003,
  NullPicture = 1004,
  OutOfMemory = 1005,
};

constexpr std::int32_t failure_code(RasterFailure failure) { return static_cast<std::int32_t>(failure); }

/// The message for a failure code, e.g. "invalid argument: ..."; codes that
/// are not a RasterFailure give "unknown raster failure code".
std::string_view raster_failure_message(std::int32_t code);
inline std::string_view raster_failure_message(RasterFailure failure) {
  return raster_failure_message(failure_code(failure));
}

/// How a paint samples the picture.
enum class Filter : std::uint8_t {
  Nearest,   // the picture pixel containing the source point (default)
  Bilinear,  // the four picture pixels around it, taps held to the picture's edges
  Area,      // the mean of the picture pixels the box pixel covers, each by the part of it covered
  Smooth,    // in each direction: bilinear where the paint enlarges, area where it shrinks
};

/// Every filter, in the order above.
inline constexpr Filter all_filters[] = {Filter::Nearest, Filter::Bilinear, Filter::Area, Filter::Smooth};

/// "nearest", "bilinear", "area" or "smooth".
std::string_view filter_name(Filter filter);

/// The filter of that name (as filter_name gives it), or none.
std::optional<Filter> filter_from_name(std::string_view name);

/// Which paint paths a box may use. Every choice paints the same pixels;
/// the restricted ones exist to check the fast paths against the others.
enum class PaintPath : std::uint8_t {
  Fastest,      // every path: row copies, repeated rows, shared stages, gathers (default)
  GatherOnly,   // every row through the column map (nearest) or the column taps (bilinear), pixel by pixel
  GenericOnly,  // per pixel, the reference
};

/// Rows painted by each path since the box was made (or the counts reset).
struct PaintCounts {
  std::uint64_t copied_rows = 0;           // memcpy from the picture
  std::uint64_t repeated_rows = 0;         // memcpy of the box row above
  std::uint64_t gathered_rows = 0;         // nearest: each pixel copied through the column map
  std::uint64_t window_gathered_rows = 0;  // of those, eight at a time from a window of the picture row (AVX2)
  std::uint64_t streamed_rows = 0;         // of those, stored past the caches (a paint large for the cache)
  std::uint64_t blended_rows = 0;          // bilinear: each pixel blended from its four taps, through the column taps
  std::uint64_t filtered_rows = 0;         // bilinear: picture rows blended across, then down; at least one
                                           // of the two blended across for this row
  std::uint64_t reused_rows = 0;           // the same, both picture rows blended across for rows above
  std::uint64_t zoomed_rows = 0;           // bilinear, zoomed across: column stages shared by neighbouring pixels
  std::uint64_t averaged_rows = 0;         // area or smooth: each pixel the mean of its taps, through the column taps
  std::uint64_t generic_rows = 0;          // per pixel, the reference

  PaintCounts& operator+=(const PaintCounts& c) {
    copied_rows += c.copied_rows;
    repeated_rows += c.repeated_rows;
    gathered_rows += c.gathered_rows;
    window_gathered_rows += c.window_gathered_rows;
    streamed_rows += c.streamed_rows;
    blended_rows += c.blended_rows;
    filtered_rows += c.filtered_rows;
    reused_rows += c.reused_rows;
    zoomed_rows += c.zoomed_rows;
    averaged_rows += c.averaged_rows;
    generic_rows += c.generic_rows;
    return *this;
  }
};

/// The picture that RasterPictureBox::Image yields: an immutable snapshot of
/// the box's pixels, shared with the box until the box is painted.
class RasterPicture final : public Picture {
 public:
  /// The pixels; valid while the picture lives.
  const RgbaImage& pixels() const { return pixels_.image(); }
  /// The natural size, in pixels.
  int width() const { return pixels().width; }
  int height() const { return pixels().height; }

 private:
  friend class RasterPictureBox;
  explicit RasterPicture(const detail::SharedPixels& pixels) : pixels_(pixels) {}

  detail::SharedPixels pixels_;
};

class RasterPictureBox : public PictureBox {
 public:
  static constexpr int max_dimension = 1 << 24;
  static constexpr int max_threads = 64;
  static constexpr int default_max_threads = 4;
  static constexpr std::uint64_t default_parallel_pixels = 1 << 18;  // a 512 x 512 paint

  /// A width x height box filled with `fill` (opaque black by default).
  ///   RasterPictureBox player(800, 600, {0, 0, 0, 255});
  /// Throws RasterError (BadSize) when a size is negative or above max_dimension.
  RasterPictureBox(int width, int height, Rgba8 fill = {});

  /// A box showing `image` (moved in, or copied from an lvalue).
  /// Throws RasterError when its sizes are out of range (BadSize), its stride
  /// is below width * 4 (BadStride) or its pixel vector is too short for its
  /// rows (ShortPixels).
  explicit RasterPictureBox(RgbaImage image);

  /// A copy shows what the box shows, its held paints painted; it holds
  /// none, and does not go on holding.
  RasterPictureBox(const RasterPictureBox& other);
  RasterPictureBox& operator=(const RasterPictureBox& other);

  /// Pixel size.
  int width() const { return content_.image().width; }
  int height() const { return content_.image().height; }
  /// What the box shows now, held paints painted first; valid until the box
  /// is next painted or destroyed.
  const RgbaImage& pixels() const;

  /// Shows a copy of `image`, in the box's own pixels when it has the box's
  /// size and no picture of the box holds them; the scale size stays. Throws
  /// RasterError as the constructor does for a bad image.
  void show(const RgbaImage& image);
  /// The box's own pixels to write in place, for a caller that fills the box
  /// from rows of its own without a picture in between: the first row, rows
  /// pixels().stride bytes apart. Copied first (may throw std::bad_alloc)
  /// while a picture of the box holds them. Valid until the box is next
  /// painted, shown or destroyed.
  std::uint8_t* writable_pixels() { return content_.writable().pixels.data(); }

  /// Sets ScaleWidth and ScaleHeight. Throws RasterError (BadScaleSize) and
  /// keeps the old size unless both are finite and greater than 0.
  void set_scale_size(float scale_width, float scale_height);

  /// Threads a large paint's rows are spread over, the caller's among them:
  /// 1 paints on the caller's thread alone. Every count paints the same
  /// pixels, and PaintPicture returns when all are done. Default:
  /// default_thread_count(). Throws RasterError (BadThreadCount) unless
  /// 1 .. max_threads.
  void set_thread_count(int threads);
  int thread_count() const { return threads_; }
  /// The machine's hardware threads, at most default_max_threads (frames are
  /// bound by memory bandwidth, which a few threads fill), at least 1.
  static int default_thread_count();

  /// Paints covering fewer box pixels than this stay on the caller's thread
  /// (default default_parallel_pixels; 0 splits every paint).
  void set_parallel_threshold(std::uint64_t pixels) { parallel_pixels_ = pixels; }
  std::uint64_t parallel_threshold() const { return parallel_pixels_; }

  void set_filter(Filter filter) { filter_ = filter; }
  Filter filter() const { return filter_; }

  void set_paint_path(PaintPath path) { paint_path_ = path; }
  PaintPath paint_path() const { return paint_path_; }

  /// Holds the paints that follow, until paint_held(): each is checked,
  /// clipped and planned when made, and its failures reported then, but its
  /// pixels are painted by paint_held(), or first by whatever reads or
  /// replaces the box's pixels (pixels(), Image(), show()). Held paints that
  /// share no box column are painted in one pass over their rows, each row
  /// of all of them in turn: a frame of two squeezes or of a squeeze beside
  /// a push then reads its two pictures together, as a loop over both would,
  /// instead of one after the other. A paint on columns of one held is
  /// painted after it, as when painted at once: the pixels are always those
  /// of painting each paint when made.
  void hold_paints();
  /// Paints the held paints and stops holding.
  void paint_held();
  bool holding_paints() const { return holding_; }

  /// Rows painted by each path; held paints count once painted.
  const PaintCounts& paint_counts() const { return counts_; }
  void reset_paint_counts() { counts_ = {}; }

  SurfaceResult<float> ScaleWidth() override;
  SurfaceResult<float> ScaleHeight() override;
  SurfaceResult<PictureRef> Image() override;
  SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) override;

 private:
  detail::SharedPixels content_;  // shared with the pictures of it still alive
  float scale_width_, scale_height_;
  Filter filter_ = Filter::Nearest;
  int threads_ = default_thread_count();
  std::uint64_t parallel_pixels_ = default_parallel_pixels;
  PaintPath paint_path_ = PaintPath::Fastest;
  PaintCounts counts_;
  // Scratch of the last paint, kept to save allocations; sized by the part of
  // the box a paint covers. It also keeps the held paints.
  detail::ScratchHolder scratch_;
  bool holding_ = false;
  bool has_held_ = false;  // some paints are held

  void paint_held_paints();
  SurfaceStatus hold_paint(const PictureRef& picture, const RgbaImage& source, const detail::PaintPlan& axes);
};

/// Holds a box's paints while it lives (a frame's), and paints them when it
/// ends, also when the frame ends in an exception:
///   { HeldPaints frame(*player); effects.sProcessEffect(n, v, m); }
class HeldPaints {
 public:
  explicit HeldPaints(RasterPictureBox& box) : box_(box) { box_.hold_paints(); }
  ~HeldPaints() { box_.paint_held(); }
  HeldPaints(const HeldPaints&) = delete;
  HeldPaints& operator=(const HeldPaints&) = delete;

 private:
  RasterPictureBox& box_;
};

}  // namespace StandardEffects::raster
