// The reference kernels: plain loops over the definitions in kernels.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.h"
#include "lsp_conversion.h"

namespace g729::kernels {
namespace {

int32_t DotProduct(const int16_t* a, const int16_t* b, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int32_t{a[i]} * b[i];
  return sum;
}

void Autocorrelate(const int16_t* x, int n, int max_lag, int32_t* r) {
  for (int k = 0; k <= max_lag; ++k) r[k] = DotProduct(x, x + k, n - k);
}

// Row j of the sums from row j + 1: s(i,j) = s(i+1,j+1) + h[39-i] h[39-j]
// (s(40,.) = 0), the rows taken from the last up; each entry written to its
// place in the track order.
void CodebookCorrelations(const int16_t* h, const uint8_t* positive, uint32_t blocks, int16_t* phi) {
  constexpr int kLength = 40;
  int32_t row[kLength + 1] = {};  // s(i, j+1) for i = 0..39, and s(40, .) = 0
  int32_t next[kLength + 1] = {};
  for (int j = kLength - 1; j >= 0; --j) {
    const int32_t hj = h[kLength - 1 - j];
    for (int i = 0; i < kLength; ++i) next[i] = row[i + 1] + hj * h[kLength - 1 - i];
    int16_t* out = phi + kLength * TrackOrder(j);
    const uint32_t row_blocks = blocks >> (5 * (j % 5));
    for (int i = 0; i < kLength; ++i) {
      row[i] = next[i];
      if (((row_blocks >> (i % 5)) & 1) == 0) continue;
      const int32_t v = (2 * next[i]) >> 16;
      const int32_t same = (v * 32767) >> 15;
      const int32_t opposite = -v < 32767 ? -v : 32767;
      out[TrackOrder(i)] = static_cast<int16_t>(positive[i] == positive[j] ? same : opposite);
    }
    out[TrackOrder(j)] = static_cast<int16_t>((2 * next[j]) >> 16);
  }
}

int NearestRow(const int16_t* target, const int16_t* weights, const int16_t* columns, int rows, int first,
               int last) {
  int best = 0;
  int64_t best_distance = INT32_MAX;
  for (int i = 0; i < rows; ++i) {
    int64_t distance = 0;
    for (int j = first; j < last; ++j) {
      int32_t e = int32_t{target[j]} - columns[rows * j + i];
      e = e > 32767 ? 32767 : (e < -32768 ? -32768 : e);
      const int32_t t = weights != nullptr ? (weights[j] * e) >> 15 : e;
      distance += 2 * int64_t{t} * e;
    }
    if (distance > INT32_MAX) distance = INT32_MAX;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

void Fir(const int16_t* c, int taps, const int16_t* x, int n, int32_t* y) {
  for (int k = 0; k < n; ++k) {
    int32_t sum = 0;
    for (int j = 0; j < taps; ++j) sum += int32_t{c[j]} * x[k - j];
    y[k] = sum;
  }
}

void CorrelateLags(const int16_t* x, const int16_t* y, int n, int count, int32_t* r) {
  for (int m = 0; m < count; ++m) r[m] = DotProduct(x, y - m, n);
}

// ---- LP-to-LSP root search ----

void ChebyshevValues(const int16_t* f, int q_bits, const int16_t* x, int n, int16_t* y) {
  for (int p = 0; p < n; ++p) y[p] = EvaluateChebyshevPlain(x[p], f, q_bits);
}

// ---- LP analysis energy ----

int64_t Energy(const int16_t* x, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int32_t{x[i]} * x[i];
  return sum;
}

// ---- gain quantiser ----
void GainErrors(const int16_t* pitch, const int16_t* half_gamma, int n, int16_t g0, const int16_t* hi,
                const int16_t* lo, int32_t* error, int32_t* saturated) {
  for (int c = 0; c < n; ++c) {
    const int32_t p = pitch[c];
    const int32_t g = (int32_t{g0} * half_gamma[c]) >> 15;
    const int32_t t[5] = {(p * p) >> 15, p, (g * g) >> 15, g, (g * p) >> 15};
    int64_t sum = 0;
    bool out = false;
    for (int k = 0; k < 5; ++k) {
      sum += 2 * (int64_t{hi[k]} * t[k] + ((int32_t{lo[k]} * t[k]) >> 15));
      out = out || sum < INT32_MIN || sum > INT32_MAX;
    }
    error[c] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
    saturated[c] = out ? -1 : 0;
  }
}

// ---- fixed-codebook search: one stage's candidates built and chosen ----

int SearchCandidates(const int16_t* first_ps, const int32_t* first_energy, const int16_t* const* rows,
                     const int16_t* second_ps, const int32_t* second_energy, int count, int shift,
                     int16_t start_sq, int16_t start_alp) {
  int32_t best_sq = start_sq;
  int32_t best_alp = start_alp;
  int best = -1;
  const int32_t round = 1 << (shift - 1);
  for (int m = 0; m < count; ++m)
    for (int k = 0; k < 8; ++k) {
      const int32_t ps = std::min(first_ps[m] + second_ps[k], 32767);
      const int32_t sq = (ps * ps) >> 15;
      const int32_t alp = std::clamp((first_energy[m] + 2 * rows[m][k] + second_energy[k] + round) >> shift, -32768, 32767);
      if (best_alp * sq > best_sq * alp) {
        best_sq = sq;
        best_alp = alp;
        best = 8 * m + k;
      }
    }
  return best;
}

// ---- Synthesis recursion ----

bool SynthesisRecursion(const int16_t* a, const int16_t* x, int16_t* y, int n) {
  // s - (-2^27 + 2^11) as an unsigned word is below 2^28 - 2^11 exactly
  // when s lies inside the range.
  constexpr uint32_t kLow = static_cast<uint32_t>(-(int32_t{1} << 27) + 2048);
  constexpr uint32_t kWidth = (uint32_t{1} << 28) - 2048;
  uint32_t farthest = 0;
  for (int k = 0; k < n; ++k) {
    uint32_t acc = static_cast<uint32_t>(a[0]) * static_cast<uint32_t>(x[k]) + 2048u;
    for (int j = 1; j <= 10; ++j) acc -= static_cast<uint32_t>(a[j]) * static_cast<uint32_t>(y[k - j]);
    y[k] = static_cast<int16_t>(static_cast<int32_t>(acc) >> 12);
    farthest = std::max(farthest, acc - kLow);
  }
  return farthest >= kWidth;
}

constexpr KernelSet kScalar = {"scalar", DotProduct,    Autocorrelate,   CodebookCorrelations, NearestRow,
                               Fir,      CorrelateLags, ChebyshevValues, Energy,               GainErrors,
                               SearchCandidates,
                               SynthesisRecursion};

}  // namespace

const KernelSet& ScalarKernels() { return kScalar; }

void KernelMismatch(const char* kernel, const char* target) {
  std::fprintf(stderr, "g729: kernel %s (%s) differs from the scalar reference\n", kernel, target);
  std::abort();
}

}  // namespace g729::kernels
