// The interpolation tables of the logarithm, power and inverse square root,
// recomputed from their formulas; each entry must match exactly.
#include "tables/math_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace g729 {
namespace {

int16_t RoundClip16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

TEST(MathTables, Log2IsLogOfOnePlusIOver32InQ15) {
  // round(32767 log2(1 + i/32)), i = 0..32.
  const auto& t = tables::kLog2TableQ15;
  for (int i = 0; i < static_cast<int>(t.size()); ++i)
    EXPECT_EQ(t[i], RoundClip16(32767.0 * std::log2(1.0 + i / 32.0))) << i;
}

TEST(MathTables, Pow2IsTwoToTheIOver32InQ14) {
  // 2^(i/32) in Q14, i = 0..32, the last (2.0) clipped to 32767.
  const auto& t = tables::kPow2TableQ14;
  for (int i = 0; i < static_cast<int>(t.size()); ++i)
    EXPECT_EQ(t[i], RoundClip16(16384.0 * std::exp2(i / 32.0))) << i;
}

TEST(MathTables, InvSqrtIsOneOverRootOfXInQ14OverAQuarterToOne) {
  // 1/sqrt(x) in Q14 for x = (16 + i)/64, i = 0..48 (x in [0.25, 1]); the
  // first (2.0) clipped to 32767.
  const auto& t = tables::kInvSqrtTableQ14;
  for (int i = 0; i < static_cast<int>(t.size()); ++i)
    EXPECT_EQ(t[i], RoundClip16(16384.0 / std::sqrt((16 + i) / 64.0))) << i;
}

}  // namespace
}  // namespace g729
