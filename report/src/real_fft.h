// Power spectrum of real frames of a fixed size through FFTW (one plan per
// object, made once; FFTW's planner is not thread-safe, so objects are made
// on one thread at a time).
#pragma once

#include <fftw3.h>

#include <span>

namespace g729::report_internal {

class RealFft {
 public:
  explicit RealFft(int size);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  int Size() const { return size_; }
  // The frame to transform: Size() values, written by the caller.
  std::span<double> Input() { return {input_, static_cast<size_t>(size_)}; }
  // |X[k]|^2 + floor for k = 0..Size()/2, from the frame in Input().
  void Power(std::span<double> power, double floor);

 private:
  int size_;
  double* input_;
  fftw_complex* output_;
  fftw_plan plan_;
};

}  // namespace g729::report_internal
