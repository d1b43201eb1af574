// LP <-> LSP conversions, LSP <-> LSF conversions and the LSP interpolation
// between frames.
//
// LP to LSP: with the trivial roots divided out, F1(z)/(1 + z^-1) and
// F2(z)/(1 - z^-1) have the coefficients
//   f1[i+1] = a[i+1] + a[10-i] - f1[i],  f2[i+1] = a[i+1] - a[10-i] + f2[i],
// f1[0] = f2[0] = 1, i = 0..4, and on the unit circle each equals
// 2 e^{-j5w} C(x), x = cos(w), with the Chebyshev sum
//   C(x) = T5(x) + f[1] T4(x) + f[2] T3(x) + f[3] T2(x) + f[4] T1(x) + f[5]/2,
// evaluated by the recursion b_k = 2x b_{k+1} - b_{k+2} + f[5-k]. The
// coefficients are taken in Q11; when one of them overflows they are taken
// in Q10 instead. The roots alternate between F1 and F2, so after each root
// the search goes on from it in the other polynomial.
//
// LSP to LP: F1(z) = prod (1 - 2 q_i z^-1 + z^-2) over the odd-numbered LSPs
// times (1 + z^-1), F2 likewise over the even-numbered ones times (1 - z^-1),
// and A(z) = (F1(z) + F2(z)) / 2, in Q24 double precision and then Q12.
//
// LSP <-> LSF: arccos and cos by linear interpolation in the 64 intervals of
// the table cos(pi i / 64) with the tables of their slopes.
#include "lsp_conversion.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "fixed_point.h"
#include "tables/lsp_tables.h"

