// The SIMD kernels, one source compiled by Highway for every target of the
// build (foreach_target re-includes this file once per instruction set);
// SelectKernels picks the best set the machine supports. See kernels.h for
// what each kernel computes and on which domain it is exact.
#include <algorithm>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/kernels_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "kernels/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace g729::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Pairs of 16-bit products summed into 32-bit lanes: within the domain no
// lane's partial sum can leave 32 bits, since each is bounded by the sum of
// all |a b|.
int32_t DotProduct(const int16_t* a, const int16_t* b, int n) {
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  auto sum0 = hn::Zero(d32);
  auto sum1 = hn::Zero(d32);
  int i = 0;
  for (; i + lanes <= n; i += lanes)
    sum0 = hn::ReorderWidenMulAccumulate(d32, hn::LoadU(d16, a + i), hn::LoadU(d16, b + i), sum0, sum1);
  int32_t sum = hn::GetLane(hn::SumOfLanes(d32, hn::Add(sum0, sum1)));
  // The rest in vectors of 8 words where the full width is wider.
  if (lanes > 8) {
    const hn::CappedTag<int16_t, 8> d8x16;
    const hn::RepartitionToWide<decltype(d8x16)> d4x32;
    auto rest0 = hn::Zero(d4x32);
    auto rest1 = hn::Zero(d4x32);
    for (; i + 8 <= n; i += 8)
      rest0 = hn::ReorderWidenMulAccumulate(d4x32, hn::LoadU(d8x16, a + i), hn::LoadU(d8x16, b + i), rest0, rest1);
    sum += hn::GetLane(hn::SumOfLanes(d4x32, hn::Add(rest0, rest1)));
  }
  for (; i < n; ++i) sum += int32_t{a[i]} * b[i];
  return sum;
}

void CorrelateLags(const int16_t* x, const int16_t* y, int n, int count, int32_t* r);

// With zeros before the signal, r[k] = sum_{i<n} x[i] x[i-k]: the lags as
// CorrelateLags takes them, four at a time on one load of x (within the
// domain, by Cauchy-Schwarz, every lag's sum of |x[i] x[i-k]| is below 2^31).
// Longer signals or more lags one dot product at a time.
void Autocorrelate(const int16_t* x, int n, int max_lag, int32_t* r) {
  constexpr int kMaxLength = 256;
  constexpr int kLead = 16;
  if (n <= kMaxLength && max_lag < kLead) {
    HWY_ALIGN int16_t padded[kLead + kMaxLength] = {};
    std::copy(x, x + n, padded + kLead);
    CorrelateLags(padded + kLead, padded + kLead, n, max_lag + 1, r);
    return;
  }
  for (int k = 0; k <= max_lag; ++k) r[k] = DotProduct(x, x + k, n - k);
}

// The rows of the sums from the last up, s(i,j) = s(i+1,j+1) + h[39-i]
// h[39-j], each row kept in the track order of i, one block of 8 lanes per
// track t (i = t + 5m, m = 0..7), the blocks of tracks 1, 2, 3, 4, 0 side
// by side and a zero after them: s(i+1, j+1) of track t < 4 is the block of
// track t + 1 of the row below, lane for lane; of track 4 it is the block of
// track 0 read one lane on (position t + 5(m+1)), whose ninth lane is the
// zero s(40, .). Lanes of at most 8 (8 is a multiple of every lane count up
// to 8). Only the arrays' lanes that are read before written are zeroed.
void CodebookCorrelations(const int16_t* h, const uint8_t* positive, uint32_t blocks, int16_t* phi) {
  constexpr int kLength = 40;
  constexpr int kTracks = 5;
  constexpr int kBlock = 8;
  const hn::CappedTag<int32_t, 8> d32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  HWY_ALIGN int32_t reversed[kLength];  // h[39-i] and positive[i], i in track order
  HWY_ALIGN int32_t signs[kLength];
  for (int t = 0; t < kTracks; ++t)
    for (int m = 0; m < kBlock; ++m) {
      reversed[kBlock * t + m] = h[kLength - 1 - t - kTracks * m];
      signs[kBlock * t + m] = positive[t + kTracks * m];
    }
  // s(., j+1) and s(., j), track t's block at BlockAt(t); s(40, .) = 0.
  const auto block_at = [](int t) { return kBlock * ((t + kTracks - 1) % kTracks); };
  HWY_ALIGN int32_t rows[2][kLength + kBlock];
  for (int k = 0; k < kLength + kBlock; k += lanes) hn::Store(hn::Zero(d32), d32, rows[1] + k);
  rows[0][kLength] = 0;
  const auto max16 = hn::Set(d32, 32767);
  for (int j = kLength - 1; j >= 0; --j) {
    const int32_t* below = rows[j & 1];
    int32_t* row = rows[(j & 1) ^ 1];
    const auto hj = hn::Set(d32, h[kLength - 1 - j]);
    const auto pj = hn::Set(d32, positive[j]);
    int16_t* out = phi + kLength * TrackOrder(j);
    const uint32_t row_blocks = blocks >> (kTracks * (j % kTracks));
    for (int t = 0; t < kTracks; ++t) {
      const int32_t* next = t < kTracks - 1 ? below + block_at(t + 1) : below + block_at(0) + 1;
      const bool written = ((row_blocks >> t) & 1) != 0;
      for (int m = 0; m < kBlock; m += lanes) {
        const auto sum = hn::Add(hn::Mul(hj, hn::Load(d32, reversed + kBlock * t + m)), hn::LoadU(d32, next + m));
        hn::Store(sum, d32, row + block_at(t) + m);
        if (!written) continue;
        const auto v = hn::ShiftRight<16>(hn::Add(sum, sum));
        const auto same = hn::ShiftRight<15>(hn::Mul(v, max16));
        const auto opposite = hn::Min(hn::Neg(v), max16);
        const auto value = hn::IfThenElse(hn::Eq(hn::Load(d32, signs + kBlock * t + m), pj), same, opposite);
        hn::StoreU(hn::DemoteTo(d16, value), d16, out + kBlock * t + m);
      }
    }
    out[TrackOrder(j)] = static_cast<int16_t>((2 * row[block_at(j % kTracks) + j / kTracks]) >> 16);
  }
}

