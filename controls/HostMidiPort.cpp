#include "controls/HostMidiPort.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "porting/LogText.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "SourceMidi";

struct Link {
  int unitMaster = -1;
  int clientMaster = -1;
  std::string unitPath;
  std::string clientPath;
};

Link& link() {
  static auto* l = new Link;
  return *l;
}

// A new pair whose slave is raw from the start (a line discipline would echo bytes back or hold
// them for a line end). Returns the master and an open descriptor of the slave, or -1.
int openPty(int& master, std::string& slavePath) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof(name)) != 0) return -1;
  slavePath = name;
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return -1;
  termios options{};
  tcgetattr(slave, &options);
  cfmakeraw(&options);
  tcsetattr(slave, TCSANOW, &options);
  return slave;
}

// Moves what is there from one master to the other; what the other side cannot take now is lost.
void forward(int from, int to, bool deliver) {
  char buffer[1024];
  ssize_t n = read(from, buffer, sizeof(buffer));
  if (n > 0 && deliver) {
    ssize_t written = write(to, buffer, static_cast<size_t>(n));
    (void)written;
  }
}

void relay(void*) {
  Link& l = link();
  for (;;) {
    pollfd fds[2] = {{l.unitMaster, POLLIN, 0}, {l.clientMaster, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0 && errno != EINTR) vTaskDelay(20000);
    // While no client holds its end open, that end reports a hang-up at once: wait on the unit's
    // side alone then, so the relay does not spin.
    const bool client = (fds[1].revents & POLLHUP) == 0;
    if (fds[0].revents & POLLIN) forward(l.unitMaster, l.clientMaster, client);
    if (fds[1].revents & POLLIN) forward(l.clientMaster, l.unitMaster, true);
    if (!client) {
      pollfd unit{l.unitMaster, POLLIN, 0};
      if (poll(&unit, 1, 20) > 0 && (unit.revents & POLLIN)) forward(l.unitMaster, l.clientMaster, false);
    }
  }
}

bool create() {
  Link& l = link();
  int unitMaster = -1;
  int clientMaster = -1;
  // The unit's slave stays open for good, so that side never reports a hang-up.
  if (openPty(unitMaster, l.unitPath) < 0) return false;
  int clientSlave = openPty(clientMaster, l.clientPath);
  if (clientSlave < 0) return false;
  // Closed again: the client side reports a hang-up until a client opens it.
  close(clientSlave);
  l.unitMaster = unitMaster;
  l.clientMaster = clientMaster;
  return xTaskCreatePinnedToCore(relay, "midiLink", 0, nullptr, 0, nullptr, 0) == 0;
}
}  // namespace

const char* HostMidiPort::open() {
  static const bool created = create();
  if (!created) {
    // The board's UART is no stand-in on a PC: without a port the unit simply has no MIDI input.
    printf("ERROR (%s): no pseudo-terminal for the host MIDI port; no MIDI input in this run\n", TAG);
    return nullptr;
  }
  printf("I (%s): host MIDI port %s\n", TAG, logText(link().clientPath).c_str());
  return link().unitPath.c_str();
}

const std::string& HostMidiPort::clientPath() { return link().clientPath; }
