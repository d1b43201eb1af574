// Test helpers for the report: codes a recording with VAD off and on (and
// through a simple loss model), and encodes audio as FLAC in memory through
// libsndfile (test code only; the tool has its own media library).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "g729/report.h"

namespace g729::report_testing {

// 8 kHz mono 16-bit FLAC of the samples.
report::AudioBlob FlacBlob(const std::vector<int16_t>& samples);

// One version of the recording through g729::Encoder and g729::Decoder
// payload by payload. loss_percent > 0 drops frames (bursts of `burst`
// frames on average, a fixed-seed generator) and conceals them.
report::Version CodeVersion(const std::vector<int16_t>& samples, bool vad, double loss_percent = 0,
                            double burst = 1, uint64_t seed = 1);

// Original, VAD off, VAD on, and VAD on with loss when loss_percent > 0.
report::ReportInput SampleInput(const std::vector<int16_t>& samples, const std::string& source,
                                double loss_percent = 0);

}  // namespace g729::report_testing
