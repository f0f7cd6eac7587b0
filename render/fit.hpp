// Bringing pictures to the player's size before an effect runs.
#pragma once

#include "picture/pixel_rect.hpp"
#include "picture/rgba_image.hpp"
#include "units/size.hpp"
#include "render/look.hpp"

namespace StandardEffects::render {

/// Resamples the source rectangle (x, y, w, h), in pixels of `image`, onto a
/// width x height picture, each direction on its own. Enlarging interpolates
/// linearly; reducing averages over the area each output pixel covers, so
/// fine detail does not alias. Colours are weighted by their alpha, so a
/// transparent pixel's colour does not bleed into its neighbours. The whole
/// picture at its own size comes back unchanged.
picture::RgbaImage resample(const picture::RgbaImage& image, double x, double y, double w, double h, int width,
                            int height);

/// Where a picture of `picture` size goes on a player of `player` size: the
/// rectangle it is scaled to, in the player's pixels. Stretch fills the
/// player; contain scales the picture to fit inside, keeping its proportions,
/// centred; cover scales it to cover the player, centred, reaching past two
/// of its sides; none leaves it at its own size at the top-left corner. The
/// scaled sides are rounded to whole pixels, at least one. fit_picture and
/// the clips' scaler both place pictures here.
picture::PixelRect placement(units::Size picture, units::Size player, Fit fit);

/// The picture brought to `size`:
///   stretch  resampled to exactly `size`, proportions ignored;
///   contain  scaled to fit inside, keeping its proportions, centred on `background`;
///   cover    scaled to cover it all, keeping its proportions, centred and cropped;
///   none     unscaled, at the top-left corner of a `size` canvas of `background`
///            (parts beyond the canvas are cut off).
picture::RgbaImage fit_picture(const picture::RgbaImage& image, units::Size size, Fit fit, picture::Rgba8 background);
/// The same for a picture given away: one that already has `size` (rows
/// packed) comes back as it is, with no copy, since every fit leaves it
/// unchanged.
picture::RgbaImage fit_picture(picture::RgbaImage&& image, units::Size size, Fit fit, picture::Rgba8 background);

/// `image` composited over an opaque `background` (whose own alpha is
/// ignored), for outputs without transparency.
void flatten_onto(picture::RgbaImage& image, picture::Rgba8 background);

/// `image` composited over `background`, its alpha taken into account: an
/// opaque background flattens the picture (as flatten_onto), a transparent
/// one leaves it as it is, and one in between gives a picture as opaque as
/// the two laid over each other.
void composite_onto(picture::RgbaImage& image, picture::Rgba8 background);
/// The same for one row of `width` pixels, in place: opaque pixels are
/// skipped eight at a time, so an opaque row costs a read.
void composite_row_onto(std::uint8_t* row, int width, picture::Rgba8 background);
/// `image` laid over `under`, top-left corners together, each pixel over the
/// one below it as composite_onto lays it on a colour; where `under` does not
/// reach, `image` is kept as it is.
void lay_over(picture::RgbaImage& image, const picture::RgbaImage& under);
/// A row of `width` pixels copied from `from` to `to` and laid there on
/// `background` as composite_row_onto lays it.
void copy_row_onto(std::uint8_t* to, const std::uint8_t* from, int width, picture::Rgba8 background);

/// `image` scaled to cover `size` (as Fit::Cover) and blurred, for the bars
/// around a contained picture. The blur is computed on a copy an eighth the
/// size with three box passes each way (close to a Gaussian of about a
/// fortieth of the longer side), then enlarged smoothly, so its cost is
/// about one resample of the picture. Transparent parts show black.
picture::RgbaImage blurred_cover(const picture::RgbaImage& image, units::Size size);

/// The picture brought to `size` on a blurred copy of itself instead of a
/// flat colour: the parts of the player that contain and none leave free
/// show blurred_cover of the same picture; stretch and cover leave none
/// free, and are fit_picture's. The picture's transparent pixels show the
/// blur.
picture::RgbaImage fit_picture_on_blur(const picture::RgbaImage& image, units::Size size, Fit fit);

/// A picture as the look brings it to `size`, the one fit-and-background
/// step of every host that shows pictures: on a blur of itself
/// (fit_picture_on_blur) when the look's background is blur, else laid on
/// the background colour (composite_onto) and then fitted (fit_picture; for
/// none, at the top-left corner of a canvas of the colour). Throws
/// std::invalid_argument for a blurred background with Fit::None, which
/// leaves no bars to fill.
picture::RgbaImage fit_to_look(picture::RgbaImage image, units::Size size, const Look& look);

}  // namespace StandardEffects::render
