// The list-file grammar of slideshows and joins on arbitrary text: every
// input is read or refused with std::invalid_argument naming its line, a
// part read has a name and its settings in range, and the reading never
// crashes, loops or runs past the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "show/list_file.hpp"
#include "units/time.hpp"

using namespace StandardEffects;

namespace {

void check_time(const std::optional<double>& t) {
  if (t && !(*t >= 0 && *t <= units::longest_time)) fuzz::finding("a time outside 0 to a day was read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const show::PartEntry& e : show::read_part_list(text, "lists")) {
      if (e.file.empty() || e.file == "lists") fuzz::finding("a part was read without a name");
      check_time(e.in);
      check_time(e.out);
      check_time(e.hold);
      check_time(e.duration);
      if (e.in && e.out && !(*e.out > *e.in)) fuzz::finding("out= was read not after in=");
      if (e.effect && (*e.effect < 1 || *e.effect > 115)) fuzz::finding("an effect outside the catalogue was read");
    }
  } catch (const std::invalid_argument& e) {
    if (std::string_view(e.what()).rfind("line ", 0) != 0) fuzz::finding("a refusal does not name its line");
  }
  return 0;
}
