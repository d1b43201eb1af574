// Quality of the codec against a peer: runs a speech recording (16-bit mono
// 8 kHz WAV) through our G.729 Annex A encoder and decoder and through the
// AMR-NB codec at 7.95 kbit/s, aligns each output with the input (the lag of
// the largest cross-correlation), and reports for both the segmental SNR,
// log-spectral distance and cepstral distance defined in g729/quality.h
// (report/include), the same figures `g729 report` shows.
// Usage: g729_quality_compare speech.wav
#include <interf_dec.h>
#include <interf_enc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "g729/quality.h"
#include "g729/steps.h"
#include "wav_fixture.h"

namespace {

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
    const auto ours = g729::quality::Compare(x, RunOurs(x));
    const auto amr = g729::quality::Compare(x, RunAmr(x));
    std::string name = argv[a];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-28s %-22s %8.2f %8.2f %8.2f %6d\n", name.c_str(), "G.729 Annex A (ours)", ours.seg_snr_db, ours.lsd_db, ours.cepstral_db, ours.lag);
    std::printf("%-28s %-22s %8.2f %8.2f %8.2f %6d\n", name.c_str(), "AMR-NB 7.95 kbit/s", amr.seg_snr_db, amr.lsd_db, amr.cepstral_db, amr.lag);
  }
  return 0;
}
