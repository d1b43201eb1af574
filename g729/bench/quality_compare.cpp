// Quality of the codec against a peer: runs a speech recording (16-bit mono
// 8 kHz WAV) through our G.729 Annex A encoder and decoder and through the
// AMR-NB codec at 7.95 kbit/s, aligns each output with the input (the lag of
// the largest cross-correlation), and reports for both:
//   segmental SNR  mean over 20 ms frames of 10 log10(sum x^2 / sum (x-y)^2),
//                  each frame's value clamped to [-10, 35] dB, silent frames
//                  (more than 40 dB below the loudest) skipped;
//   log-spectral distance  RMS over 0..4 kHz of the difference of the two
//                  log power spectra (dB), Hann-windowed 256-point frames;
//   cepstral distance  (10 / ln 10) sqrt(2 sum_{k=1..16} (c_x[k] - c_y[k])^2)
//                  from the real cepstra of the same frames.
// Usage: g729_quality_compare speech.wav
#include <interf_dec.h>
#include <interf_enc.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "g729/steps.h"
#include "log_spectral_distance.h"
#include "wav_fixture.h"

namespace {

constexpr int kFftSize = g729::testing::kSpectrumSize;
using g729::testing::PowerSpectrum;

std::vector<int16_t> RunOurs(const std::vector<int16_t>& in) {
  g729::Encoder enc;
  g729::Decoder dec;
  std::vector<int16_t> out;
  g729::EncoderParameters ep{};
  g729::PcmFrame pcm{};
  for (size_t i = 0; i + g729::kFrameSamples <= in.size(); i += g729::kFrameSamples) {
    g729::steps::EncodeRecord(enc, std::span<const int16_t, g729::kFrameSamples>(in.data() + i, g729::kFrameSamples), ep);
    g729::steps::DecodeEncoderRecord(dec, ep, pcm);
    out.insert(out.end(), pcm.begin(), pcm.end());
  }
  return out;
}

std::vector<int16_t> RunAmr(const std::vector<int16_t>& in) {
  void* enc = Encoder_Interface_init(0);
  void* dec = Decoder_Interface_init();
  std::vector<int16_t> out;
  unsigned char packet[64];
  short pcm[160];
  for (size_t i = 0; i + 160 <= in.size(); i += 160) {
    Encoder_Interface_Encode(enc, MR795, in.data() + i, packet, 0);
    Decoder_Interface_Decode(dec, packet, pcm, 0);
    out.insert(out.end(), pcm, pcm + 160);
  }
  Encoder_Interface_exit(enc);
  Decoder_Interface_exit(dec);
  return out;
}

// Delay of y against x that maximises their correlation, 0..max_lag.
int BestLag(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int max_lag) {
  int best = 0;
  double best_corr = -1e300;
  const size_t n = std::min(x.size(), y.size());
  for (int lag = 0; lag <= max_lag; ++lag) {
    double c = 0;
    for (size_t i = 0; i + lag < n; ++i) c += static_cast<double>(x[i]) * y[i + lag];
    if (c > best_corr) {
      best_corr = c;
      best = lag;
    }
  }
  return best;
}

// Real cepstrum c[1..16] of a power spectrum.
std::vector<double> Cepstrum(const std::vector<double>& power) {
  std::vector<double> c(17, 0.0);
  for (int q = 1; q <= 16; ++q) {
    double acc = 0;
    for (int k = 0; k < kFftSize; ++k) {
      const int kk = k <= kFftSize / 2 ? k : kFftSize - k;
      acc += 0.5 * std::log(power[kk]) * std::cos(2 * M_PI * q * k / kFftSize);
    }
    c[q] = acc / kFftSize;
  }
  return c;
}

struct Quality {
  double seg_snr = 0, lsd = 0, cepstral = 0;
  int lag = 0;
};

Quality Measure(const std::vector<int16_t>& x, const std::vector<int16_t>& coded) {
  Quality q;
  q.lag = BestLag(x, coded, 400);
  std::vector<int16_t> y(coded.begin() + q.lag, coded.end());
  const size_t n = std::min(x.size(), y.size());
  const double loudest = g729::testing::LoudestBlockEnergy(x, n);
  int frames = 0;
  int spectral_frames = 0;
  std::vector<double> fx(kFftSize), fy(kFftSize), px, py;
  for (size_t s = 0; s + kFftSize <= n; s += 160) {
    double e = 0, err = 0;
    for (size_t i = s; i < s + 160; ++i) {
      e += static_cast<double>(x[i]) * x[i];
      err += std::pow(static_cast<double>(x[i]) - y[i], 2);
    }
    if (e < loudest * 1e-4) continue;  // more than 40 dB below the loudest frame
    q.seg_snr += std::clamp(10 * std::log10(e / std::max(err, 1e-9)), -10.0, 35.0);
    ++frames;
    for (int i = 0; i < kFftSize; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / kFftSize);
      fx[i] = w * x[s + i];
      fy[i] = w * y[s + i];
    }
    PowerSpectrum(fx.data(), px);
    PowerSpectrum(fy.data(), py);
    const auto cx = Cepstrum(px), cy = Cepstrum(py);
    double cd = 0;
    for (int k = 1; k <= 16; ++k) cd += std::pow(cx[k] - cy[k], 2);
    q.cepstral += 10 / std::log(10.0) * std::sqrt(2 * cd);
    ++spectral_frames;
  }
  q.seg_snr /= std::max(frames, 1);
  q.lsd = g729::testing::LogSpectralDistance(x, y);
  q.cepstral /= std::max(spectral_frames, 1);
  return q;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s speech.wav [more.wav ...]\n", argv[0]);
    return 2;
  }
  std::printf("%-28s %-22s %8s %8s %8s %6s\n", "input", "codec", "segSNR", "LSD", "CD", "lag");
  for (int a = 1; a < argc; ++a) {
    const auto x = g729::testing::ReadWavSamples(argv[a]);
    if (x.empty()) {
      std::fprintf(stderr, "%s: no samples\n", argv[a]);
      return 1;
    }
    const Quality ours = Measure(x, RunOurs(x));
    const Quality amr = Measure(x, RunAmr(x));
    std::string name = argv[a];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-28s %-22s %8.2f %8.2f %8.2f %6d\n", name.c_str(), "G.729 Annex A (ours)", ours.seg_snr, ours.lsd, ours.cepstral, ours.lag);
    std::printf("%-28s %-22s %8.2f %8.2f %8.2f %6d\n", name.c_str(), "AMR-NB 7.95 kbit/s", amr.seg_snr, amr.lsd, amr.cepstral, amr.lag);
  }
  return 0;
}
