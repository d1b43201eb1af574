// The codec's hot inner loops as a set of kernels: a scalar reference
// (kernels_scalar.cpp) and one SIMD implementation (kernels_hwy.cpp, Google
// Highway) compiled for every instruction set the build targets. An encoder
// or a decoder takes the set that suits the machine once, when it is
// created (SelectKernels), and calls its kernels through the pointers.
//
// Every kernel gives exactly the reference's result for every input within
// its stated domain; the domains are the bounds under which the callers
// already know that no saturating step of theirs could saturate, so the
// kernels compute in plain integer arithmetic. In a build with
// G729_CHECK_KERNELS each SIMD call is checked against the scalar kernel
// and the process aborts, naming the kernel and target, on a mismatch.
#pragma once

#include <cstdint>

namespace g729::kernels {

// Place of position p (0..39) in the track order: 8 (p mod 5) + p / 5.
constexpr int TrackOrder(int p) { return 8 * (p % 5) + p / 5; }

// The longest block of the synthesis recursion.
inline constexpr int kMaxSynthesisBlock = 80;

struct KernelSet {
  const char* target;  // the instruction set ("scalar", "AVX2", ...)

  // sum_{i<n} a[i] b[i]. Domain: sum_{i<n} |a[i] b[i]| < 2^31.
  int32_t (*dot_product)(const int16_t* a, const int16_t* b, int n);

  // r[k] = sum_{i<n-k} x[i] x[i+k] for k = 0..max_lag. Domain:
  // sum_{i<n} x[i]^2 < 2^31 (then every |r[k]| <= r[0]).
  void (*autocorrelate)(const int16_t* x, int n, int max_lag, int32_t* r);

  // Correlations of a 40-sample impulse response with the signs of the
  // backward-filtered target folded in (the fixed-codebook search):
  //   v(i,j) = High16(2 sum_{n=max(i,j)..39} h[n-i] h[n-j]),
  //   entry (i,j) = v(i,i) on the diagonal; off it v * 32767 >> 15 when
  //   positive[i] == positive[j], else min(-v, 32767),
  // stored in track order: entry (i,j) at phi[40 T(i) + T(j)] with
  // T(p) = 8 (p mod 5) + p / 5, so that the eight positions of one track
  // (p = t, t + 5, ..., t + 35) lie side by side in each row.
  // positive[] holds 0 or 1. Domain: 2 sum h^2 < 2^31 (then, by
  // Cauchy-Schwarz, no partial sum of any entry leaves 32 bits).
  // Only the blocks the caller reads are written: entry (i,j) off the
  // diagonal when bit 5 (i mod 5) + (j mod 5) of `blocks` is set (the block
  // of track j in the rows of track i); the other entries are left as they
  // are. The diagonal is always written.
  void (*codebook_correlations)(const int16_t* h, const uint8_t* positive, uint32_t blocks, int16_t* phi);

  // Nearest codebook row (the LSP quantiser's searches). The table is stored
  // by columns: row i's element j is columns[rows * j + i]. For each row,
  //   e_j = SubSat16(target[j], element j),  t_j = e_j, or MulQ15(w_j, e_j)
  //   when weights is given, and distance = min(2^31 - 1, sum_{j in
  //   [first, last)} 2 t_j e_j)
  // (every term is >= 0, so this is the sequence of saturating MacQ15 steps);
  // returns the first row of the smallest distance. Domain: rows a multiple
  // of 8, at most 128; weights >= 0.
  int (*nearest_row)(const int16_t* target, const int16_t* weights, const int16_t* columns, int rows,
                     int first, int last);

  // FIR filter: y[k] = sum_{j<taps} c[j] x[k-j] for k = 0..n-1 (x[1-taps..-1]
  // readable). Domain: sum_j |c[j] x[k-j]| < 2^31 for every k.
  void (*fir)(const int16_t* c, int taps, const int16_t* x, int n, int32_t* y);

  // Correlations at `count` consecutive lags: r[m] = sum_{i<n} x[i] y[i-m]
  // for m = 0..count-1 (y[1-count..n-1] readable). Domain: sum_{i<n}
  // |x[i] y[i-m]| < 2^31 for every m; count at most 64.
  void (*correlate_lags)(const int16_t* x, const int16_t* y, int n, int count, int32_t* r);

