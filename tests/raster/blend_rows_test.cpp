// The rows of the blended transitions: the mix exact to the formula for
// every pair of bytes, on the vector path and off it; the matte's front,
// soft edge and border.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <random>
#include <vector>

#include "raster/blend_rows.hpp"
#include "raster/raster_picture_box.hpp"

namespace StandardEffects::raster {
namespace {

// round((1 - v/m) * o + (v/m) * n), halves up, in integers.
int exact_mix(int o, int n, std::int64_t v, std::int64_t m) {
  const std::int64_t twice = 2 * (o * (m - v) + n * v) + m;
  return static_cast<int>(twice / (2 * m));
}

TEST(MixRow, EveryPairOfBytesIsTheFormulaExactlyOnEitherPath) {
  // All 65,536 pairs in one row, for shares that hit exact halves, thirds,
  // large counts (where single precision is refused) and the ends.
  std::vector<std::uint8_t> old_row, new_row;
  for (int o = 0; o < 256; ++o)
    for (int n = 0; n < 256; ++n) {
      old_row.push_back(static_cast<std::uint8_t>(o));
      new_row.push_back(static_cast<std::uint8_t>(n));
    }
  std::vector<std::uint8_t> out(old_row.size());
  const std::pair<std::int64_t, std::int64_t> shares[] = {{0, 30},        {1, 2},           {1, 3},          {15, 30},
                                                          {29, 30},       {30, 30},         {7, 240},        {1, 65536},
                                                          {32769, 65536}, {399999, 800000}, {123457, 800000}};
  bool saw_fast = false;
  for (const auto& [v, m] : shares) {
    SCOPED_TRACE(::testing::Message() << v << " of " << m);
    const MixShare share(v, m);
    if (share.fast()) saw_fast = true;  // the shares the 16-bit lanes cannot take
    mix_row(old_row.data(), new_row.data(), out.data(), out.size(), share);
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], exact_mix(old_row[i], new_row[i], v, m))
          << "old " << int(old_row[i]) << " new " << int(new_row[i]);
  }
  EXPECT_TRUE(saw_fast);
  // The frames of a render of 30 all take the 16-bit lanes.
  for (int v = 1; v < 30; ++v) EXPECT_TRUE(MixShare(v, 30).rounded()) << v;
}

TEST(MixRow, LinearLightKeepsTheEndsAndBrightensTheMiddle) {
  const std::uint8_t black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 255};
  std::uint8_t out[4];
  mix_row_linear_light(black, white, out, 1, MixShare(0, 2));
  EXPECT_EQ(out[0], 0);
  mix_row_linear_light(black, white, out, 1, MixShare(2, 2));
  EXPECT_EQ(out[0], 255);
  mix_row_linear_light(black, white, out, 1, MixShare(1, 2));
  EXPECT_EQ(out[0], 188);  // half the light is sRGB 187.5
  EXPECT_EQ(out[3], 128);  // alpha mixed as encoded values
}

TEST(MatteRow, AHardFrontIsAThresholdAndASoftOneBlendsOverItsWidth) {
  // A row of matte values 0, 1000, ..., and the front at each of them.
  const int width = 8;
  std::vector<std::uint8_t> old_row(width * 4, 0), new_row(width * 4, 200), out(width * 4);
  std::vector<std::uint16_t> matte;
  for (int x = 0; x < width; ++x) matte.push_back(static_cast<std::uint16_t>(x * 1000));
  MatteFront hard = MatteFront::at(3000, 0, 0);
  matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, hard);
  for (int x = 0; x < width; ++x) EXPECT_EQ(out[x * 4], x * 1000 < 3000 ? 200 : 0) << x;
  hard.invert = true;  // 65535 - value: none passed yet
  matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, hard);
  for (int x = 0; x < width; ++x) EXPECT_EQ(out[x * 4], 0) << x;

  // The ends show one picture whatever the softness and border.
  for (const std::int32_t soft : {0, 2000, 65536})
    for (const std::int32_t border : {0, 500}) {
      const MatteFront start = MatteFront::at(0, soft, border), end = MatteFront::at(65536, soft, border);
      matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, start);
      EXPECT_EQ(out, old_row);
      matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, end);
      EXPECT_EQ(out, new_row);
    }

  // A soft edge 4000 wide: the share grows with how far the front has passed.
  MatteFront soft;
  soft.front = 4000;
  soft.softness = 4000;
  matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, soft);
  const int want[] = {200, 150, 100, 50, 0, 0, 0, 0};
  for (int x = 0; x < width; ++x) EXPECT_EQ(out[x * 4], want[x]) << x;

  // A border 1500 wide behind the front shows its colour.
  MatteFront bordered;
  bordered.front = 5000;
  bordered.border = 1500;
  bordered.border_colour = {9, 9, 9, 255};
  matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, bordered);
  const int with_border[] = {200, 200, 200, 200, 9, 0, 0, 0};
  for (int x = 0; x < width; ++x) EXPECT_EQ(out[x * 4], with_border[x]) << x;
}

