#pragma once
// The host profile's panel pipe (PEDALYARD_PANEL=PATH): a named pipe the unit creates and reads
// lines from, each working the simulated panel as a hand would, so that the codes come from the
// unit's own input scanner:
//   press NAME | release NAME | tap NAME    a footswitch or button (tap: press, 100 ms, release)
//   hold NAME MS                            pressed for MS milliseconds
//   turn NAME N                             an encoder by N detents (negative: counter-clockwise)
// with the names of PanelControls.h. Each new level lasts at least 100 ms before the next line
// applies, so that the scanner's debounce sees every step. Other lines are logged and ignored.
#include <functional>
#include <string>

class SimulatedPanel;

class HostPanelPipe {
 public:
  static constexpr int settleMs = 100;
  static constexpr int tapMs = 100;
  static constexpr long maxHoldMs = 600000;
  static constexpr long maxDetents = 1000;

  // Lines go to `panel`; `wait` sleeps that many milliseconds.
  HostPanelPipe(SimulatedPanel& panel, std::function<void(int ms)> wait);

  // Applies one line (without its line end); false when it is not understood (logged).
  bool apply(const std::string& line);

  // Creates the pipe at `path` (an existing pipe is reused) and starts a thread that applies its
  // lines to the host's panel; false when no pipe can be made there (logged).
  static bool start(const std::string& path);

 private:
  void level(int bit, bool pressed, int ms);

  SimulatedPanel& panel_;
  std::function<void(int)> wait_;
};
