// The reference kernels: plain loops over the definitions in kernels.h.
#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.h"

namespace g729::kernels {
namespace {

int32_t DotProduct(const int16_t* a, const int16_t* b, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int32_t{a[i]} * b[i];
  return sum;
}

void Autocorrelate(const int16_t* x, int n, int max_lag, int32_t* r) {
  for (int k = 0; k <= max_lag; ++k) r[k] = DotProduct(x, x + k, n - k);
}

constexpr KernelSet kScalar = {"scalar", DotProduct, Autocorrelate};

}  // namespace

const KernelSet& ScalarKernels() { return kScalar; }

void KernelMismatch(const char* kernel, const char* target) {
  std::fprintf(stderr, "g729: kernel %s (%s) differs from the scalar reference\n", kernel, target);
  std::abort();
}

}  // namespace g729::kernels
