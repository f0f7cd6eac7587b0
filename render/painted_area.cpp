#include "render/painted_area.hpp"

#include <algorithm>
#include <cmath>

namespace StandardEffects::render {

namespace {

// Box pixels whose centre can lie between two edges given in units, held to
// 0 .. pixels; false when the edges are not finite in pixels.
bool span(double edge, double size, double pixels, float scale, int& begin, int& end) {
  const double a = edge * pixels / static_cast<double>(scale);
  const double b = (edge + size) * pixels / static_cast<double>(scale);
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  // A pixel i is painted when its centre i + 0.5 lies in [lo, hi): i from
  // ceil(lo - 0.5) to ceil(hi - 0.5) - 1; one pixel more on each side
  // covers the box's own rounding of units to pixels.
  const double lo = std::min(a, b) - 1, hi = std::max(a, b) + 1;
  begin = static_cast<int>(std::clamp(std::floor(lo), 0.0, pixels));
  end = static_cast<int>(std::clamp(std::ceil(hi), 0.0, pixels));
  return true;
}

}  // namespace

PixelRect PaintedArea::bound(raster::RasterPictureBox& box, const PictureRef& picture, float X1, float Y1,
                             const PaintArgs& args) {
  const PixelRect whole{0, 0, box.width(), box.height()};
  const auto* raster = dynamic_cast<const raster::RasterPicture*>(picture.get());
  if (raster == nullptr) return whole;
  const float sw = box.ScaleWidth().value, sh = box.ScaleHeight().value;
  const double pw = box.width(), ph = box.height();
  // Defaults: Width1 is the source width, Width2 given or the picture's
  // whole width in the box's units.
  const double width2 = value_or(args.Width2, raster->width() * static_cast<double>(sw) / pw);
  const double height2 = value_or(args.Height2, raster->height() * static_cast<double>(sh) / ph);
  const double width1 = value_or(args.Width1, width2);
  const double height1 = value_or(args.Height1, height2);
  PixelRect r;
  if (!span(X1, width1, pw, sw, r.x0, r.x1) || !span(Y1, height1, ph, sh, r.y0, r.y1)) return whole;
  return r;
}

SurfaceStatus PaintedArea::PaintPicture(const PictureRef& picture, float X1, float Y1, const PaintArgs& args) {
  painted_ = painted_.united(bound(*box_, picture, X1, Y1, args));
  return box_->PaintPicture(picture, X1, Y1, args);
}

}  // namespace StandardEffects::render