namespace g729 {

namespace {

constexpr int kHalfOrder = kLpOrder / 2;
constexpr int kRootGridIntervals = static_cast<int>(tables::kRootGridQ15.size()) - 1;
constexpr int kBisections = 2;
constexpr int kCosineIntervals = static_cast<int>(tables::kCosineSlopeQ12.size());  // 64

constexpr int16_t kInvTwoPiQ17 = 20861;  // 1 / (2 pi)
constexpr int16_t kTwoPiQ12 = 25736;     // 2 pi

// Coefficients f1[0..5], f2[0..5] of F1(z)/(1 + z^-1) and F2(z)/(1 - z^-1) in
// Q(q_bits), q_bits = 11 or 10; the halving factor 2^(q_bits + 3) takes each
// Q12 sum a[i+1] +/- a[10-i] to that format. Returns true when a step
// saturated.
bool SumDifferencePolynomials(const int16_t* a_q12, int q_bits, int16_t* f1, int16_t* f2) {
  const auto scale = static_cast<int16_t>(1 << (q_bits + 3));
  bool overflow = false;
  f1[0] = static_cast<int16_t>(1 << q_bits);
  f2[0] = f1[0];
  for (int i = 0; i < kHalfOrder; ++i) {
    int32_t t = MulQ15To32(a_q12[i + 1], scale, overflow);
    t = MacQ15(t, a_q12[kLpOrder - i], scale, overflow);
    f1[i + 1] = SubSat16(High16(t), f1[i], overflow);
    t = MulQ15To32(a_q12[i + 1], scale, overflow);
    t = MsuQ15(t, a_q12[kLpOrder - i], scale, overflow);
    f2[i + 1] = AddSat16(High16(t), f2[i], overflow);
  }
  return overflow;
}


bool NoSignChange(int16_t y1, int16_t y2) { return MulQ15To32(y1, y2) > 0; }

// Root between x_low and x_high (y_low, y_high the values there) by linear
// interpolation: x_low - y_low (x_high - x_low) / (y_high - y_low).
int16_t InterpolateRoot(int16_t x_low, int16_t y_low, int16_t x_high, int16_t y_high) {
  const int16_t dx = SubSat16(x_high, x_low);
  int16_t dy = SubSat16(y_high, y_low);
  if (dy == 0) return x_low;
  const bool negative = dy < 0;
  dy = AbsSat16(dy);
  const int16_t norm = NormShift16(dy);
  dy = ShiftLeftSat16(dy, norm);
  ArithmeticFault unused;  // 16383 < dy: always in the domain
  const int16_t inverse = DivQ15(16383, dy, unused);
  // slope = dx / dy in Q11
  int16_t slope = Low16(ShiftRight32(MulQ15To32(dx, inverse), 20 - norm));
  if (negative) slope = NegateSat16(slope);
  const int16_t step = Low16(ShiftRight32(MulQ15To32(y_low, slope), 11));  // Q15
  return SubSat16(x_low, step);
}

// Coefficients f[0..5] in Q24 of prod (1 - 2 q z^-1 + z^-2) over the five
// LSPs lsp[0], lsp[2], ..., lsp[8].
void LspPolynomial(const int16_t* lsp_q15, int32_t* f) {
  f[0] = MulQ15To32(4096, 2048);               // 1.0
  f[1] = MsuQ15(0, lsp_q15[0], 512);           // -2 q
  for (int i = 2; i <= kHalfOrder; ++i) {
    const int16_t q = lsp_q15[2 * (i - 1)];
    f[i] = f[i - 2];
    for (int j = i; j >= 2; --j) {
      // f[j] += f[j-2] - 2 q f[j-1]
      const SplitWords p = SplitDpf(f[j - 1]);
      const int32_t t = ShiftLeftSat32(MulDpf16(p.hi, p.lo, q), 1);
      f[j] = AddSat32(f[j], f[j - 2]);
      f[j] = SubSat32(f[j], t);
    }
    f[1] = MsuQ15(f[1], q, 512);               // f[1] -= 2 q
  }
}

}  // namespace

// C(x) of the coefficients f[0..5] in Q(q_bits); the recursion runs in
// Q(q_bits + 13) double precision and the result is Q14.
int16_t EvaluateChebyshevSteps(int16_t x_q15, const int16_t* f, int q_bits) {
  const int sum_q = q_bits + 13;
  // b2 = 1, b1 = 2x + f[1].
  int16_t b2_hi = static_cast<int16_t>(1 << (sum_q - 16));
  int16_t b2_lo = 0;
  int32_t t = MulQ15To32(x_q15, static_cast<int16_t>(1 << (sum_q - 15)));
  t = MacQ15(t, f[1], 4096);
  SplitWords b1 = SplitDpf(t);
  for (int i = 2; i < kHalfOrder; ++i) {
    // b0 = 2x b1 - b2 + f[i]
    t = ShiftLeftSat32(MulDpf16(b1.hi, b1.lo, x_q15), 1);
    t = MacQ15(t, b2_hi, kMin16);
    t = MsuQ15(t, b2_lo, 1);
    t = MacQ15(t, f[i], 4096);
    b2_hi = b1.hi;
    b2_lo = b1.lo;
    b1 = SplitDpf(t);
  }
  // C = x b1 - b2 + f[5] / 2
  t = MulDpf16(b1.hi, b1.lo, x_q15);
  t = MacQ15(t, b2_hi, kMin16);
  t = MsuQ15(t, b2_lo, 1);
  t = MacQ15(t, f[kHalfOrder], 2048);
  t = ShiftLeftSat32(t, 30 - sum_q);
  return High16(t);
}

// Whether no step of EvaluateChebyshevSteps can saturate for any x in
// [-1, 1] with these coefficients. The recursion is Clenshaw's for
// sum c_m T_{5-m}(x), c = (1, f[1], ..., f[4], f[5]/2) in real terms, so each
// value b_k = sum_{m<=k} c_m U_{k-m}(x) is bounded by B_k = sum_{m<=k} |c_m|
// (k - m + 1) (|U_n| <= n + 1). A step's partial results are 2 x b1 (and
// x b1 before its doubling), then less b2, then plus the coefficient: all
// within 2 B_{k-1} + B_{k-2} + |c_k|. The words' truncations (one bit per
// split, two units per product) add at most a few hundred units, covered by
// a margin of 2^16. When every step's bound stays below 2^31 the recursion
// is plain integer arithmetic; the last shift to Q30 still saturates, as a
// clamp.
bool ChebyshevFitsPlain(const int16_t* f, int q_bits) {
  const int sum_q = q_bits + 13;
  // |c_m| in units of 2^-sum_q: c_0 = 1, c_m = f[m] 2^(13 - ...) as the
  // steps add them (f[m] 2^13, the last f[5] 2^12).
  int64_t c[kHalfOrder + 1];
  c[0] = int64_t{1} << sum_q;
  for (int m = 1; m <= kHalfOrder; ++m) c[m] = std::abs(int64_t{f[m]}) * (m < kHalfOrder ? 8192 : 4096);
  int64_t bound[kHalfOrder + 1];  // B_k
  for (int k = 0; k <= kHalfOrder; ++k) {
    bound[k] = 0;
    for (int m = 0; m <= k; ++m) bound[k] += c[m] * (k - m + 1);
  }
  constexpr int64_t kMargin = int64_t{1} << 16;
  if (bound[1] + 2 * (int64_t{1} << sum_q) + kMargin > kMax32) return false;  // the first step
  for (int k = 2; k <= kHalfOrder; ++k)
    if (2 * bound[k - 1] + bound[k - 2] + c[k] + kMargin > kMax32) return false;
  return true;
}

namespace {

// EvaluateChebyshevSteps in plain arithmetic, for coefficients that
// ChebyshevFitsPlain accepts, with the format a constant: the
// double-precision words of a value t are hi = t >> 16 and
// lo = (t >> 1) & 0x7fff, and MulDpf16(hi, lo, x) = 2 hi x + 2 ((lo x) >> 15).
// The last shift to Q30 saturates and the upper word is taken: with
// s = sum_q - 14, High16(clamp(t 2^(16 - s))) = clamp(t >> s, -2^15, 2^15 - 1),
// all in 32 bits.
template <int QBits>
inline int16_t EvaluatePlain(int32_t x, const int16_t* f) {
  constexpr int kSumQ = QBits + 13;
  int32_t b2_hi = 1 << (kSumQ - 16);
  int32_t b2_lo = 0;
  int32_t t = x * (1 << (kSumQ - 14)) + f[1] * 8192;
  int32_t hi = t >> 16;
  int32_t lo = (t >> 1) & 0x7fff;
  for (int i = 2; i < kHalfOrder; ++i) {
    t = 2 * (2 * hi * x + 2 * ((lo * x) >> 15)) - 65536 * b2_hi - 2 * b2_lo + f[i] * 8192;
    b2_hi = hi;
    b2_lo = lo;
    hi = t >> 16;
    lo = (t >> 1) & 0x7fff;
  }
  t = 2 * hi * x + 2 * ((lo * x) >> 15) - 65536 * b2_hi - 2 * b2_lo + f[kHalfOrder] * 4096;
  return static_cast<int16_t>(std::clamp(t >> (kSumQ - 14), int32_t{kMin16}, int32_t{kMax16}));
}

constexpr int kGridPoints = kRootGridIntervals + 1;

// The grid padded with its last point to a multiple of 8 points, the
// Chebyshev kernel's unit.
constexpr int kPaddedGridPoints = (kGridPoints + 7) / 8 * 8;
constexpr std::array<int16_t, kPaddedGridPoints> kPaddedGridQ15 = [] {
  std::array<int16_t, kPaddedGridPoints> grid{};
  for (int j = 0; j < kPaddedGridPoints; ++j) grid[j] = tables::kRootGridQ15[std::min(j, kGridPoints - 1)];
  return grid;
}();

// The root search: a sign change of the current polynomial between grid
// points (or between the last root and the next grid point), two bisections
// and the interpolation; after each root the other polynomial. `search`
// gives the polynomials' values on the grid (Grid), at any point (At) and
// the two bisections of a bracket (Bisect). Returns the number of roots.
template <typename Search>
int SearchRoots(Search& search, int16_t* lsp_q15) {
  const auto& grid = tables::kRootGridQ15;
  int polynomial = 0;
  int found = 0;
  int16_t x_low = grid[0];
  int16_t y_low = search.Grid(polynomial, 0);
  for (int j = 1; found < kLpOrder && j <= kRootGridIntervals; ++j) {
    int16_t x_high = x_low;
    int16_t y_high = y_low;
    x_low = grid[j];
    y_low = search.Grid(polynomial, j);
    if (NoSignChange(y_low, y_high)) continue;

    search.Bisect(polynomial, x_low, y_low, x_high, y_high);
    x_low = InterpolateRoot(x_low, y_low, x_high, y_high);
    lsp_q15[found++] = x_low;
    polynomial ^= 1;
    y_low = search.At(polynomial, x_low);
  }
  return found;
}

// The half of the bracket [x_high, x_low] (y_high, y_low the values there)
// that keeps the sign change, given the value at a point between: true when
// the point became the bracket's x_low end.
bool Narrow(int16_t x, int16_t y, int16_t& x_low, int16_t& y_low, int16_t& x_high, int16_t& y_high) {
  if (NoSignChange(y_low, y)) {
    x_low = x;
    y_low = y;
    return true;
  }
  x_high = x;
  y_high = y;
  return false;
}

// Saturating evaluations, each when the search needs it.
struct StepsSearch {
  const int16_t* f[2];
  int q_bits;
  int16_t At(int p, int16_t x) const { return EvaluateChebyshevSteps(x, f[p], q_bits); }
  int16_t Grid(int p, int j) const { return At(p, tables::kRootGridQ15[j]); }
  void Bisect(int p, int16_t& x_low, int16_t& y_low, int16_t& x_high, int16_t& y_high) const {
    for (int b = 0; b < kBisections; ++b) {
      const int16_t x_mid = AddSat16(ShiftRight16(x_low, 1), ShiftRight16(x_high, 1));
      Narrow(x_mid, At(p, x_mid), x_low, y_low, x_high, y_high);
    }
  }
};

// Plain evaluations: both polynomials on the whole grid at once by the
// kernel (the points are independent), and the second bisection's two
// possible midpoints together with the first one's.
template <int QBits>
struct PlainSearch {
  const int16_t* f[2];
  int16_t y[2][kPaddedGridPoints];

