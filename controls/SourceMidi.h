#pragma once
// The MIDI input: a UART at 31250 baud ("/dev/ttyS0" on the board, a pseudo-terminal in the host
// profile) polled every 10 ms on the control thread. Control changes, program changes and timing
// clock go to every linked control node; every byte read is written back out (MIDI thru).
//
// Parsing follows the MIDI wire rules a sender may rely on: a real-time byte (0xF8..0xFF) may
// stand anywhere, even inside another message, without disturbing it; every clock in a read is
// delivered, in order with the other messages; a control or program change may continue with data
// bytes alone (running status). A port that fails is closed and opened again on a later pass; its
// errors are logged once per run of failures.
#include <cstdint>
#include <memory>

#include "controls/Source.h"

class SourceMidi final : public Source {
 public:
  // The one-byte timing clock message.
  static uint8_t MIDI_CLOCK_MESSAGE[1];
  static constexpr int readSize = 256;

  // The two ints are kept and not used. path is not copied; a null path is a unit without a MIDI
  // port, which never opens anything.
  SourceMidi(const char* name, const char* label, const char* path, int unused1, int unused2);
  // Sources live as long as the process; tests close the port here.
  ~SourceMidi();

  // Opens and sets up the port (raw, 31250 baud); the first pass and every later one until it
  // succeeds call it. False, logged once per run of failures, when the port does not open or does
  // not take the settings; it is left closed then.
  bool initialize();
  // One pass: set up the port if needed, read what arrived, hand the messages on, echo the bytes.
  void tasks() override;
  bool isInitialized() const { return initialized; }

 private:
  void parse(const uint8_t* bytes, int count);
  void closePort();

  const int unused1;
  const int unused2;
  const char* const path;
  int fd;
  std::unique_ptr<uint8_t[]> readBuffer;
  uint8_t message[6];
  int messageCount;
  // Status bits 6..4 of the last status byte; -1 until the first one.
  int messageType;
  int messageChannel;
  bool initialized;
  bool openFailing;
  bool setupFailing;
};
