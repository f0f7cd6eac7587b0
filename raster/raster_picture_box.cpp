// The raster box: its state, units, clipping and failures. The paint paths
// are in paint_plan.cpp, paint_paths.cpp and bilinear_rows.cpp.
#include "raster/raster_picture_box.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>

#include "raster/paint_plan.hpp"

namespace StandardEffects::raster {

// Turns a paint request in scale units into box pixels and paints it at once or keeps it for a
// later pass. PaintPicture checks the arguments, converts and clips them, and either paints the
// plan in bands of rows or hands it to hold_paint. Held plans wait in the box's scratch until
// paint_held_paints paints them, which must happen before the pixels are read, shared or replaced.
// The pixels sit in a counted block shared with pictures and copies of the box, so writers go
// through writable(), which copies the block while another holder remains.
std::string_view raster_failure_message(std::int32_t code) {
  // RasterFailure has a fixed underlying type, so casting any 32-bit code is defined; a code that
  // is no enumerator matches no case and reaches the last return.
  switch (static_cast<RasterFailure>(code)) {
    case RasterFailure::InvalidArgument:
      return "invalid argument: a coordinate or size is NaN or infinite, or beyond the range of a double in pixels";
    case RasterFailure::UnsupportedRasterOperation:
      return "unsupported raster operation: only the plain copy (Opcode omitted) is supported";
    case RasterFailure::ForeignPicture: return "foreign picture: the picture was not made by a raster picture box";
    case RasterFailure::NullPicture: return "null picture: no picture was given";
    case RasterFailure::OutOfMemory: return "out of memory: the box could not copy its pixels before painting";
  }
  return "unknown raster failure code";
}

std::string_view filter_name(Filter filter) {
  switch (filter) {
    case Filter::Nearest: return "nearest";
    case Filter::Bilinear: return "bilinear";
    case Filter::Area: return "area";
    case Filter::Smooth: return "smooth";
  }
  return "unknown";
}

// Compares against filter_name itself, so the two cannot disagree. The match is exact: "Area" or
// an empty name gives none. A new filter is found here once it is in all_filters and has a name.
std::optional<Filter> filter_from_name(std::string_view name) {
  for (Filter f : all_filters)
    if (filter_name(f) == name) return f;
  return std::nullopt;
}

namespace {

SurfaceStatus fail(RasterFailure failure) { return SurfaceStatus::failure(failure_code(failure)); }

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Both limits are inclusive, so a 0 x 0 box is valid and callers must cope with empty pixels.
void check_size(int width, int height) {
  const int max = RasterPictureBox::max_dimension;
  if (width < 0 || height < 0 || width > max || height > max) {
    throw RasterError(RasterErrorKind::BadSize, "RasterPictureBox: size " + size_text(width, height) +
                                                    " is outside 0 .. " + std::to_string(max) + " pixels");
  }
}

void check_image(const RgbaImage& image) {
  check_size(image.width, image.height);
  // An image without pixels is accepted whatever its stride and vector length, since no row of it
  // is read.
  if (image.width == 0 || image.height == 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  if (image.stride < row_bytes) {
    throw RasterError(RasterErrorKind::BadStride, "RasterPictureBox: stride " + std::to_string(image.stride) +
                                                      " is below width * 4 = " + std::to_string(row_bytes));
  }
  // The last row needs only its pixels, not a full stride. A 3 x 2 image with stride 16 needs 16 *
  // 1 + 12 = 28 bytes, not 32.
  const auto rows_before_last = static_cast<std::size_t>(image.height - 1);
  // The division tests that stride * rows_before_last + row_bytes cannot wrap before the next
  // condition computes it; a wrapped sum could pass for a small one. The max with 1 avoids
  // dividing by zero for a single row.
  const bool fits = image.stride <= (std::numeric_limits<std::size_t>::max() - row_bytes) /
                                        std::max<std::size_t>(rows_before_last, 1) &&
                    image.pixels.size() >= image.stride * rows_before_last + row_bytes;
  if (!fits) {
    throw RasterError(RasterErrorKind::ShortPixels, "RasterPictureBox: a " + size_text(image.width, image.height) +
                                                        " image with stride " + std::to_string(image.stride) +
                                                        " needs more than the " + std::to_string(image.pixels.size()) +
                                                        " bytes its pixel vector holds");
  }
}

// A value in a box's scale units, in pixels: one rounding when the product is
// finite, so whole numbers of pixels stay whole.
double to_pixels(double units, double pixels, float scale) {
  // 4000 units on an 800 pixel box with scale 8000 give 4000 * 800 / 8000 = 400 pixels.
  const double p = units * pixels / static_cast<double>(scale);
  // The product can overflow although the result fits: 1e306 * 800 is infinite, but 1e306 * (800 /
  // 8000) is 1e305. The result may still be infinite for a tiny scale, so callers must check the
  // edges.
  return std::isfinite(p) ? p : units * (pixels / static_cast<double>(scale));
}

// A plan's source, filter and the paths it may take, as the box is set.
void aim(detail::PaintPlan& plan, const RgbaImage& source, Filter filter, PaintPath path) {
  // The plan keeps a bare pointer, so the picture owning the source must outlive the plan;
  // hold_paint stores a reference to it for that reason.
  plan.source = &source;
  plan.filter = filter;
  // Fastest sets both flags, GatherOnly only kMapped, and GenericOnly neither.
  plan.flags =
      (path != PaintPath::GenericOnly ? detail::kMapped : 0) | (path == PaintPath::Fastest ? detail::kShortcuts : 0);
}

}  // namespace

namespace detail {
// These members are defined here because the header only declares PaintScratch, and a unique_ptr
// needs the complete type to destroy it.
ScratchHolder::ScratchHolder() = default;
ScratchHolder::~ScratchHolder() = default;
// Leaves scratch_ null: the copy makes its own on first use, so two boxes never share bands or
// held paints.
ScratchHolder::ScratchHolder(const ScratchHolder&) {}
// Keeps this holder's own scratch, including any held paints in it, which is why the box's
// assignment has to drop those itself.
ScratchHolder& ScratchHolder::operator=(const ScratchHolder&) { return *this; }
ScratchHolder::ScratchHolder(ScratchHolder&&) noexcept = default;
ScratchHolder& ScratchHolder::operator=(ScratchHolder&&) noexcept = default;
PaintScratch& ScratchHolder::get() {
  if (!scratch_) scratch_ = std::make_unique<PaintScratch>();
  return *scratch_;
}
}  // namespace detail

namespace detail {

// A new block starts with holders at 1, which counts this reference.
SharedPixels::SharedPixels(RgbaImage image) : block_(std::make_shared<Block>(std::move(image))) {}

// Relaxed is enough here: the new reference comes from one that already holds the block, and no
// pixel access has to be ordered by the increment.
SharedPixels::SharedPixels(const SharedPixels& other) noexcept : block_(other.block_) {
  block_->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedPixels& SharedPixels::operator=(const SharedPixels& other) noexcept {
  // References to the same block leave the count as it is, which covers self-assignment too.
  if (block_ != other.block_) {
    other.block_->holders.fetch_add(1, std::memory_order_relaxed);
    release();
    block_ = other.block_;
  }
  return *this;
}

SharedPixels& SharedPixels::operator=(SharedPixels&& other) noexcept {
  // Without this test a self-move would count the holder out while it went on using the block. Two
  // distinct references to one block are fine: the count drops by one and this one takes over the
  // other's share.
  if (this != &other) {
    release();
    block_ = std::move(other.block_);
  }
  return *this;
}

SharedPixels::~SharedPixels() { release(); }

// Counts this reference out but leaves block_ set, so the caller must overwrite or destroy it
// next; a second call would count it out twice. A moved-from reference has a null block and is
// skipped. The shared_ptr frees the memory; holders only decides when a write must copy.
void SharedPixels::release() noexcept {
  if (block_) block_->holders.fetch_sub(1, std::memory_order_release);
}

// May switch to a new block, so a reference taken from image() earlier can still refer to the old
// one. If the copy throws, the old block and its count are unchanged.
RgbaImage& SharedPixels::writable() {
  // Only the writer's own thread adds holders (pictures are made by the box's
  // Image), so a stale count costs at most one needless copy. Reading 1 (an
  // acquire, paired with each holder's release) orders the last reads of the
  // holders gone, on whatever thread, before the writes that follow.
  if (block_->holders.load(std::memory_order_acquire) > 1) *this = SharedPixels(block_->image);
  return block_->image;
}

}  // namespace detail

// The comma expression checks the size before any pixels are allocated, and the scale starts at
// one unit per pixel.
RasterPictureBox::RasterPictureBox(int width, int height, Rgba8 fill)
    : content_((check_size(width, height), RgbaImage::filled(width, height, fill))),
      scale_width_(static_cast<float>(width)),
      scale_height_(static_cast<float>(height)) {}

// The check must come before the move, and the scale is read from content_ because image has been
// moved from by then. This relies on content_ being declared before the scale members.
RasterPictureBox::RasterPictureBox(RgbaImage image)
    : content_((check_image(image), std::move(image))),
      scale_width_(static_cast<float>(content_.image().width)),
      scale_height_(static_cast<float>(content_.image().height)) {}

// other.pixels() paints the held paints of the source first, so the shared block and the counts
// copied later include them. scratch_, holding_ and has_held_ keep their defaults. Object can be
// initialised here only because it is a virtual base.
RasterPictureBox::RasterPictureBox(const RasterPictureBox& other)
    : Object(other),
      PictureBox(other),
      content_((other.pixels(), other.content_)),
      scale_width_(other.scale_width_),
      scale_height_(other.scale_height_),
      filter_(other.filter_),
      threads_(other.threads_),
      parallel_pixels_(other.parallel_pixels_),
      paint_path_(other.paint_path_),
      counts_(other.counts_) {}

RasterPictureBox& RasterPictureBox::operator=(const RasterPictureBox& other) {
  // Assigning a box to itself must not end its holding or drop its held paints.
  if (this == &other) return *this;
  other.pixels();
  if (has_held_) {  // painted over by the copy
    detail::PaintScratch& scratch = scratch_.get();
    // Letting go of the pictures frees their pixels, or lets their own boxes write without a copy.
    // The slots stay for reuse by hold_paint.
    for (std::size_t k = 0; k < scratch.held_count; ++k) scratch.held[k]->picture.reset();
    scratch.held_count = 0;
  }
  has_held_ = holding_ = false;
  content_ = other.content_;
  scale_width_ = other.scale_width_;
  scale_height_ = other.scale_height_;
  filter_ = other.filter_;
  threads_ = other.threads_;
  parallel_pixels_ = other.parallel_pixels_;
  paint_path_ = other.paint_path_;
  counts_ = other.counts_;
  return *this;
}

void RasterPictureBox::show(const RgbaImage& image) {
  check_image(image);
  // Painting them here also adds their rows to paint_counts().
  if (has_held_) paint_held_paints();  // painted over, as when painted when made
  const RgbaImage& now = content_.image();
  if (now.width != image.width || now.height != image.height) {
    // A new size takes a new block with the image's own stride; pictures of the box keep the old
    // one.
    content_ = detail::SharedPixels(image);
    return;
  }
  RgbaImage& pixels = content_.writable();
  const std::size_t bytes = static_cast<std::size_t>(image.width) * 4;
  if (bytes == 0) return;
  // Copies row by row because the two strides may differ, and leaves the box's row padding
  // untouched.
  for (int y = 0; y < image.height; ++y) std::memcpy(pixels.row(y), image.row(y), bytes);
}

int RasterPictureBox::default_thread_count() {
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when it cannot tell, which becomes 1; 16 hardware threads
  // become 4.
  return static_cast<int>(std::clamp(hardware, 1u, static_cast<unsigned>(default_max_threads)));
}

void RasterPictureBox::set_thread_count(int threads) {
  if (threads < 1 || threads > max_threads) {
    throw RasterError(RasterErrorKind::BadThreadCount, "RasterPictureBox: thread count " + std::to_string(threads) +
                                                           " is outside 1 .. " + std::to_string(max_threads));
  }
  threads_ = threads;
}

void RasterPictureBox::set_scale_size(float scale_width, float scale_height) {
  // NaN fails the finite test. Zero has to be refused because to_pixels divides by the scale.
  auto usable = [](float v) { return std::isfinite(v) && v > 0.0f; };
  if (!usable(scale_width) || !usable(scale_height)) {
    throw RasterError(RasterErrorKind::BadScaleSize, "RasterPictureBox: scale size " + std::to_string(scale_width) +
                                                         " x " + std::to_string(scale_height) +
                                                         " must be finite and greater than 0");
  }
  // Both values are checked before either is stored, so a throw leaves the old pair whole.
  scale_width_ = scale_width;
  scale_height_ = scale_height;
}

SurfaceResult<float> RasterPictureBox::ScaleWidth() { return {scale_width_, SurfaceStatus::success()}; }
SurfaceResult<float> RasterPictureBox::ScaleHeight() { return {scale_height_, SurfaceStatus::success()}; }

const RgbaImage& RasterPictureBox::pixels() const {
  // Only a box that holds paints has any, and hold_paints() is not const: a
  // box defined const never gets here with some.
  if (has_held_) const_cast<RasterPictureBox*>(this)->paint_held_paints();
  return content_.image();
}

void RasterPictureBox::hold_paints() { holding_ = true; }

// Anything that reads the pixels during a frame paints what is held but leaves holding_ on; this
// call also turns it off.
void RasterPictureBox::paint_held() {
  if (has_held_) paint_held_paints();
  holding_ = false;
}

// The held paints in order, in runs of paints that share no box column: a
// run of one as PaintPicture paints, a longer run row by row, each row of
// each paint in turn, in bands of rows on the box's threads. Allocates
// nothing: the pixels were made the box's own and the bands prepared when
// each paint was held.
void RasterPictureBox::paint_held_paints() {
  detail::PaintScratch& scratch = scratch_.get();  // made when the first paint was held
  // No copy is expected here: hold_paint made the block the box's own, and Image() and box copies
  // paint the held paints before they share it.
  RgbaImage& out = content_.writable();
  std::size_t first = 0;
  while (first < scratch.held_count) {
    // A run: paints side by side, none storing past the caches (streamed
    // stores beside plain ones on the same rows measured slower than
    // painting one after the other), painted left to right along each row.
    const auto joins = [](const detail::PaintPlan& p) { return !p.window_stream; };
    // Column ranges are half-open: 0..400 and 400..800 do not meet, because 400 < 400 is false.
    const auto meets = [](const detail::PaintPlan& a, const detail::PaintPlan& b) {
      return a.x0 < b.x1 && b.x0 < a.x1;
    };
    std::size_t last = first + 1;  // one past the run
    if (joins(scratch.held[first]->plan)) {
      // Grows the run until a paint may not join or meets a column of one already in it; last +=
      // apart adds 1 or 0. For columns 0..400, 400..800 and 200..600 the run is the first two, and
      // the third starts the next run, so it still paints over them.
      for (bool apart = true; apart && last < scratch.held_count; last += apart) {
        const detail::PaintPlan& next = scratch.held[last]->plan;
        apart = joins(next);
        for (std::size_t k = first; apart && k < last; ++k) apart = !meets(scratch.held[k]->plan, next);
      }
      // Reordering is allowed only because no two paints of the run share a column. It moves
      // pointers, not the plans.
      std::sort(scratch.held.begin() + static_cast<std::ptrdiff_t>(first),
                scratch.held.begin() + static_cast<std::ptrdiff_t>(last),
                [](const auto& a, const auto& b) { return a->plan.x0 < b->plan.x0; });
    }
    int y0 = scratch.held[first]->plan.y0, y1 = scratch.held[first]->plan.y1;
    std::uint64_t pixels = 0;
    // The smallest number of bands prepared for any paint of the run caps the split, so raising
    // the thread count after a paint was held cannot reach an unprepared band.
    std::size_t prepared = static_cast<std::size_t>(max_threads);
    for (std::size_t k = first; k < last; ++k) {
      detail::HeldPaint& h = *scratch.held[k];
      h.plan.out = &out;
      y0 = std::min(y0, h.plan.y0);
      y1 = std::max(y1, h.plan.y1);
      pixels += static_cast<std::uint64_t>(h.plan.width()) * static_cast<std::uint64_t>(h.plan.y1 - h.plan.y0);
      prepared = std::min(prepared, h.bands.size());
      // Clears every band, including those this pass will not use, since the counts of all of them
      // are added up below.
      for (detail::RowScratch& band : h.bands) band.counts = {};
    }
    const int rows = y1 - y0;
    // The summed area decides: two 400 x 600 paints make 480000 pixels and are split at the
    // default threshold of 262144, though each alone has 240000 and would not be.
    const int bands = pixels >= parallel_pixels_ ? std::min({threads_, rows, static_cast<int>(prepared)}) : 1;
    // Each band ends where the next begins, so no row is missed or painted twice. With y0 10, 10
    // rows and 4 bands the edges are 10, 12, 15, 17 and 20.
    const auto band_begin = [&](int b) { return y0 + static_cast<int>(std::int64_t{rows} * b / bands); };
    const auto paint_band = [&](int b, int begin, int end) {
      const auto band = static_cast<std::size_t>(b);
      if (last == first + 1) {
        detail::HeldPaint& h = *scratch.held[first];
        detail::paint_rows(h.plan, h.bands[band], std::max(begin, h.plan.y0), std::min(end, h.plan.y1));
        return;
      }
      for (int y = begin; y < end; ++y)
        for (std::size_t k = first; k < last; ++k) {
          detail::HeldPaint& h = *scratch.held[k];
          // Paints of a run may cover different rows; the band spans their union, so a paint is
          // skipped on rows outside its own.
          if (y < h.plan.y0 || y >= h.plan.y1) continue;
          // The last argument is true only when this band has already painted the row above for
          // the same paint. On a band's first row it is false, as the row above may still be in
          // work on another thread.
          detail::paint_rows(h.plan, h.bands[band], y, y + 1, y > std::max(begin, h.plan.y0));
        }
    };
    bool painted = false;
    if (bands > 1) {
      try {
        const std::function<void(int)> band = [&](int b) { paint_band(b, band_begin(b), band_begin(b + 1)); };
        scratch.workers.run(bands, band);
        painted = true;
      } catch (const std::bad_alloc&) {
        // Painted again on this thread, from the first row: a paint only
        // reads its picture and the rows it painted itself.
        for (std::size_t k = first; k < last; ++k)
          for (detail::RowScratch& band : scratch.held[k]->bands) band.counts = {};
      }
    }
    if (!painted) paint_band(0, y0, y1);
    for (std::size_t k = first; k < last; ++k) {
      detail::HeldPaint& h = *scratch.held[k];
      for (const detail::RowScratch& band : h.bands) counts_ += band.counts;
      // Released only after the last read, because the plan's source points into this picture.
      h.picture.reset();
    }
    first = last;
  }
  scratch.held_count = 0;
  has_held_ = false;
}

SurfaceResult<PictureRef> RasterPictureBox::Image() {
  if (has_held_) paint_held_paints();
  try {
    // The constructor is private to this class, so make_shared could not call it. If the control
    // block cannot be allocated, shared_ptr deletes the picture. Only the reference to the pixels
    // is copied.
    return {std::shared_ptr<const RasterPicture>(new RasterPicture(content_)), SurfaceStatus::success()};
  } catch (const std::bad_alloc&) {
    return {nullptr, fail(RasterFailure::OutOfMemory)};
  }
}

SurfaceStatus RasterPictureBox::PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) {
  if (!Picture) return fail(RasterFailure::NullPicture);
  const auto* picture = dynamic_cast<const RasterPicture*>(Picture.get());
  if (picture == nullptr) return fail(RasterFailure::ForeignPicture);
  if (!is_omitted(args.Opcode)) return fail(RasterFailure::UnsupportedRasterOperation);
  // Omitted arguments read as 0 here and so pass; only given values can fail.
  for (double v :
       {static_cast<double>(X1), static_cast<double>(Y1), value_or(args.Width1, 0), value_or(args.Height1, 0),
        value_or(args.X2, 0), value_or(args.Y2, 0), value_or(args.Width2, 0), value_or(args.Height2, 0)}) {
    if (!std::isfinite(v)) return fail(RasterFailure::InvalidArgument);
  }
  const RgbaImage& source = picture->pixels();
  const int box_width = width();
  const int box_height = height();
  // An empty side starts with a scale of 0, so this returns before to_pixels would divide by it.
  if (box_width == 0 || box_height == 0) return SurfaceStatus::success();

  // Units to pixels. The picture's natural size is its pixel size.
  const auto px = [&](const OptionalArg& a, double pixels, float scale) {
    return to_pixels(value_or(a, 0), pixels, scale);
  };
  const double x1 = to_pixels(X1, box_width, scale_width_);
  const double y1 = to_pixels(Y1, box_height, scale_height_);
  const double x2 = is_omitted(args.X2) ? 0.0 : px(args.X2, box_width, scale_width_);
  const double y2 = is_omitted(args.Y2) ? 0.0 : px(args.Y2, box_height, scale_height_);
  // The source size comes first because an omitted destination size falls back to it. An omitted
  // Width2 is already in pixels and is not scaled: for an 800 pixel picture w2 is 800, and a
  // Width1 of 4000 at scale 8000 on an 800 pixel box gives w1 400, a squeeze to half.
  const double w2 = is_omitted(args.Width2) ? source.width : px(args.Width2, box_width, scale_width_);
  const double h2 = is_omitted(args.Height2) ? source.height : px(args.Height2, box_height, scale_height_);
  const double w1 = is_omitted(args.Width1) ? w2 : px(args.Width1, box_width, scale_width_);
  const double h1 = is_omitted(args.Height1) ? h2 : px(args.Height1, box_height, scale_height_);
  if (w1 == 0 || h1 == 0 || w2 == 0 || h2 == 0) {
    // Still report edges that cannot be placed.
    const bool finite =
        std::isfinite(x1 + w1) && std::isfinite(y1 + h1) && std::isfinite(x2 + w2) && std::isfinite(y2 + h2);
    return finite ? SurfaceStatus::success() : fail(RasterFailure::InvalidArgument);
  }

  // Clip: the box pixels whose centre lies in the destination.
  detail::PaintPlan plan;
  if (!detail::make_axis(x1, w1, x2, w2, box_width, source.width, plan.ax) ||
      !detail::make_axis(y1, h1, y2, h2, box_height, source.height, plan.ay)) {
    return fail(RasterFailure::InvalidArgument);
  }
  // An empty range in either direction means no box pixel is covered, which is a success and
  // leaves the pixels unshared and uncopied.
  if (plan.ax.begin == plan.ax.end || plan.ay.begin == plan.ay.end) return SurfaceStatus::success();

  if (holding_) return hold_paint(Picture, source, plan);
  try {
    detail::PaintScratch& scratch = scratch_.get();
    aim(plan, source, filter_, paint_path_);
    // Planned against the current pixels before writable() is called, so a paint that lands
    // nowhere never copies a shared block.
    if (!detail::make_plan(plan, scratch.plan, content_.image()))
      return SurfaceStatus::success();  // nothing lands in the picture
    // Large paints in bands of rows, one for each thread, the first on this one.
    const int rows = plan.y1 - plan.y0;
    const auto pixels = static_cast<std::uint64_t>(plan.width()) * static_cast<std::uint64_t>(rows);
    const int bands = pixels >= parallel_pixels_ ? std::min(threads_, rows) : 1;
    // Only grows, so later smaller paints reuse the bands without allocating.
    if (scratch.bands.size() < static_cast<std::size_t>(bands)) scratch.bands.resize(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) detail::prepare_rows(plan, scratch.bands[static_cast<std::size_t>(b)]);
    // For a picture of this same box, the picture still holds the block, so the box moves to a
    // copy here and the source stays unchanged while it is read.
    plan.out = &content_.writable();
    const auto band_begin = [&](int b) { return plan.y0 + static_cast<int>(std::int64_t{rows} * b / bands); };
    if (bands == 1) {
      detail::paint_rows(plan, scratch.bands[0], plan.y0, plan.y1);
    } else {
      const std::function<void(int)> paint_band = [&](int b) {
        detail::paint_rows(plan, scratch.bands[static_cast<std::size_t>(b)], band_begin(b), band_begin(b + 1));
      };
      scratch.workers.run(bands, paint_band);
    }
    // Added up after the threads are done, so counts_ itself needs no locking.
    for (int b = 0; b < bands; ++b) counts_ += scratch.bands[static_cast<std::size_t>(b)].counts;
  } catch (const std::bad_alloc&) {
    return fail(RasterFailure::OutOfMemory);
  }
  return SurfaceStatus::success();
}

// Plans the paint as PaintPicture does, and holds it; the box's pixels are
// made its own now, and every band the pass may take prepared, so that a
// failure to allocate is this paint's.
SurfaceStatus RasterPictureBox::hold_paint(const PictureRef& picture, const RgbaImage& source,
                                           const detail::PaintPlan& axes) {
  try {
    detail::PaintScratch& scratch = scratch_.get();
    // Slots past held_count are left from earlier frames and reused with their storage and bands;
    // a new one is made only when none is spare.
    if (scratch.held.size() == scratch.held_count) scratch.held.push_back(std::make_unique<detail::HeldPaint>());
    detail::HeldPaint& h = *scratch.held[scratch.held_count];
    h.plan = axes;
    aim(h.plan, source, filter_, paint_path_);
    content_.writable();
    if (!detail::make_plan(h.plan, h.storage, content_.image()))
      return SurfaceStatus::success();  // nothing lands in the picture
    const auto bands = static_cast<std::size_t>(std::min(threads_, h.plan.y1 - h.plan.y0));
    if (h.bands.size() < bands) h.bands.resize(bands);
    // Prepares every band in the slot, also those beyond the number needed now, because the later
    // pass takes h.bands.size() as the number ready for use.
    for (detail::RowScratch& band : h.bands) detail::prepare_rows(h.plan, band);
    h.picture = picture;
    // The count goes up last, so a paint that failed or landed nowhere leaves its slot free for
    // the next one.
    ++scratch.held_count;
    has_held_ = true;
  } catch (const std::bad_alloc&) {
    return fail(RasterFailure::OutOfMemory);
  }
  return SurfaceStatus::success();
}

// Calls rows with the first pixel of the box and a half-open range of rows. Ranges do not overlap
// but may run on several threads at once, so the callback must not change shared state unguarded.
// Held paints go first, so the callback writes over them.
void RasterPictureBox::paint_bands(const std::function<void(std::uint8_t*, int, int)>& rows) {
  if (has_held_) paint_held_paints();
  std::uint8_t* pixels = writable_pixels();
  const int height = this->height();
  const std::uint64_t area = static_cast<std::uint64_t>(width()) * static_cast<std::uint64_t>(height);
  // With a threshold of 0 an empty box would otherwise count as large; it gets one call with the
  // range 0..0 instead.
  const int bands = area >= parallel_pixels_ && area > 0 ? std::min(threads_, height) : 1;
  if (bands <= 1) {
    rows(pixels, 0, height);
    return;
  }
  const auto band_begin = [&](int b) { return static_cast<int>(std::int64_t{height} * b / bands); };
  const std::function<void(int)> band = [&](int b) { rows(pixels, band_begin(b), band_begin(b + 1)); };
  scratch_.get().workers.run(bands, band);
}

}  // namespace StandardEffects::raster
