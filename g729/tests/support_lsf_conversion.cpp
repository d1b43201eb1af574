// Test-only stand-ins for LspToLsf / LsfToLsp (declared in lsp_conversion.h)
// so that the LSP quantiser tests link before the conversion stage lands.
// They are weak symbols: the library's own definitions take precedence as
// soon as they are linked. Delete this file once lsp_conversion.cpp is in.
//
// Both interpolate in the 64-interval cosine table: LSP -> LSF searches the
// interval that holds the LSP and applies the arccos slope; LSF -> LSP takes
// the interval from the top bits of w / pi and applies the cosine slope.
#include "fixed_point.h"
#include "lsp_conversion.h"
#include "tables/lsp_tables.h"

namespace g729 {

namespace {
constexpr int16_t kPiQ13 = 25736;            // pi in Q13
constexpr int16_t kInverseTwoPiQ17 = 20861;  // 1 / (2 pi) in Q17
}  // namespace

__attribute__((weak)) void LspToLsf(const int16_t* lsp_q15, int16_t* lsf_q13, int count) {
  int interval = 63;
  for (int i = count - 1; i >= 0; --i) {
    while (tables::kCosineTableQ15[interval] < lsp_q15[i]) {
      --interval;
      if (interval <= 0) break;
    }
    const int16_t offset = SubSat16(lsp_q15[i], tables::kCosineTableQ15[interval]);
    const int32_t step_q28 = MulQ15To32(tables::kAcosSlopeQ12[interval], offset);
    const int16_t frequency_q15 = AddSat16(static_cast<int16_t>(interval << 9),
                                           Low16(ShiftRight32(step_q28, 12)));
    lsf_q13[i] = MulQ15(frequency_q15, kPiQ13);
  }
}

__attribute__((weak)) void LsfToLsp(const int16_t* lsf_q13, int16_t* lsp_q15, int count) {
  for (int i = 0; i < count; ++i) {
    const int16_t frequency = MulQ15(lsf_q13[i], kInverseTwoPiQ17);
    int interval = ShiftRight16(frequency, 8);
    const int16_t offset = frequency & 0x00ff;
    if (interval > 63) interval = 63;
    const int32_t step = MulQ15To32(tables::kCosineSlopeQ12[interval], offset);
    lsp_q15[i] = AddSat16(tables::kCosineTableQ15[interval], Low16(ShiftRight32(step, 13)));
  }
}

}  // namespace g729
