// frame_times: the native side of bench/js_frame_bench.mjs. Reads effect
// numbers, one a line, and answers each with the median time of one frame
// (nanoseconds) of that effect between the demo pictures at WxH, drawn by
// the render step on one thread and copied out, as the package draws it:
// the points 1/8 .. 7/8 of the way in turn, `rounds` times.
//
//   frame_times 1920x1080 5   then   41\n  ->  2345678\n
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "render/demo_pictures.hpp"
#include "render/transition.hpp"

using namespace StandardEffects;

int main(int argc, char** argv) {
  int width = 1920, height = 1080, rounds = 5;
  if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: frame_times [WxH [rounds]]\n");
    return 2;
  }
  if (argc > 2) rounds = std::max(1, std::atoi(argv[2]));
  const picture::RgbaImage old_picture = render::demo_old_picture(width, height);
  const picture::RgbaImage new_picture = render::demo_new_picture(width, height);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto effect = static_cast<std::int16_t>(std::stoi(line));
    render::Look options;
    options.threads = 1;
    render::Transition t(effect, old_picture, new_picture, {width, height}, options);
    std::vector<double> per_frame;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      for (int k = 1; k <= 7; ++k) {
        const picture::RgbaImage& frame = t.draw(render::FramePoint::at(k / 8.0));
        std::memcpy(out.data(), frame.pixels.data(), out.size());
      }
      per_frame.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                          7);
    }
    std::nth_element(per_frame.begin(), per_frame.begin() + per_frame.size() / 2, per_frame.end());
    std::cout << static_cast<long long>(per_frame[per_frame.size() / 2]) << std::endl;
  }
  return 0;
}
