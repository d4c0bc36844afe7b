#include "controls/IOArray.h"

#include <cerrno>
#include <climits>
#include <concurrentqueue/concurrentqueue.h>
#include <cstdio>
#include <cstring>
#include <memory>

#include "controls/SimulatedPanel.h"
#include "controls/SpiBus.h"
#include "porting/Clock.h"
#include "porting/HostProfile.h"
#include "porting/RepeatLimiter.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "IO Array";
constexpr std::memory_order relaxed = std::memory_order_relaxed;

using FrameQueue = moodycamel::ConcurrentQueue<spi_ioc_transfer*>;

struct State {
  std::atomic<bool> initialized{false};
  bool running = false;
  int block_size = 0;
  int max_io = 0;
  int scan_freq = 0;
  int freq = 0;
  int queue_size = 0;
  int start = 0;
  int end = 0;
  std::unique_ptr<uint8_t[]> input_buffer;
  std::unique_ptr<uint8_t[]> output_buffer;
  std::unique_ptr<spi_ioc_transfer[]> buffer;
  // Set by the SPI thread for a frame whose transfer failed, before it is handed back.
  std::unique_ptr<std::atomic<bool>[]> failed;
  std::unique_ptr<std::atomic<uint8_t>[]> input_status;
  std::unique_ptr<std::atomic<uint8_t>[]> output_status;
  std::unique_ptr<std::atomic<int>[]> pwm_status;
  std::atomic<int> pwm_depth{256};
  int pwm_counter = 0;
  SpiBus* bus = nullptr;
  // The board's bus when initialize made it.
  std::unique_ptr<SpiBus> ownedBus;
  std::atomic<bool> stop{false};
  std::atomic<bool> threadRunning{false};
  // An event thread late again and again (a loaded PC) would tell of it at every refill.
  RepeatLimiter emptyLines{1000000};
};

// Never destroyed: the SPI thread runs until the process ends.
State& state() {
  static auto* s = new State;
  return *s;
}
FrameQueue& txQueue() {
  static auto* q = new FrameQueue;
  return *q;
}
FrameQueue& rxQueue() {
  static auto* q = new FrameQueue;
  return *q;
}

bool powerOfTwo(int depth) {
  int p = 1;
  while (p < depth && p < (INT_MAX >> 1)) p <<= 1;
  return p == depth;
}

bool ready() { return state().initialized.load(std::memory_order_acquire); }

// Tells of `count` more refills that found the ring empty, or of the ones held back so far.
void reportEmpty(State& s, uint32_t count) {
  const uint32_t times = s.emptyLines.take(count, esp_timer_get_time());
  if (times == 1)
    printf("W (%s): output queue is empty\n", TAG);
  else if (times > 1)
    printf("W (%s): output queue is empty (%u times)\n", TAG, times);
}

// Index of output n in output_status (and of its PWM level in pwm_status, bit-wise).
int outputByte(const State& s, int n) { return s.block_size - 1 - n / 8; }
}  // namespace

int IOArray::initialize(int n_io, int scan_freq, int queue_ms, int pwm_depth, int, int, int, int) {
  State& s = state();
  if (ready()) {
    printf("W (%s): already initialized\n", TAG);
    return 0;
  }
  s.start = s.end = 0;
  s.running = false;
  s.emptyLines = RepeatLimiter(1000000);
  s.block_size = (n_io + 7) / 8;
  s.scan_freq = scan_freq;
  s.max_io = 8 * s.block_size;
  s.freq = s.max_io * scan_freq;
  s.pwm_depth.store(256, relaxed);
  s.pwm_counter = 0;
  s.queue_size = scan_freq * queue_ms < 2000 ? 2 : scan_freq * queue_ms / 1000;

  const size_t slots = static_cast<size_t>(s.queue_size);
  const size_t bytes = static_cast<size_t>(s.block_size);
  s.input_buffer.reset(new uint8_t[slots * bytes]());
  s.output_buffer.reset(new uint8_t[slots * bytes]());
  s.buffer.reset(new spi_ioc_transfer[slots]());
  s.failed.reset(new std::atomic<bool>[slots]());
  s.input_status.reset(new std::atomic<uint8_t>[bytes]());
  s.output_status.reset(new std::atomic<uint8_t>[bytes]());
  s.pwm_status.reset(new std::atomic<int>[static_cast<size_t>(s.max_io)]);
  for (int i = 0; i < s.max_io; ++i) s.pwm_status[static_cast<size_t>(i)].store(-1, relaxed);

  if (s.bus == nullptr) {
    if (HostProfile::isHost()) {
      printf("I (%s): host profile: simulated panel\n", TAG);
      s.bus = &SimulatedPanel::instance();
    } else {
      s.ownedBus = std::make_unique<SpidevBus>();
      s.bus = s.ownedBus.get();
    }
  }
  s.stop.store(false);
  s.threadRunning.store(true);
  if (xTaskCreatePinnedToCore(ioctl_tasks, "IO Array SPI", 0, nullptr, 40, nullptr, 0) != 0)
    s.threadRunning.store(false);

  if (powerOfTwo(pwm_depth))
    s.pwm_depth.store(pwm_depth, relaxed);
  else
    printf("W (%s): pwm depth must be a power of 2\n", TAG);
  printf("I (%s): Initialized freq = %d, max_io = %d, queue = %d\n", TAG, s.freq, s.max_io, s.queue_size);
  s.initialized.store(true, std::memory_order_release);
  return 1;
}

