// Voice-activity detector: decides for each 10 ms frame whether it carries
// speech (1) or only background noise (0).
//
// Four parameters are measured on the frame: the full-band energy
// Ef = log10(R(0) / 240) and the low-band energy El = log10(h' R h / 240)
// from the autocorrelation R of the analysis window (h' R h being the energy
// after a low-pass filter, through the filter's own autocorrelation), the
// spectral distortion S = sum (lsf_i - mean lsf_i)^2 of the normalised LSFs,
// and the zero-crossing rate ZC of the frame. Running means of the
// background (energies, LSFs, zero-crossing rate) are set up over the first
// 32 frames and then followed with coefficients that depend on how many
// updates have been made. The differences dEf, dEl, dS, dZC between the
// means and the frame's values go through 14 linear decision boundaries in
// the planes they span (speech as soon as one boundary is crossed), then
// through smoothing stages that hold speech decisions over short dips
// (hangover) and drop isolated ones. A running minimum of the energy over
// the last 128 frames keeps the background mean from drifting above the
// noise floor.
#pragma once

#include <cstdint>

#include "codec_constants.h"

namespace g729 {

inline constexpr int16_t kVoiceInactive = 0;
inline constexpr int16_t kVoiceActive = 1;

// Frames over which the background means are first averaged.
inline constexpr int16_t kVadInitFrames = 32;

struct VadState {
  // Background means.
  int16_t mean_lsf_q15[kLpOrder];
  int16_t mean_energy_q11;           // mean full-band energy during start-up
  int16_t mean_full_energy_q11;      // background full-band energy
  int16_t mean_low_energy_q11;       // background low-band energy
  int16_t mean_zero_crossing_q15;    // background zero-crossing rate

  // Counters of the smoothing and update stages.
  int16_t silence_count;             // frames since the last speech decision
  int16_t update_count;              // background updates made
  int16_t extension_count;           // frames of the current hangover
  int16_t quiet_start_frames;        // start-up frames too quiet to average
  bool hangover_allowed;             // the hangover stage may extend speech

  // Minimum of the full-band energy: of the current 8-frame block, of the
  // last 16 blocks, and the one being gathered for the next block.
  int16_t block_min_q11;
  int16_t window_min_q11;
  int16_t next_min_q11;
  int16_t block_mins_q11[16];

  int16_t previous_energy_q11;       // full-band energy of the last frame

  // Decisions of the last two frames (speech frames when the detector is
  // off), kept by the encoder for the hangover and the transmission rules.
  int16_t previous_decision;
  int16_t second_previous_decision;
};

void ResetVad(VadState& state);

// Decision for one frame.
//  rc_q15:     second reflection coefficient of the frame's LP analysis (Q15)
//  lsf_q15:    the frame's 10 normalised LSFs (Q15, 0..0.5)
//  r_hi, r_lo: the lag-windowed autocorrelation r[0..12], normalised, with
//  exponent:   its normalisation: sum x^2 = r(0) * 2^(exponent - 2), r(0) as
//              a 32-bit integer
//  window:     the 240-sample analysis buffer; the frame is samples 120..199
//  frame_number: 1, 2, ... (32767, then 256 on)
// Uses (but does not update) previous_decision and second_previous_decision.
int16_t DetectVoiceActivity(VadState& state, int16_t rc_q15, const int16_t* lsf_q15,
                            const int16_t* r_hi, const int16_t* r_lo, int16_t exponent,
                            const int16_t* window, int16_t frame_number);

// Moves the decision history on by one frame.
void RecordVoiceDecision(VadState& state, int16_t decision);

// The multi-boundary decision on the four differences: dSLE, dSE (Q11),
// dS (Q15) and dZC (Q15). Returns kVoiceActive when a boundary is crossed.
int16_t BoundaryDecision(int16_t low_energy_diff_q11, int16_t full_energy_diff_q11,
                         int16_t distortion_q15, int16_t zero_crossing_diff_q15);

// Mantissa (Q15) and left shift of 32/k, the scaling that turns the start-up
// sums (each frame weighted 1/32) into means over the k frames averaged.
struct StartupScale {
  int16_t mantissa_q15;
  int16_t shift;
};
StartupScale StartupAveragingScale(int frames_averaged);

}  // namespace g729
