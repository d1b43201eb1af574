// The filters that take a plain-arithmetic path when a bound rules out
// saturation give, on every input, what the sequence of saturating steps
// gives: loud and quiet random inputs, full-scale inputs that force the
// saturating path, every delay and fraction of the adaptive codebook; with
// the scalar kernels and with the machine's SIMD kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "codec_constants.h"
#include "comfort_noise.h"
#include "fixed_codebook.h"
#include "fixed_point.h"
#include "gain_quantizer.h"
#include "kernels/kernels.h"
#include "highpass_filter.h"
#include "lp_filter.h"
#include "lsp_conversion.h"
#include "pitch.h"
#include "random_generator.h"
#include "post_filter.h"
#include "tables/filter_tables.h"
#include "tables/gain_tables.h"
#include "tables/pitch_tables.h"

namespace g729 {
namespace {

// The definitions, step by step.
void ReferenceVector(int16_t* exc, int16_t t0, int16_t frac, int length) {
  const int16_t* x0 = exc - t0;
  int phase = -frac;
  if (phase < 0) {
    phase += kInterpolationResolution;
    --x0;
  }
  const auto& b = tables::kInterpFilterQ15;
  for (int n = 0; n < length; ++n) {
    int32_t acc = 0;
    for (int i = 0, k = 0; i < kInterpolationLength; ++i, k += kInterpolationResolution) {
      acc = MacQ15(acc, x0[n - i], b[static_cast<size_t>(phase + k)]);
      acc = MacQ15(acc, x0[n + 1 + i], b[static_cast<size_t>(kInterpolationResolution - phase + k)]);
    }
    exc[n] = RoundToHigh16(acc);
  }
}

bool ReferenceSynthesis(const int16_t* a, const int16_t* x, int16_t* y, int length, int16_t* mem) {
  std::vector<int16_t> buffer(mem, mem + kLpOrder);
  bool overflow = false;
  for (int n = 0; n < length; ++n) {
    int32_t acc = MulQ15To32(x[n], a[0], overflow);
    for (int j = 1; j <= kLpOrder; ++j) acc = MsuQ15(acc, a[j], buffer[buffer.size() - static_cast<size_t>(j)], overflow);
    buffer.push_back(RoundToHigh16(ShiftLeftSat32(acc, 3, overflow), overflow));
  }
  std::copy(buffer.begin() + kLpOrder, buffer.end(), y);
  std::copy(buffer.end() - kLpOrder, buffer.end(), mem);
  return overflow;
}

std::vector<int16_t> Random(std::mt19937& rng, size_t n, int amplitude) {
  std::vector<int16_t> v(n);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  for (auto& s : v) s = static_cast<int16_t>(std::clamp(d(rng), -32768, 32767));
  return v;
}

TEST(ExactPaths, AdaptiveCodebookVectorEqualsTheSaturatingSteps) {
  std::mt19937 rng(20);
  // 16000 passes the plain path's bound on the old samples, but a short
  // delay's vector grows past it within a subframe.
  for (int amplitude : {300, 12000, 16000, 32768}) {
    for (int t0 = kPitchMin - 1; t0 <= kPitchMax; ++t0) {
      for (int16_t frac : {int16_t{-1}, int16_t{0}, int16_t{1}}) {
        if (t0 == kPitchMin - 1 && frac != 1) continue;  // 19 1/3 is the shortest delay
        auto buffer = Random(rng, kExcitationHistory + kSubframeLength, amplitude);
        auto expected = buffer;
        auto simd = buffer;
        AdaptiveCodebookVector(buffer.data() + kExcitationHistory, static_cast<int16_t>(t0), frac, kSubframeLength);
        AdaptiveCodebookVector(simd.data() + kExcitationHistory, static_cast<int16_t>(t0), frac, kSubframeLength,
                               kernels::SelectKernels());
        ReferenceVector(expected.data() + kExcitationHistory, static_cast<int16_t>(t0), frac, kSubframeLength);
        ASSERT_EQ(buffer, expected) << amplitude << " " << t0 << " " << frac;
        ASSERT_EQ(simd, expected) << amplitude << " " << t0 << " " << frac;
      }
    }
  }
}

TEST(ExactPaths, FiltersEqualTheSaturatingSteps) {
  std::mt19937 rng(21);
  for (int trial = 0; trial < 600; ++trial) {
    const int amplitude = trial % 3 == 0 ? 32768 : (trial % 3 == 1 ? 8000 : 500);
    // Coefficients from gentle to large (sum |a| up to about 14 in Q12).
    std::vector<int16_t> a = Random(rng, kLpCoefficients, trial % 2 ? 6000 : 1500);
    a[0] = kOneQ12;
    const auto x = Random(rng, kLpOrder + kFrameLength, amplitude);
    auto mem = Random(rng, kLpOrder, amplitude);
    auto mem_expected = mem;
    // Block lengths the codec uses (frame, subframe, the tilt's response)
    // and others that end part-way through the filter's chunks; blocks
    // shorter than the filter keep part of the old memory.
    constexpr int kLengths[] = {kFrameLength, kSubframeLength, 22, 37, 11, 17, 79, 3, 1};
    const int length = kLengths[(trial / 2) % std::size(kLengths)];
    std::vector<int16_t> y(static_cast<size_t>(length)), y_expected(static_cast<size_t>(length));
    const bool overflow = SynthesisFilter(a.data(), x.data() + kLpOrder, y.data(), length, mem.data(), true);
    const bool overflow_expected = ReferenceSynthesis(a.data(), x.data() + kLpOrder, y_expected.data(), length, mem_expected.data());
    ASSERT_EQ(y, y_expected) << trial;
    ASSERT_EQ(mem, mem_expected) << trial;
    ASSERT_EQ(overflow, overflow_expected) << trial;

    std::vector<int16_t> r(kFrameLength), r_simd(kFrameLength), r_expected(kFrameLength);
    ResidualFilter(a.data(), x.data() + kLpOrder, r.data(), kFrameLength);
    ResidualFilter(a.data(), x.data() + kLpOrder, r_simd.data(), kFrameLength, kernels::SelectKernels());
    for (int n = 0; n < kFrameLength; ++n) {
      int32_t acc = MulQ15To32(x[static_cast<size_t>(n + kLpOrder)], a[0]);
      for (int j = 1; j <= kLpOrder; ++j) acc = MacQ15(acc, a[static_cast<size_t>(j)], x[static_cast<size_t>(n + kLpOrder - j)]);
      r_expected[static_cast<size_t>(n)] = RoundToHigh16(ShiftLeftSat32(acc, 3));
    }
    ASSERT_EQ(r, r_expected) << trial;
    ASSERT_EQ(r_simd, r_expected) << trial;

    const auto h = Random(rng, kSubframeLength, trial % 2 ? 4096 : 32768);
    std::vector<int16_t> d(kSubframeLength), d_simd(kSubframeLength), d_expected(kSubframeLength);
    BackwardFilterTarget(h.data(), x.data(), d.data());
    BackwardFilterTarget(h.data(), x.data(), d_simd.data(), kernels::SelectKernels());
    int32_t sums[kSubframeLength], largest = 0;
    for (int n = 0; n < kSubframeLength; ++n) {
      int32_t acc = 0;
      for (int i = n; i < kSubframeLength; ++i) acc = MacQ15(acc, x[static_cast<size_t>(i)], h[static_cast<size_t>(i - n)]);
      sums[n] = acc;
      largest = std::max(largest, AbsSat32(acc));
    }
    const int shift = 18 - std::min<int>(NormShift32(largest), 16);
    for (int n = 0; n < kSubframeLength; ++n) d_expected[static_cast<size_t>(n)] = Low16(ShiftRight32(sums[n], shift));
    ASSERT_EQ(d, d_expected) << trial;
    ASSERT_EQ(d_simd, d_expected) << trial;
  }
}


// The energy terms of the codebook search in closed form against their
// saturating steps, over every combination of the extreme and small values
// of each operand (full scale of either sign drives the last step into
// saturation both ways).
TEST(ExactPaths, CodebookSearchEnergiesEqualTheSaturatingSteps) {
  constexpr int16_t kHalf = 16384, kQuarter = 8192, kEighth = 4096, kSixteenth = 2048;
  const int16_t values[] = {-32768, -32767, -20000, -16384, -1, 0, 1, 9999, 16383, 32767};
  for (int16_t p1 : values)
    for (int16_t p2 : values)
      for (int16_t p3 : values) {
        int32_t alp = MacQ15(MacQ15(MulQ15To32(p1, kQuarter), p2, kHalf), p3, kQuarter);
        ASSERT_EQ(PairEnergy(p1, p2, p3), RoundToHigh16(alp)) << p1 << " " << p2 << " " << p3;
        const int32_t s = MacQ15(MacQ15(MulQ15To32(p1, kQuarter), p2, kQuarter), p3, kEighth);
        ASSERT_EQ(PartialEnergy(p1, p2, p3), RoundToHigh16(s)) << p1 << " " << p2 << " " << p3;
        for (int16_t p4 : values)
          for (int16_t p5 : values)
            for (int16_t p6 : values) {
              int32_t a = MacQ15(MacQ15(MacQ15(MulQ15To32(p1, kQuarter), p2, kEighth), p3, kEighth), p4, kSixteenth);
              a = MacQ15(MacQ15(a, p5, kEighth), p6, kHalf);
              ASSERT_EQ(QuadrupleEnergy(QuadrupleBase(p1, p2, p3, p4), p5, p6), RoundToHigh16(a));
            }
      }
}


// The high-pass filters in plain arithmetic against their saturating steps,
// frame by frame with the state carried on: quiet and loud noise, full-scale
// square waves and DC of either sign (which drive the output filter's sums
// beyond 32 bits and its outputs into saturation).
TEST(ExactPaths, HighpassFiltersEqualTheSaturatingSteps) {
  std::mt19937 rng(23);
  std::vector<std::vector<int16_t>> signals;
  for (int amplitude : {100, 9000, 32768}) signals.push_back(Random(rng, 80 * 40, amplitude));
  std::vector<int16_t> square(80 * 40), dc(80 * 40, -32768);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 23) % 2 ? int16_t{32767} : int16_t{-32768};
  signals.push_back(square);
  signals.push_back(dc);
  // Around 9857, the loudest input for which a sum of the magnitudes of
  // the output filter's terms fits 32 bits: square waves of either phase,
  // frames at that level after full-scale frames (the state's past outputs
  // at full scale), and a frame whose held past input is one above it.
  constexpr int64_t kLimit = 9857;
  for (int64_t level : {kLimit, kLimit + 1, -kLimit, -kLimit - 1}) {
    std::vector<int16_t> limit_square(80 * 40), after_loud(80 * 40), held(80 * 40);
    for (size_t i = 0; i < limit_square.size(); ++i) {
      const auto v = static_cast<int16_t>((i / 7) % 2 ? level : -level);
      limit_square[i] = v;
      after_loud[i] = (i / 80) % 2 ? v : square[i];
      held[i] = i % 80 == 79 && (i / 80) % 2 == 0 ? static_cast<int16_t>(level + (level > 0 ? 1 : -1)) : v;
    }
    signals.push_back(limit_square);
    signals.push_back(after_loud);
    signals.push_back(held);
  }
  signals.push_back(Random(rng, 80 * 40, static_cast<int>(kLimit)));
  for (const auto& x : signals) {
    HighpassState in, in_ref, out, out_ref;
    for (size_t start = 0; start < x.size(); start += 80) {
      int16_t a[80], b[80], c[80], d[80];
      for (int n = 0; n < 80; ++n) a[n] = b[n] = c[n] = d[n] = x[start + static_cast<size_t>(n)];
      PreprocessInput(in, a, 80);
      PostprocessOutput(out, c, 80);
      for (int n = 0; n < 80; ++n) {
        b[n] = RoundToHigh16(HighpassStep(in_ref, b[n], tables::kInputHighpassNumQ12, tables::kInputHighpassDenQ12, 3));
        d[n] = RoundToHigh16(ShiftLeftSat32(
            HighpassStep(out_ref, d[n], tables::kOutputHighpassNumQ13, tables::kOutputHighpassDenQ13, 2), 1));
      }
      ASSERT_TRUE(std::equal(a, a + 80, b)) << start;
      ASSERT_TRUE(std::equal(c, c + 80, d)) << start;
    }
  }
  // Both filters' coefficients keep every partial sum of a step within 32
  // bits whenever its shifted value fits (the plain path's condition).
  EXPECT_TRUE(HighpassPlainBoundsFit(tables::kInputHighpassNumQ12, tables::kInputHighpassDenQ12, 3));
  EXPECT_TRUE(HighpassPlainBoundsFit(tables::kOutputHighpassNumQ13, tables::kOutputHighpassDenQ13, 2));
}


// The post-filter's delay search against its saturating steps: residuals
// from quiet to full scale (a full-scale scaled residual is 8192: 183 such
// samples take the window energy past 32 bits), and one just inside the
// bound, with every delay range the stage uses.
TEST(ExactPaths, PostFilterDelaySearchEqualsTheSaturatingSteps) {
  std::mt19937 rng(24);
  std::vector<std::vector<int16_t>> residuals;
  for (int amplitude : {50, 2000, 8192}) residuals.push_back(Random(rng, kPitchMax + kSubframeLength, amplitude));
  residuals.push_back(std::vector<int16_t>(kPitchMax + kSubframeLength, -8192));
  // 2 * 183 * 2421^2 + 1 < 2^31 <= 2 * 183 * 2423^2: both sides of the bound.
  residuals.push_back(std::vector<int16_t>(kPitchMax + kSubframeLength, 2421));
  residuals.push_back(std::vector<int16_t>(kPitchMax + kSubframeLength, 2423));
  const auto reference = [](const int16_t* x, const int16_t* y, int32_t acc) {
    for (int n = 0; n < kSubframeLength; ++n) acc = MacQ15(acc, x[n], y[n]);
    return acc;
  };
  for (const auto& r : residuals)
    for (int delay_min : {kPitchMin - 3, 40, 80, 111, kPitchMax - 6})
      for (const kernels::KernelSet* k : {&kernels::ScalarKernels(), &kernels::SelectKernels()}) {
        const int16_t* s = r.data() + kPitchMax;
        const LongTermCorrelations got = SearchLongTermDelay(s, delay_min, delay_min + 6, *k);
        int32_t best = kMin32;
        int delay = delay_min;
        for (int t = delay_min; t <= delay_min + 6; ++t) {
          const int32_t c = reference(s, s - t, 0);
          if (SubSat32(c, best) > 0) {
            best = c;
            delay = t;
          }
        }
        ASSERT_EQ(got.delay, delay) << delay_min;
        ASSERT_EQ(got.correlation, best) << delay_min;
        ASSERT_EQ(got.delayed_energy, reference(s - delay, s - delay, 1)) << delay_min;
        ASSERT_EQ(got.energy, reference(s, s, 1)) << delay_min;
      }
}

}  // namespace
}  // namespace g729

