#include "controls/SimulatedPanel.h"

#include <cerrno>
#include <ctime>

namespace {
// Quadrature state v = a * 2 + b after one step forward (00, 10, 11, 01) or back.
constexpr int forward[4] = {2, 0, 3, 1};
constexpr int backward[4] = {1, 3, 0, 2};
}  // namespace

SimulatedPanel::SimulatedPanel(bool paced) : paced_(paced) {}

SimulatedPanel& SimulatedPanel::instance() {
  // Never destroyed: the SPI thread uses it until the process ends.
  static auto* panel = new SimulatedPanel(true);
  return *panel;
}

bool SimulatedPanel::open(const char*) {
  std::lock_guard<std::mutex> guard(mutex_);
  open_ = true;
  return true;
}

int SimulatedPanel::writeMode(uint8_t mode) {
  std::lock_guard<std::mutex> guard(mutex_);
  mode_ = mode;
  return 0;
}

int SimulatedPanel::readMode(uint8_t* mode) {
  std::lock_guard<std::mutex> guard(mutex_);
  *mode = mode_;
  return 0;
}

int SimulatedPanel::descriptor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return open_ ? 0 : -1;
}

void SimulatedPanel::setBitOf(uint8_t* bytes, int n, bool level) {
  uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  bytes[n / 8] = level ? static_cast<uint8_t>(bytes[n / 8] | mask) : static_cast<uint8_t>(bytes[n / 8] & ~mask);
}

int SimulatedPanel::transfer(spi_ioc_transfer* frame) {
  const uint32_t length = frame->len;
  if (length == 0 || length > maxBytes) {
    errno = EINVAL;
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!open_) {
      errno = EBADF;
      return -1;
    }
    if (!steps_.empty()) {
      setBitOf(inputs_, steps_.front().bit, steps_.front().level);
      steps_.pop_front();
    }
    auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(frame->rx_buf));
    auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(frame->tx_buf));
    if (rx != nullptr)
      for (uint32_t k = 0; k < length; ++k) rx[k] = inputs_[k];
    if (tx != nullptr) {
      // Output 0 is the last byte shifted out.
      for (uint32_t k = 0; k < length; ++k) outputs_[length - 1 - k] = tx[k];
      for (uint32_t n = 0; n < length * 8; ++n)
        if (bitOf(outputs_, static_cast<int>(n))) ++onFrames_[n];
    }
    ++frames_;
  }
  if (paced_) pace(length, frame->speed_hz);
  return static_cast<int>(length);
}

void SimulatedPanel::pace(uint32_t bytes, uint32_t speedHz) {
  if (speedHz == 0) return;
  const int64_t duration = static_cast<int64_t>(bytes) * 8 * 1000000000 / speedHz;
  const int64_t now = nowNs();
  // Frames follow each other without drift; after a stall of more than a batch the schedule
  // starts again from now rather than bursting to catch up.
  if (nextFrameNs_ < now - batchNs) nextFrameNs_ = now;
  nextFrameNs_ += duration;
  // A sleep per frame (5000 a second) would cost the SPI thread more than all it does; the panel
  // runs at most one batch ahead of its frames' time instead.
  if (nextFrameNs_ - now >= batchNs) sleepUntilNs(nextFrameNs_);
}

int64_t SimulatedPanel::nowNs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SimulatedPanel::sleepUntilNs(int64_t ns) {
  timespec until{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void SimulatedPanel::setInput(int n, bool level) {
  if (n < 0 || n >= maxBytes * 8) return;
  std::lock_guard<std::mutex> guard(mutex_);
  setBitOf(inputs_, n, level);
  setBitOf(planned_, n, level);
}

bool SimulatedPanel::input(int n) const {
  if (n < 0 || n >= maxBytes * 8) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  return bitOf(inputs_, n);
}

void SimulatedPanel::turn(int a, int b, int detents) {
  if (a < 0 || a >= maxBytes * 8 || b < 0 || b >= maxBytes * 8 || a == b) return;
  std::lock_guard<std::mutex> guard(mutex_);
  int v = bitOf(planned_, a) * 2 + bitOf(planned_, b);
  const int* next = detents >= 0 ? forward : backward;
  for (int i = 0; i < 4 * (detents >= 0 ? detents : -detents); ++i) {
    int w = next[v];
    // Exactly one contact changes per step.
    if ((w ^ v) & 2)
      steps_.push_back({a, (w & 2) != 0});
    else
      steps_.push_back({b, (w & 1) != 0});
    v = w;
  }
  setBitOf(planned_, a, (v & 2) != 0);
  setBitOf(planned_, b, (v & 1) != 0);
}

int SimulatedPanel::pendingSteps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(steps_.size());
}

bool SimulatedPanel::output(int n) const {
  if (n < 0 || n >= maxBytes * 8) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  return bitOf(outputs_, n);
}

long SimulatedPanel::onFrames(int n) const {
  if (n < 0 || n >= maxBytes * 8) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  return onFrames_[n];
}

long SimulatedPanel::frames() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return frames_;
}

void SimulatedPanel::clearCounts() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (long& count : onFrames_) count = 0;
  frames_ = 0;
}

uint8_t SimulatedPanel::mode() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mode_;
}