void IOArray::tasks() {
  if (!ready()) return;
  while (task_send() != 0) {
  }
  state().running = true;
  reportEmpty(state(), 0);
}

int IOArray::task_send() {
  State& s = state();
  if (s.end + 1 == s.start || (s.end + 1 == s.queue_size && s.start == 0)) return 0;
  if (s.end == s.start && s.running) reportEmpty(s, 1);

  const size_t slot = static_cast<size_t>(s.end);
  const size_t bytes = static_cast<size_t>(s.block_size);
  uint8_t* tx = &s.output_buffer[slot * bytes];
  uint8_t* rx = &s.input_buffer[slot * bytes];
  spi_ioc_transfer& frame = s.buffer[slot];
  frame = spi_ioc_transfer{};
  frame.tx_buf = reinterpret_cast<uintptr_t>(tx);
  frame.rx_buf = reinterpret_cast<uintptr_t>(rx);
  frame.len = static_cast<uint32_t>(s.block_size);
  frame.speed_hz = static_cast<uint32_t>(s.freq);
  frame.delay_usecs = 0;
  frame.bits_per_word = 8;

  for (size_t k = 0; k < bytes; ++k) tx[k] = s.output_status[k].load(relaxed);
  for (int i = 0; i < s.max_io; ++i) {
    int level = s.pwm_status[static_cast<size_t>(i)].load(relaxed);
    if (level >= 0 && !(level > s.pwm_counter)) tx[i / 8] = static_cast<uint8_t>(tx[i / 8] & ~(1u << (i % 8)));
  }
  txQueue().enqueue(&frame);

  s.end = s.end + 1 == s.queue_size ? 0 : s.end + 1;
  // Also wraps a counter left above a depth that was lowered meanwhile.
  if (++s.pwm_counter >= s.pwm_depth.load(relaxed)) s.pwm_counter = 0;
  return 1;
}

void IOArray::ioctl_tasks(void*) {
  State& s = state();
  SpiBus* bus = s.bus;
  if (!bus->open(devicePath)) printf("ERROR (%s): Open SPI error\n", TAG);
  uint8_t mode = SPI_MODE_2;
  if (bus->writeMode(mode) < 0) {
    int error = errno;
    printf("ERROR (%s): SPI mode set error %s - %d %d\n", TAG, strerror(error), error, bus->descriptor());
  }
  if (bus->readMode(&mode) < 0) {
    int error = errno;
    printf("ERROR (%s): SPI mode read set error %s - %d %d\n", TAG, strerror(error), error, bus->descriptor());
  }
  bool failing = false;
  while (!s.stop.load()) {
    spi_ioc_transfer* frame = nullptr;
    if (!txQueue().try_dequeue(frame)) {
      vTaskDelay(10000);
      continue;
    }
    const bool ok = bus->transfer(frame) >= 1;
    // A failed frame still goes back, marked, so that its slot is freed: otherwise each failure
    // would shrink the ring for good. One line per run of failures keeps a dead bus from
    // flooding the log at the frame rate.
    if (!ok && !failing) printf("ERROR (%s): Transmission error\n", TAG);
    failing = !ok;
    s.failed[static_cast<size_t>(frame - s.buffer.get())].store(!ok, relaxed);
    rxQueue().enqueue(frame);
  }
  s.threadRunning.store(false);
}

