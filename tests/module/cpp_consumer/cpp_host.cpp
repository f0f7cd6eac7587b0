// Plays an effect with the C++ class and saves the last frame:
//   cpp_host OLD.png NEW.png OUT.png
#include <cstdio>
#include <exception>
#include <memory>

#include "component/standard_effects.hpp"
#include "imageio/load.hpp"
#include "imageio/save.hpp"
#include "raster/raster_picture_box.hpp"

int main(int argc, char** argv) {
  using namespace StandardEffects;
  // The program name counts too, so three paths make four; a wrong count exits with 2, which keeps
  // it apart from the 1 of a caught exception.
  if (argc != 4) return 2;
  try {
    auto old_box = std::make_shared<raster::RasterPictureBox>(imageio::load_image(argv[1]));
    auto new_box = std::make_shared<raster::RasterPictureBox>(imageio::load_image(argv[2]));
    // The player begins with the old picture's pixels in a box of its own, because the frames are
    // drawn over it.
    auto player = std::make_shared<raster::RasterPictureBox>(old_box->pixels());
    BrelmStandardEffects effects;
    effects.sSetStartupParamaters(new_box, old_box, player);
    for (std::int32_t v = 1; v <= 10; ++v) effects.sProcessEffect(41, v, 10);
    imageio::save_png(argv[3], player->pixels());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cpp_host: %s\n", e.what());
    return 1;
  }
  return 0;
}
