// PaintPicture on raster picture boxes with arbitrary argument kinds and
// values, scale sizes, filters and picture sizes. Each paint is made on three
// boxes that differ only in the paint paths they may use; every path must
// paint the same pixels as the generic one, write nothing in a row's stride
// padding or well outside the destination rectangle, and a failed paint
// must change nothing.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "raster/raster_picture_box.hpp"

namespace {

using namespace StandardEffects;
using raster::PaintPath;
using raster::RasterPictureBox;

// Fills a new picture's whole buffer, after which only the pixels are overwritten. The bytes past
// width * 4 in a row therefore keep this value, and a stray write there shows up in
// `padding_intact`.
constexpr std::uint8_t padding_byte = 0xA5;

picture::RgbaImage make_image(FuzzedDataProvider& in, int max_side) {
  picture::RgbaImage image;
  // Either side may be 0, which gives an empty picture.
  image.width = in.ConsumeIntegralInRange<int>(0, max_side);
  image.height = in.ConsumeIntegralInRange<int>(0, max_side);
  // A width of 5 needs 20 bytes; up to 3 spare pixels and up to 3 odd bytes make the stride
  // anything from 20 to 35, so rows need not start on a multiple of 4.
  image.stride = static_cast<std::size_t>(image.width) * 4 + in.ConsumeIntegralInRange<std::size_t>(0, 3) * 4 +
                 in.ConsumeIntegralInRange<std::size_t>(0, 3);
  image.pixels.assign(image.stride * static_cast<std::size_t>(image.height), padding_byte);
  const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  const bool with_alpha = in.ConsumeBool();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Pixels are computed from position and seed rather than read from the input, so a large
      // picture uses up no more fuzz bytes than a small one. The unsigned products wrap.
      const std::uint32_t v =
          (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^ seed;
      image.set(x, y,
                {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                 with_alpha ? static_cast<std::uint8_t>(v >> 24) : std::uint8_t{255}});
    }
  }
  return image;
}

OptionalArg make_arg(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return omitted;
    case 1: return fuzz::awkward_double(in);
    case 2: return fuzz::awkward_float(in);
    default: return in.ConsumeIntegral<std::int16_t>();
  }
}

// The result is finite and above zero, so `destination_extent` can divide by it. Half the time it
// equals the pixel count, which makes one unit one pixel; a box of no pixels gets 1.
float scale_size(FuzzedDataProvider& in, int pixels) {
  if (in.ConsumeBool()) return static_cast<float>(pixels > 0 ? pixels : 1);
  const float f = std::fabs(fuzz::awkward_float(in));
  return std::isfinite(f) && f > 0 ? f : 1.0f;
}

/// True when padding bytes (beyond width * 4 in each row) all still hold `padding_byte`.
bool padding_intact(const picture::RgbaImage& image) {
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.row(y);
    for (std::size_t i = row_bytes; i < image.stride; ++i)
      if (row[i] != padding_byte) return false;
  }
  return true;
}