int IOArray::has_data() {
  if (!ready()) return 0;
  State& s = state();
  spi_ioc_transfer* frame = nullptr;
  while (rxQueue().try_dequeue(frame)) {
    const size_t slot = static_cast<size_t>(frame - s.buffer.get());
    s.start = s.start + 1 == s.queue_size ? 0 : s.start + 1;
    // A failed frame read nothing: its slot is free again and the inputs stay as they were.
    if (s.failed[slot].load(relaxed)) continue;
    const uint8_t* rx = &s.input_buffer[slot * static_cast<size_t>(s.block_size)];
    bool changed = false;
    for (int k = 0; k < s.block_size; ++k)
      if (s.input_status[static_cast<size_t>(k)].exchange(rx[k], relaxed) != rx[k]) changed = true;
    return changed ? 2 : 1;
  }
  return 0;
}

int IOArray::get_bit(int n) {
  if (!ready()) return 0;
  const State& s = state();
  if (n < 0 || n >= s.max_io) return 0;
  return (s.input_status[static_cast<size_t>(n / 8)].load(relaxed) >> (n % 8)) & 1;
}

uint8_t IOArray::get_byte(int i) {
  if (!ready()) return 0;
  const State& s = state();
  if (i < 0 || i >= s.block_size) return 0;
  return s.input_status[static_cast<size_t>(i)].load(relaxed);
}

void IOArray::set_bit(int n, uint8_t on) {
  if (!ready()) return;
  State& s = state();
  if (n < 0 || n >= s.max_io) return;
  auto& byte = s.output_status[static_cast<size_t>(outputByte(s, n))];
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  // One atomic step: two threads setting neighbouring bits never lose each other's.
  if (on)
    byte.fetch_or(mask, relaxed);
  else
    byte.fetch_and(static_cast<uint8_t>(~mask), relaxed);
}

void IOArray::set_byte(int i, uint8_t value) {
  if (!ready()) return;
  State& s = state();
  if (i < 0 || i >= s.block_size) return;
  s.output_status[static_cast<size_t>(s.block_size - 1 - i)].store(value, relaxed);
}

void IOArray::set_pwm(int n, int level) {
  if (!ready()) return;
  State& s = state();
  if (n < 0 || n >= s.max_io) return;
  s.pwm_status[static_cast<size_t>(outputByte(s, n) * 8 + n % 8)].store(level, relaxed);
}

void IOArray::set_pwm_depth(int depth) {
  if (powerOfTwo(depth))
    state().pwm_depth.store(depth, relaxed);
  else
    printf("W (%s): pwm depth must be a power of 2\n", TAG);
}

int IOArray::get_max_pwm() { return state().pwm_depth.load(relaxed); }

int IOArray::get_max_io() { return ready() ? state().max_io : 0; }

uint8_t IOArray::get_output_status(int i) {
  if (!ready()) return 0;
  const State& s = state();
  if (i < 0 || i >= s.block_size) return 0;
  return s.output_status[static_cast<size_t>(i)].load(relaxed);
}

int IOArray::ms_to_tick(int ms) {
  // In 64 bits, so a long time-out cannot overflow; a count beyond an int is the largest int.
  int64_t ticks = static_cast<int64_t>(ms) * state().scan_freq / 1000;
  if (ticks > INT_MAX) return INT_MAX;
  if (ticks < INT_MIN) return INT_MIN;
  return static_cast<int>(ticks);
}

void IOArray::setBus(SpiBus* bus) { state().bus = bus; }

void IOArray::shutdown() {
  State& s = state();
  s.stop.store(true);
  while (s.threadRunning.load()) vTaskDelay(1000);
  spi_ioc_transfer* frame = nullptr;
  while (txQueue().try_dequeue(frame) || rxQueue().try_dequeue(frame)) {
  }
  s.initialized.store(false, std::memory_order_release);
  s.running = false;
  s.start = s.end = 0;
  s.block_size = s.max_io = s.scan_freq = s.freq = s.queue_size = 0;
  s.input_buffer.reset();
  s.output_buffer.reset();
  s.buffer.reset();
  s.failed.reset();
  s.input_status.reset();
  s.output_status.reset();
  s.pwm_status.reset();
  s.pwm_depth.store(256, relaxed);
  s.pwm_counter = 0;
  s.bus = nullptr;
  s.ownedBus.reset();
}

int IOArray::framesInFlight() {
  const State& s = state();
  if (!ready()) return 0;
  return (s.end - s.start + s.queue_size) % s.queue_size;
}
