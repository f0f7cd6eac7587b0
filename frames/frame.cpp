/*
 * Turns plain numbers, pointers and text from a caller into the types the renderer takes, and
 * refuses whatever is out of range with a message naming the field at fault. The checks lean on
 * `invalid` not returning: the code after a failed test indexes, divides or narrows as if the test
 * had passed. Rows are described by pointer and stride, so the pixels stay in the caller's memory.
 * `KeptTransition` then draws with these values, holding on to one `Transition` between calls
 * while output size and look stay the same.
 */
#include "frames/frame.hpp"

#include <cstdlib>

#include <cstdio>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "component/effect_text.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/choose_effect.hpp"
#include "render/schedule.hpp"

namespace StandardEffects::frames {
namespace {

std::string text(std::string_view view) { return std::string(view); }

// The number is the position in `names`, so the order of a table is part of what callers rely on.
// With three entries 0 to 2 are taken, and 3 or -1 is refused. The negative test comes first
// because the cast would turn -1 into a huge index.
template <class T, std::size_t N>
T pick(const render::Named<T> (&names)[N], std::int32_t value, const LookFields& fields, std::string_view field) {
  if (value < 0 || static_cast<std::size_t>(value) >= N)
    invalid(text(fields.prefix) + text(field) + " " + std::to_string(value) + " is outside 0 to " +
            std::to_string(N - 1));
  return names[value].value;
}

void check_sides(std::int32_t width, std::int32_t height, std::string_view name) {
  constexpr std::int32_t largest = raster::RasterPictureBox::max_dimension;
  if (width < 1 || height < 1 || width > largest || height > largest)
    invalid(text(name) + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, outside 1 .. " +
            std::to_string(largest) + " a side");
}

void check_rows(const void* pixels, std::int32_t width, std::int32_t height, std::size_t stride,
                std::string_view name) {
  check_sides(width, height, name);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // Four bytes a pixel: a width of 10 needs a stride of at least 40. A larger one is fine and
  // means padding after each row.
  if (stride < row_bytes)
    invalid(text(name) + "'s stride " + std::to_string(stride) + " is below width * 4 = " + std::to_string(row_bytes));
  // The last row needs only its pixels, not a full stride: 10 x 3 with stride 48 spans 2 * 48 + 40
  // = 136 bytes. The test divides rather than multiplies so that it cannot itself overflow, and
  // the checks above keep `stride` from being zero.
  const auto rows = static_cast<std::size_t>(height - 1);
  if (rows > (std::numeric_limits<std::size_t>::max() - row_bytes) / stride)
    invalid(text(name) + "'s rows run past the address space");
  if (pixels == nullptr) invalid(text(name) + "->pixels is null");
}

// A number with the fewest digits that read back as it ("1.0000001", not
// "1.000000", which would look inside the range it is refused for).
std::string number_text(double value) {
  // The 1e15 limit keeps the cast within 64 bits and sends infinity on to the loop below; NaN
  // fails the first comparison.
  if (value == std::trunc(value) && std::abs(value) < 1e15) return std::to_string(static_cast<std::int64_t>(value));
  char text[40];
  // 17 significant digits bring back any double, so the loop ends with an exact text: 0.1 stops at
  // one digit, 1.0000001 at eight. NaN equals nothing, so it runs through and keeps the last text
  // printed.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// A whole number in low .. high, narrowed only once it is known to fit.
std::int32_t whole(double value, std::int32_t low, std::int32_t high, std::string_view field) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too. For 0 to
  // 10, 12 is reported as outside the range, while 2.5 also gets "or not whole".
  if (!(value >= low && value <= high) || value != std::trunc(value))
    invalid(text(field) + ": " + number_text(value) + " is outside " + std::to_string(low) + " to " +
            std::to_string(high) + (value == std::trunc(value) || std::isnan(value) ? "" : " or not whole"));
  return static_cast<std::int32_t>(value);
}

}  // namespace

render::Look look_of(const LookNumbers& numbers, const LookFields& fields) {
  render::Look look;
  look.fit = pick(render::fit_names, numbers.fit, fields, fields.fit);
  look.filter = pick(render::filter_names, numbers.filter, fields, fields.filter);
  look.ease = pick(render::ease_names, numbers.ease, fields, fields.ease);
  if (numbers.threads < 0 || numbers.threads > raster::RasterPictureBox::max_threads)
    invalid(text(fields.prefix) + text(fields.threads) + " " + std::to_string(numbers.threads) + " is outside 0 to " +
            std::to_string(raster::RasterPictureBox::max_threads));
  // 0 leaves the thread setting that `Look` starts with.
  if (numbers.threads > 0) look.threads = numbers.threads;
  look.background = render::Background::of(numbers.background);
  if (numbers.blur != 0 && numbers.blur != 1)
    invalid(text(fields.prefix) + text(fields.blur) + " " + std::to_string(numbers.blur) + " is neither 0 nor 1");
  if (numbers.blur == 1) {
    // Needs `look.fit` from above. Blur also wins over the background number, which it replaces
    // below.
    if (look.fit == render::Fit::None)
      invalid(text(fields.prefix) + text(fields.blur) + " 1 fills the bars a fit leaves, and " + text(fields.prefix) +
              text(fields.fit) + " " + std::to_string(numbers.fit) + " (none) leaves none");
    look.background = render::Background::blurred();
  }
  return look;
}

render::Background background_of(std::string_view given, std::string_view field) {
  if (const auto background = render::parse_background(given)) return *background;
  invalid(text(field) + " '" + text(given) + "' is not " + text(render::colour_forms) + ", or " +
          text(render::blur_name));
}

units::Size player_size(std::int32_t width, std::int32_t height, std::string_view name) {
  check_sides(width, height, name);
  return {width, height};
}

render::PictureRows picture_rows(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                 std::size_t stride, std::string_view name) {
  check_rows(pixels, width, height, stride, name);
  return {pixels, width, height, stride};
}

OutputRows output_rows(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t stride,
                       std::string_view name, units::Size player) {
  check_rows(pixels, width, height, stride, name);
  // The sizes must match exactly; a larger output buffer is not accepted as room to spare.
  if (width != player.width || height != player.height)
    invalid(text(name) + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the player " +
            std::to_string(player.width) + " x " + std::to_string(player.height));
  return {pixels, width, height, stride};
}

// Goes row by row because the two strides may differ; padding in the output is left untouched. The
// loop follows the measures of `frame`, so `output` must be at least that large.
void copy_out(const picture::RgbaImage& frame, const OutputRows& output) {
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y)
    std::memmove(output.pixels + static_cast<std::size_t>(y) * output.stride, frame.row(y), row_bytes);
}

