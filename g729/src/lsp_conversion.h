// Conversions between the LP filter and its line spectral pairs.
//
// The LP polynomial A(z) of order 10 splits into a symmetric and an
// antisymmetric polynomial F1(z) = A(z) + z^-11 A(1/z) and
// F2(z) = A(z) - z^-11 A(1/z); once their trivial roots at z = -1 and z = 1
// are divided out, each has five roots on the unit circle, and the roots of
// the two interleave when A(z) is minimum phase. Their cosines q_i = cos(w_i)
// (the LSPs, Q15) are found by sign changes of the Chebyshev form of F1 and
// F2 on a grid of 50 intervals of cos(w), each bracket halved twice and the
// root then placed by linear interpolation. The LSFs are the frequencies w_i
// themselves (Q13 radians, 0..pi), the domain of the quantiser.
#pragma once

#include <cstdint>

#include "codec_constants.h"
#include "kernels/kernels.h"

namespace g729 {

// C(x) = T5(x) + f[1] T4(x) + f[2] T3(x) + f[3] T2(x) + f[4] T1(x) + f[5]/2
// for f[0..5] in Q(q_bits) (11 or 10) and x in Q15, result Q14, by the
// recursion in Q(q_bits + 13) double precision: every step saturating
// (Steps), or in plain arithmetic (Plain), equal to it for coefficients that
// ChebyshevFitsPlain accepts.
int16_t EvaluateChebyshevSteps(int16_t x_q15, const int16_t* f, int q_bits);
int16_t EvaluateChebyshevPlain(int16_t x_q15, const int16_t* f, int q_bits);
bool ChebyshevFitsPlain(const int16_t* f, int q_bits);

// LSPs of a_q12 (Q15, decreasing). When fewer than 10 roots are found the
// previous frame's LSPs are kept. The kernels evaluate the polynomials on
// the grid.
void LpToLsp(const int16_t* a_q12, int16_t* lsp_q15, const int16_t* old_lsp_q15,
             const kernels::KernelSet& kernels = kernels::ScalarKernels());

// a[0..10] in Q12 from the 10 LSPs (Q15).
void LspToLp(const int16_t* lsp_q15, int16_t* a_q12);

// LSF (Q13 radians, 0..pi) of each LSP by table interpolation of arccos. The
// LSPs must be decreasing (the table search walks down from the last one).
void LspToLsf(const int16_t* lsp_q15, int16_t* lsf_q13, int count);

// LSP (Q15) of each LSF (Q13 radians, 0..pi; not negative) by table
// interpolation of cos.
void LsfToLsp(const int16_t* lsf_q13, int16_t* lsp_q15, int count);

// LSF as a normalised frequency w / (2 pi) in Q15 (0..0.5, so 0..16384), the
// form that the voice-activity detector measures in; LSPs decreasing.
void LspToNormalizedLsf(const int16_t* lsp_q15, int16_t* lsf_q15, int count);

// LP filters of the two subframes: the first from the mean of the previous
// and the current LSPs, the second from the current LSPs; a_q12 holds 2 x 11
// coefficients.
void InterpolateLsp(const int16_t* old_lsp_q15, const int16_t* new_lsp_q15, int16_t* a_q12);

}  // namespace g729