// Sixteen rows (or the 16-bit lanes of the target, at least 8) at a time in
// 16-bit lanes: e by a saturating subtraction (SubSat16), t = (w e) >> 15 as
// 2 MulHigh(w, e) plus bit 15 of the low product, and t e (0 <= t e <= 2^30)
// from its low and high words zipped into 32-bit lanes; zipping works within
// 128-bit blocks, so the lower halves hold rows 0..3 of each block of 8, the
// upper halves rows 4..7. Their sums are kept in half units, h = sum t e
// capped at 2^30 after every step (an unsigned lane cannot wrap), and the
// distance is min(2 h, 2^31 - 1), the capped sum of the terms 2 t e. The
// rest of the rows, and the one-lane target, take eight rows (or fewer: the
// lanes of the target) at a time, one 32-bit lane per row: each term 2 t e
// is at most 2^31, so with the running sum capped at 2^31 - 1 after every
// step an unsigned lane cannot wrap.
int NearestRow(const int16_t* target, const int16_t* weights, const int16_t* columns, int rows, int first,
               int last) {
  const hn::CappedTag<int32_t, 8> d32;
  const hn::RebindToUnsigned<decltype(d32)> du32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const auto cap = hn::Set(du32, 0x7fffffffu);
  HWY_ALIGN uint32_t distances[128];
  int i = 0;
#if HWY_TARGET != HWY_SCALAR  // (no zipping on the one-lane target)
  {
    const hn::CappedTag<int16_t, 16> dw16;
    const hn::RebindToUnsigned<decltype(dw16)> duw16;
    const hn::RepartitionToWide<decltype(duw16)> duw32;
    const int wide = static_cast<int>(hn::Lanes(dw16));
    const auto half_cap = hn::Set(duw32, 0x40000000u);
    for (; i + wide <= rows; i += wide) {
      auto low = hn::Zero(duw32);
      auto high = hn::Zero(duw32);
      for (int j = first; j < last; ++j) {
        const auto e = hn::SaturatedSub(hn::Set(dw16, target[j]), hn::LoadU(dw16, columns + rows * j + i));
        auto t = e;
        if (weights != nullptr) {
          const auto w = hn::Set(dw16, weights[j]);
          const auto bit15 = hn::BitCast(dw16, hn::ShiftRight<15>(hn::BitCast(duw16, hn::Mul(w, e))));
          t = hn::Add(hn::ShiftLeft<1>(hn::MulHigh(w, e)), bit15);
        }
        const auto product_low = hn::BitCast(duw16, hn::Mul(t, e));
        const auto product_high = hn::BitCast(duw16, hn::MulHigh(t, e));
        low = hn::Min(hn::Add(low, hn::ZipLower(duw32, product_low, product_high)), half_cap);
        high = hn::Min(hn::Add(high, hn::ZipUpper(duw32, product_low, product_high)), half_cap);
      }
      low = hn::Min(hn::Add(low, low), hn::Set(duw32, 0x7fffffffu));
      high = hn::Min(hn::Add(high, high), hn::Set(duw32, 0x7fffffffu));
      if (wide == 8) {  // one block: rows 0..3, then 4..7
        hn::StoreU(low, duw32, distances + i);
        hn::StoreU(high, duw32, distances + i + 4);
      } else {  // two blocks (wide = 16): the halves of each block side by side
        hn::StoreU(hn::ConcatLowerLower(duw32, high, low), duw32, distances + i);
        hn::StoreU(hn::ConcatUpperUpper(duw32, high, low), duw32, distances + i + 8);
      }
    }
  }
#endif
  const auto low = hn::Set(d32, -32768);
  const auto high = hn::Set(d32, 32767);
  for (; i < rows; i += lanes) {
    auto sum = hn::Zero(du32);
    for (int j = first; j < last; ++j) {
      const auto element = hn::PromoteTo(d32, hn::LoadU(d16, columns + rows * j + i));
      const auto e = hn::Min(hn::Max(hn::Sub(hn::Set(d32, target[j]), element), low), high);
      const auto t = weights != nullptr ? hn::ShiftRight<15>(hn::Mul(hn::Set(d32, weights[j]), e)) : e;
      const auto term = hn::BitCast(du32, hn::Mul(t, e));  // t e <= 2^30
      sum = hn::Min(hn::Add(sum, hn::Add(term, term)), cap);
    }
    hn::Store(sum, du32, distances + i);
  }
  auto smallest = cap;
  for (int r = 0; r < rows; r += lanes) smallest = hn::Min(smallest, hn::Load(du32, distances + r));
  const auto least = hn::MinOfLanes(du32, smallest);  // in every lane
  for (int r = 0;; r += lanes) {
    const intptr_t first_equal = hn::FindFirstTrue(du32, hn::Eq(hn::Load(du32, distances + r), least));
    if (first_equal >= 0) return r + static_cast<int>(first_equal);
  }
}

