// The mattes of luma wipes at the player's size: the built-in shapes made
// from formulas, and a matte picture fitted as the pictures are fitted.
#pragma once

#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"
#include "render/named_transition.hpp"
#include "render/look.hpp"
#include "units/size.hpp"

namespace StandardEffects::render {

/// A built-in matte of `size`, each value from the pixel's centre (u, v in
/// 0 to 1 across and down, d its distance from the centre):
///   linear   u: a wipe from the left edge to the right;
///   radial   d over the half diagonal: from the centre out;
///   clock    the angle from twelve o'clock, clockwise;
///   diamond  |u - 1/2| + |v - 1/2|: a diamond from the centre out;
///   blinds   v in each of eight bands down the player: slats opening downwards;
///   noise    a fixed hash of the pixel's position: a random dissolve.
picture::GreyImage shape_matte(MatteShape shape, units::Size size);

/// `matte` brought to `size` by `fit` as fit_picture brings a picture
/// (bilinear, each value sampled at the pixel's centre); the bars that
/// contain and none leave are 0, so they change with the first pixels.
picture::GreyImage fit_matte(const picture::GreyImage& matte, units::Size size, Fit fit);

}  // namespace StandardEffects::render