  // ---- LP-to-LSP root search ----
  // The Chebyshev sum of f[0..5] (Q(q_bits)) at n points x (Q15), each as
  // EvaluateChebyshevPlain(x[p], f, q_bits) computes it (lsp_conversion.h):
  // y[p] in Q14. Domain: q_bits 10 or 11, coefficients that
  // ChebyshevFitsPlain accepts (then no step leaves 32 bits), n a multiple
  // of 8.
  void (*chebyshev_values)(const int16_t* f, int q_bits, const int16_t* x, int n, int16_t* y);

  // ---- LP analysis energy ----
  // sum_{i<n} x[i]^2, exact in 64 bits. Domain: any words, n < 2^32.
  int64_t (*energy)(const int16_t* x, int n);

  // ---- gain quantiser ----
  // Errors of the gain quantiser's candidates c = 0..n-1: with p = pitch[c],
  // g = (g0 half_gamma[c]) >> 15 and t = ((p p) >> 15, p, (g g) >> 15, g,
  // (g p) >> 15), the sum of the five terms
  //   2 (hi[k] t_k + ((lo[k] t_k) >> 15)),  k = 0..4 in that order,
  // into error[c] (its low 32 bits), and saturated[c] = -1 when a partial sum
  // leaves 32 bits, else 0. Domain: n a multiple of 16; pitch[c] and
  // half_gamma[c] not -32768; lo[k] in 0..32767 (then every |t| < 2^15 and
  // every term fits 32 bits).
  void (*gain_errors)(const int16_t* pitch, const int16_t* half_gamma, int n, int16_t g0, const int16_t* hi,
                      const int16_t* lo, int32_t* error, int32_t* saturated);

  // ---- fixed-codebook search: one stage's candidates built and chosen ----
  // Candidate (m, k), m = 0..count-1, k = 0..7, has index 8m + k and terms
  //   ps  = min(first_ps[m] + second_ps[k], 32767),  sq = (ps ps) >> 15,
  //   alp = clamp((first_energy[m] + 2 rows[m][k] + second_energy[k]
  //                + 2^(shift-1)) >> shift, -32768, 32767);
  // the candidates are taken in index order, each replacing the best so far
  // (starting from (start_sq, start_alp)) when best_alp sq > best_sq alp.
  // Returns the index of the final best, or -1 when the start was never
  // replaced.
  // Domain: count 1..8, shift 1..15, first_ps and second_ps in 0..32767,
  // |first_energy|, |second_energy| < 2^29.
  int (*search_candidates)(const int16_t* first_ps, const int32_t* first_energy, const int16_t* const* rows,
                           const int16_t* second_ps, const int32_t* second_energy, int count, int shift,
                           int16_t start_sq, int16_t start_alp);

  // ---- Synthesis recursion (the synthesis filter 1/A(z), lp_filter.cpp) ----
  // The recursion without saturation, in 32-bit wrapping arithmetic: for
  // k = 0..n-1, with a[] in Q12,
  //   s[k] = a[0] x[k] + 2^11 - sum_{j=1..10} a[j] y[k-j]  (mod 2^32),
  //   y[k] = Low16(s[k] >> 12)
  // (y[-10..-1] readable: the past outputs). Returns true when some s[k]
  // lies outside [-2^27 + 2^11, 2^27), where the saturating filter's steps
  // would saturate (the outputs are then unspecified: past the first such
  // s[k] they no longer matter). x and y do not overlap. Domain: n at most
  // kMaxSynthesisBlock, any values.
  bool (*synthesis_recursion)(const int16_t* a, const int16_t* x, int16_t* y, int n);
};

// The reference kernels.
const KernelSet& ScalarKernels();

// The best kernel set of this machine (checked against the scalar ones in a
// G729_CHECK_KERNELS build).
const KernelSet& SelectKernels();

// Reports a kernel whose result differs from the reference and aborts.
[[noreturn]] void KernelMismatch(const char* kernel, const char* target);

}  // namespace g729::kernels
