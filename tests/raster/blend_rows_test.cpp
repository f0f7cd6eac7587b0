// The rows of the blended transitions: the mix exact to the formula for
// every pair of bytes, on the vector path and off it; the matte's front,
// soft edge and border.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/blend_rows.hpp"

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
  const std::pair<std::int64_t, std::int64_t> shares[] = {{0, 30},     {1, 2},           {1, 3},        {15, 30},
                                                          {29, 30},    {30, 30},         {7, 240},      {1, 65536},
                                                          {32769, 65536}, {399999, 800000}, {123457, 800000}};
  bool saw_fast = false, saw_exact_only = false;
  for (const auto& [v, m] : shares) {
    SCOPED_TRACE(::testing::Message() << v << " of " << m);
    const MixShare share(v, m);
    (share.fast() ? saw_fast : saw_exact_only) = true;
    mix_row(old_row.data(), new_row.data(), out.data(), out.size(), share);
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], exact_mix(old_row[i], new_row[i], v, m)) << "old " << int(old_row[i]) << " new "
                                                                 << int(new_row[i]);
  }
  EXPECT_TRUE(saw_fast);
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
      const std::vector<std::int32_t> weights = soft_edge_weights(soft);
      MatteFront start = MatteFront::at(0, soft, border), end = MatteFront::at(65536, soft, border);
      start.weights = end.weights = weights.data();
      matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, start);
      EXPECT_EQ(out, old_row);
      matte_row(old_row.data(), new_row.data(), matte.data(), out.data(), width, end);
      EXPECT_EQ(out, new_row);
    }

  // A soft edge 4000 wide: the share grows with how far the front has passed.
  const std::vector<std::int32_t> weights = soft_edge_weights(4000);
  MatteFront soft;
  soft.front = 4000;
  soft.softness = 4000;
  soft.weights = weights.data();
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

}  // namespace
}  // namespace StandardEffects::raster
