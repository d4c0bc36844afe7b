#include "com/HostSerialPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "com/RelayBuffer.h"
#include "com/TerminalWatch.h"
#include "porting/Clock.h"
#include "porting/HostProfile.h"
#include "porting/LogText.h"
#include "porting/RepeatLimiter.h"
#include "porting/RepeatedLine.h"
#include "porting/StringUtils.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "Serial";
// How often the link is looked at: one that is missing, replaced or could not be made comes back
// within this time once it can be made.
constexpr int kCheckMs = 1000;
// A link that cannot be made is tried again at every check; the failure is told at once, and again
// (with its count) at most this often, so that a home the unit cannot write does not fill the log.
constexpr int64_t kFailureLinePeriodUs = 60000000;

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
// No terminal waits (master -1) while none could be made.
Pty waiting;
int clientMaster = -1;
// Counts the clients taken and let go, so that the relay knows when what it polled is stale.
unsigned sessions = 0;
TerminalWatch terminals;
RelayBuffer toUnit;
RelayBuffer toClient;
RepeatLimiter failureLines{kFailureLinePeriodUs};
// Failed attempts to keep the port since it last worked.
uint32_t failures = 0;
RepeatedLine hangUpLines{1000000, "ERROR (Serial): no pseudo-terminal to hang up the host serial port"};

// The link is kept by the relay, the port is named by the transport and the link goes with the
// main thread when the unit stops: each of them holds this while it looks at the link or changes it.
std::mutex linkGuard;
// The terminal this unit last pointed the link at, while the link is known to name it; empty when
// the link could not be made or is not this unit's.
std::string linked;
// Why the link could not be made the last time (an errno).
int linkError = 0;
// After the stop has removed the link, nothing may make it again.
bool withdrawn = false;
// The port is named once, and only by a link of this unit's: when the transport first opens its end
// before the link could be made, the naming waits for the link.
enum class Naming { NotYet, Waiting, Done };
Naming naming = Naming::NotYet;

// A new pair with its slave in raw mode from the start: a line discipline would echo one end's
// bytes back to it. Returns an open descriptor of the slave, or -1 (pty.master may be open).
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

// A fresh terminal waits for the next client; false (errno set) when none can be made.
bool makeWaiting() {
  Pty fresh;
  const int slave = openPty(fresh);
  // Opened and closed before the watch starts: only a client's open is seen.
  if (slave >= 0) close(slave);
  if (slave < 0 || !terminals.watchWaiting(fresh.slave)) {
    const int error = errno;
    if (fresh.master >= 0) close(fresh.master);
    errno = error;
    return false;
  }
  waiting = fresh;
  return true;
}

bool linkNames(const std::string& target) {
  char text[256];
  const ssize_t n = readlink(linkPath.c_str(), text, sizeof(text));
  return n > 0 && static_cast<size_t>(n) < sizeof(text) && target.compare(0, std::string::npos, text, n) == 0;
}

// Whatever stands at the link's name, unless it is a folder: a link left there would name a
// terminal that no longer waits, which may by then be another program's.
void removeLink() {
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(linkPath.c_str());
}

// Points the link at `target`, in one step where it can, so that an open always finds a terminal.
// False (errno set) when no link could be made; then none is left naming another terminal.
bool placeLink(const std::string& target) {
  const std::string temp = linkPath + ".new";
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) == 0) {
    if (rename(temp.c_str(), linkPath.c_str()) == 0) return true;
    const int error = errno;
    unlink(temp.c_str());
    removeLink();
    errno = error;
    return false;
  }
  // No room for a second link (a home out of inodes, say): the old one goes first.
  const int error = errno;
  removeLink();
  if (symlink(target.c_str(), linkPath.c_str()) == 0) return true;
  errno = error;
  return false;
}

