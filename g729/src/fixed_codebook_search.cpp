// Search of the 17-bit algebraic codebook by the depth-first tree of the
// reduced-complexity coder.
//
// The code c holds four pulses of amplitude +-1, one per track; its filtered
// version is y = H c. The search maximises (d'c)^2 / (c'Phi c) with
// d = H'x the backward-filtered target and Phi = H'H the correlations of the
// impulse response. Each pulse takes the sign of d at its position, so the
// numerator is the sum of |d| over the four positions and the signs are
// folded into Phi beforehand: phi'(i,j) = sign(d_i) sign(d_j) phi(i,j).
//
// The tree is walked four times: for the last track taken as {3,8,..,38} and
// as {4,9,..,39}, once starting from track 2 and once from the last track.
// Each walk places a first pulse on one of the two positions of its starting
// track with the largest |d|, a second pulse on each position of the next
// track (16 pairs), keeps the best pair and then tries all 64 positions of
// the two remaining tracks: 320 combinations in all. Energies are carried in
// 32 bits, the pair stage scaled by 1/4 and the quadruple stage by 1/16, and
// two candidates compare by cross multiplication: sq_new * alp_best >
// sq_best * alp_new.
//
// The pitch sharpening 1/(1 - b z^-T) (b = last quantised pitch gain,
// clamped) is folded into the impulse response before the search and applied
// to the chosen code afterwards.
#include <algorithm>

#include "fixed_codebook.h"
#include "kernels/kernels.h"
#include "fixed_point.h"
#include "lp_filter.h"

