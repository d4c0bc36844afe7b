#pragma once
// The host profile's stand-in for the unit's shift-register chain: a panel of inputs (buttons,
// footswitches and the two contacts of each encoder) and outputs (LEDs) that answers each SPI
// frame as the hardware does. Input n is bit n % 8 of received byte n / 8; output n is bit n % 8 of
// the transmitted byte (length - 1 - n / 8), as the I/O array numbers them. Which input is which
// button belongs to the board support; the panel only knows bits.
//
// Threads: the SPI thread calls transfer; tests and tools drive the inputs and read the outputs
// from any thread. One small lock guards the state; a paced frame sleeps outside it.
#include <cstdint>
#include <deque>
#include <mutex>

#include "controls/SpiBus.h"

class SimulatedPanel : public SpiBus {
 public:
  // Largest frame the panel answers: 32 bytes, 256 inputs and outputs.
  static constexpr int maxBytes = 32;

  // Paced frames are timed in batches of this length: the SPI thread sleeps once per batch
  // rather than once per frame, a fiftieth of the wake-ups at the board's frame rate.
  static constexpr int64_t batchNs = 10000000;

  // Paced: each frame lasts as long as its bits take at the frame's SPI clock (200 µs for 24 bits
  // at 120 kHz), so the I/O array's ring drains at the board's rate. The frames of a batch go
  // back to back, then the panel sleeps until the batch's time is over: the same frames at the
  // same average rate, each seen when the array takes it (every 10 ms), as on the board.
  explicit SimulatedPanel(bool paced);
  // The host profile's panel (paced).
  static SimulatedPanel& instance();

  bool open(const char* path) override;
  int writeMode(uint8_t mode) override;
  int readMode(uint8_t* mode) override;
  int transfer(spi_ioc_transfer* frame) override;
  int descriptor() const override;

  // Holds input n at a level (a button held or released). Inputs start at 0.
  void setInput(int n, bool level);
  void press(int n) { setInput(n, true); }
  void release(int n) { setInput(n, false); }
  // The level input n has in the next frame.
  bool input(int n) const;
  // Turns the encoder on inputs a and b by whole detents: four quadrature transitions each, one
  // per frame. Positive detents step the contacts 00, 10, 11, 01 (a leads), negative the reverse.
  void turn(int a, int b, int detents);
  // Encoder transitions not yet sent.
  int pendingSteps() const;

  // Output n as the last frame left it (an LED on or off).
  bool output(int n) const;
  // Frames since clearCounts in which output n was on, and all frames since then.
  long onFrames(int n) const;
  long frames() const;
  void clearCounts();
  // The SPI mode last written.
  uint8_t mode() const;

 protected:
  // The monotonic clock and the sleep of a paced panel (tests put a fake time in).
  virtual int64_t nowNs() const;
  virtual void sleepUntilNs(int64_t ns);

 private:
  struct Step {
    int bit;
    bool level;
  };
  static bool bitOf(const uint8_t* bytes, int n) { return (bytes[n / 8] >> (n % 8)) & 1; }
  static void setBitOf(uint8_t* bytes, int n, bool level);
  void pace(uint32_t bytes, uint32_t speedHz);

  const bool paced_;
  mutable std::mutex mutex_;
  bool open_ = false;
  uint8_t mode_ = 0;
  // Levels in the next frame, and after every queued encoder step.
  uint8_t inputs_[maxBytes] = {};
  uint8_t planned_[maxBytes] = {};
  std::deque<Step> steps_;
  uint8_t outputs_[maxBytes] = {};
  long onFrames_[maxBytes * 8] = {};
  long frames_ = 0;
  // Monotonic ns at which the next paced frame ends (on the SPI thread only).
  int64_t nextFrameNs_ = 0;
};
