// Every SIMD kernel set the machine supports (each Highway target compiled
// in, selected one at a time) against the scalar reference on the same
// inputs: random ones across each kernel's domain and the worst cases at its
// edges. The outputs must be identical.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernels/kernels.h"
#include "lsp_conversion.h"

namespace g729::kernels {
namespace {

// The kernel set of each supported target, then the mock undone.
std::vector<const KernelSet*> TargetSets() {
  std::vector<const KernelSet*> sets;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    sets.push_back(&SelectKernels());
  }
  hwy::SetSupportedTargetsForTest(0);
  return sets;
}

TEST(Kernels, EachSupportedTargetHasItsOwnSet) {
  const auto sets = TargetSets();
  ASSERT_FALSE(sets.empty());
  std::set<std::string> names;
  for (const KernelSet* k : sets) names.insert(k->target);
  EXPECT_EQ(names.size(), sets.size());
  std::printf("kernel targets:");
  for (const auto& n : names) std::printf(" %s", n.c_str());
  std::printf("; selected: %s\n", SelectKernels().target);
}

// Random words scaled so that sum |a b| stays below 2^31 over n terms.
std::vector<int16_t> RandomWords(std::mt19937& rng, int n, int amplitude) {
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (auto& x : v) x = static_cast<int16_t>(std::clamp(d(rng), -32768, 32767));
  return v;
}

int64_t AbsProductSum(const int16_t* a, const int16_t* b, int n) {
  int64_t s = 0;
  for (int i = 0; i < n; ++i) s += std::abs(int64_t{a[i]} * b[i]);
  return s;
}

TEST(Kernels, DotProductAndAutocorrelationEqualTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(1);
  struct Case {
    std::vector<int16_t> a, b;
  };
  std::vector<Case> cases;
  for (int n : {0, 1, 7, 15, 16, 17, 31, 40, 79, 80, 240, 300}) {
    for (int amplitude : {1, 300, 32768}) {
      Case c{RandomWords(rng, n, amplitude), RandomWords(rng, n, amplitude)};
      // Largest magnitudes first, then shrink until inside the domain.
      while (AbsProductSum(c.a.data(), c.b.data(), n) >= (int64_t{1} << 31))
        for (auto& x : c.a) x = static_cast<int16_t>(x / 2);
      cases.push_back(c);
    }
  }
  // The edges: two full-scale products in one 32-bit pair, sums just under 2^31.
  cases.push_back({{-32768, -32768, 1}, {-32768, -32767, 1}});
  cases.push_back({std::vector<int16_t>(240, 2991), std::vector<int16_t>(240, 2991)});
  cases.push_back({std::vector<int16_t>(240, -2991), std::vector<int16_t>(240, 2991)});
  for (const KernelSet* k : TargetSets()) {
    for (const Case& c : cases) {
      const int n = static_cast<int>(c.a.size());
      EXPECT_EQ(k->dot_product(c.a.data(), c.b.data(), n), ref.dot_product(c.a.data(), c.b.data(), n))
          << k->target << " n=" << n;
      // Autocorrelation of a over 12 lags where its energy is in the domain.
      if (AbsProductSum(c.a.data(), c.a.data(), n) < (int64_t{1} << 31) && n > 12)
        for (int max_lag : {10, 12}) {
          int32_t got[13], want[13];
          k->autocorrelate(c.a.data(), n, max_lag, got);
          ref.autocorrelate(c.a.data(), n, max_lag, want);
          EXPECT_TRUE(std::equal(got, got + max_lag + 1, want)) << k->target << " n=" << n;
        }
    }
  }
}

// Correlations at consecutive lags: random words of every level over the
// lengths and lag counts the open-loop search uses and odd ones around them,
// and at the edge constant words whose every lag sums just under 2^31.
TEST(Kernels, CorrelateLagsEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(4);
  struct Case {
    std::vector<int16_t> x, y;  // y holds count - 1 words before the n aligned with x
    int count;
  };
  std::vector<Case> cases;
  for (int n : {1, 7, 8, 9, 16, 33, 40}) {
    for (int count : {1, 3, 4, 5, 20, 32, 64}) {
      for (int amplitude : {1, 300, 32768}) {
        Case c{RandomWords(rng, n, amplitude), RandomWords(rng, n + count - 1, amplitude), count};
        const auto fits = [&c, n] {
          for (int m = 0; m < c.count; ++m)
            if (AbsProductSum(c.x.data(), c.y.data() + c.count - 1 - m, n) >= (int64_t{1} << 31)) return false;
          return true;
        };
        while (!fits())
          for (auto& v : c.x) v = static_cast<int16_t>(v / 2);
        cases.push_back(c);
      }
    }
  }
  cases.push_back({std::vector<int16_t>(40, 7327), std::vector<int16_t>(40 + 31, -7327), 32});
  cases.push_back({std::vector<int16_t>(40, -7327), std::vector<int16_t>(40 + 63, -7327), 64});
  for (const KernelSet* k : TargetSets()) {
    for (const Case& c : cases) {
      const int n = static_cast<int>(c.x.size());
      int32_t got[64], want[64];
      const int16_t* y = c.y.data() + c.count - 1;
      k->correlate_lags(c.x.data(), y, n, c.count, got);
      ref.correlate_lags(c.x.data(), y, n, c.count, want);
      EXPECT_TRUE(std::equal(got, got + c.count, want)) << k->target << " n=" << n << " count=" << c.count;
    }
  }
}

// Impulse responses with 2 sum h^2 below 2^31: random ones of every level,
// and at the edge a flat response of either sign, an alternating one and a
// single full spike.
TEST(Kernels, CodebookCorrelationsEqualTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(2);
  std::vector<std::vector<int16_t>> responses;
  for (int amplitude : {3, 800, 5000, 32768}) {
    for (int r = 0; r < 6; ++r) {
      auto h = RandomWords(rng, 40, amplitude);
      while (2 * AbsProductSum(h.data(), h.data(), 40) >= (int64_t{1} << 31))
        for (auto& x : h) x = static_cast<int16_t>(x - x / 8);
      responses.push_back(h);
    }
  }
  responses.push_back(std::vector<int16_t>(40, 5180));
  responses.push_back(std::vector<int16_t>(40, -5180));
  std::vector<int16_t> alternating(40);
  for (int i = 0; i < 40; ++i) alternating[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 ? -5180 : 5180);
  responses.push_back(alternating);
  std::vector<int16_t> spike(40, 0);
  spike[0] = 32767;
  spike[39] = 1;
  responses.push_back(spike);
  std::bernoulli_distribution coin(0.5);
  // Every block, and random choices of blocks: the entries outside them
  // (off the diagonal) must keep what they held.
  constexpr uint32_t kAllBlocks = (uint32_t{1} << 25) - 1;
  std::uniform_int_distribution<uint32_t> some_blocks(0, kAllBlocks);
  const auto written = [](uint32_t blocks, int i, int j) { return i == j || ((blocks >> (5 * (i % 5) + j % 5)) & 1) != 0; };
  for (const KernelSet* k : TargetSets()) {
    for (const auto& h : responses) {
      ASSERT_LT(2 * AbsProductSum(h.data(), h.data(), 40), int64_t{1} << 31);
      uint8_t positive[40];
      for (auto& p : positive) p = coin(rng) ? 1 : 0;
      for (const uint32_t blocks : {kAllBlocks, some_blocks(rng)}) {
        int16_t got[1600], want[1600];
        std::fill(got, got + 1600, int16_t{12345});
        std::fill(want, want + 1600, int16_t{12345});
        k->codebook_correlations(h.data(), positive, blocks, got);
        ref.codebook_correlations(h.data(), positive, blocks, want);
        EXPECT_TRUE(std::equal(got, got + 1600, want)) << k->target << " blocks " << blocks;
        for (int i = 0; i < 40; ++i)
          for (int j = 0; j < 40; ++j)
            if (!written(blocks, i, j)) {
              ASSERT_EQ(want[40 * (8 * (i % 5) + i / 5) + 8 * (j % 5) + j / 5], 12345);
            }
      }
    }
  }
  // The reference against the definition, entry by entry at its place in
  // the track order (positions of one track side by side).
  for (const auto& h : responses) {
    uint8_t positive[40];
    for (auto& p : positive) p = coin(rng) ? 1 : 0;
    int16_t phi[1600];
    ref.codebook_correlations(h.data(), positive, kAllBlocks, phi);
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 40; ++j) {
        int64_t sum = 0;
        for (int n = std::max(i, j); n < 40; ++n) sum += int64_t{h[static_cast<size_t>(n - i)]} * h[static_cast<size_t>(n - j)];
        const int32_t v = static_cast<int32_t>((2 * sum) >> 16);
        const int32_t expected = i == j ? v : positive[i] == positive[j] ? (v * 32767) >> 15 : std::min(-v, 32767);
        ASSERT_EQ(phi[40 * (8 * (i % 5) + i / 5) + 8 * (j % 5) + j / 5], expected) << i << "," << j;
      }
  }
}

