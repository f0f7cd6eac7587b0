// Shared pieces of the fuzz targets: reading typed values from the fuzzer's
// bytes (biased towards the values that break arithmetic) and a checksum
// sink that keeps the work from being optimised away.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include <fuzzer/FuzzedDataProvider.h>

namespace StandardEffects::fuzz {

/// Every target folds what it computed into this, so nothing is dead code.
inline volatile std::uint64_t checksum_sink = 0;

inline void consume(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  checksum_sink = checksum_sink + h;
}
inline void consume(std::uint64_t value) { checksum_sink = checksum_sink + value; }

/// Stops the run with a message: a broken property is a finding.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

/// A double that is often one of the awkward ones: zero of either sign,
/// tiny, huge, infinite, NaN, whole numbers near the box sizes.
inline double awkward_double(FuzzedDataProvider& in) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  static constexpr double special[] = {0.0,
                                       -0.0,
                                       0.5,
                                       -0.5,
                                       1.0,
                                       -1.0,
                                       2.0,
                                       3.0,
                                       7.5,
                                       10.0,
                                       -10.0,
                                       100.0,
                                       1e-300,
                                       -1e-300,
                                       1e-30,
                                       5e-324,
                                       3.4e38,
                                       -3.4e38,
                                       1e300,
                                       -1e300,
                                       std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max(),
                                       inf,
                                       -inf,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       2147483647.0,
                                       -2147483648.0,
                                       16777216.0,
                                       65536.0,
                                       32767.0,
                                       -32768.0};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return special[in.ConsumeIntegralInRange<std::size_t>(0, std::size(special) - 1)];
    case 1: return static_cast<double>(in.ConsumeIntegralInRange<int>(-80, 80));
    case 2: return static_cast<double>(in.ConsumeIntegralInRange<int>(-800, 800)) / 8.0;
    default: {
      double d = 0;
      const auto bytes = in.ConsumeBytes<std::uint8_t>(sizeof d);
      if (!bytes.empty()) std::memcpy(&d, bytes.data(), bytes.size());
      return d;
    }
  }
}

inline float awkward_float(FuzzedDataProvider& in) {
  // A double out of float range converts to infinity under IEEE rules, but
  // is undefined behaviour in C++: keep it in range (or infinite, or NaN).
  const double d = awkward_double(in);
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

/// A 32-bit integer that is often an extreme or a small number.
inline std::int32_t awkward_int32(FuzzedDataProvider& in) {
  static constexpr std::int32_t special[] = {0,
                                             1,
                                             -1,
                                             2,
                                             10,
                                             100,
                                             1000,
                                             32767,
                                             -32768,
                                             65536,
                                             std::numeric_limits<std::int32_t>::max(),
                                             std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max() - 1,
                                             std::numeric_limits<std::int32_t>::min() + 1};
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return special[in.ConsumeIntegralInRange<std::size_t>(0, std::size(special) - 1)];
    case 1: return in.ConsumeIntegralInRange<std::int32_t>(-20, 120);
    default: return in.ConsumeIntegral<std::int32_t>();
  }
}

}  // namespace StandardEffects::fuzz
