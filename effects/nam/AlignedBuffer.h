#pragma once
// A zero-filled float array on a vector-friendly boundary, sized once when a model is built.
#include <cstddef>
#include <cstring>
#include <new>

#include "effects/nam/Simd.h"

namespace NeuralAudio {

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(size_t count)
      : data_(static_cast<float*>(::operator new[](count * sizeof(float), kAlign))), size_(count) {
    clear();
  }
  ~AlignedBuffer() {
    if (data_) ::operator delete[](data_, kAlign);
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
      this->~AlignedBuffer();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  float operator[](size_t i) const { return data_[i]; }
  void clear() {
    if (size_) std::memset(data_, 0, size_ * sizeof(float));
  }

 private:
  static constexpr std::align_val_t kAlign{simd::kAlignment};
  float* data_ = nullptr;
  size_t size_ = 0;
};

// Rounds a float count up so that the next array placed after it stays on the boundary.
inline size_t alignedCount(size_t count) {
  constexpr size_t step = simd::kAlignment / sizeof(float);
  return (count + step - 1) / step * step;
}

}  // namespace NeuralAudio
