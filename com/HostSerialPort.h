#pragma once
// The host profile's stand-ins for the device port and the network port. On a PC there is no USB
// gadget: pseudo-terminals joined by a relay thread play its two ends, so the serial transport
// opens, reads and reopens a terminal exactly as on the board while a client opens the other one.
//
// The path clients open is "serial" in the unit's home, a link to a terminal of the client's own:
// each client that opens it gets a fresh terminal, and each close hangs up the unit's end there and
// then, so nothing a client left unread or half sent reaches the next, however soon that one comes.
// A terminal is never shared: a second open of one cuts off everyone on it. The link is looked
// after for as long as the unit runs: one that is missing, replaced or could not be made (a home
// out of inodes) is made again, and none is left naming a terminal that no longer waits. When the
// unit stops the link goes with it: the freed terminal's number is soon another program's.
// Only that path is ever named as a port: the transport opens its own end through this process's
// descriptor ("/proc/self/fd/N"), so its log lines cannot be taken for a port to open.
#include <string>

class HostSerialPort {
 public:
  // Creates the unit's pair, the first client terminal and the relay thread once. Returns the path
  // the serial transport opens, or null when the port cannot run on this PC (told once): the board's
  // device is never a stand-in's fallback. A link that cannot be made yet does not stop the port;
  // the relay makes it as soon as it can, and puts it back when it goes missing.
  static const char* open();
  // Called by the serial transport after each open of `path`: the first open of the unit's end
  // logs "I (Serial): host serial port <path>" with the path clients open, once, after the
  // start-up lines. Only a link of this unit's is named: while none could be made, a line tells
  // what stands at the path instead, and the port is named once the link is made.
  static void announce(const char* path);
  // The unit stops: the link is removed if it still names this unit's terminal, and never made
  // again. Any thread; nothing to do when the port never ran.
  static void withdraw();
  // The path clients open; empty until open() succeeded.
  static const std::string& clientPath();
};

// The TCP port of the host profile: PEDALYARD_TCP_PORT when it holds 1..65535, else 8080.
int hostTcpPort();