// Where a vector holds 16 words or more, a full vector of outputs at a time:
// the words x[k-j+m] and x[k-j-1+m] are zipped into pairs and multiplied by
// the tap pair (c[j], c[j+1]) with one widening multiply-add, so each 32-bit
// lane sums two taps of one output. Zipping works within 128-bit blocks:
// the lower halves give outputs 0..3 of each block of 8, the upper halves
// 4..7. The rest, and narrower targets, take eight outputs (at most) at a
// time in 32-bit lanes, one tap after the other. Within the domain no lane's
// partial sum leaves 32 bits. The last outputs that do not fill the lanes
// are taken one at a time.
void Fir(const int16_t* c, int taps, const int16_t* x, int n, int32_t* y) {
  int k = 0;
#if HWY_TARGET != HWY_SCALAR  // (no zipping on the one-lane target)
  const hn::ScalableTag<int16_t> dw16;
  const hn::RepartitionToWide<decltype(dw16)> dw32;
  const int wide = static_cast<int>(hn::Lanes(dw16));
  if (wide >= 16) {
    HWY_ALIGN int32_t low_lanes[hn::MaxLanes(dw32)];
    HWY_ALIGN int32_t high_lanes[hn::MaxLanes(dw32)];
    for (; k + wide <= n; k += wide) {
      auto low = hn::Zero(dw32), low_odd = hn::Zero(dw32);
      auto high = hn::Zero(dw32), high_odd = hn::Zero(dw32);
      for (int j = 0; j < taps; j += 2) {
        const auto a = hn::LoadU(dw16, x + k - j);
        const bool single = j + 1 == taps;  // the last tap of an odd count pairs with zeros
        const auto b = single ? hn::Zero(dw16) : hn::LoadU(dw16, x + k - j - 1);
        const uint32_t second = single ? 0u : static_cast<uint16_t>(c[j + 1]);
        const auto pair = hn::BitCast(dw16, hn::Set(dw32, static_cast<int32_t>(second << 16 | static_cast<uint16_t>(c[j]))));
        low = hn::ReorderWidenMulAccumulate(dw32, hn::BitCast(dw16, hn::ZipLower(dw32, a, b)), pair, low, low_odd);
        high = hn::ReorderWidenMulAccumulate(dw32, hn::BitCast(dw16, hn::ZipUpper(dw32, a, b)), pair, high, high_odd);
      }
      // Each output's pair sums, in lane order on every target (the
      // accumulation leaves the order of the products to the target).
      low = hn::RearrangeToOddPlusEven(low, low_odd);
      high = hn::RearrangeToOddPlusEven(high, high_odd);
      if (wide == 16) {  // two blocks: outputs 0..7 are the lower halves, 8..15 the upper
        hn::StoreU(hn::ConcatLowerLower(dw32, high, low), dw32, y + k);
        hn::StoreU(hn::ConcatUpperUpper(dw32, high, low), dw32, y + k + 8);
        continue;
      }
      hn::Store(low, dw32, low_lanes);
      hn::Store(high, dw32, high_lanes);
      for (int block = 0; block < wide / 8; ++block)
        for (int m = 0; m < 4; ++m) {
          y[k + 8 * block + m] = low_lanes[4 * block + m];
          y[k + 8 * block + 4 + m] = high_lanes[4 * block + m];
        }
    }
  }
#endif
  const hn::CappedTag<int32_t, 8> d32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  for (; k + lanes <= n; k += lanes) {
    auto sum = hn::Zero(d32);
    for (int j = 0; j < taps; ++j)
      sum = hn::Add(sum, hn::Mul(hn::Set(d32, c[j]), hn::PromoteTo(d32, hn::LoadU(d16, x + k - j))));
    hn::StoreU(sum, d32, y + k);
  }
  for (; k < n; ++k) {
    int32_t sum = 0;
    for (int j = 0; j < taps; ++j) sum += int32_t{c[j]} * x[k - j];
    y[k] = sum;
  }
}

// Four lags at a time on the vectors of tag d from x[i] on (i moved past
// the last whole vector): each vector of x is loaded once and multiplied
// with the four shifted vectors of y, pairs of products summed into 32-bit
// lanes as in DotProduct (within the domain no partial sum leaves 32 bits).
template <class D16>
void AccumulateFourLags(D16 d16, const int16_t* x, const int16_t* y, int n, int& i, int32_t* sums) {
  const hn::RepartitionToWide<D16> d32;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  auto s0 = hn::Zero(d32), s1 = hn::Zero(d32), s2 = hn::Zero(d32), s3 = hn::Zero(d32);
  auto t0 = hn::Zero(d32), t1 = hn::Zero(d32), t2 = hn::Zero(d32), t3 = hn::Zero(d32);
  for (; i + lanes <= n; i += lanes) {
    const auto xv = hn::LoadU(d16, x + i);
    s0 = hn::ReorderWidenMulAccumulate(d32, xv, hn::LoadU(d16, y + i), s0, t0);
    s1 = hn::ReorderWidenMulAccumulate(d32, xv, hn::LoadU(d16, y + i - 1), s1, t1);
    s2 = hn::ReorderWidenMulAccumulate(d32, xv, hn::LoadU(d16, y + i - 2), s2, t2);
    s3 = hn::ReorderWidenMulAccumulate(d32, xv, hn::LoadU(d16, y + i - 3), s3, t3);
  }
  sums[0] += hn::GetLane(hn::SumOfLanes(d32, hn::Add(s0, t0)));
  sums[1] += hn::GetLane(hn::SumOfLanes(d32, hn::Add(s1, t1)));
  sums[2] += hn::GetLane(hn::SumOfLanes(d32, hn::Add(s2, t2)));
  sums[3] += hn::GetLane(hn::SumOfLanes(d32, hn::Add(s3, t3)));
}

