#include "render/catalogue.hpp"

namespace StandardEffects::render {

std::string_view entry_name(Entry entry) {
  switch (entry) {
    case Entry::stretch_in: return "stretch-in";
    case Entry::slide_in: return "slide-in";
    case Entry::reveal: return "reveal";
    case Entry::crop: return "crop";
    case Entry::zoom: return "zoom";
    case Entry::zoom_through: return "zoom-through";
    case Entry::mixed: return "mixed";
  }
  return "unknown";
}

std::string_view old_picture_name(OldPicture old_picture) {
  switch (old_picture) {
    case OldPicture::stays: return "stays";
    case OldPicture::pushed: return "pushed";
    case OldPicture::squeezed: return "squeezed";
    case OldPicture::grows: return "grows";
  }
  return "unknown";
}

}  // namespace StandardEffects::render
