// Voice-activity detector: frame parameters, background means, the
// multi-boundary decision and its smoothing (see vad.h for the method).
#include "vad.h"

#include <algorithm>

#include "fixed_point.h"
#include "tables/vad_tables.h"

namespace g729 {
namespace {

constexpr int kVadOrder = 12;                 // lags of the autocorrelation used
constexpr int kZeroCrossingStart = 120;       // the frame within the analysis buffer
constexpr int kZeroCrossingEnd = 200;
constexpr int16_t kZeroCrossingStepQ15 = 410;  // 1/80 per sign change
constexpr int16_t kLog10Of2Q15 = 9864;         // log10(2)
constexpr int16_t kLog10Of240Q11 = 4875;       // log10(240): energies per sample
constexpr int16_t kStartupWeightQ15 = 1024;    // 1/32: each start-up frame's share
constexpr int16_t kQuietEnergyQ11 = 3072;      // 1.5 (15 dB): below it, never speech
constexpr int16_t kEnergyStepQ11 = 614;        // 0.3 (3 dB)
constexpr int16_t kFullMeanOffsetQ11 = 2048;   // 1.0: start value of the full-band mean below the mean
constexpr int16_t kLowMeanOffsetQ11 = 2458;    // 1.2: the same for the low-band mean
constexpr int16_t kLowDistortionQ15 = 83;      // spectral distortion of a stationary background
constexpr int16_t kUpdateRcLimitQ15 = 24576;   // 0.75: background update only below it
constexpr int16_t kNoiseRcLimitQ15 = 19661;    // 0.6
constexpr int16_t kHangoverStepQ11 = 410;      // 0.2
constexpr int16_t kMaxExtension = 4;           // frames the hangover may add in a row
constexpr int16_t kMaxSilenceRun = 10;         // after this many noise frames a weak onset is dropped
constexpr int16_t kMinTrackingFrames = 128;    // frames before the minimum is tracked by blocks
constexpr int16_t kUpdateStageFrames = 20;     // first stage of the update coefficients
constexpr int16_t kUpdateStageStep = 10;       // frames per later stage

// log10(x * 2^(exponent - 2) / 240) in Q11 for the 32-bit energy x.
int16_t LogEnergyQ11(int32_t x, int16_t exponent) {
  const Log2Result l = Log2Q15(x);
  int32_t acc = MulDpf16(l.exponent, l.fraction, kLog10Of2Q15);  // log10(x), Q16
  acc = MacQ15(acc, kLog10Of2Q15, static_cast<int16_t>(exponent - 2));
  acc = ShiftLeftSat32(acc, 11);
  return SubSat16(High16(acc), kLog10Of240Q11);
}

// acc = a * x + b * y, the upper word: the weighted update of a mean.
int16_t Blend(int16_t a_q15, int16_t x, int16_t b_q15, int16_t y) {
  return High16(MacQ15(MulQ15To32(a_q15, x), b_q15, y));
}

// Running minimum of the full-band energy: within each block of 8 frames,
// and over the last 16 blocks (128 frames).
void TrackMinimum(VadState& s, int16_t energy_q11, int16_t frame_number) {
  const bool block_end = (frame_number & 7) == 0;
  if (frame_number < kMinTrackingFrames + 1) {
    if (energy_q11 < s.block_min_q11) {
      s.block_min_q11 = energy_q11;
      s.window_min_q11 = energy_q11;
    }
    if (block_end) {
      s.block_mins_q11[(frame_number >> 3) - 1] = s.block_min_q11;
      s.block_min_q11 = kMax16;
    }
  }
  if (block_end)
    s.window_min_q11 = *std::min_element(std::begin(s.block_mins_q11), std::end(s.block_mins_q11));
  if (frame_number >= kMinTrackingFrames + 1) {
    if ((frame_number & 7) == 1) {
      s.block_min_q11 = s.window_min_q11;
      s.next_min_q11 = kMax16;
    }
    s.block_min_q11 = std::min(s.block_min_q11, energy_q11);
    s.next_min_q11 = std::min(s.next_min_q11, energy_q11);
    if (block_end) {
      std::copy(std::begin(s.block_mins_q11) + 1, std::end(s.block_mins_q11),
                std::begin(s.block_mins_q11));
      s.block_mins_q11[15] = s.next_min_q11;
      s.window_min_q11 =
          *std::min_element(std::begin(s.block_mins_q11), std::end(s.block_mins_q11));
    }
  }
}

// Start-up: frames loud enough are averaged into the means (weight 1/32);
// at the last start-up frame the sums become means over the frames taken.
void AccumulateStartup(VadState& s, int16_t energy_q11, int16_t zc_q15, const int16_t* lsf_q15) {
  s.mean_energy_q11 = High16(MacQ15(DepositHigh(s.mean_energy_q11), energy_q11, kStartupWeightQ15));
  s.mean_zero_crossing_q15 =
      High16(MacQ15(DepositHigh(s.mean_zero_crossing_q15), zc_q15, kStartupWeightQ15));
  for (int i = 0; i < kLpOrder; ++i)
    s.mean_lsf_q15[i] = High16(MacQ15(DepositHigh(s.mean_lsf_q15[i]), lsf_q15[i], kStartupWeightQ15));
}

void FinishStartup(VadState& s) {
  const StartupScale scale = StartupAveragingScale(kVadInitFrames - s.quiet_start_frames);
  auto rescale = [&](int16_t v) {
    return High16(ShiftLeftSat32(MulQ15To32(v, scale.mantissa_q15), scale.shift));
  };
  s.mean_energy_q11 = rescale(s.mean_energy_q11);
  s.mean_zero_crossing_q15 = rescale(s.mean_zero_crossing_q15);
  for (int16_t& m : s.mean_lsf_q15) m = rescale(m);
  s.mean_full_energy_q11 = SubSat16(s.mean_energy_q11, kFullMeanOffsetQ11);
  s.mean_low_energy_q11 = SubSat16(s.mean_energy_q11, kLowMeanOffsetQ11);
}

// Background update of the means with the coefficients of the update stage.
void UpdateBackground(VadState& s, int16_t energy_q11, int16_t low_energy_q11, int16_t zc_q15,
                      const int16_t* lsf_q15) {
  s.update_count = AddSat16(s.update_count, 1);
  int stage = 0;
  if (s.update_count >= kUpdateStageFrames)
    stage = std::min(5, 1 + (s.update_count - kUpdateStageFrames) / kUpdateStageStep);
  const auto& c = tables::kVadUpdateCoefsQ15[static_cast<size_t>(stage)];
  s.mean_full_energy_q11 = Blend(c[0], s.mean_full_energy_q11, c[1], energy_q11);
  s.mean_low_energy_q11 = Blend(c[0], s.mean_low_energy_q11, c[1], low_energy_q11);
  s.mean_zero_crossing_q15 = Blend(c[2], s.mean_zero_crossing_q15, c[3], zc_q15);
  for (int i = 0; i < kLpOrder; ++i)
    s.mean_lsf_q15[i] = Blend(c[4], s.mean_lsf_q15[i], c[5], lsf_q15[i]);
}

// The smoothing stages after the boundary decision; `decision` is the raw
// decision, the result the smoothed one.
int16_t SmoothDecision(VadState& s, int16_t decision, int16_t energy_q11,
                       int16_t full_energy_diff_q11, int16_t rc_q15, int16_t frame_number) {
  // A frame just below the background after speech, yet above the quiet
  // level, stays speech.
  bool extended = false;
  if (s.previous_decision == kVoiceActive && decision == kVoiceInactive &&
      AddSat16(full_energy_diff_q11, kHangoverStepQ11) < 0 && energy_q11 > kQuietEnergyQ11) {
    decision = kVoiceActive;
    extended = true;
  }
  // Hangover: after two speech frames, a noise decision at a steady energy
  // is turned into speech, at most kMaxExtension times in a row.
  if (s.hangover_allowed) {
    if (s.second_previous_decision == kVoiceActive && s.previous_decision == kVoiceActive &&
        decision == kVoiceInactive &&
        AbsSat16(SubSat16(s.previous_energy_q11, energy_q11)) <= kEnergyStepQ11) {
      ++s.extension_count;
      decision = kVoiceActive;
      extended = true;
      if (s.extension_count > kMaxExtension) {
        s.extension_count = 0;
        s.hangover_allowed = false;
      }
    }
  } else {
    s.hangover_allowed = true;
  }
  if (decision == kVoiceInactive) s.silence_count = AddSat16(s.silence_count, 1);
  // After a long run of noise, an onset without an energy rise is noise.
  if (decision == kVoiceActive && s.silence_count > kMaxSilenceRun &&
      SubSat16(energy_q11, s.previous_energy_q11) <= kEnergyStepQ11) {
    decision = kVoiceInactive;
    s.silence_count = 0;
  }
  if (decision == kVoiceActive) s.silence_count = 0;
  // Close to the background, with a flat spectrum, it is noise.
  if (SubSat16(energy_q11, kEnergyStepQ11) < s.mean_full_energy_q11 &&
      frame_number > kMinTrackingFrames && !extended && rc_q15 < kNoiseRcLimitQ15)
    decision = kVoiceInactive;
  return decision;
}

}  // namespace

StartupScale StartupAveragingScale(int frames_averaged) {
  // All start-up frames averaged: the sums are the means already (the
  // largest Q15 mantissa, no shift).
  if (frames_averaged >= kVadInitFrames || frames_averaged <= 0) return {kMax16, 0};
  // Otherwise 32/k = mantissa * 2^shift / 2^15 with the smallest shift for
  // which 32/k < 2^shift (at most 5), the mantissa rounded and kept below 1.
  int shift = 0;
  while ((1 << shift) * frames_averaged <= kVadInitFrames && shift < 5) ++shift;
  const int64_t num = int64_t{kVadInitFrames} << 15;
  const int64_t den = int64_t{frames_averaged} << shift;
  const int64_t mantissa = (2 * num + den) / (2 * den);
  return {static_cast<int16_t>(std::min<int64_t>(mantissa, kMax16)), static_cast<int16_t>(shift)};
}

void ResetVad(VadState& state) {
  state = VadState{};
  state.hangover_allowed = true;
  state.block_min_q11 = kMax16;
  state.previous_decision = kVoiceActive;
  state.second_previous_decision = kVoiceActive;
}

void RecordVoiceDecision(VadState& state, int16_t decision) {
  state.second_previous_decision = state.previous_decision;
  state.previous_decision = decision;
}

int16_t BoundaryDecision(int16_t dsle_q11, int16_t dse_q11, int16_t sd_q15, int16_t dszc_q15) {
  // Each boundary is a line a * x + b compared with y, evaluated in 32 bits
  // at the scale given in the comment (the coefficients are stored with the
  // shifts that bring both sides to it).
  // Spectral distortion against zero-crossing difference (Q31).
  int32_t acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, -14680), 8192, -28521), 8);
  if (AddSat32(acc, DepositHigh(sd_q15)) > 0) return kVoiceActive;
  acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, 19065), 8192, -19446), 7);
  if (AddSat32(acc, DepositHigh(sd_q15)) > 0) return kVoiceActive;
  // Full-band energy difference against zero-crossing difference (Q27).
  acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, 20480), 8192, 16384), 2);
  if (AddSat32(acc, DepositHigh(dse_q11)) < 0) return kVoiceActive;
  acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, -16384), 8192, 19660), 2);
  if (AddSat32(acc, DepositHigh(dse_q11)) < 0) return kVoiceActive;
  acc = MacQ15(MulQ15To32(dse_q11, 32767), 1024, 30802);
  if (acc < 0) return kVoiceActive;
  // Full-band energy difference against spectral distortion (Q21, Q31).
  acc = MacQ15(MacQ15(MulQ15To32(sd_q15, -28160), 64, 19988), dse_q11, 512);
  if (acc < 0) return kVoiceActive;
  acc = MacQ15(MulQ15To32(sd_q15, 32767), 32, -30199);
  if (acc > 0) return kVoiceActive;
  // Low-band energy difference against zero-crossing difference (Q27).
  acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, -20480), 8192, 22938), 2);
  if (AddSat32(acc, DepositHigh(dse_q11)) < 0) return kVoiceActive;
  acc = ShiftRight32(MacQ15(MulQ15To32(dszc_q15, 23831), 4096, 31576), 2);
  if (AddSat32(acc, DepositHigh(dse_q11)) < 0) return kVoiceActive;
  acc = MacQ15(MulQ15To32(dse_q11, 32767), 2048, 17367);
  if (acc < 0) return kVoiceActive;
  // Low-band energy difference against spectral distortion (Q20).
  acc = MacQ15(MacQ15(MulQ15To32(sd_q15, -22400), 32, 25395), dsle_q11, 256);
  if (acc < 0) return kVoiceActive;
  // Low-band against full-band energy difference (Q27, Q26).
  acc = MacQ15(MulQ15To32(dse_q11, -30427), 256, -29959);
  if (AddSat32(acc, DepositHigh(dsle_q11)) > 0) return kVoiceActive;
  acc = MacQ15(MulQ15To32(dse_q11, -23406), 512, 28087);
  if (AddSat32(acc, DepositHigh(dsle_q11)) < 0) return kVoiceActive;
  acc = MacQ15(MacQ15(MulQ15To32(dse_q11, 24576), 1024, 29491), dsle_q11, 16384);
  if (acc < 0) return kVoiceActive;
  return kVoiceInactive;
}