namespace g729 {
namespace {

constexpr int kTrackStep = 5;
// Energy of h above which the matrix uses h / 2 (upper word of the Q31 sum).
constexpr int16_t kEnergyScaleDownThreshold = 32000;

// The walks of the tree: the track of each pulse in walking order, and the
// pulse number (0..3) of each walked track.
struct Walk {
  int tracks[kCodebookPulses];
  int pulse_of[kCodebookPulses];
};
constexpr Walk kWalks[] = {{{2, 3, 0, 1}, {2, 3, 0, 1}},
                           {{3, 0, 1, 2}, {3, 0, 1, 2}},
                           {{2, 4, 0, 1}, {2, 3, 0, 1}},
                           {{4, 0, 1, 2}, {3, 0, 1, 2}}};

// The blocks of the matrix the walks read: the rows of each walked track
// against the blocks of the tracks walked after it (bit 5 row_track +
// column_track).
constexpr uint32_t ReadBlocks() {
  uint32_t blocks = 0;
  for (const Walk& walk : kWalks)
    for (int u = 0; u < kCodebookPulses; ++u)
      for (int v = u + 1; v < kCodebookPulses; ++v) blocks |= uint32_t{1} << (5 * walk.tracks[u] + walk.tracks[v]);
  return blocks;
}

// phi'(i,j) of the positions i, j, signs folded in off the diagonal, in
// track order: phi'(i,j) at [T(i)][T(j)], T(p) = 8 (p mod 5) + p / 5, so a
// row's entries for the eight positions of one track are side by side.
using CorrelationMatrix = int16_t[kSubframeLength][kSubframeLength];
using kernels::TrackOrder;

// Correlations of the impulse response, scaled for precision: h is shifted
// left by half the normalisation of its energy (or right by one when the
// energy is close to saturation), then
//   phi(i,j) = sum_{n=j..39} h[n-i] h[n-j],  i <= j,
// kept as the upper word of the 32-bit sum accumulated from h[0] upwards.
// Off the diagonal the entry is multiplied by +32767 (same signs) or -32768
// (opposite signs) in Q15.
void ComputeCorrelations(const int16_t* h_q12, const uint8_t* positive, CorrelationMatrix& phi,
                         const kernels::KernelSet& kernels) {
  const int32_t energy = MacSeriesQ15(0, h_q12, h_q12, kSubframeLength);
  int16_t h[kSubframeLength];
  if (High16(energy) > kEnergyScaleDownThreshold) {
    for (int n = 0; n < kSubframeLength; ++n) h[n] = ShiftRight16(h_q12[n], 1);
  } else {
    // ShiftLeftSat16 for a count of 0..15 (|h| 2^15 fits 32 bits).
    const int shift = NormShift32(energy) >> 1;
    for (int n = 0; n < kSubframeLength; ++n)
      h[n] = static_cast<int16_t>(std::clamp(int32_t{h_q12[n]} * (int32_t{1} << shift), int32_t{kMin16}, int32_t{kMax16}));
  }

  // When the energy of the scaled h fits 32 bits, no partial sum of any
  // entry can leave the 32-bit range (|sum h[m] h[m+d]| <= energy, by
  // Cauchy-Schwarz), so the sums need no saturation and the kernel takes
  // them in plain arithmetic, in any order.
  int64_t scaled_energy = 0;
  for (int n = 0; n < kSubframeLength; ++n) scaled_energy += 2 * (int64_t{h[n]} * h[n]);
  if (scaled_energy <= kMax32) {
    kernels.codebook_correlations(h, positive, ReadBlocks(), &phi[0][0]);
    return;
  }

  // Otherwise by diagonals, d = j - i: the partial sum over m = 0..39-j of
  // h[m] h[m+d] is phi(j-d, j), accumulated with saturation.
  for (int d = 0; d < kSubframeLength; ++d) {
    int32_t sum = 0;
    for (int m = 0; m + d < kSubframeLength; ++m) {
      sum = MacQ15(sum, h[m], h[m + d]);
      const int j = kSubframeLength - 1 - m;
      const int i = j - d;
      int16_t value = High16(sum);
      if (d != 0) value = MulQ15(value, positive[i] == positive[j] ? kMax16 : kMin16);
      phi[TrackOrder(i)][TrackOrder(j)] = value;
      phi[TrackOrder(j)][TrackOrder(i)] = value;
    }
  }
}

// The best candidate of a stage: its correlation term sq (Q15 square of the
// summed |d|), energy term alp (16-bit, scaled), summed |d| and the positions
// of the two pulses the stage places.
struct Candidate {
  int16_t sq = -1;
  int16_t alp = 1;
  int16_t ps = 0;
  int first = 0;
  int second = 0;
};

// sq_new / alp_new > sq_best / alp_best by cross multiplication, as the
// saturating MsuQ15(MulQ15To32(alp_best, sq_new), sq_best, alp_new) > 0:
// sq_new >= 0 and sq_best >= -1, so neither product can saturate, and the
// saturated difference keeps the sign of the exact one.
bool IsBetter(int16_t sq_new, int16_t alp_new, const Candidate& best) {
  return int32_t{best.alp} * sq_new > int32_t{best.sq} * alp_new;
}

// The position of track `track` with the largest |d| other than `excluded`
// (the first one on ties); d_abs in track order.
int LargestOnTrack(const int16_t* d_abs, int track, int excluded) {
  int16_t largest = -1;
  int position = track;
  const int16_t* block = d_abs + kTrackPositions * track;
  for (int m = 0, j = track; m < kTrackPositions; ++m, j += kTrackStep) {
    if (block[m] > largest && j != excluded) {
      largest = block[m];
      position = j;
    }
  }
  return position;
}

// Sum of |d| values (each at most 8192), saturated as AddSat16 does; its
// MulQ15 square (ps >= 0) cannot saturate and is (ps ps) >> 15.
int16_t AddMagnitudes(int16_t a, int16_t b) { return static_cast<int16_t>(std::min(int32_t{a} + b, int32_t{kMax16})); }

// The search's inputs in track order: |d|, the matrix and its diagonal, and
// the two positions of largest |d| (the first on ties) of each track.
struct TrackOrdered {
  int16_t d_abs[kSubframeLength];
  int16_t diagonal[kSubframeLength];
  int32_t diagonal_wide[kSubframeLength];
  int largest[kTrackStep][2];
  const CorrelationMatrix& phi;
};

// One walk of the tree. The first pulse goes on one of the two largest-|d|
// positions of track_a, the second on any position of track_b; the best pair
// is then completed by all combinations of track_c and track_d. Each stage
// gathers the terms that depend on one of its two positions only and lets
// the kernel build and choose its candidates (reading the eight positions
// of a track from one row block of the track-ordered matrix). Returns the
// four positions in pulse[track_a, track_b, track_c, track_d] order and the
// criterion terms in `result`.
void WalkTree(const TrackOrdered& in, const int* tracks, int* pulse, Candidate& result,
              const kernels::KernelSet& kernels) {
  const int track_a = tracks[0];
  const int track_b = tracks[1];
  const int track_c = tracks[2];
  const int track_d = tracks[3];
  const CorrelationMatrix& phi = in.phi;

  // Pairs: alp = (phi(a,a) + 2 phi(a,b) + phi(b,b)) / 4.
  const int block_b = kTrackPositions * track_b;
  int16_t first_ps[kTrackPositions];
  int32_t first_energy[kTrackPositions];
  const int16_t* rows[kTrackPositions];
  for (int m = 0; m < 2; ++m) {
    const int a = TrackOrder(in.largest[track_a][m]);
    first_ps[m] = in.d_abs[a];
    first_energy[m] = in.diagonal[a];
    rows[m] = phi[a] + block_b;
  }
  Candidate pair{-1, 1, 0, track_a, track_b};
  if (const int i = kernels.search_candidates(first_ps, first_energy, rows, in.d_abs + block_b,
                                              in.diagonal_wide + block_b, 2, 2, pair.sq, pair.alp);
      i >= 0) {
    const int m = i / kTrackPositions;
    const int k = i % kTrackPositions;
    const int16_t ps = AddMagnitudes(first_ps[m], in.d_abs[block_b + k]);
    pair = {static_cast<int16_t>((int32_t{ps} * ps) >> 15),
            PairEnergy(static_cast<int16_t>(first_energy[m]), rows[m][k], in.diagonal[block_b + k]), ps,
            in.largest[track_a][m], track_b + kTrackStep * k};
  }
  const int a = pair.first;
  const int b = pair.second;

  // Quadruples: alp = (4 alp_pair + 2 phi(a,c) + 2 phi(b,c) + phi(c,c)
  //                    + 2 phi(c,d) + 2 phi(a,d) + 2 phi(b,d) + phi(d,d)) / 16,
  // the terms of c gathered per position as the base, those of d as
  // partial_d = (2 phi(a,d) + 2 phi(b,d) + phi(d,d)) / 8, added as 8 partial_d.
  const int16_t* row_a = phi[TrackOrder(a)];
  const int16_t* row_b = phi[TrackOrder(b)];
  const int block_c = kTrackPositions * track_c;
  const int block_d = kTrackPositions * track_d;
  int16_t partial[kTrackPositions];
  int32_t second_energy[kTrackPositions];
  for (int k = 0; k < kTrackPositions; ++k) {
    partial[k] = PartialEnergy(row_a[block_d + k], row_b[block_d + k], in.diagonal[block_d + k]);
    second_energy[k] = 8 * int32_t{partial[k]};
  }
  for (int m = 0; m < kTrackPositions; ++m) {
    first_ps[m] = AddMagnitudes(pair.ps, in.d_abs[block_c + m]);
    first_energy[m] = QuadrupleBase(pair.alp, row_a[block_c + m], row_b[block_c + m], in.diagonal[block_c + m]);
    rows[m] = phi[block_c + m] + block_d;
  }
  Candidate quad{-1, 1, 0, track_c, track_d};
  if (const int i = kernels.search_candidates(first_ps, first_energy, rows, in.d_abs + block_d, second_energy,
                                              kTrackPositions, 4, quad.sq, quad.alp);
      i >= 0) {
    const int m = i / kTrackPositions;
    const int k = i % kTrackPositions;
    const int16_t ps = AddMagnitudes(first_ps[m], in.d_abs[block_d + k]);
    quad = {static_cast<int16_t>((int32_t{ps} * ps) >> 15), QuadrupleEnergy(first_energy[m], rows[m][k], partial[k]),
            ps, track_c + kTrackStep * m, track_d + kTrackStep * k};
  }
  pulse[0] = a;
  pulse[1] = b;
  pulse[2] = quad.first;
  pulse[3] = quad.second;
  result = quad;
}

}  // namespace

int16_t SearchFixedCodebook(const int16_t* x, const int16_t* h, int16_t t0, int16_t sharp_q14,
                            int16_t* code_q13, int16_t* y_q12, int16_t& sign_index,
                            const kernels::KernelSet& kernels) {
  // h with the pitch sharpening folded in (same recursion as on the code).
  int16_t h_q12[kSubframeLength];
  std::copy(h, h + kSubframeLength, h_q12);
  SharpenCode(h_q12, t0, sharp_q14);

  int16_t d[kSubframeLength];
  BackwardFilterTarget(h_q12, x, d, kernels);
  uint8_t positive[kSubframeLength];  // 1 where d >= 0, else 0
  for (int n = 0; n < kSubframeLength; ++n) {
    positive[n] = d[n] >= 0 ? 1 : 0;
    d[n] = d[n] >= 0 ? d[n] : NegateSat16(d[n]);
  }
  CorrelationMatrix phi;
  ComputeCorrelations(h_q12, positive, phi, kernels);
  TrackOrdered in{{}, {}, {}, {}, phi};
  for (int track = 0; track < kTrackStep; ++track)
    for (int m = 0; m < kTrackPositions; ++m) in.d_abs[kTrackPositions * track + m] = d[track + kTrackStep * m];
  for (int q = 0; q < kSubframeLength; ++q) {
    in.diagonal[q] = phi[q][q];
    in.diagonal_wide[q] = phi[q][q];
  }
  for (int track = 2; track < kTrackStep; ++track) {  // the tracks walks start from
    in.largest[track][0] = LargestOnTrack(in.d_abs, track, -1);
    in.largest[track][1] = LargestOnTrack(in.d_abs, track, in.largest[track][0]);
  }

  // Positions of the pulses of tracks 0..3, best of the four walks.
  int best[kCodebookPulses] = {0, 1, 2, 3};
  Candidate best_terms;
  for (const Walk& walk : kWalks) {
    int walked[kCodebookPulses];
    Candidate terms;
    WalkTree(in, walk.tracks, walked, terms, kernels);
    if (IsBetter(terms.sq, terms.alp, best_terms)) {
      best_terms = terms;
      for (int k = 0; k < kCodebookPulses; ++k) best[walk.pulse_of[k]] = walked[k];
    }
  }

  // Code vector, filtered code y = sum of signed shifted copies of h (Q12),
  // and the indices.
  std::fill(code_q13, code_q13 + kSubframeLength, int16_t{0});
  std::fill(y_q12, y_q12 + kSubframeLength, int16_t{0});
  sign_index = 0;
  for (int k = 0; k < kCodebookPulses; ++k) {
    const int p = best[k];
    if (positive[p]) {
      code_q13[p] = kPulsePositiveQ13;
      sign_index = static_cast<int16_t>(sign_index | (1 << k));
      for (int n = p; n < kSubframeLength; ++n) y_q12[n] = AddSat16(y_q12[n], h_q12[n - p]);
    } else {
      code_q13[p] = kPulseNegativeQ13;
      for (int n = p; n < kSubframeLength; ++n) y_q12[n] = SubSat16(y_q12[n], h_q12[n - p]);
    }
  }
  const int last = best[3] / kTrackStep;
  const int subtrack = best[3] % kTrackStep - 3;
  const int position_index = best[0] / kTrackStep + ((best[1] / kTrackStep) << 3) +
                             ((best[2] / kTrackStep) << 6) + ((2 * last + subtrack) << 9);

  SharpenCode(code_q13, t0, sharp_q14);
  return static_cast<int16_t>(position_index);
}

}  // namespace g729
