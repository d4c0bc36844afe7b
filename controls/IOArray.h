#pragma once
// The chain of SPI shift registers that carries the buttons, encoders and footswitches (inputs)
// and the LEDs (outputs). Each SPI frame clocks the output bits out and the input bits in. The
// event thread prepares frames ahead in a ring of transfer slots (tasks, every 10 ms), the thread
// "IO Array SPI" carries them out back to back, and the event thread takes the completed frames
// one by one (has_data) and reads their inputs. Outputs may follow a software PWM that changes the
// output bit from frame to frame; the PWM counter counts built frames.
//
// Numbering: input n is bit n % 8 of received byte n / 8. Output n is bit n % 8 of transmitted
// byte (block_size - 1 - n / 8): output 0 is in the last byte shifted out.
//
// Threads: the ring positions and the PWM counter belong to the event thread. The two lock-free
// queues are the only hand-over to the SPI thread; at most queue_size - 1 frames are in flight
// across both, so neither grows beyond the ring. Output bits, PWM levels and input bytes are
// atomic, so setters on other threads (the compile pass, the status light) and readers (the home
// screen) never tear or lose a neighbour's bit; a frame may combine bits from before and after a
// concurrent write.
#include <cstdint>

class SpiBus;

class IOArray {
 public:
  // The SPI device of the board.
  static constexpr const char* devicePath = "/dev/spidev0.0";

  // The four trailing ints are accepted and not used. Starts the SPI thread; 1, or 0 with a
  // warning when already initialised.
  static int initialize(int n_io, int scan_freq, int queue_ms, int pwm_depth, int, int, int, int);
  // Fills the ring with frames (event thread, every 10 ms). A refill that finds the ring empty
  // (the event thread came too late) is logged, at most once a second with the count.
  static void tasks();
  // Takes one completed frame: 0 none waiting, 1 inputs unchanged, 2 an input changed.
  static int has_data();
  // Input n of the last frame taken; 0 outside the I/Os.
  static int get_bit(int n);
  // Input byte i of the last frame taken; 0 outside the frame.
  static uint8_t get_byte(int i);
  // Output n on or off; ignored outside the I/Os or before initialisation.
  static void set_bit(int n, uint8_t on);
  // Outputs 8i .. 8i+7 at once.
  static void set_byte(int i, uint8_t value);
  // PWM level of output n (0 .. depth; negative: plain output bit).
  static void set_pwm(int n, int level);
  // A power of two, else a warning and no change.
  static void set_pwm_depth(int depth);
  static int get_max_pwm();
  static int get_max_io();
  // Output byte i in the stored (reversed) order.
  static uint8_t get_output_status(int i);
  // Frames in that many milliseconds.
  static int ms_to_tick(int ms);

  // Builds one frame into the ring: 1 queued, 0 ring full.
  static int task_send();
  // The SPI thread's body.
  static void ioctl_tasks(void*);

  // The bus the SPI thread drives; taken at initialize. When none is set, the board's spidev, or
  // in the host profile the simulated panel.
  static void setBus(SpiBus* bus);
  // Stops the SPI thread and returns to the uninitialised state (tests; the unit never stops it).
  static void shutdown();
  // Frames built and not yet taken back by has_data (event thread; tests, benchmarks).
  static int framesInFlight();
};
