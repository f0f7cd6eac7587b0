#include "cli/inputs.hpp"

#include <future>

#include <fmt/format.h>

#include "imageio/load.hpp"
#include "render/demo_pictures.hpp"
#include "render/fit.hpp"
#include "render/transition.hpp"

namespace StandardEffects::cli {

InputPictures load_input_pictures(const std::vector<std::string>& names, render::Size demo_size, bool auto_orient,
                                  const picture::Limits& limits) {
  InputPictures in;
  if (names.empty()) {
    in.old_picture = render::demo_old_picture(demo_size.width, demo_size.height);
    in.new_picture = render::demo_new_picture(demo_size.width, demo_size.height);
    in.description = "built-in demo pictures";
    return in;
  }
  if (names.size() != 2)
    throw UsageError(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                names.size()));
  for (const std::string& n : names)
    if (n.empty()) throw UsageError("a picture's file name is empty");
  in.files = {names[0], names[1]};
  const imageio::LoadOptions options{.auto_orient = auto_orient};
  // Both decoded at once, the new picture on a thread of its own. An error
  // in the old picture is reported first, as if they were read in turn.
  std::future<picture::RgbaImage> new_picture = std::async(
      std::launch::async, [file = in.files[1], limits, options] { return imageio::load_image(file, limits, options); });
  in.old_picture = imageio::load_image(in.files[0], limits, options);
  in.new_picture = new_picture.get();
  in.description = fmt::format("{} to {}", in.files[0].filename().string(), in.files[1].filename().string());
  return in;
}

void put_on_blur(InputPictures& in, render::Size size, render::Fit fit) {
  if (fit == render::Fit::none)
    throw UsageError("--background blur fills the bars around a fitted picture; give --fit contain (or stretch, cover)");
  render::FrameOptions options;
  options.fit = fit;
  options.blur_background = true;
  render::put_on_blur(in.old_picture, in.new_picture, size, options);
}

}  // namespace StandardEffects::cli
