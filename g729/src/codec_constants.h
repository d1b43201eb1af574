// Dimensions and fixed constants shared by the codec's stages.
#pragma once

#include <cstdint>

namespace g729 {

inline constexpr int kLpOrder = 10;                  // M: order of the LP filter
inline constexpr int kLpCoefficients = kLpOrder + 1;  // a[0] = 1.0 in Q12, then a[1..10]
inline constexpr int kFrameLength = 80;              // 10 ms at 8 kHz
inline constexpr int kSubframeLength = 40;           // 5 ms
inline constexpr int kSubframes = kFrameLength / kSubframeLength;
inline constexpr int kLookahead = 40;                // samples of the next frame the analysis sees
inline constexpr int kAnalysisWindowLength = 240;    // LP analysis window
inline constexpr int kSpeechBufferLength = 240;      // past, current and look-ahead speech
inline constexpr int kPitchMin = 20;                 // smallest integer pitch delay
inline constexpr int kPitchMax = 143;                // largest integer pitch delay
inline constexpr int kInterpolationLength = 10;      // half length of the fractional-delay filter
inline constexpr int kInterpolationResolution = 3;   // pitch resolution 1/3

// The excitation buffer keeps kPitchMax + kInterpolationLength + 1 past
// samples before the current frame, enough for the longest fractional delay.
inline constexpr int kExcitationHistory = kPitchMax + kInterpolationLength + 1;

inline constexpr int16_t kOneQ12 = 4096;  // a[0] of every LP filter

// Pitch sharpening and pitch gain bounds (gains in Q14).
inline constexpr int16_t kSharpMaxQ14 = 13017;  // 0.7945
inline constexpr int16_t kSharpMinQ14 = 3277;   // 0.2
inline constexpr int16_t kPitchGainClipQ14 = 15564;  // 0.95, pitch gain limit while taming

}  // namespace g729