render::FramePoint frame_point(double frame, double frames, double progress, const PointFields& fields) {
  // Zero `frames` selects `progress` and ignores `frame`; any other value does the reverse.
  if (frames == 0) {
    if (!(progress >= 0 && progress <= 1))
      invalid(text(fields.progress) + ": " + number_text(progress) + " is outside 0 to 1");
    return render::FramePoint::at(progress);
  }
  const std::int32_t m = whole(frames, 1, render::max_frames, fields.frames);
  // The upper end is included: with 30 frames, 0 to 30 are valid.
  return render::FramePoint::of(whole(frame, 0, m, fields.frame), m);
}

render::ChosenEffect choose_effect(const char* effect, const char* effect_text) {
  // The text takes precedence, and `effect` may then be null. Without a text, `effect` is
  // required.
  if (effect_text != nullptr)
    return render::effect_of_file(effect_text::parse(effect_text, "effect text"), effect == nullptr ? "" : effect,
                                  "the effect text");
  if (effect == nullptr) invalid("effect is null");
  return render::numbered_effect(effect);
}

Transition::Transition(render::ChosenEffect effect, render::PictureRows old_picture, render::PictureRows new_picture,
                       units::Size player, const render::Look& look)
    : transition_(std::move(effect), old_picture, new_picture, player, look), look_(look) {}

void Transition::set_pictures(render::PictureRows old_picture, render::PictureRows new_picture) {
  transition_.set_pictures(old_picture, new_picture);
}

// The output's measures decide the size drawn. `effect` is used only when a transition is built: a
// call with the same size and look goes on with the effect of the earlier build and swaps just the
// pictures.
void KeptTransition::draw(const render::ChosenEffect& effect, render::PictureRows old_picture,
                          render::PictureRows new_picture, const render::Look& look, render::FramePoint point,
                          const OutputRows& output) {
  const units::Size size{output.width, output.height};
  try {
    if (transition_ && transition_->size() == size && transition_->look() == look) {
      transition_->set_pictures(old_picture, new_picture);
    } else {
      // Frees the old transition first, so that two never take up memory at once.
      transition_.reset();
      transition_ = std::make_unique<Transition>(effect, old_picture, new_picture, size, look);
    }
    transition_->draw(point, output);
  } catch (...) {
    // A failure may have left the transition half updated, so it is dropped and the next call
    // builds a new one.
    transition_.reset();
    throw;
  }
}

}  // namespace StandardEffects::frames