// Tells a failure to keep the port (`what`, the system's reason) once, then at most once a period
// with a count; `what` null: the port works, and works again after failures is told too.
void tellPort(const char* what, int error) {
  if (what == nullptr) {
    if (failures > 0)
      // Not worded as the line that names the port: that one is told once, and clients look for it.
      printf("I (%s): the link %s to the host serial port works again after %u failed attempts\n", TAG,
             logText(linkPath).c_str(), failures);
    failures = 0;
    failureLines = RepeatLimiter(kFailureLinePeriodUs);
    return;
  }
  ++failures;
  const uint32_t times = failureLines.take(1, esp_timer_get_time());
  if (times == 0) return;
  const std::string count = times > 1 ? " (" + std::to_string(times) + " times)" : "";
  printf("ERROR (%s): host serial port %s: %s: %s; trying again every second%s\n", TAG, logText(linkPath).c_str(),
         what, strerror(error), count.c_str());
}

void nameThePort() {
  printf("I (%s): host serial port %s\n", TAG, linkPath.c_str());
  naming = Naming::Done;
}

// A terminal waits for the next client and the link names it; what cannot be made now is made at
// a later check.
void keepPort() {
  const std::lock_guard<std::mutex> hold(linkGuard);
  if (withdrawn) return;
  if (waiting.master < 0 && !makeWaiting()) {
    linkError = errno;
    linked.clear();
    removeLink();
    tellPort("no terminal for the next client", linkError);
    return;
  }
  if (!linkNames(waiting.slave) && !placeLink(waiting.slave)) {
    linkError = errno;
    linked.clear();
    tellPort("no link to the terminal for the next client", linkError);
    return;
  }
  linked = waiting.slave;
  tellPort(nullptr, 0);
  if (naming == Naming::Waiting) nameThePort();
}

// What stands at the link's name, for a line telling why the port is not named.
std::string standingAtLink() {
  const std::string name = logText(linkPath);
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) != 0) return "nothing stands at " + name;
  if (S_ISLNK(st.st_mode)) {
    char target[256];
    const ssize_t n = readlink(linkPath.c_str(), target, sizeof(target) - 1);
    const std::string to = n > 0 ? logText(std::string(target, static_cast<size_t>(n))) : "?";
    return name + " is a link to " + to + ", which is not this unit's";
  }
  if (S_ISDIR(st.st_mode)) return name + " is a folder";
  if (S_ISREG(st.st_mode)) return name + " is a file";
  return name + " is a socket, pipe or device";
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
    // next client. Clients coming and going could repeat this as fast as they like.
    hangUpLines.occurred(std::string("ERROR (") + TAG + "): no pseudo-terminal to hang up the host serial port: " +
                             strerror(errno),
                         esp_timer_get_time());
    tcflush(unitMaster, TCIFLUSH);
    return;
  }
  close(slave);
  close(unitMaster);
  unitMaster = fresh.master;
}

// The client's terminal goes with everything still in it or on its way, and the unit sees the
// hang-up.
void endSession() {
  if (clientMaster < 0) return;
  close(clientMaster);
  clientMaster = -1;
  ++sessions;
  terminals.clientGone();
  toUnit.clear();
  toClient.clear();
  hangUpUnitSide();
}

// Follows the opens and closes of the terminals. A new client cuts off whoever held the port
// before, and the unit sees a hang-up before the first byte of the new client reaches it. Every
// close is a hang-up, and so is a second open of a client's terminal: a terminal is never handed
// on or shared, so bytes on it are always one client's.
void follow(const TerminalWatch::Events& events) {
  if (events.clientOpened || events.clientClosed || events.waitingOpens > 0) endSession();
  if (events.waitingOpens == 0 || waiting.master < 0) return;
  clientMaster = waiting.master;
  waiting = Pty{};
  ++sessions;
  terminals.clientTookWaiting();
  keepPort();
  // Two opens before the link moved on, or a client that came and went: none of them knows whose
  // bytes are on the terminal, so all are cut off, and each opens the port again.
  if (events.waitingOpens > 1 || events.waitingClosed) endSession();
}

// Takes what the client sent, as far as the buffer takes it. Its terminal's opens are looked at
// again before these bytes go on: a process that opened the terminal before they were read is
// known by then, so bytes of two holders are never handed to the unit as one client's.
void readClient(const pollfd& client) {
  if (clientMaster < 0) return;
  bool gone = (client.revents & (POLLHUP | POLLERR)) != 0 && (client.revents & POLLIN) == 0;
  if ((client.revents & POLLIN) != 0 && toUnit.fill(clientMaster) < 0 && errno == EIO) gone = true;
  // The client closed its terminal; what it sent and did not send whole goes with it.
  if (gone) endSession();
}

