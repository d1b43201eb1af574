// The codec's pseudo-random generator: seed = 31821 seed + 13849 (mod 2^16),
// used to conceal erased frames and to make comfort noise.
#pragma once

#include <cstdint>

#include "fixed_point.h"

namespace g729 {

inline int16_t NextRandom(int16_t& seed) {
  seed = Low16(AddSat32(ShiftRight32(MulQ15To32(seed, 31821), 1), 13849));
  return seed;
}

}  // namespace g729
