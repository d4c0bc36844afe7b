#pragma once
// The host profile's panel pipe (PEDALYARD_PANEL=PATH): a named pipe the unit creates and reads
// lines from, each working the simulated panel as a hand would, so that the codes come from the
// unit's own input scanner:
//   press NAME | release NAME | tap NAME    a footswitch or button (tap: press, 100 ms, release)
//   hold NAME MS                            pressed for MS milliseconds
//   turn NAME N                             an encoder by N detents (negative: counter-clockwise)
//   pedal MV                                the expression pedal's input at MV millivolts, as the
//                                           board's converter reads it (0 to 4096; the pedal's
//                                           travel is 0 to 3300), until the next pedal line; a
//                                           sweep is many lines, so they are logged at most once
//                                           a second, with their count
// with the names of PanelControls.h. A new level stays until the unit's input scanner has taken it
// and 100 ms (MS for a hold) beyond, and a turn's steps have all left the panel before the next
// line applies: on a busy machine the scanner may not look for a while, and a tap it never saw
// would be lost. Other lines are logged and ignored.
#include <cstdint>
#include <functional>
#include <string>

#include "porting/RepeatLimiter.h"

class SimulatedAds1115;
class SimulatedPanel;

class HostPanelPipe {
 public:
  static constexpr int settleMs = 100;
  static constexpr int tapMs = 100;
  static constexpr long maxHoldMs = 600000;
  static constexpr long maxDetents = 1000;
  // The converter's full scale at the unit's gain.
  static constexpr long maxPedalMv = 4096;
  // How often the pipe looks whether the scanner has taken a level, and how long it waits for
  // the scanner (or a turn's next step) before it goes on with a warning.
  static constexpr int pollMs = 10;
  static constexpr int giveUpMs = 10000;

  // The switch inputs as the scanner has taken them, bit n = input n (InputScanner::takenInputs).
  using Taken = std::function<uint32_t()>;

  // Lines go to `panel` and the pedal's to `pedal` (the host's converter when null); `wait`
  // sleeps that many milliseconds.
  HostPanelPipe(SimulatedPanel& panel, std::function<void(int ms)> wait, Taken taken, SimulatedAds1115* pedal = nullptr);

  // Applies one line (without its line end); false when it is not understood (logged).
  bool apply(const std::string& line);

  // Creates the pipe at `path` (an existing pipe is reused) and starts a thread that applies its
  // lines to the host's panel, whose levels `taken` reports; false when no pipe can be made there
  // (logged).
  static bool start(const std::string& path, Taken taken);

 private:
  void level(int bit, bool pressed, int ms);
  // Waits while `left` (what is still to happen) is above 0 and keeps falling within giveUpMs;
  // false when it gave up.
  bool await(const std::function<int()>& left);

  SimulatedPanel& panel_;
  SimulatedAds1115& pedal_;
  RepeatLimiter pedalLines_{1000000};
  std::function<void(int)> wait_;
  Taken taken_;
};