  PlainSearch(const int16_t* f1, const int16_t* f2, const kernels::KernelSet& kernels) : f{f1, f2} {
    for (int p = 0; p < 2; ++p) kernels.chebyshev_values(f[p], QBits, kPaddedGridQ15.data(), kPaddedGridPoints, y[p]);
  }
  int16_t At(int p, int16_t x) const { return EvaluatePlain<QBits>(x, f[p]); }
  int16_t Grid(int p, int j) const { return y[p][j]; }
  void Bisect(int p, int16_t& x_low, int16_t& y_low, int16_t& x_high, int16_t& y_high) const {
    static_assert(kBisections == 2);
    // Two halves of 16-bit values: their sum never saturates.
    const auto Mid = [](int16_t a, int16_t b) { return static_cast<int16_t>((a >> 1) + (b >> 1)); };
    const int16_t x_mid = Mid(x_low, x_high);
    const int16_t x_upper = Mid(x_mid, x_high);  // the bracket's half at x_high
    const int16_t x_lower = Mid(x_low, x_mid);   // the half at x_low
    const int16_t y_mid = At(p, x_mid);
    const int16_t y_upper = At(p, x_upper);
    const int16_t y_lower = At(p, x_lower);
    if (Narrow(x_mid, y_mid, x_low, y_low, x_high, y_high))
      Narrow(x_upper, y_upper, x_low, y_low, x_high, y_high);
    else
      Narrow(x_lower, y_lower, x_low, y_low, x_high, y_high);
  }
};

}  // namespace

int16_t EvaluateChebyshevPlain(int16_t x_q15, const int16_t* f, int q_bits) {
  return q_bits == 11 ? EvaluatePlain<11>(x_q15, f) : EvaluatePlain<10>(x_q15, f);
}

void LpToLsp(const int16_t* a_q12, int16_t* lsp_q15, const int16_t* old_lsp_q15, const kernels::KernelSet& kernels) {
  int16_t f1[kHalfOrder + 1];
  int16_t f2[kHalfOrder + 1];
  int q_bits = 11;
  if (SumDifferencePolynomials(a_q12, q_bits, f1, f2)) {
    q_bits = 10;
    SumDifferencePolynomials(a_q12, q_bits, f1, f2);
  }

  // Plain evaluations when the coefficients of both polynomials bound every
  // step within 32 bits, the saturating steps otherwise.
  int found = 0;
  if (!ChebyshevFitsPlain(f1, q_bits) || !ChebyshevFitsPlain(f2, q_bits)) {
    StepsSearch search{{f1, f2}, q_bits};
    found = SearchRoots(search, lsp_q15);
  } else if (q_bits == 11) {
    PlainSearch<11> search(f1, f2, kernels);
    found = SearchRoots(search, lsp_q15);
  } else {
    PlainSearch<10> search(f1, f2, kernels);
    found = SearchRoots(search, lsp_q15);
  }

  if (found < kLpOrder)
    for (int i = 0; i < kLpOrder; ++i) lsp_q15[i] = old_lsp_q15[i];
}

void LspToLp(const int16_t* lsp_q15, int16_t* a_q12) {
  int32_t f1[kHalfOrder + 1];
  int32_t f2[kHalfOrder + 1];
  LspPolynomial(&lsp_q15[0], f1);
  LspPolynomial(&lsp_q15[1], f2);
  // Multiply by (1 + z^-1) and (1 - z^-1).
  for (int i = kHalfOrder; i > 0; --i) {
    f1[i] = AddSat32(f1[i], f1[i - 1]);
    f2[i] = SubSat32(f2[i], f2[i - 1]);
  }
  // a[i] = (f1[i] + f2[i]) / 2, a[11-i] = (f1[i] - f2[i]) / 2: Q24 to Q12 and
  // the halving in one rounding shift.
  a_q12[0] = kOneQ12;
  for (int i = 1, j = kLpOrder; i <= kHalfOrder; ++i, --j) {
    a_q12[i] = Low16(ShiftRightRound32(AddSat32(f1[i], f2[i]), 13));
    a_q12[j] = Low16(ShiftRightRound32(SubSat32(f1[i], f2[i]), 13));
  }
}

void LspToLsf(const int16_t* lsp_q15, int16_t* lsf_q13, int count) {
  const auto& cosine = tables::kCosineTableQ15;
  int index = kCosineIntervals - 1;
  for (int i = count - 1; i >= 0; --i) {
    // Interval whose upper end cos(pi index / 64) is just at or above the LSP.
    while (cosine[index] < lsp_q15[i]) {
      --index;
      if (index <= 0) break;
    }
    const int16_t offset = SubSat16(lsp_q15[i], cosine[index]);  // Q15
    // w / (2 pi) in Q16 = index * 512 + slope * offset (Q12 x Q15 -> Q16)
    const int32_t t = MulQ15To32(tables::kAcosSlopeQ12[index], offset);
    const int16_t freq_q16 = AddSat16(ShiftLeftSat16(static_cast<int16_t>(index), 9), Low16(ShiftRight32(t, 12)));
    lsf_q13[i] = MulQ15(freq_q16, kTwoPiQ12);
  }
}

void LsfToLsp(const int16_t* lsf_q13, int16_t* lsp_q15, int count) {
  for (int i = 0; i < count; ++i) {
    const int16_t freq_q15 = MulQ15(lsf_q13[i], kInvTwoPiQ17);  // w / (2 pi): 8 bits of index, 8 of offset
    int index = ShiftRight16(freq_q15, 8);
    const int16_t offset_q8 = static_cast<int16_t>(freq_q15 & 0x00ff);
    if (index > kCosineIntervals - 1) index = kCosineIntervals - 1;
    // cos = table[index] + slope * offset (Q12 x Q8 -> Q15)
    const int32_t t = MulQ15To32(tables::kCosineSlopeQ12[index], offset_q8);
    lsp_q15[i] = AddSat16(tables::kCosineTableQ15[index], Low16(ShiftRight32(t, 13)));
  }
}

void LspToNormalizedLsf(const int16_t* lsp_q15, int16_t* lsf_q15, int count) {
  const auto& cosine = tables::kCosineTableQ15;
  int index = kCosineIntervals - 1;
  for (int i = count - 1; i >= 0; --i) {
    while (cosine[index] < lsp_q15[i]) --index;  // cosine[0] = 32767 stops it
    // w / (2 pi) in Q15 = index * 256 + round(slope * offset), Q12 x Q15 -> Q15
    const int32_t t = MulQ15To32(SubSat16(lsp_q15[i], cosine[index]), tables::kAcosSlopeQ12[index]);
    const int16_t step = RoundToHigh16(ShiftLeftSat32(t, 3));
    lsf_q15[i] = AddSat16(step, ShiftLeftSat16(static_cast<int16_t>(index), 8));
  }
}

void InterpolateLsp(const int16_t* old_lsp_q15, const int16_t* new_lsp_q15, int16_t* a_q12) {
  int16_t mean_q15[kLpOrder];
  for (int i = 0; i < kLpOrder; ++i)
    mean_q15[i] = AddSat16(ShiftRight16(new_lsp_q15[i], 1), ShiftRight16(old_lsp_q15[i], 1));
  LspToLp(mean_q15, a_q12);
  LspToLp(new_lsp_q15, a_q12 + kLpCoefficients);
}

}  // namespace g729
