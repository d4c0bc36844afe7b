#pragma once
// The host profile's MIDI port: two pseudo-terminals joined by a relay thread. The MIDI source
// opens one of them exactly as it opens the board's UART; a client (a test, a MIDI tool) opens the
// other, writes MIDI bytes into the unit and reads the unit's MIDI thru. Thru bytes that no client
// reads are dropped, as on a wire with nothing plugged in, so the relay never stalls the input.
#include <string>

class HostMidiPort {
 public:
  // Creates the pair and its relay thread once and logs "I (SourceMidi): host MIDI port <path>"
  // with the path clients open. Returns the path the MIDI source opens, or nullptr when no
  // pseudo-terminal could be made (logged once).
  static const char* open();
  // The path clients open; empty until open() succeeded.
  static const std::string& clientPath();
};
