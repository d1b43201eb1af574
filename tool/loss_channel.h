// Frame loss on a simulated channel. Without a burst length every frame is
// lost independently with probability p. With a mean burst length L it is a
// Gilbert-Elliott channel of two states: in the good state no frame is
// lost, in the bad state every frame is; bad -> good with probability
// 1/L (so bursts last L frames on average), good -> bad with probability
// p / (L (1 - p)), which makes the bad state's share, and so the loss rate,
// p. The generator is a seeded 64-bit Mersenne Twister, so a run repeats.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace cli {

class LossChannel {
 public:
  // loss_percent in [0, 100]; burst >= 1 when given.
  LossChannel(double loss_percent, std::optional<double> burst, uint64_t seed);
  // Why these settings cannot be met, or empty.
  static std::string Check(double loss_percent, std::optional<double> burst);
  // Whether the next frame is lost.
  bool NextLost();

 private:
  double Uniform();  // [0, 1)
  std::mt19937_64 generator_;
  bool bursty_ = false;
  double loss_ = 0;          // independent losses
  double good_to_bad_ = 0;
  double bad_to_good_ = 1;
  bool bad_ = false;
};

}  // namespace cli
