// LSP conversions: the cosine, slope and root-grid tables recomputed from
// their formulas; LSP -> LP against a double product of the polynomials;
// LP -> LSP -> LP round trips on filters made from known LSPs (both
// coefficient formats of the root search), the fallback when roots are
// missing; LSP <-> LSF against acos and cos.
#include "lsp_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tables/lsp_tables.h"

namespace g729 {
namespace {

constexpr double kPi = 3.14159265358979323846;
using LspSet = std::array<int16_t, kLpOrder>;

int64_t RoundClip16(double v) { return std::clamp(std::lround(v), -32768L, 32767L); }

TEST(LspTables, CosineTableIsCosOfPiIOver64) {
  const auto& t = tables::kCosineTableQ15;
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(t[i], RoundClip16(32768 * std::cos(kPi * i / 64))) << i;
}

TEST(LspTables, CosineSlopesAreTheIntervalStepsInQ12) {
  // The cosine of w / (2 pi) = (i + f / 256) / 128 is table[i] + slope[i] f / 4096:
  // slope[i] = 16 (cos(pi (i+1)/64) - cos(pi i/64)) in Q15, rounded, which is
  // 16 times the step of the rounded table (unclipped 32768 as table[0]) to
  // within 16.
  const auto& t = tables::kCosineTableQ15;
  const auto& slope = tables::kCosineSlopeQ12;
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(slope[i], std::lround(16 * 32768 * (std::cos(kPi * (i + 1) / 64) - std::cos(kPi * i / 64)))) << i;
    const int upper = i == 0 ? 32768 : t[i];
    EXPECT_LE(std::abs(slope[i] - 16 * (t[i + 1] - upper)), 16) << i;
  }
}

TEST(LspTables, AcosSlopesAreInverseStepsOfTheCosineTable) {
  // Over interval i the normalised frequency rises by 256 (Q15) while the
  // cosine falls by table[i] - table[i+1]: slope[i] = 2^20 / (table[i+1] -
  // table[i]) in Q12, with the unclipped 32768 as table[0].
  const auto& t = tables::kCosineTableQ15;
  for (int i = 0; i < 64; ++i) {
    const int upper = i == 0 ? 32768 : t[i];
    EXPECT_EQ(tables::kAcosSlopeQ12[i], std::lround(1048576.0 / (t[i + 1] - upper))) << i;
  }
}

TEST(LspTables, RootGridIsCosOfPiJOver50) {
  // 32768 cos(pi j / 50) truncated toward zero; the ends are pulled in to
  // +-32760.
  const auto& g = tables::kRootGridQ15;
  EXPECT_EQ(g[0], 32760);
  EXPECT_EQ(g[50], -32760);
  for (int j = 1; j < 50; ++j) EXPECT_EQ(g[j], static_cast<int>(std::trunc(32768 * std::cos(kPi * j / 50)))) << j;
}

// LSP sets (Q15, decreasing) of stable filters.
LspSet FromFrequencies(const std::array<double, kLpOrder>& w) {
  LspSet q;
  for (int i = 0; i < kLpOrder; ++i) q[i] = static_cast<int16_t>(std::lround(32767 * std::cos(w[i])));
  return q;
}

const std::vector<LspSet> kLspSets = {
    {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000},  // the codec's initial LSPs
    FromFrequencies({0.286, 0.571, 0.857, 1.142, 1.428, 1.714, 1.999, 2.285, 2.570, 2.856}),  // evenly spaced
    FromFrequencies({0.25, 0.31, 0.62, 0.70, 1.35, 1.42, 1.90, 2.20, 2.60, 2.90}),            // formant pairs
    FromFrequencies({0.035, 0.20, 0.55, 0.90, 1.20, 1.60, 2.00, 2.40, 2.80, 3.10}),           // near both ends
};

// Sum and difference polynomial coefficients above 16, so the root search
// takes them in Q10. An ill-conditioned filter: its Chebyshev sums exceed the
// Q14 range of the evaluation and saturate, and the coefficients lose two
// bits, so its roots are found only to within 64.
const LspSet kQ10LspSet = {26274, 21151, 20214, 17661, 15077, 3059, 1908, -9291, -11603, -12982};

// A(z) of the LSPs in double precision: F1 over the odd-numbered LSPs times
// (1 + z^-1), F2 over the even-numbered ones times (1 - z^-1), A = (F1 + F2)/2.
std::array<double, kLpCoefficients> DoubleLp(const LspSet& lsp) {
  auto product = [&](int first) {
    std::vector<double> p = {1.0};
    for (int i = first; i < kLpOrder; i += 2) {
      const double q = lsp[i] / 32768.0;
      std::vector<double> next(p.size() + 2, 0.0);
      for (size_t k = 0; k < p.size(); ++k) {
        next[k] += p[k];
        next[k + 1] -= 2 * q * p[k];
        next[k + 2] += p[k];
      }
      p = next;
    }
    return p;  // 11 coefficients
  };
  const std::vector<double> p1 = product(0), p2 = product(1);
  std::array<double, kLpCoefficients> a{};
  for (int i = 0; i <= kLpOrder; ++i) {
    const double f1 = p1[i] + (i > 0 ? p1[i - 1] : 0.0);
    const double f2 = p2[i] - (i > 0 ? p2[i - 1] : 0.0);
    a[i] = (f1 + f2) / 2;
  }
  return a;
}

TEST(LspToLp, MatchesTheDoubleProductOfThePolynomials) {
  for (const LspSet& lsp : kLspSets) {
    int16_t a_q12[kLpCoefficients];
    LspToLp(lsp.data(), a_q12);
    const auto a = DoubleLp(lsp);
    for (int i = 0; i <= kLpOrder; ++i) EXPECT_NEAR(a_q12[i], a[i] * 4096, 1.0) << lsp[0] << " " << i;
  }
}

// LSPs of a_q12 in double precision: the roots in w of the sum and
// difference polynomials with their trivial roots divided out, located on a
// fine grid and refined by bisection; returned as 32768 cos(w), decreasing.
std::vector<double> DoubleLsp(const int16_t* a_q12) {
  double f1[6] = {1}, f2[6] = {1};
  for (int i = 0; i < 5; ++i) {
    f1[i + 1] = (a_q12[i + 1] + a_q12[kLpOrder - i]) / 4096.0 - f1[i];
    f2[i + 1] = (a_q12[i + 1] - a_q12[kLpOrder - i]) / 4096.0 + f2[i];
  }
  // e^{j5w} F(e^{jw}) / 2 = cos 5w + f1 cos 4w + ... + f5 / 2
  auto value = [](const double* f, double w) {
    double v = f[5] / 2;
    for (int k = 0; k < 5; ++k) v += f[k] * std::cos((5 - k) * w);
    return v;
  };
  std::vector<double> roots;
  for (const double* f : {f1, f2}) {
    constexpr int kSteps = 20000;
    for (int s = 0; s < kSteps; ++s) {
      double lo = kPi * s / kSteps, hi = kPi * (s + 1) / kSteps;
      if (value(f, lo) * value(f, hi) > 0) continue;
      for (int b = 0; b < 60; ++b) {
        const double mid = (lo + hi) / 2;
        (value(f, lo) * value(f, mid) <= 0 ? hi : lo) = mid;
      }
      roots.push_back(32768 * std::cos(lo));
    }
  }
  std::sort(roots.rbegin(), roots.rend());
  return roots;
}

TEST(LpToLsp, RoundTripsFiltersMadeFromKnownLsps) {
  const LspSet old = {31000, 27000, 22000, 16000, 9000, 1000, -7000, -14000, -20000, -25000};
  std::vector<std::pair<LspSet, double>> cases;  // LSPs, tolerance in Q15 and Q12
  for (const LspSet& lsp : kLspSets) cases.emplace_back(lsp, 8.0);
  cases.emplace_back(kQ10LspSet, 64.0);
  for (const auto& [lsp, tolerance] : cases) {
    int16_t a_q12[kLpCoefficients];
    LspToLp(lsp.data(), a_q12);
    LspSet found;
    LpToLsp(a_q12, found.data(), old.data());
    const std::vector<double> exact = DoubleLsp(a_q12);
    ASSERT_EQ(exact.size(), 10u);
    for (int i = 0; i < kLpOrder; ++i) {
      EXPECT_NEAR(found[i], exact[i], tolerance) << lsp[0] << " " << i;
      EXPECT_NEAR(found[i], lsp[i], tolerance) << lsp[0] << " " << i;
    }
    for (int i = 1; i < kLpOrder; ++i) EXPECT_LT(found[i], found[i - 1]) << lsp[0] << " " << i;
    int16_t again_q12[kLpCoefficients];
    LspToLp(found.data(), again_q12);
    for (int i = 0; i <= kLpOrder; ++i) EXPECT_NEAR(again_q12[i], a_q12[i], tolerance) << lsp[0] << " " << i;
  }
}

TEST(LpToLsp, TheQ10SetNeedsTheQ10Coefficients) {
  // Guards the purpose of kQ10LspSet: in Q11 its sum or difference
  // polynomial would leave the 16-bit range.
  int16_t a_q12[kLpCoefficients];
  LspToLp(kQ10LspSet.data(), a_q12);
  double f1 = 1, f2 = 1, largest = 0;
  for (int i = 0; i < kLpOrder / 2; ++i) {
    f1 = (a_q12[i + 1] + a_q12[kLpOrder - i]) / 4096.0 - f1;
    f2 = (a_q12[i + 1] - a_q12[kLpOrder - i]) / 4096.0 + f2;
    largest = std::max({largest, std::abs(f1), std::abs(f2)});
  }
  EXPECT_GT(largest, 16.0);
}

TEST(LpToLsp, KeepsTheOldLspsWhenRootsAreMissing) {
  // Filters with zeros outside the unit circle: their sum and difference
  // polynomials do not have all their roots on it.
  const LspSet old = {31000, 27000, 22000, 16000, 9000, 1000, -7000, -14000, -20000, -25000};
  const std::array<int16_t, kLpCoefficients> filters[] = {
      {4096, -8000, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 1 - 1.95 z^-1
      {4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8000},   // 1 + 1.95 z^-10
  };
  for (const auto& a : filters) {
    LspSet found;
    LpToLsp(a.data(), found.data(), old.data());
    EXPECT_EQ(found, old);
  }
}

// A sweep of decreasing LSPs over the whole range, in calls of 10.
std::vector<int16_t> LspSweep() {
  std::vector<int16_t> q;
  for (int v = 32767; v >= -32768; v -= 37) q.push_back(static_cast<int16_t>(v));
  q.resize(q.size() / 10 * 10);
  return q;
}

// arccos(q / 32768) interpolated linearly between the knots w = pi i / 64,
// as the conversions do (the chord is off the curve by up to 0.012 rad in
// the end intervals, where arccos is steepest). `tolerance` receives the
// error the table's Q15 rounding allows at q: one unit of q (the clipped
// first knot is one unit off) through the interval's slope dw/dq, in radians.
double AcosInterpolant(int16_t q, double& tolerance) {
  int i = 0;
  while (i < 63 && 32768 * std::cos(kPi * (i + 1) / 64) > q) ++i;
  const double upper = 32768 * std::cos(kPi * i / 64), lower = 32768 * std::cos(kPi * (i + 1) / 64);
  const double step = kPi / 64 / (upper - lower);  // rad per unit of q
  tolerance = step;
  return kPi * i / 64 + (upper - q) * step;
}

TEST(LspToLsf, FollowsTheArccosInterpolantInQ13Radians) {
  const std::vector<int16_t> q = LspSweep();
  std::vector<int16_t> lsf(q.size());
  for (size_t k = 0; k < q.size(); k += 10) LspToLsf(&q[k], &lsf[k], 10);
  double largest_from_acos = 0;
  for (size_t k = 0; k < q.size(); ++k) {
    double rounding = 0;
    const double w = AcosInterpolant(q[k], rounding);
    EXPECT_NEAR(lsf[k], w * 8192, 3.0 + rounding * 8192) << q[k];
    largest_from_acos = std::max(largest_from_acos, std::abs(lsf[k] - std::acos(q[k] / 32768.0) * 8192));
  }
  EXPECT_LT(largest_from_acos, 0.013 * 8192);
}

TEST(LspToNormalizedLsf, FollowsTheArccosInterpolantOverTwoPiInQ15) {
  const std::vector<int16_t> q = LspSweep();
  std::vector<int16_t> lsf(q.size());
  for (size_t k = 0; k < q.size(); k += 10) LspToNormalizedLsf(&q[k], &lsf[k], 10);
  constexpr double kScale = 32768 / (2 * kPi);
  for (size_t k = 0; k < q.size(); ++k) {
    double rounding = 0;
    const double w = AcosInterpolant(q[k], rounding);
    EXPECT_NEAR(lsf[k], w * kScale, 2.0 + rounding * kScale) << q[k];
  }
}

// cos(lsf) interpolated linearly between the knots w = pi i / 64 (off the
// curve by up to (pi/64)^2 / 8, 10 units of Q15).
double CosInterpolant(int16_t lsf_q13) {
  const double w = lsf_q13 / 8192.0;
  const int i = std::min(63, static_cast<int>(w / (kPi / 64)));
  const double upper = 32768 * std::cos(kPi * i / 64), lower = 32768 * std::cos(kPi * (i + 1) / 64);
  return upper + (w - kPi * i / 64) / (kPi / 64) * (lower - upper);
}

TEST(LsfToLsp, FollowsTheCosInterpolantAndInvertsLspToLsf) {
  std::vector<int16_t> lsf;
  for (int v = 0; v <= 25735; v += 13) lsf.push_back(static_cast<int16_t>(v));
  std::vector<int16_t> q(lsf.size());
  LsfToLsp(lsf.data(), q.data(), static_cast<int>(lsf.size()));
  for (size_t k = 0; k < lsf.size(); ++k) {
    // The frequency w / (2 pi) is truncated to Q15 (up to 2 pi / 32768 rad).
    const double w = lsf[k] / 8192.0;
    EXPECT_NEAR(q[k], CosInterpolant(lsf[k]), 2.0 + 2 * kPi * std::sin(w)) << lsf[k];
    EXPECT_NEAR(q[k], 32768 * std::cos(w), 10.0 + 2.0 + 2 * kPi * std::sin(w)) << lsf[k];
  }

  // Increasing LSFs gave decreasing LSPs; back to LSFs, away from the ends
  // where arccos is steep.
  std::vector<int16_t> back(lsf.size());
  LspToLsf(q.data(), back.data(), static_cast<int>(q.size()));
  for (size_t k = 0; k < lsf.size(); ++k) {
    if (lsf[k] > 500 && lsf[k] < 25235) {
      EXPECT_NEAR(back[k], lsf[k], 8.0) << lsf[k];
    }
  }
}

TEST(InterpolateLsp, FirstSubframeFromTheMeanSecondFromTheNewLsps) {
  const LspSet& old_lsp = kLspSets[1];
  const LspSet& new_lsp = kLspSets[2];
  int16_t a_q12[2 * kLpCoefficients];
  InterpolateLsp(old_lsp.data(), new_lsp.data(), a_q12);
  LspSet first, second;
  LpToLsp(a_q12, first.data(), old_lsp.data());
  LpToLsp(a_q12 + kLpCoefficients, second.data(), old_lsp.data());
  for (int i = 0; i < kLpOrder; ++i) {
    EXPECT_NEAR(first[i], (old_lsp[i] + new_lsp[i]) / 2.0, 8) << i;
    EXPECT_NEAR(second[i], new_lsp[i], 8) << i;
  }
}

}  // namespace
}  // namespace g729
