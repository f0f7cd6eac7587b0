// The picture loader on arbitrary bytes, through the in-memory entry point:
// every input either decodes to a well-formed picture or is refused with an
// IoError. The first byte chooses the load options.

#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.hpp"
#include "files/errors.hpp"
#include "imageio/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace StandardEffects;
  if (size == 0) return 0;
  imageio::LoadOptions options;
  options.auto_orient = (data[0] & 1) != 0;
  options.convert_profile = (data[0] & 2) != 0;
  // Smaller than the defaults, so that a header claiming a large picture
  // costs the fuzzer little; the checks are the same.
  picture::Limits limits;
  limits.picture_side = 4096;
  limits.picture_pixels = 4'000'000;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  try {
    const picture::RgbaImage image = imageio::decode_image(bytes, "fuzz-input", limits, options);
    if (image.width <= 0 || image.height <= 0 || image.stride != static_cast<std::size_t>(image.width) * 4 ||
        image.pixels.size() != image.stride * static_cast<std::size_t>(image.height))
      fuzz::finding("a decoded picture is not well formed");
    fuzz::consume(std::span<const std::uint8_t>(image.pixels));
  } catch (const files::IoError& e) {
    if (e.reason().empty()) fuzz::finding("an IoError without a reason");
    fuzz::consume(e.reason().size());
  }
  return 0;
}
