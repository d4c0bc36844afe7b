#include "audio/Codec.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "audio/CM4_I2S.h"

namespace {
constexpr const char* TAG = "Codec";

// The list is touched by the event thread (and the host profile's start-up before it); the lock
// only keeps a stray registration from another thread safe. The audio thread never takes it.
std::mutex ifacesMutex;
std::vector<CodecInterface*> ifaces;

// Written by the search on the event thread, read by the audio thread.
std::atomic<CodecInterface*> activeCodec{nullptr};

alignas(64) float data[Codec::kChannels][Codec::kFrames];
}  // namespace

void Codec::addInterface(CodecInterface* iface) {
  if (iface == nullptr) return;
  std::lock_guard lock(ifacesMutex);
  for (CodecInterface* known : ifaces)
    if (known == iface) return;
  ifaces.push_back(iface);
}

int Codec::search() {
  std::vector<CodecInterface*> drivers;
  {
    std::lock_guard lock(ifacesMutex);
    drivers = ifaces;
  }
  for (CodecInterface* driver : drivers) {
    driver->initializeIO();
    printf("I (%s): %s search\n", TAG, driver->name);
    if (driver->initialize()) {
      printf("I (%s): %s installed (fs=%d)\n", TAG, driver->name, kSampleRate);
      activeCodec.store(driver, std::memory_order_release);
      return 0;
    }
    printf("I (%s): %s not found\n", TAG, driver->name);
  }
  if (activeCodec.load(std::memory_order_acquire) == nullptr)
    printf("ERROR (%s): No audio codec connected\n", TAG);
  return 0;
}

int Codec::initialize() {
  // Created once: a second call searches again instead of stacking up board drivers.
  static CM4_I2S* board = new CM4_I2S();
  addInterface(board);
  return search();
}

CodecInterface* Codec::getActiveCodec() { return activeCodec.load(std::memory_order_acquire); }

float (*Codec::getAudio())[Codec::kFrames] { return data; }

bool Codec::audioRead(float gain) {
  CodecInterface* codec = activeCodec.load(std::memory_order_acquire);
  return codec != nullptr && codec->audioRead(gain);
}

bool Codec::audioWrite(float gain) {
  CodecInterface* codec = activeCodec.load(std::memory_order_acquire);
  return codec != nullptr && codec->audioWrite(gain);
}

void Codec::reset() {
  std::lock_guard lock(ifacesMutex);
  ifaces.clear();
  activeCodec.store(nullptr, std::memory_order_release);
}
