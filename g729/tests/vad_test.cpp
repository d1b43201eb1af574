// Voice-activity detector on synthetic frames: speech-like bursts between
// pauses of digital silence and of low-level noise, with the frame
// parameters measured here by a double-precision model of the analysis; the
// boundary decision on known differences; the start-up averaging scale.
#include "vad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <vector>

#include "fixed_point.h"

namespace g729 {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The detector's inputs for one 240-sample analysis buffer.
struct Features {
  int16_t r_hi[13];
  int16_t r_lo[13];
  int16_t exponent = 0;
  int16_t rc_q15 = 0;
  int16_t lsf_q15[kLpOrder];
};

// Roots of sum_k c_k trig((5.5 - k) w) on (0, pi), found by sign changes on
// a fine grid and bisection.
void FindRoots(const double* c, bool cosine, std::vector<double>& roots) {
  auto f = [&](double w) {
    double s = 0;
    for (int k = 0; k <= 5; ++k) s += c[k] * (cosine ? std::cos((5.5 - k) * w) : std::sin((5.5 - k) * w));
    return s;
  };
  const int steps = 4000;
  double a = 1e-6, fa = f(a);
  for (int i = 1; i <= steps; ++i) {
    double b = kPi * i / steps - 1e-6, fb = f(b);
    if ((fa < 0) != (fb < 0)) {
      double lo = a, hi = b;
      for (int it = 0; it < 50; ++it) {
        const double m = 0.5 * (lo + hi);
        if ((f(lo) < 0) != (f(m) < 0)) hi = m; else lo = m;
      }
      roots.push_back(0.5 * (lo + hi));
    }
    a = b;
    fa = fb;
  }
}

// Hamming-windowed autocorrelation in the codec's normalised format, the LP
// filter by Levinson-Durbin in double, its second reflection coefficient and
// its LSFs as normalised frequencies.
Features Measure(const int16_t* buffer) {
  Features out{};
  int64_t y[240];
  for (int n = 0; n < 240; ++n)
    y[n] = std::lround(buffer[n] * (0.54 - 0.46 * std::cos(2 * kPi * n / 239)));
  int64_t r[13];
  int scale = 0;
  for (;;) {
    for (int k = 0; k <= 12; ++k) {
      r[k] = 0;
      for (int n = k; n < 240; ++n) r[k] += y[n] * y[n - k];
      r[k] = 2 * r[k];
    }
    r[0] += 1;
    if (r[0] <= kMax32) break;
    for (int64_t& v : y) v >>= 2;
    scale += 4;
  }
  const int16_t norm = NormShift32(static_cast<int32_t>(r[0]));
  for (int k = 0; k <= 12; ++k) {
    const SplitWords w = SplitDpf(static_cast<int32_t>(r[k] * (int64_t{1} << norm)));
    out.r_hi[k] = w.hi;
    out.r_lo[k] = w.lo;
  }
  out.exponent = static_cast<int16_t>(1 - norm + scale);

  double a[kLpOrder + 1] = {1.0};
  double err = static_cast<double>(r[0]);
  double rc2 = 0;
  for (int i = 1; i <= kLpOrder; ++i) {
    double acc = static_cast<double>(r[i]);
    for (int j = 1; j < i; ++j) acc += a[j] * static_cast<double>(r[i - j]);
    const double k = -acc / err;
    double next[kLpOrder + 1];
    std::copy(a, a + kLpOrder + 1, next);
    for (int j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    next[i] = k;
    std::copy(next, next + kLpOrder + 1, a);
    err *= 1 - k * k;
    if (i == 2) rc2 = k;
  }
  out.rc_q15 = static_cast<int16_t>(std::clamp(std::lround(rc2 * 32768), -32768L, 32767L));

  double p[6], q[6];
  for (int k = 0; k <= 5; ++k) {
    const double ak = a[k], am = k == 0 ? 0.0 : a[11 - k];
    p[k] = ak + am;
    q[k] = ak - am;
  }
  std::vector<double> roots;
  FindRoots(p, true, roots);
  FindRoots(q, false, roots);
  std::sort(roots.begin(), roots.end());
  roots.resize(kLpOrder, kPi);
  for (int i = 0; i < kLpOrder; ++i)
    out.lsf_q15[i] = static_cast<int16_t>(std::lround(roots[static_cast<size_t>(i)] / (2 * kPi) * 32768));
  return out;
}

enum class Kind { kSpeech, kSilence, kNoise };

struct Stretch {
  Kind kind;
  int frames;
};

// Speech-like signal: a glottal pulse train at a gliding pitch through two
// formant resonators, with a syllabic envelope; noise: white, 50 dB below.
std::vector<int16_t> MakeSignal(const std::vector<Stretch>& stretches, std::vector<Kind>& frame_kinds) {
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<int16_t> x;
  double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  for (const Stretch& s : stretches) {
    for (int f = 0; f < s.frames; ++f) {
      frame_kinds.push_back(s.kind);
      for (int n = 0; n < 80; ++n) {
        double v = 0;
        if (s.kind == Kind::kSpeech) {
          const double t = (f * 80 + n) / 8000.0;
          const double f0 = 120 + 40 * std::sin(2 * kPi * 1.3 * t);
          phase += f0 / 8000;
          double pulse = 0;
          if (phase >= 1) {
            phase -= 1;
            pulse = 1;
          }
          pulse += 0.02 * gauss(rng);
          // Resonators near 500 Hz and 1500 Hz.
          const double u = pulse + 1.8 * std::cos(2 * kPi * 500 / 8000) * 0.95 * y1 - 0.9025 * y2;
          y2 = y1;
          y1 = u;
          const double w = u + 1.8 * std::cos(2 * kPi * 1500 / 8000) * 0.9 * z1 - 0.81 * z2;
          z2 = z1;
          z1 = w;
          const double envelope = 0.4 + 0.6 * std::fabs(std::sin(kPi * f / 25.0));
          v = 300 * envelope * w;
        } else if (s.kind == Kind::kNoise) {
          v = 8 * gauss(rng);
        }
        x.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
      }
    }
  }
  return x;
}

struct Decisions {
  std::vector<int16_t> vad;
  double speech_rms = 0;
};

Decisions RunDetector(VadState& state, const std::vector<int16_t>& x, int frames) {
  Decisions d;
  std::vector<int16_t> padded(120, 0);
  padded.insert(padded.end(), x.begin(), x.end());
  padded.resize(padded.size() + 40, 0);
  for (int k = 0; k < frames; ++k) {
    // Buffer: 120 past samples, the frame, 40 samples of look-ahead.
    const int16_t* buffer = padded.data() + 80 * k;
    const Features f = Measure(buffer);
    const int16_t frame_number = static_cast<int16_t>(k + 1);
    const int16_t v = DetectVoiceActivity(state, f.rc_q15, f.lsf_q15, f.r_hi, f.r_lo, f.exponent,
                                          buffer, frame_number);
    RecordVoiceDecision(state, v);
    d.vad.push_back(v);
  }
  return d;
}

TEST(Vad, SpeechBurstsAreActiveAndPausesInactiveAfterTheHangover) {
  const std::vector<Stretch> plan = {
      {Kind::kSpeech, 60}, {Kind::kNoise, 80},   {Kind::kSpeech, 70}, {Kind::kSilence, 60},
      {Kind::kSpeech, 70}, {Kind::kNoise, 90},   {Kind::kSpeech, 60}, {Kind::kNoise, 90},
      {Kind::kSpeech, 60}, {Kind::kSilence, 40}};
  std::vector<Kind> kinds;
  const std::vector<int16_t> x = MakeSignal(plan, kinds);
  VadState state;
  ResetVad(state);
  const int frames = static_cast<int>(kinds.size());
  const Decisions d = RunDetector(state, x, frames);

  // Speech frames (all of them) and pause frames from the 13th of each pause
  // on, after the detector has learnt the background (frame 130).
  int speech = 0, speech_active = 0, silence = 0, silence_inactive = 0, noise = 0, noise_inactive = 0;
  int run = 0;
  for (int k = 0; k < frames; ++k) {
    const Kind kind = kinds[static_cast<size_t>(k)];
    run = k > 0 && kinds[static_cast<size_t>(k - 1)] == kind ? run + 1 : 0;
    const bool active = d.vad[static_cast<size_t>(k)] == kVoiceActive;
    if (kind == Kind::kSpeech) {
      ++speech;
      speech_active += active;
    } else if (run >= 12 && k >= 130) {
      if (kind == Kind::kSilence) {
        ++silence;
        silence_inactive += !active;
      } else {
        ++noise;
        noise_inactive += !active;
      }
    }
  }
  ASSERT_GT(silence, 0);
  ASSERT_GT(noise, 0);
  std::cout << "speech frames active " << speech_active << " of " << speech << ", silence inactive "
            << silence_inactive << " of " << silence << ", noise inactive " << noise_inactive << " of "
            << noise << "\n";
  EXPECT_GE(speech_active, speech * 9 / 10);
  EXPECT_EQ(silence_inactive, silence);
  EXPECT_GE(noise_inactive, noise * 8 / 10) << noise_inactive << " of " << noise;

  // The same decisions after a reset.
  ResetVad(state);
  EXPECT_EQ(RunDetector(state, x, frames).vad, d.vad);
}

TEST(Vad, DigitalSilenceFromTheStartIsInactive) {
  std::vector<Kind> kinds;
  const std::vector<int16_t> x = MakeSignal({{Kind::kSilence, 50}}, kinds);
  VadState state;
  ResetVad(state);
  const Decisions d = RunDetector(state, x, 50);
  EXPECT_EQ(std::count(d.vad.begin(), d.vad.end(), kVoiceActive), 0);
}

// Differences dSLE, dSE (Q11), dS, dZC (Q15) and the expected decision.
struct BoundaryCase {
  int16_t dsle, dse, sd, dszc;
  int16_t expected;
};

TEST(Vad, BoundaryDecision) {
  const BoundaryCase cases[] = {
      {0, 0, 0, 0, kVoiceInactive},          // the frame is the background
      {-4096, -4096, 0, 0, kVoiceActive},    // 20 dB above the background
      {0, 0, 2000, 0, kVoiceActive},         // a different spectrum
      {1024, 1024, 0, 0, kVoiceInactive},    // 5 dB below the background
      {-1024, -1024, 10, 0, kVoiceActive},   // 5 dB above it
  };
  for (const BoundaryCase& c : cases)
    EXPECT_EQ(BoundaryDecision(c.dsle, c.dse, c.sd, c.dszc), c.expected)
        << c.dsle << " " << c.dse << " " << c.sd << " " << c.dszc;
}

TEST(Vad, StartupScaleIsThirtyTwoOverTheFramesAveraged) {
  for (int k = 1; k <= kVadInitFrames; ++k) {
    const StartupScale s = StartupAveragingScale(k);
    const double value = s.mantissa_q15 * std::ldexp(1.0, s.shift) / 32768.0;
    EXPECT_NEAR(value, 32.0 / k, 32.0 / k * 1e-4 + std::ldexp(1.0, s.shift) / 32768.0) << k;
    EXPECT_GE(s.mantissa_q15, 16384) << k;
    EXPECT_LE(s.shift, 5) << k;
  }
}

}  // namespace
}  // namespace g729
