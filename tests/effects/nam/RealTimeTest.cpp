// Processing runs on the audio workers: it must not allocate. Every global operator new of this
// test program counts its calls while a test has armed the hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "NamFixtures.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<int> allocations{0};

void* allocate(size_t size, size_t alignment) {
  if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                  : std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Counts allocations made while alive on this thread's watch.
class AllocationWatch {
 public:
  AllocationWatch() {
    allocations = 0;
    armed = true;
  }
  ~AllocationWatch() { armed = false; }
  int count() const { return allocations.load(); }
};

}  // namespace

void* operator new(size_t size) { return allocate(size, 0); }
void* operator new[](size_t size) { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return allocate(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) { return allocate(size, static_cast<size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

TEST(RealTime, HookSeesAllocations) {
  AllocationWatch watch;
  auto* p = new int(3);
  delete p;
  EXPECT_EQ(watch.count(), 1);
}

// Covers every kernel path: whole tiles, leftover tiles, calls longer than the largest block,
// history rewinds (thousands of blocks), prewarm, both tanh flavours, gated and plain layers,
// one- and two-layer LSTMs.
TEST(RealTime, ProcessAndPrewarmDoNotAllocate) {
  std::vector<std::string> texts;
  for (const char* name : {"wavenet", "lstm", "wavenet_a1_standard"}) {
    texts.push_back(namtest::readText(namtest::goldenPath(std::string(name) + ".nam")));
  }
  // A gated layer with a two-tap kernel: the kernel paths the reference files do not use.
  std::string gated = R"({"version": "0.5.4", "architecture": "WaveNet", "config": {"layers": [
      {"input_size": 1, "condition_size": 1, "head_size": 1, "channels": 2, "kernel_size": 2,
       "dilations": [1, 3], "activation": "Tanh", "gated": true, "head_bias": false}], "head_scale": 0.1},
      "weights": [)";
  for (int i = 0; i < 2 + 2 * 30 + 2 + 1; ++i) gated += (i ? ", " : "") + std::to_string(0.05 * (i % 7) - 0.1);
  texts.push_back(gated + "]}");
  // Two LSTM layers of 12: several vectors per gate, and a layer reading the one below.
  std::string stacked = R"({"version": "0.5.4", "architecture": "LSTM", "sample_rate": 48000,
      "config": {"input_size": 1, "hidden_size": 12, "num_layers": 2}, "weights": [)";
  for (int i = 0; i < 4 * 12 * 13 + 4 * 12 + 24 + 4 * 12 * 24 + 4 * 12 + 24 + 12 + 1; ++i) {
    stacked += (i ? ", " : "") + std::to_string(0.03 * (i % 11) - 0.15);
  }
  texts.push_back(stacked + "]}");
  std::vector<float> in(4096), out(4096);
  for (size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.01f * i);
  for (const std::string& text : texts) {
    for (bool fast : {true, false}) {
      NeuralAudio::ModelOptions options;
      options.fastTanh = fast;
      auto model = namtest::load(text, options);
      ASSERT_NE(model, nullptr);
      AllocationWatch watch;
      model->Prewarm();
      for (int round = 0; round < 3; ++round) {
        for (size_t block : {16u, 1u, 7u, 64u, 4096u}) {
          for (size_t i = 0; i + block <= in.size(); i += block) model->Process(in.data() + i, out.data() + i, block);
        }
      }
      model->Prewarm();
      EXPECT_EQ(watch.count(), 0) << text.substr(0, 60) << (fast ? " fast" : " exact");
    }
  }
}

}  // namespace
