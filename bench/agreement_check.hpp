// agreement_check.hpp - before timing anything: do our paints and pixman's draw
// the same thing, so that the bench compares like with like?
//
// Each operation of each regime is painted once by each of our three paint
// paths and once by pixman, on destinations that start transparent (alpha 0;
// every picture is opaque, so a pixel with alpha 255 was painted). Then:
//   - our three paths must agree exactly (they promise to);
//   - ours and pixman's must paint the same set of pixels;
//   - nearest sampling: read back from the position picture which picture
//     pixel each painted pixel came from; ours and pixman's may differ by at
//     most one picture pixel in each direction;
//   - bilinear sampling, on the smooth picture: each channel may differ by at
//     most kBilinearTolerance.
//
// Where they differ, and why (the check measures it, the table prints it):
//   - A sample point exactly on the boundary between two picture pixels:
//     ours takes the pixel whose [k, k + 1) holds it (the right or lower
//     one); pixman takes the left or upper one. The squeeze samples box
//     column x at picture x-coordinate 2x + 1 exactly, so every column pixman
//     paints comes from one picture column to the left of ours. The stretch
//     (samples at y/2 + 1/4) and the zoom (x/10 + 864.05) have no ties.
//   - pixman's transform is 16.16 fixed point, and 1/10 is not representable
//     (see to_fixed): its zoom samples lie 0.05 to 0.07 picture pixels right
//     of ours along a 1920-pixel row (less down the rows), and our samples
//     sit 0.05 from the nearest boundary at worst, so pixman's cross into
//     the next picture column one box column in ten at 1920x1080; at 256x128
//     the drift stays below 0.05 and the two agree exactly.
//   - Bilinear weights: ours are 8-bit and computed per box pixel from the
//     exact sample point; pixman steps a fixed-point position and rounds its
//     weights differently. On opaque pictures both are plain weighted means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/paint_operations.hpp"

namespace StandardEffects::bench {

/// Largest per-channel difference allowed between our bilinear samples and
/// pixman's on smooth_picture.
inline constexpr int kBilinearTolerance = 4;

struct Agreement {
  Operation operation;
  Regime regime;
  std::int64_t painted_ours = 0, painted_pixman = 0;  // pixels
  std::int64_t coverage_mismatches = 0;               // pixels painted by one side only
  bool paths_identical = false;                       // fast, gather and generic: same bytes
  // Nearest: where the samples came from (ours minus pixman's, picture pixels).
  int max_dx = 0, max_dy = 0;
  double mean_dx = 0, mean_dy = 0;
  std::int64_t samples_differing = 0;  // pixels whose picture pixel (or, bilinear, any channel) differs
  // Bilinear: largest channel difference.
  int max_channel_difference = 0;
  bool ok = false;
};

/// Paints and compares every operation of every regime.
std::vector<Agreement> check_agreement();

/// Prints the comparison as a table; returns false if any operation disagrees.
bool print_agreement(const std::vector<Agreement>& results);

}  // namespace StandardEffects::bench