// Groups of four lags on the full vectors, then vectors of 8 words where the
// full width is wider, then one term at a time; lags left over one by one.
void CorrelateLags(const int16_t* x, const int16_t* y, int n, int count, int32_t* r) {
  const hn::ScalableTag<int16_t> d16;
  int m = 0;
  for (; m + 4 <= count; m += 4) {
    const int16_t* shifted = y - m;
    int32_t sums[4] = {};
    int i = 0;
    AccumulateFourLags(d16, x, shifted, n, i, sums);
    if (hn::Lanes(d16) > 8) AccumulateFourLags(hn::CappedTag<int16_t, 8>(), x, shifted, n, i, sums);
    for (; i < n; ++i)
      for (int k = 0; k < 4; ++k) sums[k] += int32_t{x[i]} * shifted[i - k];
    for (int k = 0; k < 4; ++k) r[m + k] = sums[k];
  }
  for (; m < count; ++m) r[m] = DotProduct(x, y - m, n);
}

// ---- LP-to-LSP root search ----

// The plain recursion of EvaluateChebyshevPlain, eight points (or the lanes
// of the target) at a time in 32-bit lanes: the double-precision words
// hi = t >> 16 and lo = (t >> 1) & 0x7fff, b0 = 2 (2 hi x + 2 ((lo x) >> 15))
// - 2^16 b2_hi - 2 b2_lo + 2^13 f[i], the last step without the doubling and
// with 2^12 f[5]; within the domain every value fits 32 bits (lane
// arithmetic wraps, so the partial sums need not). The result
// clamp(t >> (sum_q - 14)) is the saturating demotion to 16 bits.
template <int QBits>
void ChebyshevValuesIn(const int16_t* f, const int16_t* x, int n, int16_t* y) {
  constexpr int kSumQ = QBits + 13;
  const hn::CappedTag<int32_t, 8> d32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const auto low_mask = hn::Set(d32, 0x7fff);
  for (int p = 0; p < n; p += lanes) {
    const auto xv = hn::PromoteTo(d32, hn::LoadU(d16, x + p));
    auto b2_hi = hn::Set(d32, 1 << (kSumQ - 16));
    auto b2_lo = hn::Zero(d32);
    auto t = hn::Add(hn::ShiftLeft<kSumQ - 14>(xv), hn::Set(d32, f[1] * 8192));
    auto hi = hn::ShiftRight<16>(t);
    auto lo = hn::And(hn::ShiftRight<1>(t), low_mask);
    for (int i = 2; i < 5; ++i) {
      const auto half_product = hn::Add(hn::Mul(hi, xv), hn::ShiftRight<15>(hn::Mul(lo, xv)));  // x b1 / 2
      t = hn::Sub(hn::ShiftLeft<2>(half_product), hn::Add(hn::ShiftLeft<16>(b2_hi), hn::Add(b2_lo, b2_lo)));
      t = hn::Add(t, hn::Set(d32, f[i] * 8192));
      b2_hi = hi;
      b2_lo = lo;
      hi = hn::ShiftRight<16>(t);
      lo = hn::And(hn::ShiftRight<1>(t), low_mask);
    }
    const auto product = hn::Add(hn::Mul(hi, xv), hn::ShiftRight<15>(hn::Mul(lo, xv)));
    t = hn::Sub(hn::ShiftLeft<1>(product), hn::Add(hn::ShiftLeft<16>(b2_hi), hn::Add(b2_lo, b2_lo)));
    t = hn::Add(t, hn::Set(d32, f[5] * 4096));
    hn::StoreU(hn::DemoteTo(d16, hn::ShiftRight<kSumQ - 14>(t)), d16, y + p);
  }
}

void ChebyshevValues(const int16_t* f, int q_bits, const int16_t* x, int n, int16_t* y) {
  if (q_bits == 11)
    ChebyshevValuesIn<11>(f, x, n, y);
  else
    ChebyshevValuesIn<10>(f, x, n, y);
}

// ---- LP analysis energy ----

// Pairs of squares summed into 32-bit lanes (with fresh accumulators, so a
// lane holds at most two squares, <= 2^31, exact as an unsigned value even
// where two -32768 wrap the signed lane), widened to 64-bit lanes and added
// up there. The lanes' order does not matter for the total. The one-lane
// target, and the words past the last whole vector, one at a time.
int64_t Energy(const int16_t* x, int n) {
  int64_t sum = 0;
  int i = 0;
#if HWY_TARGET != HWY_SCALAR  // (no 64-bit view of a one-lane vector)
  const hn::ScalableTag<int16_t> d16;
  const hn::RepartitionToWide<decltype(d16)> d32;
  const hn::RebindToUnsigned<decltype(d32)> du32;
  const hn::RepartitionToWide<decltype(du32)> du64;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  const auto low_mask = hn::Set(du64, 0xffffffffu);
  auto sum_even = hn::Zero(du64);
  auto sum_odd = hn::Zero(du64);
  for (; i + lanes <= n; i += lanes) {
    const auto v = hn::LoadU(d16, x + i);
    auto other = hn::Zero(d32);
    const auto pairs = hn::ReorderWidenMulAccumulate(d32, v, v, hn::Zero(d32), other);
    const auto first = hn::BitCast(du32, pairs);
    const auto second = hn::BitCast(du32, other);
    // Even and odd 32-bit lanes zero-extended into 64-bit lanes.
    sum_even = hn::Add(sum_even, hn::Add(hn::And(hn::BitCast(du64, first), low_mask),
                                         hn::And(hn::BitCast(du64, second), low_mask)));
    sum_odd = hn::Add(sum_odd, hn::Add(hn::ShiftRight<32>(hn::BitCast(du64, first)),
                                       hn::ShiftRight<32>(hn::BitCast(du64, second))));
  }
  sum = static_cast<int64_t>(hn::GetLane(hn::SumOfLanes(du64, hn::Add(sum_even, sum_odd))));
#endif
  for (; i < n; ++i) sum += int32_t{x[i]} * x[i];
  return sum;
}

