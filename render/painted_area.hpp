// A player that says where each frame painted: it passes every operation to
// a raster picture box and keeps, for each paint, a rectangle of box pixels
// that holds every pixel the paint can have changed.
//
//   auto box = std::make_shared<raster::RasterPictureBox>(stage.player);
//   auto player = std::make_shared<PaintedArea>(box);
//   effects.sSetStartupParamaters(new_holder, old_holder, player);
//   effects.sProcessEffect(effect, v, m);
//   PixelRect changed = player->take();   // since the last take; empty: nothing painted
//
// A paint changes only box pixels whose centre lies in its destination
// rectangle (X1, Y1, Width1, Height1 with their defaults, in the box's units
// at the time of the paint), so the rectangle is that destination in pixels,
// widened to whole pixels and held to the box. Where it cannot be worked out
// (an argument that is not finite, a picture that is not a raster box's) it
// is the whole box. A paint that fails still counts: it may have painted.
#pragma once

#include <memory>
#include <utility>

#include "picture/pixel_rect.hpp"
#include "raster/raster_picture_box.hpp"
#include "surface/picture_box.hpp"

namespace StandardEffects::render {

using picture::PixelRect;

class PaintedArea final : public PictureBox {
 public:
  explicit PaintedArea(std::shared_ptr<raster::RasterPictureBox> box) : box_(std::move(box)) {}

  raster::RasterPictureBox& box() { return *box_; }
  /// What has been painted since the last call, then starts again.
  PixelRect take() { return std::exchange(painted_, PixelRect{}); }

  SurfaceResult<float> ScaleWidth() override { return box_->ScaleWidth(); }
  SurfaceResult<float> ScaleHeight() override { return box_->ScaleHeight(); }
  SurfaceResult<PictureRef> Image() override { return box_->Image(); }
  SurfaceStatus PaintPicture(const PictureRef& picture, float X1, float Y1, const PaintArgs& args) override;

  /// The pixels a paint with these arguments can change on `box`.
  static PixelRect bound(raster::RasterPictureBox& box, const PictureRef& picture, float X1, float Y1,
                         const PaintArgs& args);

 private:
  std::shared_ptr<raster::RasterPictureBox> box_;
  PixelRect painted_;
};

}  // namespace StandardEffects::render
