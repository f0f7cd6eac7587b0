// Plays an effect with the C++ class and saves the last frame:
//   cpp_host OLD.png NEW.png OUT.png
#include <cstdio>
#include <exception>
#include <memory>

#include "component/standard_effects.hpp"
#include "imageio/load.hpp"
#include "imageio/save.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/choose_effect.hpp"
#include "render/transition.hpp"

int main(int argc, char** argv) {
  using namespace StandardEffects;
  if (argc != 4) return 2;
  try {
    auto old_box = std::make_shared<raster::RasterPictureBox>(imageio::load_image(argv[1]));
    auto new_box = std::make_shared<raster::RasterPictureBox>(imageio::load_image(argv[2]));
    auto player = std::make_shared<raster::RasterPictureBox>(old_box->pixels());
    BrelmStandardEffects effects;
    effects.sSetStartupParamaters(new_box, old_box, player);
    for (std::int32_t v = 1; v <= 10; ++v) effects.sProcessEffect(41, v, 10);
    imageio::save_png(argv[3], player->pixels());

    // The render step's last frame of the same pictures is the same picture.
    render::Transition t(41, old_box->pixels(), new_box->pixels(), {old_box->width(), old_box->height()}, {});
    const picture::RgbaImage& last = t.draw(render::FramePoint::of(10, 10));
    for (int y = 0; y < last.height; ++y)
      for (int x = 0; x < last.width; ++x)
        if (!(last.at(x, y) == player->pixels().at(x, y))) {
          std::fprintf(stderr, "cpp_host: the Transition's last frame differs at %d,%d\n", x, y);
          return 1;
        }
    // A name that is no effect is refused with the closest names.
    try {
      (void)render::numbered_effect("zoom-to-center");
      return 1;
    } catch (const render::NoSuchEffect& e) {
      std::printf("%s\n", e.what());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cpp_host: %s\n", e.what());
    return 1;
  }
  return 0;
}
