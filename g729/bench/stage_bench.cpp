// Speed of the hot stages, each per 10 ms frame: one iteration runs a stage
// as often as one frame of the encoder runs it (the synthesis filter: the
// eight 40-sample blocks of the encoder; the fixed-codebook search, the
// backward filtering, the residual filter, the pitch gain and the gain
// quantiser: two subframes; the adaptive vector: the three fractions the
// closed loop tries in each subframe; the high-pass filters: one frame), on
// inputs of a speech-like signal: its frames' LP filters, weighted impulse
// responses, targets and excitation. Read the time as microseconds per frame.
// Stages with kernels run on the kernel set an encoder would choose.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fixed_codebook.h"
#include "gain_quantizer.h"
#include "highpass_filter.h"
#include "kernels/kernels.h"
#include "lp_analysis.h"
#include "lp_filter.h"
#include "lsp_conversion.h"
#include "lsp_quantizer.h"
#include "pitch.h"
#include "test_signals.h"
#include "wav_fixture.h"

namespace g729 {
namespace {

constexpr int kInputFrames = 64;

// One frame's inputs of every stage.
struct FrameInputs {
  int16_t speech[kSpeechBufferLength];
  int16_t a_q12[kLpCoefficients];
  int16_t ap_q12[kLpCoefficients];
  int16_t lsp_q15[kLpOrder];
  int16_t h_q12[kSubframeLength];
  int16_t target[kSubframeLength];
  int16_t exc[kExcitationHistory + kFrameLength];
  int16_t wsp[kPitchMax + kFrameLength];
  int16_t t0;
  // The LP analysis of recorded speech (samples/speech.wav, every 14th
  // frame) as the encoder sees it, through its input high-pass: the
  // lag-windowed autocorrelation (Levinson's input), the LP filter and its
  // LSPs (the LP-to-LSP conversion's input and its previous LSPs). The
  // synthetic signal's sharp resonances would instead send most root
  // searches through the saturating Chebyshev evaluations, which the
  // encoder's frames of real speech almost never take.
  int16_t r_hi[kLpCoefficients];
  int16_t r_lo[kLpCoefficients];
  int16_t analysis_a_q12[kLpCoefficients];
  int16_t analysis_lsp_q15[kLpOrder];
};

const std::vector<FrameInputs>& Inputs() {
  static const std::vector<FrameInputs> inputs = [] {
    const std::vector<int16_t> x = testing::SpeechLike(20.0, 5, 12000.0);
    std::vector<int16_t> filtered = testing::ReadWavSamples(G729_SAMPLE_WAV);
    HighpassState highpass;
    ResetHighpass(highpass);
    PreprocessInput(highpass, filtered.data(), static_cast<int>(filtered.size()));
    std::vector<FrameInputs> all;
    LevinsonState levinson, analysis_levinson;
    ResetLevinson(levinson);
    ResetLevinson(analysis_levinson);
    int16_t analysis_old_lsp[kLpOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
    int16_t old_lsp[kLpOrder] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
    for (int f = 0; all.size() < kInputFrames; ++f) {
      const size_t start = static_cast<size_t>(f) * 400 + 4000;
      if (start + kSpeechBufferLength + kPitchMax + kFrameLength > x.size()) break;
      FrameInputs in{};
      std::copy_n(x.begin() + static_cast<long>(start), kSpeechBufferLength, in.speech);
      int16_t r_hi[kVadAnalysisOrder + 1], r_lo[kVadAnalysisOrder + 1], exponent = 0, rc[kLpOrder];
      Autocorrelation(in.speech, kLpOrder, r_hi, r_lo, exponent);
      ApplyLagWindow(kLpOrder, r_hi, r_lo);
      ArithmeticFault fault;
      LevinsonDurbin(levinson, r_hi, r_lo, in.a_q12, rc, fault);
      LpToLsp(in.a_q12, in.lsp_q15, old_lsp);
      std::copy_n(in.lsp_q15, kLpOrder, old_lsp);
      {
        int16_t filtered_speech[kSpeechBufferLength];
        const size_t analysis_start = static_cast<size_t>(f) * kFrameLength * 14;
        if (analysis_start + kSpeechBufferLength > filtered.size()) std::abort();
        std::copy_n(filtered.begin() + static_cast<long>(analysis_start), kSpeechBufferLength, filtered_speech);
        int16_t rh[kVadAnalysisOrder + 1], rl[kVadAnalysisOrder + 1];
        Autocorrelation(filtered_speech, kLpOrder, rh, rl, exponent);
        ApplyLagWindow(kLpOrder, rh, rl);
        std::copy_n(rh, kLpCoefficients, in.r_hi);
        std::copy_n(rl, kLpCoefficients, in.r_lo);
        LevinsonDurbin(analysis_levinson, rh, rl, in.analysis_a_q12, rc, fault);
        LpToLsp(in.analysis_a_q12, in.analysis_lsp_q15, analysis_old_lsp);
        std::copy_n(in.analysis_lsp_q15, kLpOrder, analysis_old_lsp);
      }
      WeightCoefficients(in.a_q12, 24576, in.ap_q12);
      int16_t zero[kLpOrder] = {};
      in.h_q12[0] = kOneQ12;
      SynthesisFilter(in.ap_q12, in.h_q12, in.h_q12, kSubframeLength, zero, false);
      for (int i = 0; i < kExcitationHistory + kFrameLength; ++i)
        in.exc[i] = static_cast<int16_t>(x[start + static_cast<size_t>(i)] / 4);
      for (int i = 0; i < kPitchMax + kFrameLength; ++i)
        in.wsp[i] = static_cast<int16_t>(x[start + static_cast<size_t>(i)] / 2);
      std::fill_n(zero, kLpOrder, int16_t{0});
      SynthesisFilter(in.ap_q12, in.exc + kExcitationHistory, in.target, kSubframeLength, zero, false);
      in.t0 = static_cast<int16_t>(kPitchMin + (f * 37) % (kPitchMax - kPitchMin - 2));
      all.push_back(in);
    }
    return all;
  }();
  return inputs;
}

template <typename Stage>
void RunPerFrame(benchmark::State& state, Stage stage) {
  const auto& inputs = Inputs();
  size_t i = 0;
  for (auto _ : state) {
    stage(inputs[i]);
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void FixedCodebookSearch(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t code[kSubframeLength], y[kSubframeLength], sign = 0;
    for (int k = 0; k < kSubframes; ++k) {
      benchmark::DoNotOptimize(SearchFixedCodebook(in.target, in.h_q12, in.t0, 6000, code, y, sign, kernels::SelectKernels()));
      benchmark::DoNotOptimize(y);
    }
  });
}
BENCHMARK(FixedCodebookSearch);

void SynthesisFilterBlocks(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t mem[kLpOrder] = {};
    int16_t y[kSubframeLength];
    for (int k = 0; k < 8; ++k) {
      benchmark::DoNotOptimize(SynthesisFilter(in.ap_q12, in.exc + kExcitationHistory + (k & 1) * kSubframeLength,
                                               y, kSubframeLength, mem, true));
      benchmark::DoNotOptimize(y);
    }
  });
}
BENCHMARK(SynthesisFilterBlocks);

void LspQuantizer(benchmark::State& state) {
  LspPredictorMemory memory;
  ResetLspPredictorMemory(memory);
  RunPerFrame(state, [&memory](const FrameInputs& in) {
    int16_t quantized[kLpOrder], indices[2];
    LspStabilityCounts counts;
    QuantizeLsp(memory, in.lsp_q15, quantized, indices, counts, kernels::SelectKernels());
    benchmark::DoNotOptimize(quantized);
  });
}
BENCHMARK(LspQuantizer);

void BackwardFiltering(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t d[kSubframeLength];
    for (int k = 0; k < kSubframes; ++k) {
      BackwardFilterTarget(in.h_q12, in.target, d, kernels::SelectKernels());
      benchmark::DoNotOptimize(d);
    }
  });
}
BENCHMARK(BackwardFiltering);

