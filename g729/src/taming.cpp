// Taming of the pitch gain: an estimate of how much the long-term predictor
// could amplify an error in the excitation, so that the encoder limits the
// pitch gain before the decoder's excitation can build up errors.
//
// The estimate is kept per 40-sample zone of delays over the last four
// subframes, e[0] the newest, in Q14 (1.0 = 0x4000). After a subframe with
// delay t0 and quantised pitch gain g:
//   e_new = max over the zones that u[n - t0], n = 0..39, falls in of
//           1 + g * e(zone)
// (for t0 < 40 the subframe feeds itself: e_new = 1 + g (1 + g e[0])), then
// the estimates shift by one subframe. Taming is needed for a delay t0 + f/3
// when the largest estimate over the zones that the interpolation of that
// delay reads exceeds 60000.
#include <algorithm>

#include "fixed_point.h"
#include "pitch.h"
#include "tables/pitch_tables.h"

namespace g729 {
namespace {

constexpr int32_t kInitialErrorQ14 = 0x00004000;    // 1.0
constexpr int32_t kErrorThresholdQ14 = 983040000;  // 60000.0
constexpr int kZones = 4;

// 1 + g * e in Q14 (e Q14, g Q14: the product is Q13 before the shift).
int32_t PropagatedError(int32_t error_q14, int16_t gain_pitch_q14) {
  const SplitWords e = SplitDpf(error_q14);
  const int32_t product = ShiftLeftSat32(MulDpf16(e.hi, e.lo, gain_pitch_q14), 1);
  return AddSat32(kInitialErrorQ14, product);
}

}  // namespace

void ResetTaming(TamingState& state) {
  for (int32_t& e : state.exc_err) e = kInitialErrorQ14;
}

bool TamingNeeded(const TamingState& state, int16_t t0, int16_t frac) {
  // The interpolation at t0 + f/3 (t1 = t0 rounded up) reaches back to the
  // delays t1 - 49 .. t1 + 9; the zone table's entries t1 - 50 and t1 + 8
  // bound the zones it reads.
  const int16_t t1 = frac > 0 ? AddSat16(t0, 1) : t0;
  const int16_t first = std::max<int16_t>(SubSat16(t1, kSubframeLength + kInterpolationLength), 0);
  const int16_t last = AddSat16(t1, kInterpolationLength - 2);
  const int16_t zone_first = tables::kTamingZone[first];
  const int16_t zone_last = tables::kTamingZone[last];

  int32_t largest = -1;
  for (int z = zone_last; z >= zone_first; --z) largest = std::max(largest, state.exc_err[z]);
  return largest > kErrorThresholdQ14;
}

void UpdateTaming(TamingState& state, int16_t gain_pitch_q14, int16_t t0) {
  int32_t worst = -1;
  const int16_t n = SubSat16(t0, kSubframeLength);
  if (n < 0) {
    // The subframe's own start feeds its end: two passes through the gain.
    const int32_t once = PropagatedError(state.exc_err[0], gain_pitch_q14);
    worst = std::max(worst, once);
    worst = std::max(worst, PropagatedError(once, gain_pitch_q14));
  } else {
    const int16_t zone_first = tables::kTamingZone[n];
    const int16_t zone_last = tables::kTamingZone[SubSat16(t0, 1)];
    for (int z = zone_first; z <= zone_last; ++z)
      worst = std::max(worst, PropagatedError(state.exc_err[z], gain_pitch_q14));
  }
  for (int z = kZones - 1; z >= 1; --z) state.exc_err[z] = state.exc_err[z - 1];
  state.exc_err[0] = worst;
}

}  // namespace g729
