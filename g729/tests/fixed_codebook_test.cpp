// The algebraic codebook: index layout and decoding of random pulse sets, and
// the search recovering a known code from a target built by filtering it,
// through an identity and through a weighted LP synthesis filter, with and
// without pitch sharpening.
#include "fixed_codebook.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>

#include "fixed_point.h"
#include "lp_filter.h"

namespace g729 {
namespace {

using Vector = std::array<int16_t, kSubframeLength>;

struct PulseSet {
  int position[kCodebookPulses];  // pulse k on track k (the last on 3 or 4)
  bool positive[kCodebookPulses];
};

PulseSet RandomPulses(std::mt19937& rng) {
  std::uniform_int_distribution<int> number(0, kTrackPositions - 1);
  std::bernoulli_distribution coin(0.5);
  PulseSet p{};
  for (int k = 0; k < kCodebookPulses; ++k) {
    const int track = k < 3 ? k : 3 + coin(rng);
    p.position[k] = 5 * number(rng) + track;
    p.positive[k] = coin(rng);
  }
  return p;
}

// The indices written out from their definition.
int16_t PositionIndex(const PulseSet& p) {
  const int last = p.position[3];
  return static_cast<int16_t>(p.position[0] / 5 | (p.position[1] / 5) << 3 |
                              (p.position[2] / 5) << 6 | (last % 5 - 3) << 9 | (last / 5) << 10);
}

int16_t SignIndex(const PulseSet& p) {
  int s = 0;
  for (int k = 0; k < kCodebookPulses; ++k) s |= p.positive[k] ? 1 << k : 0;
  return static_cast<int16_t>(s);
}

Vector CodeOf(const PulseSet& p) {
  Vector c{};
  for (int k = 0; k < kCodebookPulses; ++k) c[p.position[k]] = p.positive[k] ? 8191 : -8192;
  return c;
}

// Target x[n] = sum_k amplitude s_k h'[n - p_k], in double from h'.
Vector FilteredTarget(const PulseSet& p, const Vector& h_q12, double amplitude) {
  Vector x{};
  for (int n = 0; n < kSubframeLength; ++n) {
    double v = 0;
    for (int k = 0; k < kCodebookPulses; ++k) {
      if (n >= p.position[k]) v += (p.positive[k] ? 1 : -1) * amplitude * h_q12[n - p.position[k]] / 4096.0;
    }
    x[n] = static_cast<int16_t>(std::lround(v));
  }
  return x;
}

Vector Delta() {
  Vector h{};
  h[0] = 4096;
  return h;
}

// Impulse response (Q12) of 1/A(z/0.75) for an A(z) with five formant-like
// resonances, the filter the encoder searches through.
Vector WeightedLpResponse() {
  const double radius[5] = {0.95, 0.92, 0.9, 0.88, 0.85};
  const double angle[5] = {0.2, 0.55, 1.1, 1.7, 2.5};
  std::array<double, kLpCoefficients> a{1.0};
  for (int s = 0; s < 5; ++s) {  // multiply by 1 - 2 r cos w z^-1 + r^2 z^-2
    const double b1 = -2 * radius[s] * std::cos(angle[s]);
    const double b2 = radius[s] * radius[s];
    for (int i = 2 * s + 2; i >= 1; --i) a[i] += b1 * a[i - 1] + (i >= 2 ? b2 * a[i - 2] : 0.0);
  }
  int16_t a_q12[kLpCoefficients];
  for (int i = 0; i < kLpCoefficients; ++i) a_q12[i] = static_cast<int16_t>(std::lround(a[i] * 4096));
  int16_t ap_q12[kLpCoefficients];
  WeightCoefficients(a_q12, 24576, ap_q12);
  Vector impulse{};
  impulse[0] = 4096;
  Vector h{};
  int16_t memory[kLpOrder] = {};
  SynthesisFilter(ap_q12, impulse.data(), h.data(), kSubframeLength, memory, false);
  return h;
}

// h with the sharpening recursion h[n] += b h[n - T] (b Q14 -> Q15).
Vector Sharpened(Vector v, int16_t t0, int16_t sharp_q14) {
  SharpenCode(v.data(), t0, sharp_q14);
  return v;
}

TEST(FixedCodebookIndices, RandomPulseSetsDecodeFromTheirIndices) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 500; ++trial) {
    const PulseSet p = RandomPulses(rng);
    Vector code{};
    DecodeFixedCodebook(SignIndex(p), PositionIndex(p), code.data());
    EXPECT_EQ(code, CodeOf(p)) << "trial " << trial;
  }
  // Every 13-bit position index decodes to four pulses, one per track.
  for (int index = 0; index < (1 << 13); ++index) {
    Vector code{};
    DecodeFixedCodebook(0, static_cast<int16_t>(index), code.data());
    int per_track[5] = {};
    for (int n = 0; n < kSubframeLength; ++n) {
      if (code[n] != 0) ++per_track[n % 5];
    }
    EXPECT_EQ(per_track[0] + per_track[1] + per_track[2], 3);
    EXPECT_EQ(per_track[3] + per_track[4], 1) << index;
  }
}