void ResidualFiltering(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t y[kSubframeLength];
    for (int k = 0; k < kSubframes; ++k) {
      ResidualFilter(in.a_q12, in.speech + 120 + k * kSubframeLength, y, kSubframeLength, kernels::SelectKernels());
      benchmark::DoNotOptimize(y);
    }
  });
}
BENCHMARK(ResidualFiltering);

void AdaptiveCodebook(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t exc[kExcitationHistory + kFrameLength];
    std::copy_n(in.exc, kExcitationHistory + kFrameLength, exc);
    for (int k = 0; k < kSubframes; ++k)
      for (int16_t frac = -1; frac <= 1; ++frac) {
        AdaptiveCodebookVector(exc + kExcitationHistory + k * kSubframeLength, in.t0, frac, kSubframeLength,
                               kernels::SelectKernels());
        benchmark::DoNotOptimize(exc);
      }
  });
}
BENCHMARK(AdaptiveCodebook);

void AutocorrelationOrder12(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t r_hi[kVadAnalysisOrder + 1], r_lo[kVadAnalysisOrder + 1], exponent = 0;
    Autocorrelation(in.speech, kVadAnalysisOrder, r_hi, r_lo, exponent, kernels::SelectKernels());
    benchmark::DoNotOptimize(r_hi);
    benchmark::DoNotOptimize(r_lo);
  });
}
BENCHMARK(AutocorrelationOrder12);