// Tables and targets of every level, weighted and not, over the whole row or
// a part of it; at the edges full-scale targets against full-scale tables of
// the other sign (the subtraction saturates, every distance is capped, the
// first row must win) and full-scale weights.
TEST(Kernels, NearestRowEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(3);
  struct Case {
    std::vector<int16_t> target, weights, columns;
    int rows, first, last;
  };
  std::vector<Case> cases;
  for (int rows : {8, 24, 32, 40, 128})  // (24 and 40 leave rows past the last 16 rows)
    for (int amplitude : {50, 4000, 32768})
      for (bool weighted : {false, true})
        for (auto [first, last] : {std::pair{0, 10}, std::pair{0, 5}, std::pair{5, 10}}) {
          Case c{RandomWords(rng, 10, amplitude), {}, RandomWords(rng, 10 * rows, amplitude), rows, first, last};
          if (weighted) {
            c.weights = RandomWords(rng, 10, 32767);
            for (auto& w : c.weights) w = static_cast<int16_t>(std::abs(w));
          }
          cases.push_back(c);
        }
  cases.push_back({std::vector<int16_t>(10, 32767), {}, std::vector<int16_t>(10 * 128, -32768), 128, 0, 10});
  cases.push_back({std::vector<int16_t>(10, -32768), std::vector<int16_t>(10, 32767),
                   std::vector<int16_t>(10 * 32, 32767), 32, 0, 10});
  auto ties = std::vector<int16_t>(10 * 32, 100);
  ties[10] = 0;  // rows 10 and 11 come equally close: the first must win
  ties[11] = 0;
  cases.push_back({std::vector<int16_t>(10, 0), {}, ties, 32, 0, 10});
  ties = std::vector<int16_t>(10 * 32, 100);
  ties[4] = 0;  // rows 4 and 9: the upper half of one block of 8 against the lower half of the next
  ties[9] = 0;
  cases.push_back({std::vector<int16_t>(10, 0), {}, ties, 32, 0, 10});
  for (const KernelSet* k : TargetSets())
    for (const Case& c : cases) {
      const int16_t* w = c.weights.empty() ? nullptr : c.weights.data();
      EXPECT_EQ(k->nearest_row(c.target.data(), w, c.columns.data(), c.rows, c.first, c.last),
                ref.nearest_row(c.target.data(), w, c.columns.data(), c.rows, c.first, c.last))
          << k->target << " rows " << c.rows;
    }
}

