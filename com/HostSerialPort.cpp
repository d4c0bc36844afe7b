#include "com/HostSerialPort.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "com/TerminalWatch.h"
#include "porting/HostProfile.h"
#include "porting/StringUtils.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "Serial";

struct Pty {
  int master = -1;
  std::string slave;
};

std::string unitPath;
// The path clients open: a link to the terminal that waits for the next client.
std::string linkPath;
int unitMaster = -1;
// The descriptor of the unit's end that the transport reopens through "/proc/self/fd/N"; a new
// pair is put in its place when the old one is hung up.
int unitSlot = -1;
// Every client gets a terminal of its own, so nothing one client left behind (bytes it did not
// read, half a request) can reach the next. The waiting terminal is the one the link names; it
// becomes the client's terminal when the client opens it, and a fresh one waits in its place.
Pty waiting;
int clientMaster = -1;
TerminalWatch terminals;

// A new pair with its slave in raw mode from the start: a line discipline would echo one end's
// bytes back to it. Returns an open descriptor of the slave, or -1.
int openPty(Pty& pty) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty.master < 0) return -1;
  char name[128];
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 || ptsname_r(pty.master, name, sizeof(name)) != 0)
    return -1;
  pty.slave = name;
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return -1;
  termios options{};
  tcgetattr(slave, &options);
  cfmakeraw(&options);
  tcsetattr(slave, TCSANOW, &options);
  return slave;
}

// Makes a fresh terminal wait for the next client and points the link at it, replacing the link
// in one step so that an open always finds a terminal. False (logged) when it cannot.
bool prepareWaiting() {
  Pty fresh;
  int slave = openPty(fresh);
  // Opened and closed before the watch starts: only the client's open is seen.
  if (slave >= 0) close(slave);
  const std::string temp = linkPath + ".new";
  unlink(temp.c_str());
  if (slave < 0 || !terminals.watchWaiting(fresh.slave) || symlink(fresh.slave.c_str(), temp.c_str()) != 0 ||
      rename(temp.c_str(), linkPath.c_str()) != 0) {
    printf("ERROR (%s): no terminal for the next client of the host serial port: %s\n", TAG, strerror(errno));
    if (fresh.master >= 0) close(fresh.master);
    unlink(temp.c_str());
    return false;
  }
  if (waiting.master >= 0 && waiting.master != clientMaster) close(waiting.master);
  waiting = fresh;
  return true;
}

// A host that closes the gadget's port hangs up the unit's end: the transport reads nothing,
// drops what it held for that host and opens the port again. Here the unit's pair is hung up by
// closing its master, after a fresh pair has taken its place behind the same path.
void hangUpUnitSide() {
  Pty fresh;
  int slave = openPty(fresh);
  if (slave < 0 || dup3(slave, unitSlot, O_CLOEXEC) < 0) {
    if (slave >= 0) close(slave);
    if (fresh.master >= 0) close(fresh.master);
    // Without a fresh pair the old one stays; at least what the unit sent is not kept for the
    // next client.
    printf("ERROR (%s): no pseudo-terminal to hang up the host serial port: %s\n", TAG, strerror(errno));
    tcflush(unitMaster, TCIFLUSH);
    return;
  }
  close(slave);
  close(unitMaster);
  unitMaster = fresh.master;
}

// The client's terminal goes with everything still in it, and the unit sees the hang-up.
void endSession() {
  if (clientMaster < 0) return;
  close(clientMaster);
  // Still the waiting one too when no fresh terminal could be made for the next client.
  if (waiting.master == clientMaster) waiting.master = -1;
  clientMaster = -1;
  hangUpUnitSide();
}

// Writes everything, waiting while the other end's buffer is full; false (the rest dropped) when
// a client opens or closes the port meanwhile, so a client that went away never stalls the relay.
bool writeAll(int fd, const char* data, size_t size, bool toClient) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p[2] = {{fd, POLLOUT, 0}, {terminals.fd(), POLLIN, 0}};
    if (poll(p, 2, 100) > 0 && ((p[0].revents & POLLHUP) != 0 || (toClient && (p[1].revents & POLLIN) != 0)))
      return false;
  }
  return true;
}

void relay(void*) {
  char buffer[4096];
  for (;;) {
    pollfd fds[3] = {{unitMaster, POLLIN, 0}, {clientMaster, POLLIN, 0}, {terminals.fd(), POLLIN, 0}};
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) vTaskDelay(20000);
    const TerminalWatch::Events events = terminals.take();
    // A new client: whoever held the port before is gone (or is cut off), and the unit sees a
    // hang-up before the first byte of the new client reaches it.
    if (events.opened) {
      const int opened = waiting.master;
      const bool fresh = opened != clientMaster;
      endSession();
      if (fresh) clientMaster = opened;
      prepareWaiting();
    }
    // Every close is a hang-up. A terminal is never handed on: another process that opened it
    // before the link moved on is cut off rather than given what the client before left in it.
    if ((events.opened && events.waitingClosed) || (!events.opened && events.clientClosed)) endSession();
    if (events.opened || events.clientClosed) continue;
    if (fds[1].revents & POLLIN) {
      ssize_t n = read(clientMaster, buffer, sizeof(buffer));
      if (n > 0) writeAll(unitMaster, buffer, static_cast<size_t>(n), false);
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      // The client closed its terminal; what it sent and did not send whole goes with it.
      endSession();
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(unitMaster, buffer, sizeof(buffer));
      // Without a client the unit's bytes are lost, as on a USB port without a host.
      if (n > 0 && clientMaster >= 0) writeAll(clientMaster, buffer, static_cast<size_t>(n), true);
    }
  }
}

bool create() {
  Pty unit;
  // The relay keeps the unit's end open, so that side never hangs up while the transport
  // reopens it; the transport opens it anew through that descriptor.
  int unitSlave = openPty(unit);
  if (unitSlave < 0) return false;
  unitMaster = unit.master;
  unitSlot = unitSlave;
  unitPath = "/proc/self/fd/" + std::to_string(unitSlave);
  linkPath = HostProfile::homePath("serial");
  if (!prepareWaiting()) return false;
  return xTaskCreatePinnedToCore(relay, "serialLink", 0, nullptr, 0, nullptr, 0) == 0;
}
}  // namespace

const char* HostSerialPort::open() {
  static const bool created = create();
  if (!created) {
    printf("ERROR (%s): no pseudo-terminal for the host serial port\n", TAG);
    return "/dev/ttyGS0";
  }
  return unitPath.c_str();
}

void HostSerialPort::announce(const char* path) {
  static std::atomic<bool> announced{false};
  if (unitPath.empty() || unitPath != path || announced.exchange(true)) return;
  printf("I (%s): host serial port %s\n", TAG, linkPath.c_str());
}

const std::string& HostSerialPort::clientPath() { return linkPath; }

int hostTcpPort() {
  int port = 0;
  std::string text = HostProfile::value("PEDALYARD_TCP_PORT");
  if (!text.empty() && tryParseInt(text, port, '\0') == static_cast<int>(text.size()) && port >= 1 &&
      port <= 65535)
    return port;
  if (!text.empty()) printf("W (%s): PEDALYARD_TCP_PORT=%s is no port, using 8080\n", "Wifi", text.c_str());
  return 8080;
}
