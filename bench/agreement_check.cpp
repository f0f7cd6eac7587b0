/*
 * Reduces pixel buffers painted by two renderers to one Agreement record per operation and regime.
 * check_agreement drives the loops, compare paints with both sides and does the counting, and
 * print_agreement formats the records and folds their verdicts into one bool. compare builds its
 * own boxes and buffers, so no painted pixels carry over from one comparison to the next.
 */
#include "bench/agreement_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "bench/bench_pictures.hpp"
#include "bench/pixman_peer.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::bench {
namespace {

using raster::RasterPictureBox;
using picture::RgbaImage;

// The box starts with alpha 0, which is what lets compare read a nonzero alpha as "painted". A
// failed paint throws, so a half-painted image never reaches the comparison.
RgbaImage paint_ours(const PictureRef& picture, const Regime& r, const PaintOperation& op, raster::PaintPath path) {
  RasterPictureBox player(r.width, r.height, {0, 0, 0, 0});
  player.set_filter(op.filter);
  player.set_paint_path(path);
  const SurfaceStatus status = player.PaintPicture(picture, op.x1, op.y1, op.args);
  if (!status.ok()) {
    throw std::runtime_error("PaintPicture failed: " + std::string(raster::raster_failure_message(status.code())));
  }
  return player.pixels();
}

// Exact byte equality, with no tolerance. The size test comes first because the row loop uses a's
// width and height to read both images.
bool same_pixels(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
  return true;
}

Agreement compare(Operation operation, const Regime& r) {
  const PaintOperation op = make_operation(operation, r);
  const bool bilinear = op.filter == raster::Filter::Bilinear;
  // Encoded positions cannot be blended: between x = 255 and x = 256 red falls from 255 to 0, so a
  // bilinear mean there would decode to a place far away. Bilinear operations therefore get the
  // smooth picture.
  const RgbaImage picture = bilinear ? smooth_picture(r.width, r.height) : position_picture(r.width, r.height);

  RasterPictureBox holder(picture);
  const SurfaceResult<PictureRef> image = holder.Image();
  if (!image.ok()) throw std::runtime_error("Image failed");
  const RgbaImage ours = paint_ours(image.value, r, op, raster::PaintPath::Fastest);

  Agreement a{operation, r};
  // Both other paths are held against the Fastest result; if GatherOnly already differs,
  // GenericOnly is not painted.
  a.paths_identical = same_pixels(ours, paint_ours(image.value, r, op, raster::PaintPath::GatherOnly)) &&
                      same_pixels(ours, paint_ours(image.value, r, op, raster::PaintPath::GenericOnly));

  PixmanBuffer source(picture);
  PixmanBuffer theirs(r.width, r.height);
  theirs.fill(0);
  prepare_source(source.image(), op);
  composite(source.image(), theirs.image(), op);

  std::int64_t both = 0, sum_dx = 0, sum_dy = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t* p = ours.row(y) + static_cast<std::size_t>(x) * 4;
      const std::uint8_t* q = theirs.row(y) + static_cast<std::size_t>(x) * 4;
      const bool painted_p = p[3] != 0, painted_q = q[3] != 0;
      a.painted_ours += painted_p;
      a.painted_pixman += painted_q;
      if (painted_p != painted_q) ++a.coverage_mismatches;
      // A pixel painted by one side counts only as a coverage mismatch. Decoding the blank side
      // would give position (0, 0) and a false distance.
      if (!painted_p || !painted_q) continue;
      ++both;
      if (bilinear) {
        int worst = 0;
        // The worst of the four channels stands for the pixel: (100, 50, 20, 255) against (103,
        // 50, 19, 255) gives 3 and adds one differing sample.
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
        a.max_channel_difference = std::max(a.max_channel_difference, worst);
        a.samples_differing += worst != 0;
      } else {
        // Column 864 is stored as red 96 and low blue bits 3, and decodes as 96 + 3 * 256. The
        // sums keep the sign, so opposite shifts cancel in the mean but not in the maxima.
        const Position s = decode_position(p), t = decode_position(q);
        const int dx = s.x - t.x, dy = s.y - t.y;
        a.max_dx = std::max(a.max_dx, std::abs(dx));
        a.max_dy = std::max(a.max_dy, std::abs(dy));
        sum_dx += dx;
        sum_dy += dy;
        a.samples_differing += dx != 0 || dy != 0;
      }
    }
  }
  if (both > 0) {
    a.mean_dx = double(sum_dx) / double(both);
    a.mean_dy = double(sum_dy) / double(both);
  }
  // painted_ours > 0 is needed because two blank results would match in every other test.
  a.ok = a.paths_identical && a.coverage_mismatches == 0 && a.painted_ours > 0 &&
         (bilinear ? a.max_channel_difference <= kBilinearTolerance : a.max_dx <= 1 && a.max_dy <= 1);
  return a;
}

}  // namespace

std::vector<Agreement> check_agreement() {
  std::vector<Agreement> results;
  for (const Regime& r : kRegimes)
    for (Operation op : kOperations) results.push_back(compare(op, r));
  return results;
}

bool print_agreement(const std::vector<Agreement>& results) {
  std::printf("Agreement of our paints (fast, gather, generic) with pixman's, before timing:\n");
  std::printf("%-18s %-10s %10s %10s %8s %6s  %-34s %s\n", "operation", "regime", "ours px", "pixman px",
              "cover!=", "paths", "samples (ours - pixman)", "verdict");
  bool all_ok = true;
  for (const Agreement& a : results) {
    char detail[96];
    const double differing = a.painted_ours > 0 ? 100.0 * double(a.samples_differing) / double(a.painted_ours) : 0;
    // compare chooses by filter, this branch by operation: a second bilinear operation needs
    // adding here, or its row shows the nearest-sampling fields.
    if (a.operation == Operation::BilinearZoom) {
      std::snprintf(detail, sizeof detail, "max channel diff %d, %.1f%% differ", a.max_channel_difference, differing);
    } else {
      std::snprintf(detail, sizeof detail, "|dx|<=%d |dy|<=%d mean %+.2f,%+.2f %.1f%%", a.max_dx, a.max_dy, a.mean_dx,
                    a.mean_dy, differing);
    }
    std::printf("%-18s %-10s %10lld %10lld %8lld %6s  %-34s %s\n", operation_name(a.operation), a.regime.name,
                static_cast<long long>(a.painted_ours), static_cast<long long>(a.painted_pixman),
                static_cast<long long>(a.coverage_mismatches), a.paths_identical ? "same" : "DIFFER", detail,
                a.ok ? "agree" : "DISAGREE");
    // Folded without leaving the loop, so rows after a disagreement still print. An empty list
    // returns true.
    all_ok = all_ok && a.ok;
  }
  std::printf("\n");
  return all_ok;
}

}  // namespace StandardEffects::bench
