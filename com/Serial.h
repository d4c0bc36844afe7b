#pragma once
// The transport over the USB serial function of the device port ("/dev/ttyGS0" on the board, a
// pseudo-terminal on a PC). A request is text ended by one NUL, the reply likewise; the host waits
// for a reply's NUL before it sends its next request, but requests that arrive early are kept and
// run, in order, once the reply before them has gone out.
#include <cstdint>
#include <memory>
#include <string>

#include "com/ComInterface.h"
#include "porting/RepeatLimiter.h"

class Serial : public ComInterface {
 public:
  // The two ints are kept and not used. `path` is not copied and must outlive the transport.
  Serial(Node* root, const char* path, int unused1, int unused2);
  ~Serial() override;

  // Enables the transport; the port opens about 2 s after the first pass.
  void initialize() override;
  // One pass: read what arrived, run complete requests, write the pending reply.
  void tasks() override;

  // Receive buffer size: a request of more than size - 1 bytes is discarded up to its NUL.
  static constexpr int bufferSize = 10000;
  // Time between two attempts to open the port.
  static constexpr int64_t reopenDelayUs = 2000000;

  // True while the port is open (tests).
  bool isOpen() const { return fd >= 0; }

 private:
  // Closes the port after the host went away or the port failed; what was received and the
  // reply not yet sent belong to the host that is gone.
  void disconnect();
  void readPort();
  // Starts the next complete request when no reply is pending; false when there is none.
  bool startNextRequest();
  // Runs more lines of the request under way while little of its reply waits to go out.
  void produce(int64_t turnEnd);
  // Writes what it can of the pending reply; true when all of it produced so far went out (the
  // reply is then complete, or more of it is to be produced).
  bool writeReply();

  const int unused1;
  const int unused2;
  const char* const path;
  int fd;
  std::unique_ptr<char[]> buffer;
  const int size;
  int count;
  int sent;
  int enabled;
  bool replyPending;
  // Bytes of an overlong request are dropped until its NUL has passed.
  bool discarding;
  std::string reply;
  // The request being answered, its reply going out as it is produced.
  RequestRun request;
  // Names the host on the port to the update; a new one after every hang-up.
  uint64_t clientId;
  // Monotonic µs of the last open attempt; set by the first pass.
  int64_t lastOpen;
  bool firstPass;
  RepeatLimiter tooLongLines{1000000};
};

// Opens a serial port raw and non-blocking; *fd stays -1 on failure (logged).
void open_port(const char* path, int* fd);
// Raw mode: no line editing, echo, signals, flow control or output processing; reads return as
// soon as one byte is there. Speed and character size stay as they are. 0 or tcgetattr's error.
int make_port_raw(int fd);
