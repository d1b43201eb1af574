// The channel's loss rate and mean burst length are the ones asked for.
#include <gtest/gtest.h>

#include "loss_channel.h"

namespace {

struct LossCase {
  double percent;
  std::optional<double> burst;
  double expected_burst;  // mean run of lost frames
};

class LossChannelTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossChannelTest, LossRateAndMeanBurstMatch) {
  const LossCase c = GetParam();
  cli::LossChannel channel(c.percent, c.burst, 42);
  constexpr int kFrames = 400000;
  int lost = 0, bursts = 0;
  bool previous = false;
  for (int i = 0; i < kFrames; ++i) {
    const bool now = channel.NextLost();
    lost += now;
    bursts += now && !previous;
    previous = now;
  }
  EXPECT_NEAR(100.0 * lost / kFrames, c.percent, 0.05 * c.percent + 0.05);
  if (c.percent > 0) {
    EXPECT_NEAR(static_cast<double>(lost) / bursts, c.expected_burst, 0.05 * c.expected_burst);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LossChannelTest,
                         ::testing::Values(LossCase{0, std::nullopt, 1}, LossCase{10, std::nullopt, 1 / 0.9},
                                           LossCase{10, 1.5, 1.5}, LossCase{5, 4, 4}, LossCase{30, 8, 8}));

}  // namespace