TEST(FixedCodebookSharpening, RepeatsThePulsesRecursivelyForShortDelays) {
  Vector c{};
  c[0] = 8191;
  SharpenCode(c.data(), 15, 8192);  // b = 0.5
  EXPECT_EQ(c[15], 4095);
  EXPECT_EQ(c[30], 2047);  // the copy of the copy
  Vector unchanged = CodeOf({{0, 1, 2, 3}, {true, false, true, false}});
  const Vector before = unchanged;
  SharpenCode(unchanged.data(), 40, 13017);
  EXPECT_EQ(unchanged, before);
}

// Criterion (x'y)^2 / (y'y) of a code c with y = h * c, in double.
double Criterion(const Vector& x, const Vector& h_q12, const Vector& code_q13) {
  double correlation = 0;
  double energy = 0;
  for (int n = 0; n < kSubframeLength; ++n) {
    double y = 0;
    for (int m = 0; m <= n; ++m) y += code_q13[m] / 8192.0 * h_q12[n - m];
    correlation += x[n] * y;
    energy += y * y;
  }
  return correlation * correlation / energy;
}

// The depth-first tree in double precision on the codec's backward-filtered
// target: signs from d, the two largest |d| of the starting track, the best
// pair, then all 64 completions, four walks.
PulseSet DoubleTreeSearch(const Vector& x, const Vector& h_q12) {
  Vector d{};
  BackwardFilterTarget(h_q12.data(), x.data(), d.data());
  double phi[kSubframeLength][kSubframeLength];
  double d_abs[kSubframeLength];
  for (int i = 0; i < kSubframeLength; ++i) {
    d_abs[i] = std::fabs(d[i]);
    for (int j = 0; j < kSubframeLength; ++j) {
      double v = 0;
      for (int n = std::max(i, j); n < kSubframeLength; ++n) v += double(h_q12[n - i]) * h_q12[n - j];
      phi[i][j] = (d[i] >= 0) == (d[j] >= 0) ? v : -v;
    }
  }
  auto ratio = [&](std::initializer_list<int> positions) {
    double ps = 0;
    double alp = 0;
    for (int i : positions) {
      ps += d_abs[i];
      for (int j : positions) alp += phi[i][j];
    }
    return ps * ps / alp;
  };
  double best = -1;
  PulseSet result{};
  for (int last = 3; last <= 4; ++last) {
    const int walks[2][kCodebookPulses] = {{2, last, 0, 1}, {last, 0, 1, 2}};
    for (const auto& tracks : walks) {
      double pair_best = -1;
      int a_best = 0;
      int b_best = 0;
      int previous = -1;
      for (int tries = 0; tries < 2; ++tries) {
        int a = -1;
        for (int j = tracks[0]; j < kSubframeLength; j += 5) {
          if (j != previous && (a < 0 || d_abs[j] > d_abs[a])) a = j;
        }
        previous = a;
        for (int b = tracks[1]; b < kSubframeLength; b += 5) {
          if (ratio({a, b}) > pair_best) {
            pair_best = ratio({a, b});
            a_best = a;
            b_best = b;
          }
        }
      }
      for (int c = tracks[2]; c < kSubframeLength; c += 5) {
        for (int e = tracks[3]; e < kSubframeLength; e += 5) {
          const double r = ratio({a_best, b_best, c, e});
          if (r <= best) continue;
          best = r;
          const int chosen[kCodebookPulses] = {a_best, b_best, c, e};
          for (int k = 0; k < kCodebookPulses; ++k) {
            const int track = std::min(tracks[k], 3);
            result.position[track] = chosen[k];
            result.positive[track] = d[chosen[k]] >= 0;
          }
        }
      }
    }
  }
  return result;
}