// ---- gain quantiser ----
// Up to 16 candidates per vector, the five terms in 32-bit lanes; a partial
// sum leaves 32 bits exactly when the wrapped addition of a term changes the
// sign against both operands.
void GainErrors(const int16_t* pitch, const int16_t* half_gamma, int n, int16_t g0, const int16_t* hi,
                const int16_t* lo, int32_t* error, int32_t* saturated) {
  const hn::CappedTag<int32_t, 16> d32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const auto gain = hn::Set(d32, g0);
  for (int c = 0; c < n; c += lanes) {
    const auto p = hn::PromoteTo(d32, hn::LoadU(d16, pitch + c));
    const auto g = hn::ShiftRight<15>(hn::Mul(gain, hn::PromoteTo(d32, hn::LoadU(d16, half_gamma + c))));
    auto sum = hn::Zero(d32);
    auto out = hn::Zero(d32);
    const auto add = [&](int k, decltype(p) t) {
      auto term = hn::Add(hn::Mul(hn::Set(d32, hi[k]), t), hn::ShiftRight<15>(hn::Mul(hn::Set(d32, lo[k]), t)));
      term = hn::Add(term, term);
      const auto next = hn::Add(sum, term);
      out = hn::Or(out, hn::And(hn::Xor(sum, next), hn::Xor(term, next)));
      sum = next;
    };
    add(0, hn::ShiftRight<15>(hn::Mul(p, p)));
    add(1, p);
    add(2, hn::ShiftRight<15>(hn::Mul(g, g)));
    add(3, g);
    add(4, hn::ShiftRight<15>(hn::Mul(g, p)));
    hn::StoreU(sum, d32, error + c);
    hn::StoreU(hn::ShiftRight<31>(out), d32, saturated + c);
  }
}

// ---- fixed-codebook search: one stage's candidates built and chosen ----

// a b in each 32-bit lane for 0 <= a, b < 2^15 (upper halves zero): one
// 16-bit multiply-add of the halves, shorter than a 32-bit multiply.
template <class D32, class V>
V ProductOfHalves(D32 d32, V a, V b) {
#if HWY_TARGET == HWY_SCALAR  // (one lane: no halves to pair)
  (void)d32;
  return hn::Mul(a, b);
#else
  const hn::Repartition<int16_t, D32> d16;
  auto odd = hn::Zero(d32);
  const auto even = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, a), hn::BitCast(d16, b), hn::Zero(d32), odd);
  return hn::RearrangeToOddPlusEven(even, odd);
#endif
}

