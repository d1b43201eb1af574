// Quantisers of the SID (silence description) frame: the spectral envelope of
// the background noise as LSFs, and its energy.
//
// LSFs: switched MA prediction as in the speech quantiser, but with two
// noise predictors: the first is the speech quantiser's first predictor, the
// second 0.6 times the first plus 0.4 times the second speech predictor. The
// prediction residual (1/(1 - sum p_k)) (lsf - sum p_k lsf_prev_k) of each
// predictor is matched against a 32-row subset of the first-stage codebook
// (squared error scaled by a factor of each predictor, the best four
// candidates over both predictors kept), then against a 16-row subset of the
// second-stage codebook (lower and upper halves together), weighted by the LSF weights and the predictor's
// (1 - sum p_k)^2. Fields: predictor switch (1 bit), first-stage subset
// index (5 bits), second-stage subset index (4 bits).
//
// Energy: the mean of the residual energies of the last frames, as
// 10 log10 in steps of 2 or 4 dB between -12 and 66 dB, 5 bits.
//
// Everything here works in the LSF domain (Q13 radians) on a predictor
// memory given by the caller; the LSP conversions, the stability rule and the
// memory update are the caller's (see comfort_noise.h).
#pragma once

#include <array>
#include <cstdint>

#include "codec_constants.h"
#include "lsp_quantizer.h"

namespace g729 {

inline constexpr int kSidLsfIndices = 3;  // switch, first stage, second stage

// The noise predictors (Q15): [switch][frame][coefficient].
using NoisePredictors = std::array<LspMaPredictor, kLspPredictors>;

// Built from the speech quantiser's MA predictors.
NoisePredictors DeriveNoisePredictors();

// Quantises lsf_q13 (ordered, unquantised) against the predictor memory:
// indices[0..2] and the quantised residual (Q13, with its neighbours at
// least 10 apart) that the memory is to receive.
void QuantizeSidLsf(const LspPredictorMemory& memory, const int16_t* lsf_q13, int16_t* indices,
                    int16_t* residual_q13);

// The quantised residual of indices[1..2] (Q13), neighbours at least 10
// apart.
void DecodeSidResidual(const int16_t* indices, int16_t* residual_q13);

// lsf = (1 - sum p_k) residual + sum p_k memory_k with noise predictor
// `switch_index` (Q13), before the stability rule.
void ComposeSidLsf(const LspPredictorMemory& memory, int16_t switch_index,
                   const int16_t* residual_q13, int16_t* lsf_q13);

// Energy quantiser. energies[i] * 2^-shifts[i] are the residual energies of
// the last `count` frames (count 1 or 2) as the DTX gathers them; count 0
// quantises one frame energy of the decoder's excitation (80 samples).
// Returns the 5-bit index and gives the quantised energy in dB.
int16_t QuantizeSidEnergy(const int16_t* energies, const int16_t* shifts, int count,
                          int16_t& energy_db);

// Target excitation level of an index (Q3: the rms of an excitation sample
// times 8).
int16_t SidGainOfIndex(int16_t index);

}  // namespace g729