// Every pixel of random rows, at widths that leave a tail after the blocks
// of eight, is under + round((new - under) * w / 256) with w the front's
// weight, and under the old pixel or the border colour.
TEST(MatteRow, EveryPixelIsTheWeightedMixOfItsFront) {
  std::mt19937 random(31);
  for (int round = 0; round < 200; ++round) {
    const int width = 1 + static_cast<int>(random() % 40);
    std::vector<std::uint8_t> old_row(static_cast<std::size_t>(width) * 4), new_row(old_row.size()),
        out(old_row.size());
    std::vector<std::uint16_t> matte(static_cast<std::size_t>(width));
    for (auto& b : old_row) b = static_cast<std::uint8_t>(random());
    for (auto& b : new_row) b = static_cast<std::uint8_t>(random());
    for (auto& m : matte) m = static_cast<std::uint16_t>(random());
    const std::int32_t softness = round % 3 == 0 ? 0 : static_cast<std::int32_t>(random() % 65537);
    const std::int32_t border = round % 4 == 1 ? static_cast<std::int32_t>(random() % 3000) : 0;
    MatteFront f = MatteFront::at(static_cast<std::int32_t>(random() % 65537), softness, border);
    f.invert = round % 5 == 2;
    f.border_colour = {1, 2, 3, 4};
    matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, f);
    for (int x = 0; x < width; ++x) {
      const std::int32_t passed = f.front - (f.invert ? 65535 - matte[x] : matte[x]);
      const std::uint8_t border_bytes[4] = {1, 2, 3, 4};
      const bool bordered = border > 0 && passed > 0;
      const std::int32_t w = !bordered ? f.weight(passed) : passed <= border ? 0 : f.weight(passed - border);
      for (int c = 0; c < 4; ++c) {
        const int under = bordered ? border_bytes[c] : old_row[x * 4 + c];
        const int want = under + (((new_row[x * 4 + c] - under) * w + 128) >> 8);
        ASSERT_EQ(out[x * 4 + c], want) << "round " << round << " x " << x << " channel " << c;
      }
    }
  }
}

// A frame's rows spread over the box's threads: each row written once, by
// the box's own pixels, and a band's exception reaches the caller.
TEST(PaintBands, EveryRowOnceOnTheBoxsThreads) {
  RasterPictureBox box(37, 23, {1, 2, 3, 4});
  box.set_thread_count(4);
  box.set_parallel_threshold(0);
  std::vector<std::atomic<int>> written(23);
  const std::size_t stride = box.pixels().stride;
  box.paint_bands([&](std::uint8_t* pixels, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      written[static_cast<std::size_t>(y)]++;
      pixels[static_cast<std::size_t>(y) * stride] = static_cast<std::uint8_t>(y);
    }
  });
  for (int y = 0; y < 23; ++y) {
    EXPECT_EQ(written[static_cast<std::size_t>(y)].load(), 1) << y;
    EXPECT_EQ(box.pixels().at(0, y).r, y);
  }
  EXPECT_THROW(box.paint_bands([](std::uint8_t*, int y0, int) {
    if (y0 > 0) throw std::runtime_error("band");
  }),
               std::runtime_error);
}

}  // namespace
}  // namespace StandardEffects::raster