// When every alp is positive (and the start's alp too) and every sq
// non-negative (so by the domain), "replaces" compares the ratios sq / alp,
// a total order, and the sequential choice is the first candidate of the
// largest ratio, if that ratio beats the start's. So: one lane per second
// position k (lanes of at most 8; narrower targets take the eight positions
// in groups), the first positions m one after the other, so that each lane
// meets its candidates 8m + k in index order and keeps the first best of
// them; the eight lane bests are then reduced to the best with the smallest
// index and compared with the start. Any other input takes the reference.
// Within the domain no sum leaves 32 bits (2^29 + 2^29 + 2^16 + 2^14 <
// 2^31); with every alp positive, sq and alp are below 2^15, so their
// products are taken from the 16-bit halves.
int SearchCandidates(const int16_t* first_ps, const int32_t* first_energy, const int16_t* const* rows,
                     const int16_t* second_ps, const int32_t* second_energy, int count, int shift,
                     int16_t start_sq, int16_t start_alp) {
  constexpr int kSecond = 8;
  const hn::CappedTag<int32_t, 8> d32;
  const hn::Rebind<int16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const auto max16 = hn::Set(d32, 32767);
  const auto min16 = hn::Set(d32, -32768);
  const auto step = hn::Set(d32, kSecond);
  HWY_ALIGN int32_t lane_sq[kSecond];
  HWY_ALIGN int32_t lane_alp[kSecond];
  HWY_ALIGN int32_t lane_index[kSecond];
  auto least_alp = hn::Set(d32, start_alp);
  for (int k = 0; k < kSecond; k += lanes) {
    const auto second = hn::PromoteTo(d32, hn::LoadU(d16, second_ps + k));
    const auto energy = hn::Add(hn::LoadU(d32, second_energy + k), hn::Set(d32, 1 << (shift - 1)));
    auto best_sq = hn::Zero(d32);
    auto best_alp = hn::Zero(d32);
    auto best_index = hn::Zero(d32);
    const auto index = hn::Iota(d32, k);
    // The terms of the candidates (m, k..k+lanes-1).
    const auto terms = [&](int m, auto& sq, auto& alp) {
      const auto ps = hn::Min(hn::Add(hn::Set(d32, first_ps[m]), second), max16);
      sq = hn::ShiftRight<15>(hn::Mul(ps, ps));
      const auto row = hn::PromoteTo(d32, hn::LoadU(d16, rows[m] + k));
      const auto sum = hn::Add(hn::Add(hn::Set(d32, first_energy[m]), energy), hn::Add(row, row));
      alp = hn::Min(hn::Max(hn::ShiftRightSame(sum, shift), min16), max16);
      least_alp = hn::Min(least_alp, alp);
    };
    // (sq, alp) at `at` replaces the best when strictly better (it comes later).
    const auto take = [&](auto sq, auto alp, auto at) {
      const auto better = hn::Gt(ProductOfHalves(d32, sq, best_alp), ProductOfHalves(d32, best_sq, alp));
      best_sq = hn::IfThenElse(better, sq, best_sq);
      best_alp = hn::IfThenElse(better, alp, best_alp);
      best_index = hn::IfThenElse(better, at, best_index);
    };
    // Two rows m, m + 1 at a time: the later replaces the earlier when
    // strictly better, then the pair's best the running best, which keeps
    // the first best and halves the chain of dependent comparisons.
    int m = 0;
    for (; m + 1 < count; m += 2) {
      auto sq = hn::Zero(d32), alp = hn::Zero(d32), sq_next = hn::Zero(d32), alp_next = hn::Zero(d32);
      terms(m, sq, alp);
      terms(m + 1, sq_next, alp_next);
      const auto next_better = hn::Gt(ProductOfHalves(d32, sq_next, alp), ProductOfHalves(d32, sq, alp_next));
      sq = hn::IfThenElse(next_better, sq_next, sq);
      alp = hn::IfThenElse(next_better, alp_next, alp);
      const auto at = hn::Add(index, hn::Set(d32, kSecond * m));
      const auto pair_index = hn::IfThenElse(next_better, hn::Add(at, step), at);
      if (m == 0) {
        best_sq = sq;
        best_alp = alp;
        best_index = pair_index;
      } else {
        take(sq, alp, pair_index);
      }
    }
    if (m < count) {  // an odd count's last row
      auto sq = hn::Zero(d32), alp = hn::Zero(d32);
      terms(m, sq, alp);
      const auto at = hn::Add(index, hn::Set(d32, kSecond * m));
      if (m == 0) {
        best_sq = sq;
        best_alp = alp;
        best_index = at;
      } else {
        take(sq, alp, at);
      }
    }
    hn::Store(best_sq, d32, lane_sq + k);
    hn::Store(best_alp, d32, lane_alp + k);
    hn::Store(best_index, d32, lane_index + k);
  }
  if (hn::GetLane(hn::MinOfLanes(d32, least_alp)) <= 0)
    return ScalarKernels().search_candidates(first_ps, first_energy, rows, second_ps, second_energy, count, shift,
                                             start_sq, start_alp);
  int chosen = 0;
  for (int k = 1; k < kSecond; ++k) {
    const int64_t left = int64_t{lane_sq[k]} * lane_alp[chosen];
    const int64_t right = int64_t{lane_sq[chosen]} * lane_alp[k];
    if (left > right || (left == right && lane_index[k] < lane_index[chosen])) chosen = k;
  }
  return int32_t{start_alp} * lane_sq[chosen] > int32_t{start_sq} * lane_alp[chosen] ? lane_index[chosen] : -1;
}

// ---- Synthesis recursion ----

