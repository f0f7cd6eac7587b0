// Tests run once per effect: the parameters 1 to the last effect number, each
// test named after its effect, so that one red effect is one red test and
//   component_tests --gtest_filter='*/Effect041'
// runs every such test of effect 41 alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "component/effect_table.hpp"

namespace StandardEffects::testing {

inline auto every_effect() { return ::testing::Range<int>(first_effect, last_effect + 1); }

/// "Effect001" to "Effect115".
inline std::string effect_test_name(const ::testing::TestParamInfo<int>& info) {
  std::string digits = std::to_string(info.param);
  return "Effect" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

/// A test's effect number, as the component takes it.
inline std::int16_t effect_number(int param) { return static_cast<std::int16_t>(param); }

}  // namespace StandardEffects::testing
