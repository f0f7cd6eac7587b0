// The catalogue of effects for C hosts: the entries of render/catalogue.hpp
// with their names as NUL-terminated strings, made once.
#include <string>
#include <vector>

#include "internal.hpp"
#include "render/catalogue.hpp"

namespace StandardEffects::module {
namespace {

// The strings own the text that the pointers in info refer to, so an Entry must not be copied or
// moved once info is filled.
struct Entry {
  std::string name, family, entry, from, old_picture, description;
  effects_effect_info info{};
};

const std::vector<Entry>& entries() {
  // A function-local static is built on first use, and C++ makes that initialisation safe when
  // threads arrive together.
  static const std::vector<Entry> all = [] {
    // Sized in full at the start, since growth would move the strings and leave the pointers in
    // info dangling. Returning the vector keeps its elements where they are.
    std::vector<Entry> out(render::catalogue.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const render::EffectInfo& e = render::catalogue[i];
      Entry& c = out[i];
      c.name = e.name;
      c.family = family_name(e.family);
      c.entry = render::entry_name(e.entry);
      c.from = e.from;
      c.old_picture = render::old_picture_name(e.old_picture);
      c.description = e.description;
      c.info = {e.number,
                0,
                render::old_picture_moves(e) ? 1 : 0,
                c.family.c_str(),
                c.entry.c_str(),
                c.from.c_str(),
                c.old_picture.c_str(),
                c.description.c_str()};
    }
    return out;
  }();
  return all;
}

const Entry& entry_of(int32_t number) {
  const auto& all = entries();
  // Numbers count from 1, so effect 1 is element 0. This relies on the catalogue being listed in
  // number order.
  if (number < 1 || number > static_cast<int32_t>(all.size()))
    throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                  "effect " + std::to_string(number) + " is outside 1 to " + std::to_string(all.size()));
  return all[static_cast<std::size_t>(number - 1)];
}

}  // namespace
}  // namespace StandardEffects::module

using namespace StandardEffects::module;

extern "C" {

effects_status effects_catalogue_count(int32_t* count) {
  return guarded(__func__, [&] {
    *require(count, "count") = static_cast<int32_t>(entries().size());
    return EFFECTS_OK;
  });
}

effects_status effects_catalogue_get(int32_t number, effects_effect_info* out) {
  return guarded(__func__, [&] {
    // The struct is copied, but its strings still belong to the static entries; the caller must
    // not free them.
    require(out, "out");
    *out = entry_of(number).info;
    return EFFECTS_OK;
  });
}

effects_status effects_catalogue_name(int32_t number, const char** name) {
  return guarded(__func__, [&] {
    require(name, "name");
    *name = entry_of(number).name.c_str();
    return EFFECTS_OK;
  });
}

}  // extern "C"