/// The destination's extent along one direction in pixels, [lo, hi], from the
/// rules of the box's header; false when it cannot be told (not finite).
bool destination_extent(double x1_units, const OptionalArg& width1, const OptionalArg& width2, int picture_size,
                        int box_pixels, float scale, double& lo, double& hi) {
  // With 40 pixels over a scale of 20, a unit is 2 pixels: x1 = 5 starts at 10, and a width of 3
  // adds 6, giving [10, 16].
  const double per_unit = box_pixels / static_cast<double>(scale);
  const double d0 = x1_units * per_unit;
  // The first width that is given wins. With neither, the picture's own size counts, already in
  // pixels and so not multiplied by `per_unit`.
  double dw = 0;
  if (!is_omitted(width1))
    dw = value_or(width1, 0) * per_unit;
  else if (!is_omitted(width2))
    dw = value_or(width2, 0) * per_unit;
  else
    dw = picture_size;
  // A negative width reaches back from the start: -3 in the example above gives [4, 10].
  lo = std::min(d0, d0 + dw);
  hi = std::max(d0, d0 + dw);
  return std::isfinite(lo) && std::isfinite(hi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const picture::RgbaImage destination = make_image(in, 40);
  // About one run in eight paints each box from its own picture, and then no separate source is
  // made.
  const bool self_paint = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const picture::RgbaImage source = self_paint ? picture::RgbaImage{} : make_image(in, 24);
  const float scale_width = scale_size(in, destination.width);
  const float scale_height = scale_size(in, destination.height);
  constexpr raster::Filter filters[] = {raster::Filter::Nearest, raster::Filter::Bilinear, raster::Filter::Area,
                                        raster::Filter::Smooth};
  const raster::Filter filter = filters[in.ConsumeIntegralInRange<int>(0, 3)];

  constexpr PaintPath paths[] = {PaintPath::GenericOnly, PaintPath::GatherOnly, PaintPath::Fastest};
  // Index 0 is the reference that the other two are compared with, so the order of `paths`
  // matters.
  std::unique_ptr<RasterPictureBox> boxes[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = std::make_unique<RasterPictureBox>(destination);
    boxes[i]->set_scale_size(scale_width, scale_height);
    boxes[i]->set_filter(filter);
    boxes[i]->set_paint_path(paths[i]);
  }
  // When the boxes paint themselves this holder is only a 1x1 stand-by, and its picture is never
  // passed on.
  RasterPictureBox holder(self_paint ? picture::RgbaImage::filled(1, 1, {}) : source);
  const PictureRef held = holder.Image().value;
  const auto picture_size = [&](int i, bool across) {
    const auto& p = self_paint ? boxes[i]->pixels() : holder.pixels();
    return across ? p.width : p.height;
  };

  // The boxes are not reset between paints, so a later paint starts from the result of the earlier
  // ones.
  const int paints = in.ConsumeIntegralInRange<int>(1, 3);
  for (int n = 0; n < paints; ++n) {
    const float x1 = fuzz::awkward_float(in);
    const float y1 = fuzz::awkward_float(in);
    PaintArgs args;
    args.Width1 = make_arg(in);
    args.Height1 = make_arg(in);
    args.X2 = make_arg(in);
    args.Y2 = make_arg(in);
    args.Width2 = make_arg(in);
    args.Height2 = make_arg(in);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) args.Opcode = make_arg(in);
    const int picture_kind = in.ConsumeIntegralInRange<int>(0, 15);  // 0: null picture

    std::int32_t codes[3] = {};
    for (int i = 0; i < 3; ++i) {
      // A full copy, because `after` below refers to the box's live pixels.
      const picture::RgbaImage before = boxes[i]->pixels();
      PictureRef picture = picture_kind == 0 ? nullptr : self_paint ? boxes[i]->Image().value : held;
      const SurfaceStatus status = boxes[i]->PaintPicture(picture, x1, y1, args);
      picture.reset();
      codes[i] = status.code();
      const picture::RgbaImage& after = boxes[i]->pixels();
      if (!padding_intact(after)) fuzz::finding("a paint wrote into the stride padding");
      if (!status.ok()) {
        // Whole buffers are compared, padding included, so a failure halfway through a paint is
        // caught as well.
        if (after.pixels != before.pixels) fuzz::finding("a failed paint changed the box");
        continue;
      }
      double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
      if (destination_extent(x1, args.Width1, args.Width2, picture_size(i, true), after.width, scale_width, x_lo,
                             x_hi) &&
          destination_extent(y1, args.Height1, args.Height2, picture_size(i, false), after.height, scale_height, y_lo,
                             y_hi)) {
        // A pixel is painted when its centre lies inside; allow one pixel of
        // rounding either side.
        for (int y = 0; y < after.height; ++y) {
          for (int x = 0; x < after.width; ++x) {
            // For an extent of [10, 16] the centres may lie from 9 to 17, so columns 9 to 16 may
            // change and the others must keep their four bytes.
            const bool inside =
                x + 0.5 >= x_lo - 1 && x + 0.5 <= x_hi + 1 && y + 0.5 >= y_lo - 1 && y + 0.5 <= y_hi + 1;
            if (!inside && std::memcmp(after.row(y) + x * 4, before.row(y) + x * 4, 4) != 0)
              fuzz::finding("a paint wrote outside its destination rectangle");
          }
        }
      }
    }
    // Checked only after all three boxes have painted. A failure is acceptable as long as every
    // path fails with the same code.
    if (codes[0] != codes[1] || codes[0] != codes[2]) fuzz::finding("paint paths disagree on the status");
    if (boxes[0]->pixels().pixels != boxes[1]->pixels().pixels ||
        boxes[0]->pixels().pixels != boxes[2]->pixels().pixels)
      fuzz::finding("a fast paint path painted other pixels than the generic path");
  }
  // The boxes are equal by now, so one of them stands for all three.
  fuzz::consume(boxes[2]->pixels().pixels);
  return 0;
}
