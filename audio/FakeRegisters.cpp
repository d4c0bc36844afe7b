#include "audio/FakeRegisters.h"

#include <cstdio>

#include "audio/CM4_I2S.h"

namespace {
constexpr uint32_t kCsA = CM4_I2S::kPcmBase + CM4_I2S::kCsA;
constexpr uint32_t kFifoA = CM4_I2S::kPcmBase + CM4_I2S::kFifoA;
constexpr uint32_t kStatusBits = CM4_I2S::kTxW | CM4_I2S::kRxR;
constexpr size_t kBufferWords = CM4_I2S::kWords;
}  // namespace

std::string FakeRegisters::describe(const Event& event) {
  char text[64];
  switch (event.kind) {
    case Event::Map: snprintf(text, sizeof(text), "map %08X +%u", event.address, event.value); break;
    case Event::Unmap: snprintf(text, sizeof(text), "unmap %08X +%u", event.address, event.value); break;
    case Event::Write: snprintf(text, sizeof(text), "write %08X = %08X", event.address, event.value); break;
    case Event::Wait: snprintf(text, sizeof(text), "wait %u us", event.value); break;
  }
  return text;
}

uint32_t FakeRegisters::registerValue(uint32_t address) const {
  if (address == kCsA) return readCs();
  auto it = memory_.find(address);
  return it == memory_.end() ? 0 : it->second;
}

size_t FakeRegisters::pushRx(const uint32_t* words, size_t count) {
  size_t pushed = 0;
  while (pushed < count && rxCount_ < kFifoDepth) {
    rx_[(rxHead_ + rxCount_) % kFifoDepth] = words[pushed++];
    ++rxCount_;
  }
  return pushed;
}

std::vector<uint32_t> FakeRegisters::takeTransmitted() {
  sendTx();
  std::vector<uint32_t> words;
  words.swap(sent_);
  return words;
}

void* FakeRegisters::map(uint32_t address, uint32_t length) {
  events_.push_back({Event::Map, address, length});
  for (uint32_t failing : failing_)
    if (failing == address) return nullptr;
  windows_.push_back({address, length, true});
  return &windows_.back();
}

void FakeRegisters::unmap(void* window, uint32_t length) {
  Window* w = lookup(window);
  if (w == nullptr) return;
  events_.push_back({Event::Unmap, w->base, length});
  w->open = false;
}

uint32_t FakeRegisters::read(void* window, uint32_t offset) {
  Window* w = lookup(window);
  if (w == nullptr) return 0;
  uint32_t address = w->base + offset;
  if (address == kCsA) return readCs();
  if (address == kFifoA) {
    ++fifoReads_;
    if (rxCount_ == 0) return 0;  // an empty FIFO reads as silence
    uint32_t word = rx_[rxHead_];
    rxHead_ = (rxHead_ + 1) % kFifoDepth;
    --rxCount_;
    return word;
  }
  return registerValue(address);
}

void FakeRegisters::write(void* window, uint32_t offset, uint32_t value) {
  Window* w = lookup(window);
  if (w == nullptr) return;
  uint32_t address = w->base + offset;
  if (address == kFifoA) {
    if (txCount_ < kFifoDepth) tx_[txCount_++] = value;  // a full FIFO drops the word
    return;
  }
  events_.push_back({Event::Write, address, value});
  if (address == kCsA)
    writeCs(value);
  else
    memory_[address] = value;
}

void FakeRegisters::wait(uint32_t microseconds) { events_.push_back({Event::Wait, 0, microseconds}); }

void FakeRegisters::yield() {
  ++yields_;
  sendTx();
}

FakeRegisters::Window* FakeRegisters::lookup(void* window) {
  for (Window& w : windows_)
    if (&w == window && w.open) return &w;
  ++stray_;
  return nullptr;
}

uint32_t FakeRegisters::readCs() const {
  uint32_t value = cs_;
  bool enabled = (cs_ & CM4_I2S::kEn) != 0;
  if (enabled && (cs_ & CM4_I2S::kRxOn) != 0 && rxCount_ >= kBufferWords) value |= CM4_I2S::kRxR;
  if (enabled && (cs_ & CM4_I2S::kTxOn) != 0 && txCount_ <= kFifoDepth - kBufferWords)
    value |= CM4_I2S::kTxW;
  return value;
}

void FakeRegisters::writeCs(uint32_t value) {
  if ((value & CM4_I2S::kTxClr) != 0) txCount_ = 0;
  if ((value & CM4_I2S::kRxClr) != 0) rxHead_ = rxCount_ = 0;
  cs_ = value & ~(CM4_I2S::kTxClr | CM4_I2S::kRxClr | kStatusBits);
}

void FakeRegisters::sendTx() {
  sent_.insert(sent_.end(), tx_, tx_ + txCount_);
  txCount_ = 0;
}