// Outputs two at a time, the serial path kept short: of the sum for y[k]
// only the taps 1 to 3 (and for y[k+1] the taps 1 to 4) are taken in scalar
// words, the older ones come from a vector of partial sums that runs behind.
// Lane i of it (lanes 0-3 in `low`, 4-7 in `high`) holds, for output k+i,
// sum_{m <= k-4} a[k+i-m] y[m] over the taps j = k+i-m <= 10: the whole of
// taps 4..10 for y[k] and 5..10 for y[k+1]. While the scalar words give
// y[k] and y[k+1], the vector moves on by one pair: its lanes move down by
// two, and the pair (y[k-3], y[k-2]), in one 32-bit word, is multiplied by
// the tap pairs (a[i+5], a[i+4]) of lane i (a[j] = 0 past 10) with one
// widening multiply-add. So the vector has three outputs' time to take in
// an output. All sums wrap modulo 2^32, the exit test is the reference's,
// and until the first sum outside its range the outputs are 16-bit words,
// as in the reference.
bool SynthesisRecursion(const int16_t* a, const int16_t* x, int16_t* y, int n) {
#if HWY_TARGET == HWY_SCALAR
  return ScalarKernels().synthesis_recursion(a, x, y, n);
#else
  const hn::FixedTag<int32_t, 4> d32;
  const hn::Repartition<int16_t, decltype(d32)> d16;
  const hn::Repartition<int64_t, decltype(d32)> d64;
  const auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
  const auto pair = [](int32_t low, int32_t high) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                static_cast<uint32_t>(high) << 16);
  };
  // The tap pairs from one load of a[3..10] (built in registers: words
  // stored one by one and loaded as a vector would wait for the stores).
  const auto a3_to_10 = hn::LoadU(d16, a + 3);
  const auto from4 = hn::ShiftRightLanes<1>(d16, a3_to_10), from5 = hn::ShiftRightLanes<2>(d16, a3_to_10);
  const auto taps_low = hn::InterleaveLower(d16, from5, from4);
  const auto taps_high = hn::InterleaveUpper(d16, from5, from4);
  auto low = hn::Zero(d32), high = hn::Zero(d32);
  const auto step = [&](int32_t words) {
    const auto b = hn::BitCast(d16, hn::Set(d32, words));
    auto odd_low = hn::Zero(d32), odd_high = hn::Zero(d32);
    const auto sum_low = hn::ReorderWidenMulAccumulate(d32, b, taps_low, hn::Zero(d32), odd_low);
    const auto sum_high = hn::ReorderWidenMulAccumulate(d32, b, taps_high, hn::Zero(d32), odd_high);
    low = hn::Add(hn::CombineShiftRightBytes<8>(d32, high, low), hn::RearrangeToOddPlusEven(sum_low, odd_low));
    high = hn::Add(hn::ShiftRightLanes<2>(d32, high), hn::RearrangeToOddPlusEven(sum_high, odd_high));
  };
  // From the state of output -8 (no past output counts yet) to that of
  // output 0, the past outputs taken in pairs (y[-11] = 0).
  step(pair(0, y[-10]));
  for (int m = -9; m < -3; m += 2) step(pair(y[m], y[m + 1]));
  // The input terms a[0] x[k] + 2^11, and later the sums, in 32-bit lanes.
  const hn::ScalableTag<int32_t> dw32;
  const hn::Rebind<int16_t, decltype(dw32)> dw16;
  const hn::RebindToUnsigned<decltype(dw32)> du32;
  const int lanes = static_cast<int>(hn::Lanes(dw32));
  HWY_ALIGN int32_t terms[kMaxSynthesisBlock];
  HWY_ALIGN uint32_t sums[kMaxSynthesisBlock];
  {
    const auto gain = hn::Set(dw32, a[0]);
    const auto half = hn::Set(dw32, 2048);
    int k = 0;
    for (; k + lanes <= n; k += lanes)
      hn::Store(hn::Add(hn::Mul(hn::PromoteTo(dw32, hn::LoadU(dw16, x + k)), gain), half), dw32, terms + k);
    for (; k < n; ++k) terms[k] = static_cast<int32_t>(word(a[0]) * word(x[k]) + 2048u);
  }
  const uint32_t a1 = word(a[1]), a2 = word(a[2]), a3 = word(a[3]), a4 = word(a[4]);
  int32_t y1 = y[-1], y2 = y[-2], y3 = y[-3];
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    const auto older = static_cast<uint64_t>(hn::GetLane(hn::BitCast(d64, low)));
    step(pair(y3, y2));
    uint32_t acc = word(terms[k]) - static_cast<uint32_t>(older) - a3 * word(y3) - a2 * word(y2);
    acc -= a1 * word(y1);
    sums[k] = acc;
    const int32_t y0 = static_cast<int32_t>(acc) >> 12;
    acc = word(terms[k + 1]) - static_cast<uint32_t>(older >> 32) - a4 * word(y3) - a3 * word(y2) - a2 * word(y1);
    acc -= a1 * word(y0);
    sums[k + 1] = acc;
    y3 = y1;
    y2 = y0;
    y1 = static_cast<int32_t>(acc) >> 12;
    y[k] = static_cast<int16_t>(y2);
    y[k + 1] = static_cast<int16_t>(y1);
  }
  if (k < n) {
    sums[k] = word(terms[k]) - word(hn::GetLane(low)) - a3 * word(y3) - a2 * word(y2) - a1 * word(y1);
    y[k] = static_cast<int16_t>(static_cast<int32_t>(sums[k]) >> 12);
  }
  // The exit test: s - (-2^27 + 2^11) as an unsigned word is below
  // 2^28 - 2^11 exactly when s lies inside the range.
  constexpr uint32_t kLow = static_cast<uint32_t>(-(int32_t{1} << 27) + 2048);
  constexpr uint32_t kWidth = (uint32_t{1} << 28) - 2048;
  const auto low_bound = hn::Set(du32, kLow);
  auto farthest = hn::Zero(du32);
  k = 0;
  for (; k + lanes <= n; k += lanes) farthest = hn::Max(farthest, hn::Sub(hn::Load(du32, sums + k), low_bound));
  uint32_t result = hn::GetLane(hn::MaxOfLanes(du32, farthest));
  for (; k < n; ++k) result = std::max(result, sums[k] - kLow);
  return result >= kWidth;
#endif
}

#undef G729_KERNEL
#if G729_CHECK_KERNELS
// Each SIMD call against the reference.
const char* Target() { return hwy::TargetName(HWY_TARGET); }

// A kernel's first n outputs against the reference's, which `reference`
// writes into a buffer of `Capacity` values (more outputs than that is a
// call outside what the check covers, reported as such).
template <int Capacity, typename T, typename Reference>
void CheckOutputs(const char* kernel, const char* beyond_capacity, const T* outputs, int n, Reference reference) {
  if (n > Capacity) KernelMismatch(beyond_capacity, Target());
  T expected[Capacity];
  reference(expected);
  if (!std::equal(outputs, outputs + n, expected)) KernelMismatch(kernel, Target());
}

int32_t CheckedDotProduct(const int16_t* a, const int16_t* b, int n) {
  const int32_t v = DotProduct(a, b, n);
  if (v != ScalarKernels().dot_product(a, b, n)) KernelMismatch("dot_product", Target());
  return v;
}

void CheckedAutocorrelate(const int16_t* x, int n, int max_lag, int32_t* r) {
  Autocorrelate(x, n, max_lag, r);
  CheckOutputs<64>("autocorrelate", "autocorrelate (lags)", r, max_lag + 1,
                   [&](int32_t* reference) { ScalarKernels().autocorrelate(x, n, max_lag, reference); });
}