struct SearchCase {
  const char* name;
  bool lp_response;
  int16_t t0;
  int16_t sharp_q14;
};

class FixedCodebookSearch : public ::testing::TestWithParam<SearchCase> {};

// The target is a known code filtered through the (sharpened) response. The
// outputs must agree with each other (indices, sharpened code, y = filtered
// code), the choice must be the one of the tree search in double precision
// (near-ties aside), and, the search being a pruned tree, the known code is
// found always through an identity and otherwise often, never far off.
TEST_P(FixedCodebookSearch, RecoversTheCodeThatBuiltTheTarget) {
  const SearchCase& sc = GetParam();
  const Vector h = sc.lp_response ? WeightedLpResponse() : Delta();
  const Vector h_sharp = Sharpened(h, sc.t0, sc.sharp_q14);
  std::mt19937 rng(40 + sc.t0);
  int found = 0;
  int agrees = 0;
  double worst_ratio = 1.0;
  constexpr int kTrials = 300;
  for (int trial = 0; trial < kTrials; ++trial) {
    const PulseSet p = RandomPulses(rng);
    const Vector x = FilteredTarget(p, h_sharp, 1500.0);
    Vector code{};
    Vector y{};
    int16_t sign_index = -1;
    const int16_t position_index =
        SearchFixedCodebook(x.data(), h.data(), sc.t0, sc.sharp_q14, code.data(), y.data(), sign_index);

    Vector decoded{};
    DecodeFixedCodebook(sign_index, position_index, decoded.data());
    ASSERT_EQ(code, Sharpened(decoded, sc.t0, sc.sharp_q14));
    for (int n = 0; n < kSubframeLength; ++n) {
      int expected = 0;
      for (int m = 0; m <= n; ++m) {
        if (decoded[m] != 0) expected += (decoded[m] > 0 ? 1 : -1) * h_sharp[n - m];
      }
      ASSERT_EQ(y[n], expected) << "n " << n;
    }

    const PulseSet model = DoubleTreeSearch(x, h_sharp);
    if (position_index == PositionIndex(model) && sign_index == SignIndex(model)) ++agrees;
    if (position_index == PositionIndex(p) && sign_index == SignIndex(p)) ++found;
    worst_ratio = std::min(worst_ratio, Criterion(x, h_sharp, decoded) / Criterion(x, h_sharp, CodeOf(p)));
  }
  std::printf("[ %s ] known code found %d/%d, same as the double-precision tree %d/%d, worst criterion ratio %.3f\n",
              sc.name, found, kTrials, agrees, kTrials, worst_ratio);
  EXPECT_GE(agrees, kTrials * 98 / 100);
  if (!sc.lp_response && sc.t0 >= kSubframeLength) {
    EXPECT_EQ(found, kTrials);
  }
  EXPECT_GE(found, kTrials / 3);
  EXPECT_GT(worst_ratio, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Responses, FixedCodebookSearch,
    ::testing::Values(SearchCase{"Delta", false, 60, 3277}, SearchCase{"DeltaSharpened", false, 23, 13017},
                      SearchCase{"LpResponse", true, 80, 3277},
                      SearchCase{"LpResponseSharpened", true, 27, 11000},
                      SearchCase{"LpResponseShortDelay", true, 20, 13017}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace g729