// Hands on what each side can take now.
void writeSides(const pollfd& unit, const pollfd& client) {
  if (clientMaster >= 0 && (client.revents & POLLOUT) != 0 && toClient.drain(clientMaster) < 0 && errno == EIO)
    endSession();
  if ((unit.revents & POLLOUT) != 0) toUnit.drain(unitMaster);
  if ((unit.revents & POLLIN) != 0) {
    toClient.fill(unitMaster);
    // Without a client the unit's bytes are lost, as on a USB port without a host.
    if (clientMaster < 0) toClient.clear();
  }
}

void relay(void*) {
  int64_t nextCheckUs = 0;
  for (;;) {
    const short unitEvents = static_cast<short>((toClient.hasRoom() ? POLLIN : 0) | (toUnit.empty() ? 0 : POLLOUT));
    const short clientEvents = static_cast<short>((toUnit.hasRoom() ? POLLIN : 0) | (toClient.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{unitMaster, unitEvents, 0}, {clientMaster, clientEvents, 0}, {terminals.fd(), POLLIN, 0}};
    if (poll(fds, 3, kCheckMs) < 0 && errno != EINTR) vTaskDelay(20000);
    // Read where they are polled: events left queued would keep the poll from ever waiting.
    // Descriptors polled for a client that is gone are no longer the ones in use.
    const unsigned before = sessions;
    follow(terminals.take());
    if (sessions == before) readClient(fds[1]);
    if (sessions == before) follow(terminals.take());
    if (sessions == before) writeSides(fds[0], fds[1]);
    const int64_t now = esp_timer_get_time();
    hangUpLines.flush(now);
    if (now >= nextCheckUs) {
      keepPort();
      nextCheckUs = now + kCheckMs * int64_t{1000};
    }
  }
}

// The unit's pair, the relay and the first waiting terminal; false (logged) when the port cannot
// run at all. A link that cannot be made yet is not in the way: it is made at a later check.
bool create() {
  Pty unit;
  // The relay keeps the unit's end open, so that side never hangs up while the transport
  // reopens it; the transport opens it anew through that descriptor.
  int unitSlave = openPty(unit);
  if (unitSlave < 0) {
    printf("ERROR (%s): no pseudo-terminal for the host serial port: %s; the unit runs without it\n", TAG,
           strerror(errno));
    return false;
  }
  unitMaster = unit.master;
  unitSlot = unitSlave;
  unitPath = "/proc/self/fd/" + std::to_string(unitSlave);
  linkPath = HostProfile::homePath("serial");
  keepPort();
  if (xTaskCreatePinnedToCore(relay, "serialLink", 0, nullptr, 0, nullptr, 0) != 0) {
    printf("ERROR (%s): no relay thread for the host serial port; the unit runs without it\n", TAG);
    return false;
  }
  return true;
}
}  // namespace

const char* HostSerialPort::open() {
  static const bool created = create();
  return created ? unitPath.c_str() : nullptr;
}

void HostSerialPort::announce(const char* path) {
  if (unitPath.empty() || unitPath != path) return;
  const std::lock_guard<std::mutex> hold(linkGuard);
  if (naming != Naming::NotYet || withdrawn) return;
  if (!linked.empty()) {
    nameThePort();
    return;
  }
  // A client that opened whatever stands there would reach another program, or nothing; the
  // terminal that waits now is no path either, as the next client would need another one.
  naming = Naming::Waiting;
  printf("W (%s): the host serial port is not named yet: %s, and the unit cannot put its link there (%s); "
         "it names the port once it can\n",
         TAG, standingAtLink().c_str(), strerror(linkError));
}

void HostSerialPort::withdraw() {
  const std::lock_guard<std::mutex> hold(linkGuard);
  if (withdrawn) return;
  withdrawn = true;
  // Another program may be given the terminal's number once this process has ended; a link that
  // names something else by now is someone else's and stays.
  if (!linked.empty() && linkNames(linked)) unlink(linkPath.c_str());
  linked.clear();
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