int16_t DetectVoiceActivity(VadState& s, int16_t rc_q15, const int16_t* lsf_q15,
                            const int16_t* r_hi, const int16_t* r_lo, int16_t exponent,
                            const int16_t* window, int16_t frame_number) {
  // Full-band energy from r(0).
  const int16_t energy_q11 = LogEnergyQ11(JoinDpf(r_hi[0], r_lo[0]), exponent);

  // Low-band energy: r(0) h(0) + 2 sum_{k=1..12} r(k) h(k), h the
  // autocorrelation of the low-pass filter.
  const auto& h = tables::kVadLowbandCorrQ15;
  int32_t acc = 0;
  for (int i = 1; i <= kVadOrder; ++i) acc = MacQ15(acc, r_hi[i], h[static_cast<size_t>(i)]);
  acc = ShiftLeftSat32(acc, 1);
  acc = MacQ15(acc, r_hi[0], h[0]);
  const int16_t low_energy_q11 = LogEnergyQ11(acc, exponent);

  // Spectral distortion against the background LSFs.
  acc = 0;
  for (int i = 0; i < kLpOrder; ++i) {
    const int16_t d = SubSat16(lsf_q15[i], s.mean_lsf_q15[i]);
    acc = MacQ15(acc, d, d);
  }
  const int16_t distortion_q15 = High16(acc);

  // Zero-crossing rate of the frame.
  int16_t zc_q15 = 0;
  for (int i = kZeroCrossingStart + 1; i <= kZeroCrossingEnd; ++i)
    if (MulQ15(window[i - 1], window[i]) < 0) zc_q15 = AddSat16(zc_q15, kZeroCrossingStepQ15);

  TrackMinimum(s, energy_q11, frame_number);

  int16_t decision = kVoiceActive;
  if (frame_number <= kVadInitFrames) {
    if (energy_q11 < kQuietEnergyQ11) {
      decision = kVoiceInactive;
      ++s.quiet_start_frames;
    } else {
      AccumulateStartup(s, energy_q11, zc_q15, lsf_q15);
    }
  }

  if (frame_number >= kVadInitFrames) {
    if (frame_number == kVadInitFrames) FinishStartup(s);
    const int16_t dse_q11 = SubSat16(s.mean_full_energy_q11, energy_q11);
    const int16_t dsle_q11 = SubSat16(s.mean_low_energy_q11, low_energy_q11);
    const int16_t dszc_q15 = SubSat16(s.mean_zero_crossing_q15, zc_q15);

    decision = energy_q11 < kQuietEnergyQ11
                   ? kVoiceInactive
                   : BoundaryDecision(dsle_q11, dse_q11, distortion_q15, dszc_q15);
    decision = SmoothDecision(s, decision, energy_q11, dse_q11, rc_q15, frame_number);

    // Background update on frames close to the background.
    if (SubSat16(energy_q11, kEnergyStepQ11) < s.mean_full_energy_q11 &&
        rc_q15 < kUpdateRcLimitQ15 && distortion_q15 < kLowDistortionQ15)
      UpdateBackground(s, energy_q11, low_energy_q11, zc_q15, lsf_q15);

    // The background mean never stays below the noise floor's minimum, nor
    // far above it.
    if (frame_number > kMinTrackingFrames &&
        ((s.mean_full_energy_q11 < s.block_min_q11 && distortion_q15 < kLowDistortionQ15) ||
         SubSat16(s.mean_full_energy_q11, s.block_min_q11) > kFullMeanOffsetQ11)) {
      s.mean_full_energy_q11 = s.block_min_q11;
      s.update_count = 0;
    }
  }
  s.previous_energy_q11 = energy_q11;
  return decision;
}

}  // namespace g729