// The LP-to-LSP conversion: its cost is the Chebyshev evaluations of the
// root search. On the filters of the high-passed signal, as in the encoder.
void ChebyshevRootSearch(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t lsp[kLpOrder];
    LpToLsp(in.analysis_a_q12, lsp, in.analysis_lsp_q15, kernels::SelectKernels());
    benchmark::DoNotOptimize(lsp);
  });
}
BENCHMARK(ChebyshevRootSearch);

// The same on the filters of the signal without the high-pass, most of
// which take the saturating evaluations.
void ChebyshevRootSearchSaturating(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    int16_t lsp[kLpOrder];
    LpToLsp(in.a_q12, lsp, in.lsp_q15, kernels::SelectKernels());
    benchmark::DoNotOptimize(lsp);
  });
}
BENCHMARK(ChebyshevRootSearchSaturating);

// The Levinson-Durbin recursion of order 10 on the lag-windowed
// autocorrelation.
void LevinsonRecursion(benchmark::State& state) {
  LevinsonState levinson;
  ResetLevinson(levinson);
  RunPerFrame(state, [&levinson](const FrameInputs& in) {
    int16_t a_q12[kLpCoefficients], rc[kLpOrder];
    ArithmeticFault fault;
    LevinsonDurbin(levinson, in.r_hi, in.r_lo, a_q12, rc, fault);
    benchmark::DoNotOptimize(a_q12);
    benchmark::DoNotOptimize(rc);
  });
}
BENCHMARK(LevinsonRecursion);

void OpenLoopPitchSearch(benchmark::State& state) {
  RunPerFrame(state, [](const FrameInputs& in) {
    benchmark::DoNotOptimize(OpenLoopPitch(in.wsp + kPitchMax, kFrameLength, kernels::SelectKernels()));
  });
}
BENCHMARK(OpenLoopPitchSearch);

// The gain quantiser of the encoder's two subframes: the correlations of
// the filtered code and the search (with the code-gain prediction), on
// each frame's target, filtered past excitation and searched code.
struct GainInputs {
  int16_t target[kSubframeLength];
  int16_t y1[kSubframeLength];
  int16_t y2_q12[kSubframeLength];
  int16_t code_q13[kSubframeLength];
  int16_t pitch_correlations[4];
};

