// Linear-prediction analysis of the encoder: the asymmetric analysis window,
// the autocorrelation with its 60 Hz lag window and white-noise correction,
// and the Levinson-Durbin recursion.
#pragma once

#include <array>
#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"
#include "kernels/kernels.h"

namespace g729 {

// Orders of the analysis: 10 for the LP filter; the voice-activity detector
// needs the autocorrelation up to lag 12.
inline constexpr int kVadAnalysisOrder = 12;

// Lag-window entries 11 and 12, which only the detector's 12th-order analysis
// uses. Like entries 1 to 10 (tables::kLagWindowHighQ31 / kLagWindowLowQ31),
// each is w(k) = exp(-0.5 (2 pi 60 k / 8000)^2) / 1.0001 rounded to single
// precision (24 significant bits), scaled to Q31 and split as SplitDpf does
// (value = hi * 2^16 + lo * 2).
inline constexpr std::array<int16_t, 2> kLagWindowExtraHighQ31 = {28645, 27923};
inline constexpr std::array<int16_t, 2> kLagWindowExtraLowQ31 = {22080, 12928};

// r[0..order] (order <= 12) of the 240 samples x windowed by the analysis
// window, in double precision (hi, lo), all scaled by the one power of two
// that normalises r[0] (r[0] in [2^30, 2^31)). While the energy sum
// overflows, the windowed samples are divided by 4 and the sum is redone.
// `exponent` receives the scale of r[0] for the detector's frame energy: the
// energy 2 sum(y^2) of the windowed samples y equals
// JoinDpf(r_hi[0], r_lo[0]) * 2^(exponent - 1), i.e. exponent = 1 + 4 (number
// of divisions by 4) - (normalisation shift).
// (The white-noise correction 1.0001 is folded into the lag window.)
void Autocorrelation(const int16_t* x, int order, int16_t* r_hi, int16_t* r_lo,
                     int16_t& exponent, const kernels::KernelSet& kernels = kernels::ScalarKernels());

// r[k] *= w[k], k = 1..order, w the 60 Hz Gaussian lag window (order <= 12).
void ApplyLagWindow(int order, int16_t* r_hi, int16_t* r_lo);

// The previous frame's filter, used when the recursion meets an unstable
// reflection coefficient.
struct LevinsonState {
  int16_t old_a_q12[kLpCoefficients];
  int16_t old_rc_q15[2];
};

// The previous filter becomes A(z) = 1 and its reflection coefficients 0.
void ResetLevinson(LevinsonState& state);

// Levinson-Durbin recursion of order 10 on the autocorrelation r (hi, lo,
// r[0] normalised): a[0..10] in Q12 (a[0] = 4096) and the reflection
// coefficients rc[0..9] in Q15. The coefficients are carried in Q27 double
// precision and rounded to Q12 at the end. When some order i gives a
// reflection coefficient whose upper word exceeds 32750 in magnitude, the
// recursion stops: a is the previous frame's filter, rc[0] and rc[1] its
// reflection coefficients, rc[2..i-1] those computed so far and rc[i..9] 0.
// A stable result becomes the previous filter of the next call.
void LevinsonDurbin(LevinsonState& state, const int16_t* r_hi, const int16_t* r_lo,
                    int16_t* a_q12, int16_t* rc_q15, ArithmeticFault& fault);

// The same recursion, also giving the residual energy of the order-10
// predictor for the comfort-noise coder: the normalised prediction error's
// upper word shifted right by its normalisation (alpha_hi >> alpha_exponent,
// at the scale of r). error_energy is left as it was when the previous
// filter is taken instead.
void LevinsonDurbin(LevinsonState& state, const int16_t* r_hi, const int16_t* r_lo,
                    int16_t* a_q12, int16_t* rc_q15, int16_t& error_energy,
                    ArithmeticFault& fault);

}  // namespace g729