// The filter lengths the codec runs (11 and 20 taps over 40 and 80 samples,
// 40 taps over 40) and odd ones, random and at the edge of the domain.
TEST(Kernels, FirEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(4);
  for (const KernelSet* k : TargetSets())
    for (int taps : {1, 11, 20, 40})
      for (int n : {1, 7, 40, 43, 80})
        for (int amplitude : {100, 3000, 32768}) {
          auto c = RandomWords(rng, taps, amplitude);
          auto x = RandomWords(rng, taps + n, amplitude);
          if (amplitude == 32768) {  // full-scale taps and samples, as many as the domain allows
            std::fill(c.begin(), c.end(), int16_t{0});
            c[0] = -32768;
            c[static_cast<size_t>(taps - 1)] = taps > 1 ? -32767 : c[0];
            std::fill(x.begin(), x.end(), int16_t{-32768});
          }
          int32_t got[80], want[80];
          k->fir(c.data(), taps, x.data() + taps - 1, n, got);
          ref.fir(c.data(), taps, x.data() + taps - 1, n, want);
          EXPECT_TRUE(std::equal(got, got + n, want)) << k->target << " taps " << taps << " n " << n;
        }
}

// ---- fixed-codebook search: one stage's candidates built and chosen ----

// Stages shaped as the search's (two or eight first positions, energies
// from correlations of every level) and at the domain's edges: sums that
// clamp both ways, magnitudes that saturate, many equal terms (ties: the
// first must win), and non-positive energies that leave the ratio order,
// from the search's start (-1, 1) and from others.
TEST(Kernels, SearchCandidatesEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(6);
  for (const KernelSet* k : TargetSets())
    for (int count : {1, 2, 8})
      for (int shift : {2, 4})
        for (int trial = 0; trial < 200; ++trial) {
          const int level = trial % 4 == 0 ? 32767 : trial % 4 == 1 ? 4000 : trial % 4 == 2 ? 300 : 3;
          std::uniform_int_distribution<int> magnitude(0, trial % 5 == 0 ? 32767 : 8192);
          std::uniform_int_distribution<int> word(trial % 3 == 0 ? -level : 0, level);
          std::uniform_int_distribution<int32_t> energy(trial % 6 == 0 ? -(1 << 20) : 0, trial % 6 == 0 ? 1 << 20 : 8 * level);
          int16_t first_ps[8], second_ps[8], matrix[8][8];
          int32_t first_energy[8], second_energy[8];
          const int16_t* rows[8];
          for (int m = 0; m < 8; ++m) {
            first_ps[m] = static_cast<int16_t>(magnitude(rng));
            second_ps[m] = static_cast<int16_t>(magnitude(rng));
            first_energy[m] = energy(rng);
            second_energy[m] = energy(rng);
            for (auto& e : matrix[m]) e = static_cast<int16_t>(word(rng));
            rows[m] = matrix[m];
          }
          if (trial % 7 == 0) {  // equal candidates everywhere
            std::fill(first_ps, first_ps + 8, first_ps[0]);
            std::fill(second_ps, second_ps + 8, second_ps[0]);
            std::fill(first_energy, first_energy + 8, first_energy[0]);
            std::fill(second_energy, second_energy + 8, second_energy[0]);
            for (auto& row : matrix) std::fill(row, row + 8, matrix[0][0]);
          }
          if (trial % 13 == 0) {  // extremes of the domain
            first_energy[trial % 8] = (1 << 29) - 1;
            second_energy[(trial + 3) % 8] = -(1 << 29) + 1;
            first_ps[trial % 8] = 32767;
            second_ps[trial % 8] = 32767;
          }
          const int16_t start_sq = trial % 2 ? int16_t{-1} : int16_t{100};
          const int16_t start_alp = trial % 11 == 0 ? int16_t{-3} : int16_t{1};
          EXPECT_EQ(k->search_candidates(first_ps, first_energy, rows, second_ps, second_energy, count, shift, start_sq,
                                         start_alp),
                    ref.search_candidates(first_ps, first_energy, rows, second_ps, second_energy, count, shift, start_sq,
                                          start_alp))
              << k->target << " count " << count << " shift " << shift << " trial " << trial;
        }
  // The reference against the definition on one small case: every alp is
  // (2 + 2 1 + 3 + 2) >> 2 = 2 and every sq (3 3) >> 15 = 0 but those of
  // ps 300, (300 300) >> 15 = 2: the first of them, index 2, wins.
  int16_t first_ps[1] = {1}, second_ps[8] = {2, 2, 299, 2, 2, 299, 2, 2}, row[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int32_t first_energy[1] = {2}, second_energy[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  const int16_t* rows[1] = {row};
  EXPECT_EQ(ref.search_candidates(first_ps, first_energy, rows, second_ps, second_energy, 1, 2, -1, 1), 2);
}

// ---- LP-to-LSP root search ----

// Random coefficients of every size in both formats that the bound accepts,
// some grown to the edge of the bound (each coefficient by 1/16 until the
// next step would be refused), at every x from -1 to 1 in 64-point calls.
TEST(Kernels, ChebyshevValuesEqualTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(6);
  std::vector<std::pair<int, std::vector<int16_t>>> polynomials;
  for (int q_bits : {10, 11})
    for (int amplitude : {500, 4000, 12000, 32768})
      for (int r = 0; r < 12; ++r) {
        auto f = RandomWords(rng, 6, amplitude);
        f[0] = static_cast<int16_t>(1 << q_bits);
        const auto Grown = [](std::vector<int16_t> g) {
          for (size_t m = 1; m < 6; ++m) g[m] = static_cast<int16_t>(std::clamp(g[m] * 17 / 16 + (g[m] < 0 ? -1 : 1), -32768, 32767));
          return g;
        };
        if (r % 3 == 0)
          while (ChebyshevFitsPlain(Grown(f).data(), q_bits) && std::abs(f[1]) < 32000) f = Grown(f);
        for (size_t m = 1; m < 6 && !ChebyshevFitsPlain(f.data(), q_bits); ++m) f[m] = static_cast<int16_t>(f[m] / 2);
        if (ChebyshevFitsPlain(f.data(), q_bits)) polynomials.emplace_back(q_bits, f);
      }
  ASSERT_GT(polynomials.size(), 60u);
  std::vector<int16_t> x(65536);
  for (int v = -32768; v <= 32767; ++v) x[static_cast<size_t>(v + 32768)] = static_cast<int16_t>(v);
  for (const KernelSet* k : TargetSets())
    for (const auto& [q_bits, f] : polynomials)
      for (size_t p = 0; p < x.size(); p += 64) {
        int16_t got[64], want[64];
        k->chebyshev_values(f.data(), q_bits, x.data() + p, 64, got);
        ref.chebyshev_values(f.data(), q_bits, x.data() + p, 64, want);
        ASSERT_TRUE(std::equal(got, got + 64, want)) << k->target << " q" << q_bits << " f1 " << f[1] << " x " << x[p];
      }
}

// ---- LP analysis energy ----

// Random words of every level and lengths around the vector widths, and
// full-scale words (two -32768 fill a 32-bit pair to 2^31) over the
// analysis window and more.
TEST(Kernels, EnergyEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(7);
  std::vector<std::vector<int16_t>> cases;
  for (int n : {0, 1, 7, 8, 15, 16, 17, 31, 33, 240, 1000})
    for (int amplitude : {1, 300, 32768}) cases.push_back(RandomWords(rng, n, amplitude));
  cases.push_back(std::vector<int16_t>(240, -32768));
  cases.push_back(std::vector<int16_t>(4099, -32768));
  auto mixed = std::vector<int16_t>(240, 32767);
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = -32768;
  cases.push_back(mixed);
  for (const KernelSet* k : TargetSets())
    for (const auto& x : cases) {
      const int n = static_cast<int>(x.size());
      EXPECT_EQ(k->energy(x.data(), n), ref.energy(x.data(), n)) << k->target << " n " << n;
    }
  EXPECT_EQ(ref.energy(cases[cases.size() - 2].data(), 4099), int64_t{4099} << 30);
}

// ---- gain quantiser ----
// Windows of pairs as the gain search makes them and random ones over the
// whole domain, with aligned words from quiet to full scale of either sign
// (whose sums leave 32 bits, in one step or after wrapping back).
TEST(Kernels, GainErrorsEqualTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(6);
  std::uniform_int_distribution<int> word(-32767, 32767), low(0, 32767), any(-32768, 32767);
  int saturated_cases = 0;
  for (const KernelSet* k : TargetSets())
    for (int n : {16, 32, 64})
      for (int trial = 0; trial < 200; ++trial) {
        std::vector<int16_t> pitch(static_cast<size_t>(n)), half_gamma(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
          pitch[static_cast<size_t>(c)] = static_cast<int16_t>(trial % 2 ? word(rng) : low(rng) % 22216);
          half_gamma[static_cast<size_t>(c)] = static_cast<int16_t>(trial % 2 ? word(rng) : low(rng) % 20720);
        }
        int16_t hi[5], lo[5];
        for (int j = 0; j < 5; ++j) {
          hi[j] = static_cast<int16_t>(trial % 3 == 0 ? (trial % 4 ? -32768 : 32767) : any(rng) >> (trial % 7));
          lo[j] = static_cast<int16_t>(low(rng));
        }
        const auto g0 = static_cast<int16_t>(trial % 5 == 0 ? -32768 : any(rng));
        int32_t got[64], got_saturated[64], want[64], want_saturated[64];
        k->gain_errors(pitch.data(), half_gamma.data(), n, g0, hi, lo, got, got_saturated);
        ref.gain_errors(pitch.data(), half_gamma.data(), n, g0, hi, lo, want, want_saturated);
        EXPECT_TRUE(std::equal(got, got + n, want)) << k->target << " n " << n << " trial " << trial;
        EXPECT_TRUE(std::equal(got_saturated, got_saturated + n, want_saturated))
            << k->target << " n " << n << " trial " << trial;
        saturated_cases += std::count(want_saturated, want_saturated + n, -1) > 0;
      }
  EXPECT_GT(saturated_cases, 50);
}

// ---- Synthesis recursion ----

// Filters from gentle to strongly resonant, inputs and past outputs from
// quiet to full scale, every block length up to the longest (odd ones end
// on a single output): the exit test must agree always, the outputs
// whenever it passes. Then the edges of the range [-2^27 + 2^11, 2^27):
// sums exactly on them and one step outside, as the last output of a block
// of one (the odd tail) and of two (the second of a pair).
TEST(Kernels, SynthesisRecursionEqualsTheReference) {
  const KernelSet& ref = ScalarKernels();
  std::mt19937 rng(6);
  struct Case {
    std::vector<int16_t> a, x, y;  // y: 10 past outputs, then room for the block
  };
  std::vector<Case> cases;
  for (int n = 1; n <= kMaxSynthesisBlock; n += (n < 12 ? 1 : 7))
    for (int trial = 0; trial < 12; ++trial) {
      Case c{RandomWords(rng, 11, trial % 3 == 0 ? 8000 : 1500), RandomWords(rng, n, trial % 2 ? 32768 : 2000),
             RandomWords(rng, 10 + n, trial % 4 == 0 ? 32768 : 3000)};
      c.a[0] = static_cast<int16_t>(trial % 5 == 0 ? -4096 : 4096);
      cases.push_back(c);
    }
  struct Edge {
    int16_t gain, input, tap, past;  // s = gain input + 2^11 - tap past
    bool outside;
  };
  for (const Edge& e : {Edge{-8192, 16384, 0, 0, false},     // -2^27 + 2^11
                        Edge{-8192, 16384, 1, 1, true},      // -2^27 + 2^11 - 1
                        Edge{8192, 16383, -1, 6143, false},  // 2^27 - 1
                        Edge{8192, 16383, -1, 6144, true}}) {
    for (int n : {1, 2}) {
      // The last output's sum as above (tap j = n on y[-1]); the first of a
      // pair sees zero input and past, s = 2^11.
      Case c{std::vector<int16_t>(11, 0), std::vector<int16_t>(static_cast<size_t>(n), 0),
             std::vector<int16_t>(static_cast<size_t>(10 + n), 0)};
      c.a[0] = e.gain;
      c.a[static_cast<size_t>(n)] = e.tap;
      c.x.back() = e.input;
      c.y[9] = e.past;
      auto y = c.y;
      EXPECT_EQ(ref.synthesis_recursion(c.a.data(), c.x.data(), y.data() + 10, n), e.outside) << e.past;
      cases.push_back(c);
    }
  }
  for (const KernelSet* k : TargetSets())
    for (const Case& c : cases) {
      const int n = static_cast<int>(c.x.size());
      auto got = c.y, want = c.y;
      const bool outside = k->synthesis_recursion(c.a.data(), c.x.data(), got.data() + 10, n);
      ASSERT_EQ(outside, ref.synthesis_recursion(c.a.data(), c.x.data(), want.data() + 10, n)) << k->target << " n " << n;
      if (!outside) {
        ASSERT_EQ(got, want) << k->target << " n " << n;
      }
    }
}

}  // namespace
}  // namespace g729::kernels
