#include "com/HostSerialPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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
std::string clientSide;
int unitMaster = -1;
int clientMaster = -1;
// The descriptor of the unit's end that the transport reopens through "/proc/self/fd/N"; a new
// pair is put in its place when the old one is hung up.
int unitSlot = -1;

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

// Writes everything, waiting while the other end's buffer is full; false (the rest dropped) when
// that end hangs up meanwhile, so a client that went away never stalls the relay.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLHUP) != 0) return false;
  }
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

// What was on its way to the departed client stays in its end's input queue, where the next
// client to open that end would read it first; what it sent last is for a unit that no longer
// serves it.
void forgetClient() {
  int side = ::open(clientSide.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (side >= 0) {
    tcflush(side, TCIFLUSH);
    close(side);
  }
  char buffer[4096];
  while (read(clientMaster, buffer, sizeof(buffer)) > 0) {
  }
}

void relay(void*) {
  char buffer[4096];
  bool clientSeen = false;
  for (;;) {
    pollfd fds[2] = {{unitMaster, POLLIN, 0}, {clientMaster, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0 && errno != EINTR) vTaskDelay(20000);
    // While no client holds its end open, the client side reports a hang-up.
    bool client = (fds[1].revents & POLLHUP) == 0;
    if (client || (fds[1].revents & POLLIN) != 0) clientSeen = true;
    if (!client && clientSeen) {
      clientSeen = false;
      forgetClient();
      hangUpUnitSide();
      continue;
    }
    bool unitData = (fds[0].revents & POLLIN) != 0;
    if (unitData) {
      ssize_t n = read(unitMaster, buffer, sizeof(buffer));
      // Without a client the unit's bytes are lost, as on a USB port without a host.
      if (n > 0 && client) writeAll(clientMaster, buffer, static_cast<size_t>(n));
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = read(clientMaster, buffer, sizeof(buffer));
      if (n > 0) writeAll(unitMaster, buffer, static_cast<size_t>(n));
    }
    if (!client && !unitData) vTaskDelay(20000);
  }
}

bool create() {
  Pty unit;
  Pty client;
  // The relay keeps the unit's end open, so that side never hangs up while the transport
  // reopens it; the transport opens it anew through that descriptor.
  int unitSlave = openPty(unit);
  if (unitSlave < 0) return false;
  int clientSlave = openPty(client);
  if (clientSlave < 0) return false;
  // Closing it again puts the client side in the hung-up state until a client opens it.
  close(clientSlave);
  unitMaster = unit.master;
  clientMaster = client.master;
  unitSlot = unitSlave;
  unitPath = "/proc/self/fd/" + std::to_string(unitSlave);
  clientSide = client.slave;
  return xTaskCreatePinnedToCore(relay, "serialLink", 0, nullptr, 0, nullptr, 0) == 0;
}
}  // namespace

const char* HostSerialPort::open() {
  static const bool created = create();
  if (!created) {
    printf("ERROR (%s): no pseudo-terminal for the host serial port\n", TAG);
    return "/dev/ttyGS0";
  }
  printf("I (%s): host serial port %s\n", TAG, clientSide.c_str());
  return unitPath.c_str();
}

const std::string& HostSerialPort::clientPath() { return clientSide; }

int hostTcpPort() {
  int port = 0;
  std::string text = HostProfile::value("PEDALYARD_TCP_PORT");
  if (!text.empty() && tryParseInt(text, port, '\0') == static_cast<int>(text.size()) && port >= 1 &&
      port <= 65535)
    return port;
  if (!text.empty()) printf("W (%s): PEDALYARD_TCP_PORT=%s is no port, using 8080\n", "Wifi", text.c_str());
  return 8080;
}