void CheckedCodebookCorrelations(const int16_t* h, const uint8_t* positive, uint32_t blocks, int16_t* phi) {
  CodebookCorrelations(h, positive, blocks, phi);
  int16_t reference[40 * 40];
  ScalarKernels().codebook_correlations(h, positive, blocks, reference);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) {
      const int e = 40 * TrackOrder(i) + TrackOrder(j);
      if ((i == j || ((blocks >> (5 * (i % 5) + j % 5)) & 1) != 0) && phi[e] != reference[e])
        KernelMismatch("codebook_correlations", Target());
    }
}
int CheckedNearestRow(const int16_t* target, const int16_t* weights, const int16_t* columns, int rows, int first,
                      int last) {
  const int v = NearestRow(target, weights, columns, rows, first, last);
  if (v != ScalarKernels().nearest_row(target, weights, columns, rows, first, last))
    KernelMismatch("nearest_row", Target());
  return v;
}
void CheckedFir(const int16_t* c, int taps, const int16_t* x, int n, int32_t* y) {
  Fir(c, taps, x, n, y);
  CheckOutputs<256>("fir", "fir (length)", y, n, [&](int32_t* reference) { ScalarKernels().fir(c, taps, x, n, reference); });
}
void CheckedCorrelateLags(const int16_t* x, const int16_t* y, int n, int count, int32_t* r) {
  CorrelateLags(x, y, n, count, r);
  CheckOutputs<64>("correlate_lags", "correlate_lags (count)", r, count,
                   [&](int32_t* reference) { ScalarKernels().correlate_lags(x, y, n, count, reference); });
}

// ---- LP-to-LSP root search ----
void CheckedChebyshevValues(const int16_t* f, int q_bits, const int16_t* x, int n, int16_t* y) {
  ChebyshevValues(f, q_bits, x, n, y);
  CheckOutputs<64>("chebyshev_values", "chebyshev_values (points)", y, n,
                   [&](int16_t* reference) { ScalarKernels().chebyshev_values(f, q_bits, x, n, reference); });
}

// ---- LP analysis energy ----
int64_t CheckedEnergy(const int16_t* x, int n) {
  const int64_t v = Energy(x, n);
  if (v != ScalarKernels().energy(x, n)) KernelMismatch("energy", Target());
  return v;
}

// ---- gain quantiser ----
void CheckedGainErrors(const int16_t* pitch, const int16_t* half_gamma, int n, int16_t g0, const int16_t* hi,
                       const int16_t* lo, int32_t* error, int32_t* saturated) {
  GainErrors(pitch, half_gamma, n, g0, hi, lo, error, saturated);
  int32_t reference[64], reference_saturated[64];
  if (n > 64) KernelMismatch("gain_errors (count)", Target());
  ScalarKernels().gain_errors(pitch, half_gamma, n, g0, hi, lo, reference, reference_saturated);
  for (int c = 0; c < n; ++c)
    if (error[c] != reference[c] || saturated[c] != reference_saturated[c]) KernelMismatch("gain_errors", Target());
}

// ---- fixed-codebook search: one stage's candidates built and chosen ----
int CheckedSearchCandidates(const int16_t* first_ps, const int32_t* first_energy, const int16_t* const* rows,
                            const int16_t* second_ps, const int32_t* second_energy, int count, int shift,
                            int16_t start_sq, int16_t start_alp) {
  const int v = SearchCandidates(first_ps, first_energy, rows, second_ps, second_energy, count, shift, start_sq,
                                 start_alp);
  if (v != ScalarKernels().search_candidates(first_ps, first_energy, rows, second_ps, second_energy, count, shift,
                                             start_sq, start_alp))
    KernelMismatch("search_candidates", Target());
  return v;
}

// ---- Synthesis recursion ----
bool CheckedSynthesisRecursion(const int16_t* a, const int16_t* x, int16_t* y, int n) {
  int16_t reference[10 + kMaxSynthesisBlock];
  if (n > kMaxSynthesisBlock) KernelMismatch("synthesis_recursion (length)", Target());
  std::copy(y - 10, y, reference);
  const bool expected = ScalarKernels().synthesis_recursion(a, x, reference + 10, n);
  const bool v = SynthesisRecursion(a, x, y, n);
  if (v != expected || (!v && !std::equal(y, y + n, reference + 10)))
    KernelMismatch("synthesis_recursion", Target());
  return v;
}
#define G729_KERNEL(name) Checked##name
#else
#define G729_KERNEL(name) name
#endif

const KernelSet* TargetKernels() {
  static const KernelSet set = {hwy::TargetName(HWY_TARGET), G729_KERNEL(DotProduct),
                                G729_KERNEL(Autocorrelate), G729_KERNEL(CodebookCorrelations), G729_KERNEL(NearestRow), G729_KERNEL(Fir),
                                G729_KERNEL(CorrelateLags),
                                G729_KERNEL(ChebyshevValues), G729_KERNEL(Energy),
                                G729_KERNEL(GainErrors), G729_KERNEL(SearchCandidates),
                                G729_KERNEL(SynthesisRecursion)};
  return &set;
}

}  // namespace HWY_NAMESPACE
}  // namespace g729::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace g729::kernels {

HWY_EXPORT(TargetKernels);

const KernelSet& SelectKernels() { return *HWY_DYNAMIC_DISPATCH(TargetKernels)(); }

}  // namespace g729::kernels
#endif
