#include "real_fft.h"

#include <new>

namespace g729::report_internal {

RealFft::RealFft(int size)
    : size_(size),
      input_(fftw_alloc_real(static_cast<size_t>(size))),
      output_(fftw_alloc_complex(static_cast<size_t>(size / 2 + 1))),
      plan_(nullptr) {
  if (input_ && output_) plan_ = fftw_plan_dft_r2c_1d(size, input_, output_, FFTW_ESTIMATE);
  if (!plan_) {
    fftw_free(input_);
    fftw_free(output_);
    throw std::bad_alloc();
  }
}

RealFft::~RealFft() {
  fftw_destroy_plan(plan_);
  fftw_free(input_);
  fftw_free(output_);
}

void RealFft::Power(std::span<double> power, double floor) {
  fftw_execute(plan_);
  for (int k = 0; k <= size_ / 2 && k < static_cast<int>(power.size()); ++k)
    power[k] = output_[k][0] * output_[k][0] + output_[k][1] * output_[k][1] + floor;
}

}  // namespace g729::report_internal
