// Spectral distortion of the LSP quantiser on recorded speech, through the
// codec's own fixed-point analysis: the pre-processed speech, the analysis
// window, autocorrelation, lag window, Levinson-Durbin and LP-to-LSP, then
// the quantiser. The distortion between the unquantised and the quantised
// filter is the RMS dB difference of 1/|A|^2 over 125..3400 Hz. The fixture
// is synthesised speech (formant synthesis resampled to 8 kHz, with the
// steep band edge of the resampler below 4 kHz), whose sharp spectra are
// harder for the trained codebooks than natural speech: the bounds guard
// against a wrong codebook or predictor, which drives the mean far higher.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "highpass_filter.h"
#include "lp_analysis.h"
#include "lsp_conversion.h"
#include "lsp_quantizer.h"
#include "spectral_distortion.h"
#include "tables/lsp_tables.h"
#include "wav_fixture.h"

namespace g729 {
namespace {

lp_double::LpVector LpOfLsp(const int16_t* lsp_q15) {
  lp_double::LspVector lsp;
  for (int i = 0; i < kLpOrder; ++i) lsp[static_cast<size_t>(i)] = lsp_q15[i] / 32768.0;
  return lp_double::LspToLpDouble(lsp);
}

TEST(LspQuantizer, SpectralDistortionOnRecordedSpeech) {
  std::vector<int16_t> speech = testing::ReadWavSamples(testing::FixturePath("pauses.wav"));
  const auto segments = testing::ReadSegments(testing::FixturePath("pauses.segments"));
  ASSERT_FALSE(speech.empty());
  HighpassState filter;
  PreprocessInput(filter, speech.data(), static_cast<int>(speech.size()));

  LevinsonState levinson;
  ResetLevinson(levinson);
  LspPredictorMemory memory;
  ResetLspPredictorMemory(memory);
  int16_t lsp_old[kLpOrder];
  std::copy(tables::kLspInitialQ15.begin(), tables::kLspInitialQ15.end(), lsp_old);
  int frames = 0, above_2db = 0, above_4db = 0;
  double sum = 0;
  ArithmeticFault fault;
  for (size_t start = 0; start + kAnalysisWindowLength <= speech.size(); start += kFrameLength) {
    int16_t r_hi[kLpOrder + 1], r_lo[kLpOrder + 1], exponent = 0;
    Autocorrelation(&speech[start], kLpOrder, r_hi, r_lo, exponent);
    ApplyLagWindow(kLpOrder, r_hi, r_lo);
    int16_t a[kLpCoefficients], rc[kLpOrder], lsp[kLpOrder], lsp_q[kLpOrder], indices[2];
    LevinsonDurbin(levinson, r_hi, r_lo, a, rc, fault);
    LpToLsp(a, lsp, lsp_old);
    std::copy(lsp, lsp + kLpOrder, lsp_old);
    LspStabilityCounts counts;
    QuantizeLsp(memory, lsp, lsp_q, indices, counts);
    // Only frames whose window centre lies in a spoken segment count.
    const long centre = static_cast<long>(start) + kAnalysisWindowLength / 2;
    bool spoken = false;
    for (const auto& s : segments) spoken = spoken || (s.kind == "speech" && centre >= s.first && centre < s.end);
    if (!spoken) continue;
    const double sd = lp_double::SpectralDistortionDb(LpOfLsp(lsp), LpOfLsp(lsp_q), 125.0, 3400.0);
    sum += sd;
    ++frames;
    above_2db += sd > 2.0;
    above_4db += sd > 4.0;
  }
  const double mean = sum / frames;
  std::cout << "recorded speech: " << frames << " frames, mean spectral distortion " << mean << " dB, "
            << 100.0 * above_2db / frames << "% above 2 dB, " << 100.0 * above_4db / frames
            << "% above 4 dB\n";
  ::testing::Test::RecordProperty("speech_sd_mean_db", std::to_string(mean));
  EXPECT_FALSE(fault.raised);
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(static_cast<double>(above_2db) / frames, 0.35);
  EXPECT_LT(static_cast<double>(above_4db) / frames, 0.03);
}

}  // namespace
}  // namespace g729
