#include "controls/SourceMidi.h"

// The Linux termios2 interface (any baud rate) clashes with <termios.h>, which stays out of here.
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "porting/LogText.h"

namespace {
constexpr const char* TAG = "SourceMidi";
constexpr int midiBaud = 31250;
}  // namespace

uint8_t SourceMidi::MIDI_CLOCK_MESSAGE[1] = {0xF8};

SourceMidi::SourceMidi(const char* name, const char* label, const char* path, int unused1, int unused2)
    : Source(name, label),
      unused1(unused1),
      unused2(unused2),
      path(path),
      fd(-1),
      readBuffer(new uint8_t[readSize]),
      message{},
      messageCount(0),
      messageType(-1),
      messageChannel(0),
      initialized(false),
      openFailing(false),
      setupFailing(false) {}

SourceMidi::~SourceMidi() {
  if (fd >= 0) close(fd);
}

bool SourceMidi::initialize() {
  if (fd >= 0) closePort();  // called again on an open port: start over rather than leak it
  if (path == nullptr) return false;
  fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Tried again every pass; one line per run of failures keeps a missing port from flooding
    // the log a hundred times a second.
    if (!openFailing) printf("ERROR (%s): Error in opening %s\n", TAG, logText(path).c_str());
    openFailing = true;
    return false;
  }
  openFailing = false;

  int lines = 0;
  ioctl(fd, TIOCMGET, &lines);
  lines &= ~(TIOCM_DTR | TIOCM_RTS | TIOCM_CTS);
  ioctl(fd, TIOCMSET, &lines);

  termios2 options{};
  int result = ioctl(fd, TCGETS2, &options);
  if (result == 0) {
    options.c_iflag = 0;
    options.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CBAUDEX | CSIZE | CSTOPB | PARENB | CRTSCTS);
    options.c_cflag |= BOTHER | CS8 | CREAD | CLOCAL;
    options.c_lflag = 0;
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;
    options.c_ispeed = midiBaud;
    options.c_ospeed = midiBaud;
    result = ioctl(fd, TCSETS2, &options);
  }
  if (result != 0) {
    // A port left at another speed or framing would read garbage as MIDI: not used, tried again
    // on a later pass like a port that did not open.
    const int error = errno;
    if (!setupFailing)
      printf("ERROR (%s): %s - cannot set 31250 baud: %s\n", TAG, logText(path).c_str(), strerror(error));
    setupFailing = true;
    closePort();
    return false;
  }
  setupFailing = false;

  termios2 actual{};
  ioctl(fd, TCGETS2, &actual);
  printf("I (%s): Actual baud rate: %d baud\n", TAG, static_cast<int>(actual.c_ospeed));
  printf("I (%s): %s - load complete\n", TAG, logText(path).c_str());
  printf("I (%s): Driver install done\n", TAG);
  // A new connection starts a new stream: nothing half-received before carries over.
  messageCount = 0;
  messageType = -1;
  initialized = true;
  return true;
}

void SourceMidi::closePort() {
  close(fd);
  fd = -1;
  initialized = false;
}

void SourceMidi::tasks() {
  if (!initialized) {
    if (!initialize()) return;
  }
  ssize_t n = read(fd, readBuffer.get(), readSize);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    // The device failed or went away: open it again on a later pass.
    printf("ERROR (%s): %s - read error: %s\n", TAG, logText(path).c_str(), strerror(errno));
    closePort();
    return;
  }
  if (n == 0) {
    // With VMIN and VTIME at 0 an empty read is also what a hung-up port (an unplugged adapter, a
    // closed far end) gives, for ever: only poll tells the two apart.
    pollfd port{fd, POLLIN, 0};
    if (poll(&port, 1, 0) > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      printf("ERROR (%s): %s - disconnected\n", TAG, logText(path).c_str());
      closePort();
    }
    return;
  }
  parse(readBuffer.get(), static_cast<int>(n));
  // MIDI thru. A port that cannot take it all now drops the rest, as a busy wire would.
  ssize_t written = write(fd, readBuffer.get(), static_cast<size_t>(n));
  (void)written;
}

void SourceMidi::parse(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0xF8) {
      // Real-time bytes may interrupt any message and leave it intact.
      if (b == 0xF8) send(MIDI_CLOCK_MESSAGE, 1);
      continue;
    }
    if (b & 0x80) {
      message[0] = b;
      messageCount = 1;
      messageType = (b >> 4) & 7;
      messageChannel = b & 0x0F;
      continue;
    }
    // Running status: a data byte after a complete control or program change starts the next one.
    if ((messageType == 3 && messageCount == 3) || (messageType == 4 && messageCount == 2)) messageCount = 1;
    if (messageCount < 6) message[messageCount++] = b;
    if (messageType == 3 && messageCount == 3)
      send(message, 3);
    else if (messageType == 4 && messageCount == 2)
      send(message, 2);
  }
}