namespace g729 {
namespace {

// The Chebyshev sum in plain arithmetic against its saturating steps, for
// coefficients of every size in both formats that the bound accepts (and the
// largest it accepts: each coefficient grown until it would not), over x
// from -1 to 1 and its ends; coefficients of full scale are refused.
TEST(ExactPaths, ChebyshevSumEqualsTheSaturatingSteps) {
  std::mt19937 rng(25);
  int accepted = 0;
  for (int q_bits : {10, 11})
    for (int amplitude : {500, 4000, 12000, 32768})
      for (int r = 0; r < 40; ++r) {
        auto f = Random(rng, 6, amplitude);
        if (r % 4 == 0)  // grow the polynomial to the edge of the bound
          while (ChebyshevFitsPlain(f.data(), q_bits) && std::abs(f[1]) < 32000)
            for (size_t m = 1; m < 6; ++m) f[m] = static_cast<int16_t>(std::clamp(f[m] * 17 / 16 + (f[m] < 0 ? -1 : 1), -32768, 32767));
        for (size_t m = 1; m < 6 && !ChebyshevFitsPlain(f.data(), q_bits); ++m) f[m] = static_cast<int16_t>(f[m] / 2);
        if (!ChebyshevFitsPlain(f.data(), q_bits)) continue;
        ++accepted;
        for (int x = -32768; x <= 32767; x += x == 32512 ? 255 : 256) {
          const auto xq = static_cast<int16_t>(x);
          ASSERT_EQ(EvaluateChebyshevPlain(xq, f.data(), q_bits), EvaluateChebyshevSteps(xq, f.data(), q_bits))
              << x << " " << q_bits << " " << f[1] << " " << f[2];
        }
      }
  EXPECT_GT(accepted, 100);
  const int16_t full[6] = {2048, 32767, -32768, 32767, -32768, 32767};
  EXPECT_FALSE(ChebyshevFitsPlain(full, 11));
}

// The twelve generator steps of a Gaussian draw taken at once (jump-ahead
// multipliers, plain sum): the draw and the next seed from every one of the
// 2^16 seeds, and the squared-sum bound's extremes among them.
TEST(ExactPaths, GaussianDrawEqualsTheSaturatingSteps) {
  int16_t lowest = 0, highest = 0;
  for (int start = -32768; start <= 32767; ++start) {
    int16_t reference_seed = static_cast<int16_t>(start);
    int32_t acc = 0;
    for (int i = 0; i < 12; ++i) acc = AddSat32(acc, int32_t{NextRandom(reference_seed)});
    const int16_t expected = Low16(ShiftRight32(acc, 7));
    int16_t seed = static_cast<int16_t>(start);
    const int16_t draw = GaussianNoise(seed);
    ASSERT_EQ(draw, expected) << "seed " << start;
    ASSERT_EQ(seed, reference_seed) << "seed " << start;
    lowest = std::min(lowest, draw);
    highest = std::max(highest, draw);
  }
  // The comfort-noise energy sums 40 terms 2 g^2 in plain arithmetic.
  EXPECT_GE(lowest, -3072);
  EXPECT_LE(highest, 3071);
  EXPECT_LT(40 * 2 * int64_t{3072} * 3072, int64_t{1} << 31);
}

// The closed-loop integer delay with its correlations in one multi-lag call
// against the saturating correlations delay by delay: quiet and loud random
// excitation, the plain path's bound at its edge (2 sum |d| max|exc| =
// 2^31 - 196608, every delay tied) and full-scale excitation of one sign
// where the correlations saturate and ties decide.
TEST(ExactPaths, ClosedLoopIntegerDelayEqualsTheSaturatingSteps) {
  std::mt19937 rng(21);
  const auto reference = [](const int16_t* d, const int16_t* exc, int16_t t0_min, int16_t t0_max) {
    int32_t best = kMin32;
    int16_t t0 = t0_min;
    for (int16_t t = t0_min; t <= t0_max; ++t) {
      const int32_t corr = MacSeriesQ15(0, d, exc - t, kSubframeLength);
      if (corr > best) {
        best = corr;
        t0 = t;
      }
    }
    return t0;
  };
  struct Case {
    std::vector<int16_t> d, exc;
  };
  std::vector<Case> cases;
  for (int amplitude : {300, 8192, 32768})
    for (int r = 0; r < 20; ++r)
      cases.push_back({Random(rng, kSubframeLength, std::min(amplitude, 8191)),
                       Random(rng, kExcitationHistory + kSubframeLength, amplitude)});
  // 2 * 40 * 6553 * 4096 = 2^31 - 196608: the plain path at its edge.
  cases.push_back({std::vector<int16_t>(kSubframeLength, 6553),
                   std::vector<int16_t>(kExcitationHistory + kSubframeLength, 4096)});
  cases.push_back({std::vector<int16_t>(kSubframeLength, 8191),
                   std::vector<int16_t>(kExcitationHistory + kSubframeLength, 32767)});
  cases.push_back({std::vector<int16_t>(kSubframeLength, -8192),
                   std::vector<int16_t>(kExcitationHistory + kSubframeLength, -32768)});
  for (const Case& c : cases) {
    const int16_t* exc = c.exc.data() + kExcitationHistory;
    for (int16_t t0_min : {int16_t{20}, int16_t{77}, int16_t{134}}) {
      const int16_t t0_max = static_cast<int16_t>(t0_min + 9);
      const int16_t expected = reference(c.d.data(), exc, t0_min, t0_max);
      EXPECT_EQ(BestIntegerDelay(c.d.data(), exc, t0_min, t0_max), expected);
      EXPECT_EQ(BestIntegerDelay(c.d.data(), exc, t0_min, t0_max, kernels::SelectKernels()), expected);
    }
  }
  EXPECT_LE(2 * 40 * int64_t{6553} * 4096, kMax32);
}

// Energies taken as a 64-bit sum capped at 2^31 - 1 (the open-loop
// search's normalisation, its energy test) against the saturating steps
// from the same start: quiet, loud and full-scale samples of either sign,
// where the steps saturate part-way.
TEST(ExactPaths, CappedEnergyEqualsTheSaturatingSteps) {
  std::mt19937 rng(25);
  std::vector<std::vector<int16_t>> signals;
  for (int amplitude : {100, 9000, 32768}) signals.push_back(Random(rng, kFrameLength, amplitude));
  signals.push_back(std::vector<int16_t>(kFrameLength, -32768));
  signals.push_back(std::vector<int16_t>(kFrameLength, 32767));
  for (const auto& x : signals)
    for (int32_t start : {0, 1})
      for (int stride : {1, 2}) {
        int32_t steps = start;
        int64_t wide = start;
        for (int n = 0; n < kFrameLength; n += stride) {
          steps = MacQ15(steps, x[static_cast<size_t>(n)], x[static_cast<size_t>(n)]);
          wide += 2 * (int64_t{x[static_cast<size_t>(n)]} * x[static_cast<size_t>(n)]);
        }
        EXPECT_EQ(CapNonNegativeSum(wide), steps);
      }
}

// The post-filter's tilt sums: the neighbour correlation sum 2 x[i] x[i+1]
// taken plainly wherever the energy sum 2 x^2 fits 32 bits, against the
// saturating steps (and the capped energy of the subframe's samples scaled
// by 1/4, 40 full-scale terms of which reach the cap): constant and
// alternating runs at the largest level whose 22-sample energy fits, one
// level above it (not taken plainly), and the random signals.
TEST(ExactPaths, NeighbourCorrelationWithinTheEnergyEqualsTheSaturatingSteps) {
  std::mt19937 rng(26);
  constexpr int kLength = 22;
  constexpr int16_t kEdge = 6986;  // 2 * 22 * 6986^2 <= 2^31 - 1 < 2 * 22 * 6987^2
  EXPECT_LE(2 * kLength * int64_t{kEdge} * kEdge, kMax32);
  EXPECT_GT(2 * kLength * int64_t{kEdge + 1} * (kEdge + 1), kMax32);
  std::vector<std::vector<int16_t>> signals;
  for (int amplitude : {100, 6986, 32768}) signals.push_back(Random(rng, kSubframeLength, amplitude));
  for (int level : {int{kEdge}, kEdge + 1, -kEdge, 32767, -32768}) {
    std::vector<int16_t> constant(kSubframeLength, static_cast<int16_t>(level)), alternating(kSubframeLength);
    for (int n = 0; n < kSubframeLength; ++n)
      alternating[static_cast<size_t>(n)] = static_cast<int16_t>(n % 2 ? level : -std::max(level, -32767));
    signals.push_back(constant);
    signals.push_back(alternating);
  }
  int plain = 0;
  for (const auto& x : signals) {
    for (int length : {kLength, kSubframeLength}) {
      int64_t wide = 0;
      for (int n = 0; n < length; ++n) wide += 2 * (int64_t{x[static_cast<size_t>(n)]} * x[static_cast<size_t>(n)]);
      if (wide > kMax32) continue;
      ++plain;
      int32_t sum = 0, steps = 0;
      for (int n = 0; n + 1 < length; ++n) {
        sum += 2 * (int32_t{x[static_cast<size_t>(n)]} * x[static_cast<size_t>(n) + 1]);
        steps = MacQ15(steps, x[static_cast<size_t>(n)], x[static_cast<size_t>(n) + 1]);
      }
      EXPECT_EQ(sum, steps);
    }
    int32_t steps = 0;
    int64_t wide = 0;
    for (int n = 0; n < kSubframeLength; ++n) {
      const int16_t v = ShiftRight16(x[static_cast<size_t>(n)], 2);
      steps = MacQ15(steps, v, v);
      wide += 2 * (int64_t{x[static_cast<size_t>(n)] >> 2} * (x[static_cast<size_t>(n)] >> 2));
    }
    EXPECT_EQ(CapNonNegativeSum(wide), steps);
  }
  EXPECT_GT(plain, 4);
}

// The double-precision split in plain arithmetic against its saturating
// steps (hi = x >> 16, lo = Low16(MsuQ15(x >> 1, hi, 2^14))): both ends of
// the range, every split boundary near them and near 0, and a stride over
// the rest.
TEST(ExactPaths, DoublePrecisionSplitEqualsTheSaturatingSteps) {
  std::vector<int64_t> xs;
  for (int64_t base : {int64_t{kMin32}, int64_t{-65536}, int64_t{0}, int64_t{65536}, int64_t{kMax32} - 65535})
    for (int64_t d = -3; d <= 65538; ++d) xs.push_back(base + d);
  for (int64_t x = kMin32; x <= kMax32; x += 9973) xs.push_back(x);
  for (const int64_t wide : xs) {
    if (wide < kMin32 || wide > kMax32) continue;
    const auto x = static_cast<int32_t>(wide);
    const int16_t hi = High16(x);
    const int16_t lo = Low16(MsuQ15(ShiftRight32(x, 1), hi, 16384));
    const SplitWords split = SplitDpf(x);
    ASSERT_EQ(split.hi, hi) << x;
    ASSERT_EQ(split.lo, lo) << x;
  }
}

// The gain quantiser's correlations and candidate search against their
// saturating steps: full-scale vectors (whose <x,y2> and <y1,y2> saturate,
// and whose <y2,y2>, taken plain for any input, is largest), and searches
// over random aligned terms from quiet to full scale, every window and both
// taming states, some of whose error sums saturate.
TEST(ExactPaths, GainQuantizerEqualsTheSaturatingSteps) {
  std::mt19937 rng(41);
  const auto reference_correlation = [](const int16_t* a, const int16_t* b, int q) {
    int32_t acc = 1;
    for (int n = 0; n < kSubframeLength; ++n) acc = MacQ15(acc, a[n], b[n]);
    const int16_t shift = NormShift32(acc);
    return std::pair<int16_t, int16_t>{RoundToHigh16(ShiftLeftSat32(acc, shift)),
                                       static_cast<int16_t>(shift + q - 16)};
  };
  std::vector<std::vector<int16_t>> vectors;
  for (int amplitude : {100, 3000, 32768}) vectors.push_back(Random(rng, kSubframeLength, amplitude));
  for (int level : {32767, -32768}) vectors.push_back(std::vector<int16_t>(kSubframeLength, static_cast<int16_t>(level)));
  for (const auto& x : vectors)
    for (const auto& y1 : vectors)
      for (const auto& y2 : vectors) {
        int16_t coeff[5] = {}, coeff_exp[5] = {};
        GainCorrelations(x.data(), y1.data(), y2.data(), coeff, coeff_exp);
        int16_t y2_q9[kSubframeLength];
        for (int n = 0; n < kSubframeLength; ++n) y2_q9[n] = ShiftRight16(y2[static_cast<size_t>(n)], 3);
        const auto y2y2 = reference_correlation(y2_q9, y2_q9, 19);
        const auto xy2 = reference_correlation(x.data(), y2_q9, 10);
        const auto y1y2 = reference_correlation(y1.data(), y2_q9, 10);
        EXPECT_EQ(coeff[2], y2y2.first);
        EXPECT_EQ(coeff_exp[2], y2y2.second);
        EXPECT_EQ(coeff[3], NegateSat16(xy2.first));
        EXPECT_EQ(coeff_exp[3], SubSat16(xy2.second, 1));
        EXPECT_EQ(coeff[4], y1y2.first);
        EXPECT_EQ(coeff_exp[4], SubSat16(y1y2.second, 1));
      }

  const auto& stage1 = tables::kGainStage1Codebook;
  const auto& stage2 = tables::kGainStage2Codebook;
  int saturated = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int amplitude = trial % 3 == 0 ? 300 : trial % 3 == 1 ? 8000 : 32768;
    std::uniform_int_distribution<int> hi_draw(-amplitude, amplitude - 1), lo_draw(0, 32767), gain_draw(-32768, 32767);
    SplitWords aligned[5];
    // Full-scale trials take every word at an extreme of one sign, so sums saturate.
    const bool extreme = amplitude == 32768 && trial % 2 == 0;
    const int16_t extreme_hi = trial % 4 == 0 ? int16_t{32767} : int16_t{-32768};
    for (auto& w : aligned)
      w = {extreme ? extreme_hi : static_cast<int16_t>(hi_draw(rng)), static_cast<int16_t>(lo_draw(rng))};
    const auto g0 = static_cast<int16_t>(trial % 7 == 0 ? (trial % 2 ? 32767 : -32768) : gain_draw(rng));
    const int first = trial % 5, second = trial % 9;
    const bool taming = trial % 4 == 0;
    int best1 = first, best2 = second;
    int32_t smallest = kMax32;
    bool overflow = false;
    for (int i = first; i < first + 4; ++i)
      for (int j = second; j < second + 8; ++j) {
        const int16_t g_pitch = AddSat16(stage1[static_cast<size_t>(i)][0], stage2[static_cast<size_t>(j)][0]);
        if (taming && g_pitch >= 16383) continue;
        const int32_t gamma_q13 = AddSat32(stage1[static_cast<size_t>(i)][1], stage2[static_cast<size_t>(j)][1]);
        const int16_t g_code = MulQ15(g0, Low16(ShiftRight32(gamma_q13, 1)));
        const int16_t terms[5] = {MulQ15(g_pitch, g_pitch), g_pitch, MulQ15(g_code, g_code), g_code,
                                  MulQ15(g_code, g_pitch)};
        int32_t error = 0;
        for (int k = 0; k < 5; ++k) error = AddSat32(error, MulDpf16(aligned[k].hi, aligned[k].lo, terms[k]), overflow);
        if (SubSat32(error, smallest) < 0) {
          smallest = error;
          best1 = i;
          best2 = j;
        }
      }
    saturated += overflow;
    for (const kernels::KernelSet* k : {&kernels::ScalarKernels(), &kernels::SelectKernels()}) {
      const BestGainPair best = SearchGainCandidates(aligned, g0, first, second, taming, *k);
      ASSERT_EQ(best.first, best1) << trial << " " << k->target;
      ASSERT_EQ(best.second, best2) << trial << " " << k->target;
    }
  }
  EXPECT_GT(saturated, 100);
}

// The pitch gain against its saturating steps: constant and alternating
// vectors at the level where 1 + 2 <y,y> just fits 32 bits (5181: 80 * 5181^2
// < 2^31 - 1 < 80 * 5182^2) and one above, and at full scale (whose <y,y>
// overflows and is taken again with y / 4), with targets of both signs.
TEST(ExactPaths, PitchGainEqualsTheSaturatingSteps) {
  const auto reference = [](const int16_t* x, const int16_t* y, int16_t* correlations) {
    const auto normalised = [](int32_t acc, const int16_t* a, const int16_t* b, const int16_t* a4, const int16_t* b4,
                               int16_t correction) {
      bool overflow = false;
      int32_t sum = acc;
      for (int n = 0; n < kSubframeLength; ++n) sum = MacQ15(sum, a[n], b[n], overflow);
      if (!overflow) correction = 0;
      if (overflow) {
        sum = acc;
        for (int n = 0; n < kSubframeLength; ++n) sum = MacQ15(sum, a4[n], b4[n]);
      }
      const int16_t shift = NormShift32(sum);
      return std::pair<int16_t, int16_t>{RoundToHigh16(ShiftLeftSat32(sum, shift)), SubSat16(shift, correction)};
    };
    int16_t y4[kSubframeLength];
    for (int n = 0; n < kSubframeLength; ++n) y4[n] = ShiftRight16(y[n], 2);
    const auto energy = normalised(1, y, y, y4, y4, 4);
    const auto cross = normalised(0, x, y, x, y4, 2);
    correlations[0] = energy.first;
    correlations[1] = SubSat16(15, energy.second);
    correlations[2] = cross.first;
    correlations[3] = SubSat16(15, cross.second);
    if (cross.first <= 0) {
      correlations[3] = -15;
      return int16_t{0};
    }
    ArithmeticFault fault;
    const int16_t gain = ShiftRight16(DivQ15(ShiftRight16(cross.first, 1), energy.first, fault),
                                      SubSat16(cross.second, energy.second));
    return std::min(gain, int16_t{19661});
  };
  constexpr int kEdge = 5181;
  EXPECT_LE(1 + 80 * int64_t{kEdge} * kEdge, kMax32);
  EXPECT_GT(1 + 80 * int64_t{kEdge + 1} * (kEdge + 1), kMax32);
  std::mt19937 rng(43);
  std::vector<std::vector<int16_t>> vectors;
  for (int level : {kEdge, kEdge + 1, -kEdge - 1, 32767, -32768}) {
    std::vector<int16_t> constant(kSubframeLength, static_cast<int16_t>(level)), alternating(kSubframeLength);
    for (int n = 0; n < kSubframeLength; ++n)
      alternating[static_cast<size_t>(n)] = static_cast<int16_t>(n % 2 ? level : -std::max(level, -32767));
    vectors.push_back(constant);
    vectors.push_back(alternating);
  }
  for (int amplitude : {200, 6000, 32768}) vectors.push_back(Random(rng, kSubframeLength, amplitude));
  for (const auto& x : vectors)
    for (const auto& y : vectors)
      for (const kernels::KernelSet* k : {&kernels::ScalarKernels(), &kernels::SelectKernels()}) {
        int16_t got[4], want[4];
        ArithmeticFault fault;
        EXPECT_EQ(PitchGain(x.data(), y.data(), got, fault, *k), reference(x.data(), y.data(), want)) << k->target;
        EXPECT_TRUE(std::equal(got, got + 4, want)) << k->target;
      }
}

}  // namespace
}  // namespace g729
