#include <cstdio>
#include <cstdlib>

#include "codec/codec.h"

void ReportCodecEvents(const g729::CodecEvents& events) {
  for (int i = 0; i < events.lsp_low_corrections; ++i) std::printf("lsp_stability warning Low \n");
  for (int i = 0; i < events.lsp_high_corrections; ++i) std::printf("lsp_stability warning High \n");
  if (!events.division.raised) return;
  if (events.division.by_zero) {
    std::printf("Division by 0, Fatal error \n");
  } else {
    std::printf("Division Error var1=%d  var2=%d\n", events.division.numerator, events.division.denominator);
  }
  // The run cannot go on with a codec whose arithmetic has failed; the output
  // keeps its provisional sizes and the status says the run failed.
  std::exit(EXIT_FAILURE);
}
