#include "dsp/SchroederAllPass.h"

#include <cstring>

namespace {

unsigned ringSize(int n) {
  unsigned size = SchroederAllPass::kRun;
  while (n > 0 && size < static_cast<unsigned>(n)) size <<= 1;
  return size;
}

}  // namespace

SchroederAllPass::SchroederAllPass(int N)
    : line_(dsp::alignedFloats(ringSize(N))),
      scratch_(dsp::alignedFloats(kRun)),
      delay_(ringSize(N)),
      size_(ringSize(N)) {}

SchroederAllPass::~SchroederAllPass() {
  dsp::alignedDelete(line_);
  dsp::alignedDelete(scratch_);
}

void SchroederAllPass::compile(float g, unsigned int D) {
  if (D < kRun) D = kRun;
  if (D > size_) D = size_;
  gain_.store(g, std::memory_order_relaxed);
  delay_.store(D, std::memory_order_relaxed);
}

void SchroederAllPass::exec(float* in, float* out, int n) {
  const unsigned mask = size_ - 1;
  while (n > 0) {
    const unsigned m = n < static_cast<int>(kRun) ? static_cast<unsigned>(n) : kRun;
    const unsigned D = delay_.load(std::memory_order_relaxed);
    const float g = gain_.load(std::memory_order_relaxed);
    const unsigned i0 = writeIndex_;
    // Every delayed sample is read before the run is written; the write is masked too, so runs
    // shorter than 16 cannot carry the index past the end of the line.
    for (unsigned k = 0; k < m; ++k) scratch_[k] = line_[(i0 - D + k) & mask];
    for (unsigned k = 0; k < m; ++k) in[k] = in[k] + g * scratch_[k];
    for (unsigned k = 0; k < m; ++k) line_[(i0 + k) & mask] = in[k];
    for (unsigned k = 0; k < m; ++k) out[k] = scratch_[k] - g * in[k];
    writeIndex_ = (i0 + m) & mask;
    in += m;
    out += m;
    n -= m;
  }
}

void SchroederAllPass::clear() { std::memset(line_, 0, size_ * sizeof(float)); }
