// Synthetic test signals for the codec's whole-chain tests: a speech-like
// signal (glottal pulses through moving formant resonators, syllables and
// pauses, fricative noise), white noise, silence, a full-scale square wave,
// clipped speech, impulses and DC. All are deterministic (seeded).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace g729::testing {

inline constexpr double kSampleRate = 8000.0;

inline int16_t ClampSample(double v) {
  return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// Two-pole resonator at frequency f (Hz) with bandwidth bw (Hz).
struct Resonator {
  double y1 = 0, y2 = 0;
  double Step(double x, double f, double bw) {
    const double r = std::exp(-M_PI * bw / kSampleRate);
    const double a1 = 2 * r * std::cos(2 * M_PI * f / kSampleRate);
    const double a2 = -r * r;
    const double y = (1 - r) * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Denominator polynomial 1 + a1 z^-1 + ... of second-order sections with
// poles at (radius, angle in radians).
inline std::vector<double> PolynomialOfPoles(const std::vector<std::pair<double, double>>& poles) {
  std::vector<double> a = {1.0};
  for (const auto& [radius, angle] : poles) {
    const double c1 = -2.0 * radius * std::cos(angle);
    const double c2 = radius * radius;
    std::vector<double> next(a.size() + 2, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      next[i] += a[i];
      next[i + 1] += c1 * a[i];
      next[i + 2] += c2 * a[i];
    }
    a = next;
  }
  return a;
}

// Scales a signal so that its largest magnitude is `peak`.
inline std::vector<int16_t> ToPeak(const std::vector<double>& x, double peak) {
  double largest = 1e-12;
  for (double v : x) largest = std::max(largest, std::abs(v));
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = ClampSample(x[i] * peak / largest);
  return out;
}

// Speech-like signal: voiced syllables (F0 gliding between 95 and 225 Hz,
// formants moving between vowel targets), unvoiced bursts, and pauses;
// `level` is the peak amplitude.
inline std::vector<int16_t> SpeechLike(double seconds, uint32_t seed = 1, double level = 9000.0) {
  static constexpr double kVowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                          {570, 840, 2410},  {300, 870, 2240},  {640, 1190, 2390}};
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_int_distribution<int> vowel(0, 5);
  const size_t n = static_cast<size_t>(seconds * kSampleRate);
  std::vector<double> out(n);
  Resonator r[3];
  double phase = 0;
  int segment_left = 0;
  int kind = 0;  // 0 voiced, 1 unvoiced, 2 pause
  double f_from[3] = {500, 1500, 2500}, f_to[3] = {500, 1500, 2500};
  double f0_from = 120, f0_to = 120;
  int segment_length = 1;
  for (size_t i = 0; i < n; ++i) {
    if (segment_left == 0) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
      kind = pick < 7 ? 0 : (pick < 9 ? 1 : 2);
      segment_length = static_cast<int>(kSampleRate * (kind == 2 ? 0.15 : 0.12 + 0.002 * (rng() % 100)));
      segment_left = segment_length;
      const int v = vowel(rng);
      for (int k = 0; k < 3; ++k) {
        f_from[k] = f_to[k];
        f_to[k] = kVowels[v][k];
      }
      f0_from = f0_to;
      f0_to = 95 + (rng() % 130);
    }
    const double t = 1.0 - static_cast<double>(segment_left) / segment_length;
    const double envelope = std::sin(M_PI * t);
    double excitation = 0;
    if (kind == 0) {
      const double f0 = f0_from + (f0_to - f0_from) * t;
      phase += f0 / kSampleRate;
      if (phase >= 1.0) {
        phase -= 1.0;
        excitation = 1.0;
      }
      excitation += 0.02 * noise(rng);
    } else if (kind == 1) {
      excitation = 0.25 * noise(rng);
    }
    double y = excitation;
    for (int k = 0; k < 3; ++k) {
      const double f = f_from[k] + (f_to[k] - f_from[k]) * std::min(1.0, 2 * t);
      y = r[k].Step(y, f, 60.0 + 40.0 * k);
    }
    out[i] = envelope * y;
    --segment_left;
  }
  return ToPeak(out, level);
}

inline std::vector<int16_t> WhiteNoise(double seconds, double amplitude, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  std::vector<int16_t> out(static_cast<size_t>(seconds * kSampleRate));
  for (auto& s : out) s = ClampSample(d(rng));
  return out;
}

inline std::vector<int16_t> Silence(double seconds) {
  return std::vector<int16_t>(static_cast<size_t>(seconds * kSampleRate), 0);
}

inline std::vector<int16_t> SquareWave(double seconds, double frequency, int16_t amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * kSampleRate));
  for (size_t i = 0; i < out.size(); ++i) {
    const double p = std::fmod(i * frequency / kSampleRate, 1.0);
    out[i] = p < 0.5 ? amplitude : static_cast<int16_t>(-amplitude - (amplitude == 32767 ? 1 : 0));
  }
  return out;
}

inline std::vector<int16_t> ClippedSpeech(double seconds, uint32_t seed = 3) {
  auto s = SpeechLike(seconds, seed, 9000.0);
  for (auto& v : s) v = ClampSample(8.0 * v);
  return s;
}

inline std::vector<int16_t> Impulses(double seconds, int spacing, int16_t amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * kSampleRate), 0);
  for (size_t i = 0; i < out.size(); i += spacing) out[i] = amplitude;
  return out;
}

inline std::vector<int16_t> Dc(double seconds, int16_t value) {
  return std::vector<int16_t>(static_cast<size_t>(seconds * kSampleRate), value);
}

struct NamedSignal {
  std::string name;
  std::vector<int16_t> samples;
};

// The signals every whole-chain robustness test runs over.
inline std::vector<NamedSignal> RobustnessSignals(double seconds) {
  return {
      {"speech", SpeechLike(seconds)},
      {"white_noise", WhiteNoise(seconds, 10000.0)},
      {"full_scale_noise", WhiteNoise(seconds, 32767.0, 11)},
      {"silence", Silence(seconds)},
      {"square_full_scale", SquareWave(seconds, 200.0, 32767)},
      {"square_low", SquareWave(seconds, 1000.0, 2000)},
      {"clipped_speech", ClippedSpeech(seconds)},
      {"impulses", Impulses(seconds, 97, 32767)},
      {"negative_impulses", Impulses(seconds, 57, -32768)},
      {"dc_positive", Dc(seconds, 32767)},
      {"dc_negative", Dc(seconds, -32768)},
      {"loud_speech", SpeechLike(seconds, 5, 30000.0)},
  };
}

}  // namespace g729::testing
