// Objective quality of a coded recording against the original, the figures
// of the project's quality benchmark and of `g729 report`:
//   lag  delay of the coded signal that maximises its cross-correlation with
//        the original, 0..max_lag samples; the coded signal is taken from
//        there on;
//   segmental SNR  mean over 20 ms frames (160 samples, each followed by the
//        rest of a 256-sample window) of 10 log10(sum x^2 / sum (x-y)^2),
//        each frame's value clamped to [-10, 35] dB, frames more than 40 dB
//        below the loudest frame of the original skipped;
//   log-spectral distance  over the same frames, RMS over 0..4 kHz (129
//        bins) of the difference of the two log power spectra (dB) of
//        Hann-windowed 256-point frames, each power plus 1e-3;
//   cepstral distance  (10 / ln 10) sqrt(2 sum_{k=1..16} (c_x[k] - c_y[k])^2)
//        from the real cepstra of those power spectra.
// Per second: the same means over the frames that start in that second;
// empty (NaN) for a second without a counted frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace g729::quality {

inline constexpr int kMeasureFrame = 160;
inline constexpr int kSpectrumSize = 256;
inline constexpr int kDefaultMaxLag = 400;

int BestLag(std::span<const int16_t> x, std::span<const int16_t> y, int max_lag);

struct Measures {
  int lag = 0;
  int frames = 0;  // frames counted (not silent)
  double seg_snr_db = 0;
  double lsd_db = 0;
  double cepstral_db = 0;
  // One value per started second of the original; NaN where no frame counted.
  std::vector<double> seg_snr_per_second;
  std::vector<double> lsd_per_second;
};

// x: the original; coded: the decoded version (aligned by BestLag first).
Measures Compare(std::span<const int16_t> x, std::span<const int16_t> coded, int sample_rate = 8000,
                 int max_lag = kDefaultMaxLag);

}  // namespace g729::quality
