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
//     source point, all four channels, no blending. Filter::Bilinear blends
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
//   never fail. Constructors and `set_scale_size` throw
//   `std::invalid_argument` for values they cannot take.
//
// LIMITS
//   - Width and height are 0 .. 2^24 pixels (kMaxDimension), so the default
//     scale size is exact in single precision.
//   - Any finite argument is accepted as long as the rectangles' edges stay
//     finite in pixels (about 1.8e308): destinations far off the box, huge
//     zooms and source rectangles far outside the picture cost time and
//     memory in proportion to the part of the box they cover, never to the
//     rectangle asked for.
//   - A box is used from one thread at a time. A picture is immutable and
//     may be read from any thread while its box goes on being painted.
//   - `pixels()` is valid until the box is next painted or destroyed.
//
// PAINT PATHS
//   Every paint makes one plan (units to pixels, clip, the span of box
//   columns and rows whose source lies in the picture, and the picture column
//   of each box column), then paints each row of the span by the first path
//   that applies: a memcpy from the picture (columns unscaled), a copy of the
//   box row above when both take the same picture row (vertical stretch,
//   zooms), a gather through the column map. Bilinear paints take the same
//   order, with rows blended through precomputed column taps in place of the
//   gather: in two stages, each picture row blended across once and kept for
//   the box rows that read it, then two such rows blended down (rows with
//   pixels that are not opaque add a pass weighted by alpha, or, zoomed
//   across, share their column stages instead). The plan leaves nothing for
//   the inner loops to test, so the gather always applies and the generic
//   per-pixel path, the reference, runs only when
//   `set_paint_path(PaintPath::GenericOnly)` asks for it. Every path paints
//   the same pixels; `paint_counts()` says which ones ran.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "picture/rgba_image.hpp"
#include "surface/picture_box.hpp"

namespace StandardEffects::raster {

using picture::Rgba8;
using picture::RgbaImage;

namespace detail {
/// One bilinear tap pair along a direction: two picture columns (or rows),
/// held to the picture, and the weight of the second, 0 .. 256.
struct Tap {
  std::int32_t first = 0, second = 0;
  std::uint32_t weight = 0;
  friend constexpr bool operator==(const Tap&, const Tap&) = default;
};

/// A picture row blended across through a paint's column taps: for each box
/// pixel and channel, (256 - weight) c_first + weight c_second, 0 .. 65280,
/// kept as its high and its low byte.
struct FilteredRow {
  std::int32_t picture_row = -1;  // -1: none
  int last_use = 0;               // the box row that last read it
  bool opaque = false;            // every tap of the row is opaque
  std::vector<std::uint8_t> high, low;
  /// Unless opaque: for each box pixel and colour,
  /// (256 - weight) a_first c_first + weight a_second c_second.
  std::vector<std::uint32_t> weighted;
};

/// The scratch of a bilinear paint's fast rows.
struct BilinearScratch {
  std::vector<std::uint32_t> first_offsets, second_offsets;  // byte offsets of each box pixel's two taps in a row
  std::vector<std::uint16_t> first_weights, second_weights;  // 256 - weight and weight, once for each channel
  std::vector<std::uint8_t> first_pixels, second_pixels;     // one picture row's taps, gathered
  FilteredRow rows[2];                                       // the last two picture rows blended across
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
};

/// Which paint paths a box may use. Every choice paints the same pixels;
/// the restricted ones exist to check the fast paths against the others.
enum class PaintPath : std::uint8_t {
  Fastest,      // memcpy rows, repeated rows, gather (default)
  GatherOnly,   // every row through the column map
  GenericOnly,  // per pixel, the reference
};

/// Rows painted by each path since the box was made (or the counts reset).
struct PaintCounts {
  std::uint64_t copied_rows = 0;    // memcpy from the picture
  std::uint64_t repeated_rows = 0;  // copied from the box row above
  std::uint64_t gathered_rows = 0;  // gather through the column map (nearest)
  std::uint64_t filtered_rows = 0;  // through the column taps (bilinear), blending picture rows across
  std::uint64_t zoomed_rows = 0;    // the same, sharing stages: picture rows blended across for rows
                                    // above (zoomed down), or column stages (zoomed across)
  std::uint64_t generic_rows = 0;   // per pixel
};

/// The picture that RasterPictureBox::Image yields: an immutable snapshot of
/// the box's pixels, shared with the box until the box is painted.
class RasterPicture final : public Picture {
 public:
  /// The pixels; valid while the picture lives.
  const RgbaImage& pixels() const { return *image_; }
  /// The natural size, in pixels.
  int width() const { return image_->width; }
  int height() const { return image_->height; }

 private:
  friend class RasterPictureBox;
  explicit RasterPicture(std::shared_ptr<const RgbaImage> image) : image_(std::move(image)) {}

  std::shared_ptr<const RgbaImage> image_;
};

class RasterPictureBox : public PictureBox {
 public:
  static constexpr int kMaxDimension = 1 << 24;

  /// A width x height box filled with `fill` (opaque black by default).
  ///   RasterPictureBox player(800, 600, {0, 0, 0, 255});
  /// Throws std::invalid_argument when a size is negative or above kMaxDimension.
  RasterPictureBox(int width, int height, Rgba8 fill = {});

  /// A box showing `image` (moved in, or copied from an lvalue).
  /// Throws std::invalid_argument when its sizes are out of range, its stride
  /// is below width * 4 or its pixel vector is too short for its rows.
  explicit RasterPictureBox(RgbaImage image);

  /// Pixel size.
  int width() const { return content_->width; }
  int height() const { return content_->height; }
  /// What the box shows now; valid until the box is next painted or destroyed.
  const RgbaImage& pixels() const { return *content_; }

  /// Sets ScaleWidth and ScaleHeight. Throws std::invalid_argument (and keeps
  /// the old size) unless both are finite and greater than 0.
  void set_scale_size(float scale_width, float scale_height);

  void set_filter(Filter filter) { filter_ = filter; }
  Filter filter() const { return filter_; }

  void set_paint_path(PaintPath path) { paint_path_ = path; }
  PaintPath paint_path() const { return paint_path_; }

  const PaintCounts& paint_counts() const { return counts_; }
  void reset_paint_counts() { counts_ = {}; }

  SurfaceResult<float> ScaleWidth() override;
  SurfaceResult<float> ScaleHeight() override;
  SurfaceResult<PictureRef> Image() override;
  SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) override;

 private:
  RgbaImage& writable_content();

  std::shared_ptr<RgbaImage> content_;  // shared with the pictures of it still alive
  float scale_width_, scale_height_;
  Filter filter_ = Filter::Nearest;
  PaintPath paint_path_ = PaintPath::Fastest;
  PaintCounts counts_;
  // Scratch of the last paint, kept to save allocations; sized by the part of
  // the box a paint covers.
  std::vector<std::int32_t> column_map_, row_map_;
  std::vector<detail::Tap> column_taps_;
  std::vector<std::uint32_t> offsets_;  // byte offsets of the mapped picture pixels in their row
  detail::BilinearScratch bilinear_;
};

}  // namespace StandardEffects::raster
