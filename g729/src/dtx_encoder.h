// Discontinuous transmission at the encoder: for each inactive frame, the
// choice between sending a SID frame and sending nothing, and the filter and
// energy a SID frame describes.
//
// The encoder keeps the autocorrelations (unwindowed r(0..10), upper words
// with their exponents) of the last two frames, and every second frame of
// speech (or of the SID filter's choice) adds their sum to a history of three
// such sums. For an inactive frame, the LP filter of the sum of the last two
// autocorrelations and its residual energy describe the current noise. The
// first inactive frame after speech is always a SID frame. Later ones are
// SID frames when at least 3 frames have passed since the last SID frame and
// the noise has changed since: the current filter A differs from the
// reference filter of the last SID frame, measured by the Itakura distance
// sum_k Ra(k) R(k) > E (1 + threshold) (Ra the autocorrelation of the
// reference filter's coefficients, R the current autocorrelation, E the
// current residual energy), or the quantised energy (the mean over the last
// two frames) has moved by more than 2 dB. A SID frame sends the filter of
// the history's average when it is close to the current one (the tighter
// threshold), else the current filter; the one sent becomes the reference.
//
// The comfort-noise gain follows the SID level (see comfort_noise.h). The
// SID coding itself (CodeInactiveFrame) computes the filters of these
// autocorrelations, quantises the sent filter's LSPs with the SID quantiser
// (sid_quantizer.h) and the level with the energy quantiser, and builds the
// frame's comfort noise as the decoder will.
#pragma once

#include <cstdint>
#include <span>

#include "codec_constants.h"
#include "g729/steps.h"

namespace g729 {

inline constexpr int kDtxFramesPerSum = 2;  // frames in each autocorrelation sum
inline constexpr int kDtxSums = 3;          // sums in the history
inline constexpr int kDtxEnergies = 2;      // frame energies averaged for the SID level

struct DtxEncoderState {
  // Autocorrelations of the last frames and the history of their sums, each
  // 11 upper words with the exponent that scales them: value = r 2^-shift.
  int16_t frame_acf[kDtxFramesPerSum][kLpCoefficients];
  int16_t frame_acf_shift[kDtxFramesPerSum];
  int16_t sum_acf[kDtxSums][kLpCoefficients];
  int16_t sum_acf_shift[kDtxSums];
  int16_t frames_in_sum;  // frames since the last sum was taken

  // Residual energies of the last inactive frames, with their exponents.
  int16_t energy[kDtxEnergies];
  int16_t energy_shift[kDtxEnergies];
  int16_t energy_count;  // energies averaged for the SID level

  // Reference filter (of the last SID frame) as the autocorrelation of its
  // coefficients, normalised with reference_shift.
  int16_t reference_acf[kLpCoefficients];
  int16_t reference_shift;

  bool noise_changed;           // since the last SID frame
  int16_t frames_since_sid;
  int16_t previous_energy_db;   // quantised energy of the last SID frame
  int16_t sid_gain_q3;          // target level of the last SID frame
  int16_t current_gain_q3;      // smoothed comfort-noise level
  int16_t lsp_sid_q15[kLpOrder];  // quantised LSPs of the last SID frame
  int16_t seed;                 // comfort-noise generator
};

void ResetDtxEncoder(DtxEncoderState& state);

// Every frame, once the detector has decided: stores the frame's unwindowed
// autocorrelation r_hi[0..10] with its exponent (sum x^2 = r 2^(exponent-2)).
void RecordFrameAutocorrelation(DtxEncoderState& state, const int16_t* r_hi, int16_t exponent,
                                int16_t vad);

// Start of an inactive frame: the sum of the last two autocorrelations (acf,
// 11 words) whose LP filter and residual energy the caller then computes.
void SumRecentAutocorrelations(DtxEncoderState& state, int16_t* acf);

// With the residual energy of acf's filter: kFrameSid or
// kFrameUntransmitted, and for a SID frame the energy index.
int16_t ChooseInactiveFrameType(DtxEncoderState& state, int16_t previous_vad, const int16_t* acf,
                                int16_t residual_energy, int16_t& energy_index);

// For a SID frame: the sum of the autocorrelation history (11 words), whose
// LP filter is the average filter. Returns false when it is all zero (the
// average filter is then 1).
bool SumAutocorrelationHistory(const DtxEncoderState& state, int16_t* acf);

// For a SID frame: whether the average filter is close enough to the current
// one (acf and its residual energy) to be sent in its place. The filter sent
// becomes the reference.
bool ChooseAverageFilter(DtxEncoderState& state, const int16_t* average_a_q12,
                         const int16_t* current_a_q12, const int16_t* acf);

// Level of the frame's comfort noise (Q3).
int16_t NextComfortNoiseGain(DtxEncoderState& state, int16_t previous_vad);

// End of an inactive frame: the sum history moves on when a sum is due.
void FinishInactiveFrame(DtxEncoderState& state);

// Itakura test: sum_k ra(k) acf(k) > energy (1 + threshold), ra normalised
// with ra_shift. Exposed for the tests.
bool FilterDiffers(const int16_t* ra, int16_t ra_shift, const int16_t* acf, int16_t energy,
                   int16_t threshold_q15);

// Autocorrelation of the coefficients a[0..10] (Q12), normalised; its shift.
int16_t CoefficientAutocorrelation(const int16_t* a_q12, int16_t* ra);

// ---------------------------------------------------------------------------
// Inactive frames of the encoder.

struct EncoderState;

// SID decision and SID parameters: the record's type becomes kFrameSid or
// kFrameUntransmitted and a SID frame's fields are written; the frame's two
// LP filters (2 x 11, Q12, from the SID LSPs) go to aq_q12, and the
// quantised LSP memory moves on. Must run before the comfort noise.
void CodeInactiveFrame(EncoderState& state, int16_t previous_vad,
                       std::span<int16_t, kEncoderParameterWords> parameters, int16_t* aq_q12);

// The frame's comfort noise into the encoder's excitation buffer, at the
// level that CodeInactiveFrame set.
void EncoderComfortNoise(EncoderState& state, int16_t previous_vad);

}  // namespace g729
