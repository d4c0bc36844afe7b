#include "app/EntryFunction.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "app/Varnock.h"
#include "app/VarnockUpdater.h"
#include "audio/AudioProcessor.h"
#include "audio/AudioUSB.h"
#include "com/Bluetooth.h"
#include "com/Com.h"
#include "com/HostSerialPort.h"
#include "com/Serial.h"
#include "com/Wifi.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/HomeLock.h"
#include "porting/HostProfile.h"
#include "porting/InfoTask.h"
#include "porting/Platform.h"
#include "porting/ProcessGuards.h"
#include "porting/Task.h"
#include "porting/Update.h"
#include "ui/TaskLoops.h"

namespace {

// Every ordinary way of stopping the unit (SIGTERM from a service manager or `kill`, SIGINT from
// Ctrl-C, SIGHUP from a closed terminal) must not lose a value changed in the last moments: the
// storage step writes one value per half second. The handler only hands the signal to the main
// thread, which removes the serial port's link, writes what is pending, ends Bluetooth cleanly and
// then ends the process as the signal would have.
int terminationPipe[2] = {-1, -1};
// Bluetooth's withdrawal of its registrations may take this long; a bus that does not answer
// must not keep the unit from stopping.
constexpr std::chrono::milliseconds kBluetoothEndTimeout{500};

void onTerminate(int received) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(received);
  ssize_t n = write(terminationPipe[1], &byte, 1);
  (void)n;
  errno = saved;
}

void catchTermination() {
  if (pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    perror("termination pipe");
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int stopping : {SIGTERM, SIGINT, SIGHUP}) {
    // A unit started to outlive its terminal (nohup, a shell's background job) keeps doing so.
    struct sigaction before {};
    if (stopping != SIGTERM && sigaction(stopping, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(stopping, &sa, nullptr);
  }
}

// One second, or less when a stopping signal arrived; then the values are stored, Bluetooth is
// ended and the process ends.
void sleepOneSecond() {
  pollfd wake{terminationPipe[0], POLLIN, 0};
  if (terminationPipe[0] < 0 || poll(&wake, 1, 1000) <= 0 || !(wake.revents & POLLIN)) return;
  unsigned char byte = 0;
  if (read(terminationPipe[0], &byte, 1) != 1) return;
  const int received = byte;
  // First, so that no client opens the serial port's link once the unit no longer answers on it.
  HostSerialPort::withdraw();
  printf("%s\n", Storage::flushForStop().c_str());
  if (!ble_end(received, kBluetoothEndTimeout)) printf("W (%s): not ended in time, stopping without it\n", "BLE");
  fflush(stdout);
  signal(received, SIG_DFL);
  raise(received);
}

}  // namespace

void app_main() {
  // Log lines must reach a pipe or a file as they happen, not when a buffer fills.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  platform_select();
  // Before anything reads or writes the home: a second unit on it ends here.
  HomeLock::holdOrEnd();

  if (lock_memory() != 0) printf("ERROR (%s): Continuing without memory locking...\n\n", "MemLock");
  install_crash_handler();

  System::initialize("kt0712");
  catchTermination();

  // The application object; it lives as long as the process. Either one makes the board support.
  if (Update::isRecovery())
    new VarnockUpdater(System::appNode(), System::rootNode());
  else
    new Varnock(System::appNode(), System::rootNode());

  AudioUSB::initialize();
  AudioProcessor::audioInitialize(true);

  xTaskCreatePinnedToCore(system_tasks, "systemTasks", 0, nullptr, 0, nullptr, 0);
  xTaskCreatePinnedToCore(event_tasks, "eventTasks", 0, nullptr, 0, nullptr, 0);

  // The remote transports register themselves with Com; on a PC the device port is a
  // pseudo-terminal and the TCP port may come from the environment.
  Node* root = System::rootNode();
  Node* nameNode = root->pathToNode("root\\sys\\_name");
  new Bluetooth(root, nameNode);
  // A PC never opens the board's device: without its stand-in the unit has no serial port.
  const char* serialPath = HostProfile::isHost() ? HostSerialPort::open() : "/dev/ttyGS0";
  if (serialPath != nullptr) new Serial(root, serialPath, 0, 0);
  new Wifi(root, nameNode, HostProfile::isHost() ? hostTcpPort() : 8080);

  xTaskCreatePinnedToCore(Com::com_tasks, "comTasks", 0, nullptr, 0, nullptr, 0);
  xTaskCreatePinnedToCore(info_tasks, "infoTasks", 0, nullptr, 0, nullptr, 0);

  for (;;) sleepOneSecond();
}