const std::vector<GainInputs>& GainInputsOfFrames() {
  static const std::vector<GainInputs> inputs = [] {
    std::vector<GainInputs> all;
    for (const FrameInputs& in : Inputs()) {
      GainInputs g{};
      std::copy_n(in.target, kSubframeLength, g.target);
      int16_t zero[kLpOrder] = {};
      SynthesisFilter(in.ap_q12, in.exc + kExcitationHistory - in.t0, g.y1, kSubframeLength, zero, false);
      ArithmeticFault fault;
      const int16_t gain_pitch = PitchGain(g.target, g.y1, g.pitch_correlations, fault);
      int16_t target2[kSubframeLength];
      for (int n = 0; n < kSubframeLength; ++n)
        target2[n] = SubSat16(g.target[n], High16(ShiftLeftSat32(MulQ15To32(g.y1[n], gain_pitch), 1)));
      int16_t sign = 0;
      SearchFixedCodebook(target2, in.h_q12, in.t0, 6000, g.code_q13, g.y2_q12, sign, kernels::SelectKernels());
      all.push_back(g);
    }
    return all;
  }();
  return inputs;
}

void GainQuantizer(benchmark::State& state) {
  const auto& inputs = GainInputsOfFrames();
  GainPredictorState predictor;
  ResetGainPredictor(predictor);
  size_t i = 0;
  for (auto _ : state) {
    const GainInputs& g = inputs[i];
    for (int k = 0; k < kSubframes; ++k) {
      int16_t coeff[5], coeff_exp[5];
      coeff[0] = g.pitch_correlations[0];
      coeff_exp[0] = NegateSat16(g.pitch_correlations[1]);
      coeff[1] = NegateSat16(g.pitch_correlations[2]);
      coeff_exp[1] = NegateSat16(AddSat16(g.pitch_correlations[3], 1));
      GainCorrelations(g.target, g.y1, g.y2_q12, coeff, coeff_exp);
      int16_t gain_pitch = 0, gain_code = 0;
      ArithmeticFault fault;
      benchmark::DoNotOptimize(
          QuantizeGains(predictor, g.code_q13, coeff, coeff_exp, false, gain_pitch, gain_code, fault,
                        kernels::SelectKernels()));
      benchmark::DoNotOptimize(gain_code);
    }
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GainQuantizer);

// The pitch gain of the encoder's two subframes: <y,y> and <x,y> of each
// frame's target and filtered past excitation, and their quotient.
void PitchGainOfSubframes(benchmark::State& state) {
  const auto& inputs = GainInputsOfFrames();
  size_t i = 0;
  for (auto _ : state) {
    const GainInputs& g = inputs[i];
    for (int k = 0; k < kSubframes; ++k) {
      int16_t correlations[4];
      ArithmeticFault fault;
      benchmark::DoNotOptimize(PitchGain(g.target, g.y1, correlations, fault, kernels::SelectKernels()));
      benchmark::DoNotOptimize(correlations);
    }
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PitchGainOfSubframes);

// The input and output high-pass filters over one frame: the speech-like
// signal at the encoder's input, and at half its level (the decoder's
// synthesis) at the decoder's output.
void InputHighpass(benchmark::State& state) {
  HighpassState filter;
  RunPerFrame(state, [&filter](const FrameInputs& in) {
    int16_t x[kFrameLength];
    std::copy_n(in.speech, kFrameLength, x);
    PreprocessInput(filter, x, kFrameLength);
    benchmark::DoNotOptimize(x);
  });
}
BENCHMARK(InputHighpass);

void OutputHighpass(benchmark::State& state) {
  HighpassState filter;
  RunPerFrame(state, [&filter](const FrameInputs& in) {
    int16_t x[kFrameLength];
    for (int n = 0; n < kFrameLength; ++n) x[n] = static_cast<int16_t>(in.speech[n] / 2);
    PostprocessOutput(filter, x, kFrameLength);
    benchmark::DoNotOptimize(x);
  });
}
BENCHMARK(OutputHighpass);

}  // namespace
}  // namespace g729
