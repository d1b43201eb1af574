#include "loss_channel.h"

#include <cmath>
#include <cstdio>

namespace cli {

LossChannel::LossChannel(double loss_percent, std::optional<double> burst, uint64_t seed)
    : generator_(seed), loss_(loss_percent / 100.0) {
  if (burst && loss_ > 0 && loss_ < 1) {
    bursty_ = true;
    bad_to_good_ = 1.0 / *burst;
    good_to_bad_ = loss_ / (*burst * (1.0 - loss_));
    // The first frame's state is drawn from the stationary distribution.
    bad_ = Uniform() < loss_;
  }
}

std::string LossChannel::Check(double loss_percent, std::optional<double> burst) {
  if (!(loss_percent >= 0 && loss_percent <= 100)) return "--loss must be a percentage from 0 to 100";
  if (!burst) return "";
  if (!(*burst >= 1)) return "--burst must be at least 1 frame";
  const double p = loss_percent / 100.0;
  if (p > 0 && p < 1 && p / (*burst * (1.0 - p)) > 1.0) {
    char text[160];
    std::snprintf(text, sizeof text, "--burst %g is too short for --loss %g: at that loss rate bursts last at least %g frames",
                  *burst, loss_percent, p / (1.0 - p));
    return text;
  }
  return "";
}

double LossChannel::Uniform() { return static_cast<double>(generator_() >> 11) * 0x1.0p-53; }

bool LossChannel::NextLost() {
  if (!bursty_) return loss_ >= 1 || (loss_ > 0 && Uniform() < loss_);
  const bool lost = bad_;
  bad_ = bad_ ? Uniform() >= bad_to_good_ : Uniform() < good_to_bad_;
  return lost;
}

}  // namespace cli
