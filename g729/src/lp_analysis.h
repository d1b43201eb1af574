// Linear-prediction analysis of the encoder: the asymmetric analysis window,
// the autocorrelation with its 60 Hz lag window and white-noise correction,
// and the Levinson-Durbin recursion.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "g729/g729.h"

namespace g729 {

// Orders of the analysis: 10 for the LP filter; the voice-activity detector
// needs the autocorrelation up to lag 12.
inline constexpr int kVadAnalysisOrder = 12;

// r[0..order] of the windowed 240 samples x, in double precision (hi, lo),
// normalised so that r[0] uses the full 32-bit range; `exponent` receives the
// normalisation (the power of two that scales r back, as the detector needs
// it). The windowed samples are scaled down as long as the energy overflows.
// (The white-noise correction 1.0001 is folded into the lag window.)
void Autocorrelation(const int16_t* x, int order, int16_t* r_hi, int16_t* r_lo,
                     int16_t& exponent);

// r[k] *= w[k], k = 1..order, w the 60 Hz Gaussian lag window (order <= 12).
void ApplyLagWindow(int order, int16_t* r_hi, int16_t* r_lo);

// The previous frame's filter, used when the recursion meets an unstable
// reflection coefficient.
struct LevinsonState {
  int16_t old_a_q12[kLpCoefficients];
  int16_t old_rc_q15[2];
};

void ResetLevinson(LevinsonState& state);

// Levinson-Durbin recursion of order 10 on the autocorrelation r (hi, lo):
// a[0..10] in Q12 (a[0] = 4096) and the reflection coefficients rc[0..9] in
// Q15. When |rc| >= 1 at some order the previous frame's filter and its
// first two reflection coefficients are taken instead.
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
