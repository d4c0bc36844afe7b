#pragma once
// Turns the panel's input frames into event codes: three footswitches, five push buttons, five
// quadrature encoders, the two footswitch pairs and the idle detector. It is fed one frame at a
// time with the time of the scan; every machine starts at the first frame, whose levels are the
// inputs' rest levels (an input held at power-up counts as released).
//
// Threads: one thread feeds it (the event thread); codes leave through the sink. takenInputs may
// be read from any thread.
#include <atomic>
#include <cstdint>
#include <functional>

class InputScanner {
 public:
  using Sink = std::function<void(int code)>;

  static constexpr int64_t debounceUs = 50000;
  static constexpr int64_t longPressUs = 1500000;
  static constexpr int64_t pressTimerLimitUs = 3000000;
  static constexpr int64_t encoderPauseUs = 2000000;

  // Input bits of the board.
  static constexpr int footswitch1Bit = 23, footswitch2Bit = 16, footswitch3Bit = 0;
  static constexpr int browseBit = 22, button2Bit = 19, button3Bit = 12, button4Bit = 10, button5Bit = 5;
  struct EncoderBits {
    int a, b;
  };
  // Contacts A and B of the encoders, main first, with the direction flag clear.
  static constexpr EncoderBits encoderBits[5] = {{21, 20}, {17, 18}, {13, 14}, {11, 4}, {3, 6}};

  // `idleFrames`: frames without a change of the buttons and encoders before code 3 (0: never).
  InputScanner(Sink sink, int idleFrames);

  // One frame: bit n of `inputs` is input n. `reversed` swaps every encoder's contacts.
  void scan(uint32_t inputs, int64_t nowUs, bool reversed);

  // The footswitches and buttons at the levels the scanner has taken them (after the debounce),
  // bit n = input n. Whoever works a panel by program can hold a level until it is taken.
  uint32_t takenInputs() const { return taken_.load(std::memory_order_acquire); }

 private:
  // Debounce, press, hold and release of one input (a bit, or a pair's latch).
  struct Switch {
    bool rest = false;
    bool status = false;
    bool previous = false;
    int64_t debounceTime = 0;
    int64_t pressTimer = 0;
    bool longEnabled = true;
  };
  struct Codes {
    int press, shortRelease, hold, holdRelease;  // -1: not queued
  };
  struct Pair {
    int first, second;  // footswitch indices
    bool latch = false;
    int64_t lastAway = 0;
    Switch machine;
  };
  struct Encoder {
    int previous = 0;
    int sum = 0;
    int64_t pause = 0;
  };

  void start(uint32_t inputs, int64_t now, bool reversed);
  void step(Switch& s, bool raw, int64_t now, const Codes& codes);
  void latch(Pair& p, uint32_t inputs, int64_t now);
  void silence(Switch& s, bool raw, int64_t now);
  void decode(Encoder& e, int value, int64_t now, int up, int down);
  void idle(uint32_t inputs);
  void publishTaken();
  void queue(int code) {
    if (code >= 0) sink_(code);
  }

  Sink sink_;
  const int idleFrames_;
  bool started_ = false;
  Pair pairs_[2];
  Switch footswitches_[3];
  Switch buttons_[5];
  Encoder encoders_[5];
  bool idleReference_ = false;
  int idleCounter_ = 0;
  std::atomic<uint32_t> taken_{0};
};
