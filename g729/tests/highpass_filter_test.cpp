// The input and output high-pass filters against a double-precision model of
// the same recursion, and their response: DC removed, pass-band gain 1/2 at
// the input and 2 at the output, saturation instead of wrap-around.
#include "highpass_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tables/filter_tables.h"

namespace g729 {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct FilterCase {
  const char* name;
  void (*filter)(HighpassState&, int16_t*, int);
  const std::array<int16_t, 3>& num;
  const std::array<int16_t, 3>& den;
  double coefficient_scale;  // 4096 (Q12) or 8192 (Q13)
  double output_doubling;    // 2 when the output is twice the recursion's value
  double pass_band_gain;     // the whole filter's gain well above its cut-off
};

const FilterCase kFilters[] = {
    {"input", PreprocessInput, tables::kInputHighpassNumQ12, tables::kInputHighpassDenQ12, 4096.0, 1.0, 0.5},
    {"output", PostprocessOutput, tables::kOutputHighpassNumQ13, tables::kOutputHighpassDenQ13, 8192.0, 2.0, 2.0},
};

// The recursion in double precision with the same (quantised) coefficients.
std::vector<double> DoubleModel(const FilterCase& f, const std::vector<int16_t>& x) {
  const double s = f.coefficient_scale;
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double v = (f.num[0] * x[n] + f.num[1] * x1 + f.num[2] * x2) / s + (f.den[1] * y1 + f.den[2] * y2) / s;
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = v;
    y[n] = v * f.output_doubling;
  }
  return y;
}

// |H(e^jw)| of the quantised coefficients at freq_hz, with the doubling.
double ModelGain(const FilterCase& f, double freq_hz) {
  const std::complex<double> z = std::polar(1.0, -2 * kPi * freq_hz / 8000.0);
  const double s = f.coefficient_scale;
  const std::complex<double> num = f.num[0] / s + f.num[1] / s * z + f.num[2] / s * z * z;
  const std::complex<double> den = 1.0 - f.den[1] / s * z - f.den[2] / s * z * z;
  return std::abs(num / den) * f.output_doubling;
}

std::vector<int16_t> Filtered(const FilterCase& f, std::vector<int16_t> x) {
  HighpassState state;
  f.filter(state, x.data(), static_cast<int>(x.size()));
  return x;
}

std::vector<int16_t> Sine(double freq_hz, double amplitude, int length) {
  std::vector<int16_t> x(length);
  for (int n = 0; n < length; ++n) x[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * freq_hz * n / 8000.0)));
  return x;
}

TEST(HighpassFilter, FollowsTheDoubleModelOnAMixedSignal) {
  // Hum, speech-band tones and a DC offset, 1 s.
  std::vector<int16_t> x(8000);
  for (int n = 0; n < 8000; ++n) {
    const double t = n / 8000.0;
    x[n] = static_cast<int16_t>(std::lround(1500 + 3000 * std::sin(2 * kPi * 50 * t) + 4000 * std::sin(2 * kPi * 440 * t) +
                                            2500 * std::sin(2 * kPi * 1730 * t + 1.0)));
  }
  for (const FilterCase& f : kFilters) {
    const std::vector<int16_t> y = Filtered(f, x);
    const std::vector<double> model = DoubleModel(f, x);
    double worst = 0;
    for (size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::abs(y[n] - model[n]));
    EXPECT_LE(worst, 2.0) << f.name;
  }
}

TEST(HighpassFilter, RemovesDcAndHasItsPassBandGain) {
  for (const FilterCase& f : kFilters) {
    const std::vector<int16_t> dc = Filtered(f, std::vector<int16_t>(4000, 8000));
    for (int n = 3000; n < 4000; ++n) EXPECT_LE(std::abs(dc[n]), 1) << f.name << " " << n;

    // 1 kHz, in the pass band: the ratio of RMS values over whole periods is
    // |H(1 kHz)| of the coefficients, which is 1/2 (input) or 2 (output)
    // within the 3 % that the high-pass itself takes off there.
    const std::vector<int16_t> x = Sine(1000, 6000, 4000);
    const std::vector<int16_t> y = Filtered(f, x);
    double in_energy = 0, out_energy = 0;
    for (int n = 2000; n < 4000; ++n) {
      in_energy += static_cast<double>(x[n]) * x[n];
      out_energy += static_cast<double>(y[n]) * y[n];
    }
    const double gain = ModelGain(f, 1000);
    EXPECT_NEAR(std::sqrt(out_energy / in_energy) / gain, 1.0, 0.002) << f.name;
    EXPECT_NEAR(gain / f.pass_band_gain, 1.0, 0.03) << f.name;
  }
}

TEST(HighpassFilter, StateCarriesAcrossCallsAndResets) {
  const std::vector<int16_t> x = Sine(300, 9000, 240);
  for (const FilterCase& f : kFilters) {
    const std::vector<int16_t> whole = Filtered(f, x);
    HighpassState state;
    std::vector<int16_t> parts = x;
    for (int k = 0; k < 3; ++k) f.filter(state, parts.data() + 80 * k, 80);
    EXPECT_EQ(parts, whole) << f.name;
    ResetHighpass(state);
    std::vector<int16_t> again = x;
    f.filter(state, again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(again, whole) << f.name;
  }
}

TEST(HighpassFilter, OutputDoublingSaturates) {
  // A 1 kHz square wave at 0.6 of full scale, whose filtered value fits in
  // 16 bits but not twice that: the doubled peaks clip at the 16-bit limits
  // and never wrap to the other sign.
  std::vector<int16_t> x(800);
  for (int n = 0; n < 800; ++n) x[n] = (n / 4) % 2 ? int16_t{-20000} : int16_t{20000};
  const std::vector<int16_t> y = Filtered(kFilters[1], x);
  int clipped = 0;
  for (int n = 100; n < 800; ++n) {
    const bool positive_half = (n / 4) % 2 == 0;
    EXPECT_EQ(y[n] > 0, positive_half) << n;
    if (y[n] == kMax16 || y[n] == kMin16) ++clipped;
  }
  EXPECT_GT(clipped, 100);
}

}  // namespace
}  // namespace g729
