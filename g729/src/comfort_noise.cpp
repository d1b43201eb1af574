// Comfort-noise excitation, its level's smoothing and the SID LSP
// reconstruction, shared by encoder and decoder (see comfort_noise.h).
#include "comfort_noise.h"

#include <algorithm>

#include "fixed_point.h"
#include "lsp_conversion.h"
#include "random_generator.h"
#include "sid_quantizer.h"

namespace g729 {
namespace {

constexpr int kPulses = 4;
// (alpha sqrt(40) / 2 - 1) in Q15 with alpha = 0.5: the Gaussian part is
// scaled to alpha g per sample.
constexpr int16_t kGaussianScaleFracQ15 = 19043;
constexpr int16_t kOneMinusAlphaSquaredQ15 = 24576;  // 1 - 0.5^2
constexpr int16_t kRandomDelayMin = 40;
constexpr int16_t kSilentDelay = kSubframeLength + 1;  // taming delay of a silent subframe
constexpr int16_t kGainSmoothingQ15 = 28672;           // 7/8
constexpr int16_t kGainTargetShareQ15 = 4096;          // 1/8

struct RandomSubframe {
  int16_t t0;
  int16_t frac;
  int16_t position[kPulses];
  int16_t sign[kPulses];
  int16_t gain_pitch_q14;
};

// Five times x, the track spacing of the pulse positions.
int16_t TimesFive(int16_t x) { return AddSat16(ShiftLeftSat16(x, 2), x); }

// Random delay, fraction, pulse positions and signs, pitch gain: the bits of
// two generator outputs, then a third for the gain.
RandomSubframe DrawSubframe(int16_t& seed) {
  RandomSubframe r{};
  int16_t bits = NextRandom(seed);
  r.frac = static_cast<int16_t>((bits & 3) - 1);
  if (r.frac == 2) r.frac = 0;
  bits = ShiftRight16(bits, 2);
  r.t0 = static_cast<int16_t>((bits & 0x3f) + kRandomDelayMin);
  bits = ShiftRight16(bits, 6);
  r.position[0] = TimesFive(static_cast<int16_t>(bits & 7));
  bits = ShiftRight16(bits, 3);
  r.sign[0] = static_cast<int16_t>(bits & 1);
  bits = ShiftRight16(bits, 1);
  r.position[1] = AddSat16(TimesFive(static_cast<int16_t>(bits & 7)), 1);
  bits = ShiftRight16(bits, 3);
  r.sign[1] = static_cast<int16_t>(bits & 1);

  bits = NextRandom(seed);
  r.position[2] = AddSat16(TimesFive(static_cast<int16_t>(bits & 7)), 2);
  bits = ShiftRight16(bits, 3);
  r.sign[2] = static_cast<int16_t>(bits & 1);
  bits = ShiftRight16(bits, 1);
  const int16_t p = static_cast<int16_t>(bits & 0xf);
  // Track 3 or 4 by the low bit, the position on it by the next three.
  r.position[3] = AddSat16(static_cast<int16_t>((p & 1) + 3), TimesFive(static_cast<int16_t>((p >> 1) & 7)));
  bits = ShiftRight16(bits, 4);
  r.sign[3] = static_cast<int16_t>(bits & 1);

  r.gain_pitch_q14 = static_cast<int16_t>(NextRandom(seed) & 0x1fff);  // below 0.5
  return r;
}

// Signed sum of the four pulse positions' samples, each shifted right by
// `shift` first.
int16_t PulseCorrelation(const RandomSubframe& r, const int16_t* x, int16_t shift) {
  int16_t sum = 0;
  for (int i = 0; i < kPulses; ++i) {
    const int16_t v = ShiftRight16(x[r.position[i]], shift);
    sum = r.sign[i] == 0 ? SubSat16(sum, v) : AddSat16(sum, v);
  }
  return sum;
}

void ComfortNoiseSubframe(int16_t gain_q3, int16_t* exc, int16_t& seed, TamingState* taming,
                          const kernels::KernelSet& kernels) {
  RandomSubframe r = DrawSubframe(seed);

  // Gaussian part, scaled to alpha g sqrt(40 / Eg) per sample.
  int16_t gaussian[kSubframeLength];
  // Each draw lies in [-3072, 3071], so 40 terms 2 g^2 stay below 2^30:
  // the saturating sum of squares is the plain one.
  int32_t acc = 0;
  for (int16_t& g : gaussian) {
    g = GaussianNoise(seed);
    acc += 2 * int32_t{g} * g;
  }
  acc = InvSqrtQ30(ShiftRight32(acc, 1));  // 1/sqrt(Eg), Q30
  SplitWords w = SplitDpf(acc);
  int16_t factor = AddSat16(gain_q3, MulQ15Round(gain_q3, kGaussianScaleFracQ15));
  acc = MulDpf16(w.hi, w.lo, factor);  // scale factor << 17
  int16_t shift = NormShift32(acc);
  factor = High16(ShiftLeftSat32(acc, shift));
  shift = SubSat16(shift, 14);
  for (int16_t& g : gaussian) g = ShiftRightRound16(MulQ15Round(g, factor), shift);

  // Adaptive part at the random delay, with the random gain.
  AdaptiveCodebookVector(exc, r.t0, r.frac, kSubframeLength, kernels);
  const int16_t gain_pitch_q15 = ShiftLeftSat16(r.gain_pitch_q14, 1);
  int16_t largest = 0;
  for (int i = 0; i < kSubframeLength; ++i) {
    exc[i] = AddSat16(MulQ15Round(exc[i], gain_pitch_q15), gaussian[i]);
    largest = std::max(largest, AbsSat16(exc[i]));
  }

  // Scaled copy for the energy, with 3 bits of headroom.
  shift = largest == 0 ? int16_t{0} : std::max<int16_t>(0, static_cast<int16_t>(3 - NormShift16(largest)));
  int16_t scaled[kSubframeLength];
  int32_t energy = 0;
  for (int i = 0; i < kSubframeLength; ++i) {
    scaled[i] = ShiftRight16(exc[i], shift);
    energy = MacQ15(energy, scaled[i], scaled[i]);  // sum e^2 2^(1 - 2 shift)
  }
  int16_t b = PulseCorrelation(r, scaled, 0);

  // k = 40 g^2, target energy of the subframe (times 4 in g's Q3 scale).
  acc = ShiftRight32(MulQ15To32(gain_q3, kSubframeLength), 6);
  const int32_t k = MulQ15To32(gain_q3, Low16(acc));
  acc = ShiftRight32(k, AddSat16(1, ShiftLeftSat16(shift, 1)));
  // Discriminant of 4 x^2 + 2 b x + c: b^2 - 4 c, scaled like the energy.
  acc = SubSat32(acc, energy);
  b = ShiftRight16(b, 1);
  acc = MacQ15(acc, b, b);
  shift = AddSat16(shift, 1);

  if (acc < 0) {
    // No real root: the Gaussian part alone, target 40 g^2 (1 - alpha^2).
    std::copy(gaussian, gaussian + kSubframeLength, exc);
    int16_t bits = 0;
    for (int i = 0; i < kPulses; ++i) bits = static_cast<int16_t>(bits | AbsSat16(gaussian[r.position[i]]));
    shift = (bits & 0x4000) == 0 ? int16_t{1} : int16_t{2};
    b = PulseCorrelation(r, gaussian, shift);
    w = SplitDpf(k);
    acc = MulDpf16(w.hi, w.lo, kOneMinusAlphaSquaredQ15);
    acc = ShiftRight32(acc, SubSat16(ShiftLeftSat16(shift, 1), 1));
    acc = MacQ15(acc, b, b);
    r.gain_pitch_q14 = 0;
  }

  // Root of smaller magnitude: x = -b +- sqrt(delta), at the scale 2^(2 - shift).
  const int16_t root = SquareRoot(acc);
  int16_t x1 = SubSat16(root, b);
  const int16_t x2 = NegateSat16(AddSat16(b, root));
  if (AbsSat16(x2) < AbsSat16(x1)) x1 = x2;
  int16_t pulse_gain = ShiftRightRound16(x1, SubSat16(2, shift));
  pulse_gain = std::clamp(pulse_gain, static_cast<int16_t>(-kComfortNoiseMaxPulseGain),
                          kComfortNoiseMaxPulseGain);
  for (int i = 0; i < kPulses; ++i) {
    int16_t& e = exc[r.position[i]];
    e = r.sign[i] != 0 ? AddSat16(e, pulse_gain) : SubSat16(e, pulse_gain);
  }
  if (taming != nullptr) UpdateTaming(*taming, r.gain_pitch_q14, r.t0);
}

}  // namespace

namespace {

// The generator's step is s' = (31821 s + 13849) mod 2^16 (its 32-bit
// intermediate 2 * 31821 s stays below 2^31 and the offset cannot saturate
// it), so k steps at once are s_k = (M_k s + C_k) mod 2^16 with
// M_k = 31821^k, C_k = 31821 C_{k-1} + 13849 (mod 2^16). The twelve draws
// of one Gaussian sample are then independent of each other.
struct JumpAhead {
  uint32_t multiplier[12];
  uint32_t offset[12];
};

constexpr JumpAhead MakeJumpAhead() {
  JumpAhead j{};
  uint32_t m = 1, c = 0;
  for (int k = 0; k < 12; ++k) {
    m = (m * 31821u) & 0xffffu;
    c = (c * 31821u + 13849u) & 0xffffu;
    j.multiplier[k] = m;
    j.offset[k] = c;
  }
  return j;
}

constexpr JumpAhead kJumpAhead = MakeJumpAhead();

}  // namespace

int16_t GaussianNoise(int16_t& seed) {
  // The sum of twelve 16-bit draws stays within 12 * 2^15 < 2^19: the
  // saturating additions never saturate. Products M_k s are below 2^32.
  const uint32_t s = static_cast<uint16_t>(seed);
  int32_t acc = 0;
  for (int k = 0; k < 12; ++k)
    acc += static_cast<int16_t>(static_cast<uint16_t>(kJumpAhead.multiplier[k] * s + kJumpAhead.offset[k]));
  seed = static_cast<int16_t>(static_cast<uint16_t>(kJumpAhead.multiplier[11] * s + kJumpAhead.offset[11]));
  return static_cast<int16_t>(acc >> 7);
}

int16_t SquareRoot(int32_t x) {
  int16_t root = 0;
  int16_t bit = 0x4000;
  for (int i = 0; i < 14; ++i) {
    const int16_t trial = AddSat16(root, bit);
    if (x >= MulQ15To32(trial, trial)) root = trial;
    bit = ShiftRight16(bit, 1);
  }
  return root;
}

void GenerateComfortNoise(int16_t gain_q3, int16_t* exc, int16_t& seed, TamingState* taming,
                          const kernels::KernelSet& kernels) {
  if (gain_q3 == 0) {
    std::fill(exc, exc + kFrameLength, int16_t{0});
    if (taming != nullptr)
      for (int k = 0; k < kSubframes; ++k) UpdateTaming(*taming, 0, kSilentDelay);
    return;
  }
  for (int k = 0; k < kSubframes; ++k)
    ComfortNoiseSubframe(gain_q3, exc + k * kSubframeLength, seed, taming, kernels);
}

int16_t SmoothComfortNoiseGain(int16_t current_q3, int16_t sid_q3, bool first_inactive) {
  if (first_inactive) return sid_q3;
  return AddSat16(MulQ15Round(current_q3, kGainSmoothingQ15), MulQ15Round(sid_q3, kGainTargetShareQ15));
}

void FinishSidLsp(LspPredictorMemory& memory, int16_t switch_index, const int16_t* residual_q13,
                  int16_t* lsp_q15, LspStabilityCounts& counts) {
  int16_t lsf_q13[kLpOrder];
  ComposeSidLsf(memory, switch_index, residual_q13, lsf_q13);
  PushLspPredictorMemory(memory, residual_q13);
  StabilizeLsf(lsf_q13, counts);
  LsfToLsp(lsf_q13, lsp_q15, kLpOrder);
}

}  // namespace g729
