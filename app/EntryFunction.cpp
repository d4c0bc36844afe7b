#include "app/EntryFunction.h"

#include <cstdio>
#include <unistd.h>

#include "app/Varnock.h"
#include "app/VarnockUpdater.h"
#include "audio/AudioProcessor.h"
#include "audio/AudioUSB.h"
#include "audio/Codec.h"
#include "audio/HostCodecs.h"
#include "com/Bluetooth.h"
#include "com/Com.h"
#include "com/HostSerialPort.h"
#include "com/Serial.h"
#include "com/Wifi.h"
#include "nodes/System.h"
#include "porting/HostProfile.h"
#include "porting/InfoTask.h"
#include "porting/Platform.h"
#include "porting/ProcessGuards.h"
#include "porting/Task.h"
#include "porting/Update.h"

namespace {
// Temporary, until the event thread's board start exists: the codec search that start runs, with
// the PC's codecs (PEDALYARD_AUDIO_IN / PEDALYARD_AUDIO_OUT) registered first in the host profile.
// The audio thread waits for the codec meanwhile.
void temporary_board_start() {
  if (HostProfile::isHost()) HostCodecs::registerFromEnvironment();
  Codec::initialize();
}
}  // namespace

void app_main() {
  // Log lines must reach a pipe or a file as they happen, not when a buffer fills.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  platform_select();

  if (lock_memory() != 0) printf("ERROR (%s): Continuing without memory locking...\n\n", "MemLock");
  install_crash_handler();

  System::initialize("kt0712");

  // The application object; it lives as long as the process.
  if (Update::isRecovery())
    new VarnockUpdater(System::appNode(), System::rootNode());
  else
    new Varnock(System::appNode(), System::rootNode());

  AudioUSB::initialize();
  AudioProcessor::audioInitialize(true);
  temporary_board_start();

  // The remote transports register themselves with Com; on a PC the device port is a
  // pseudo-terminal and the TCP port may come from the environment.
  Node* root = System::rootNode();
  Node* nameNode = root->pathToNode("root\\sys\\_name");
  new Bluetooth(root, nameNode);
  new Serial(root, HostProfile::isHost() ? HostSerialPort::open() : "/dev/ttyGS0", 0, 0);
  new Wifi(root, nameNode, HostProfile::isHost() ? hostTcpPort() : 8080);

  xTaskCreatePinnedToCore(Com::com_tasks, "comTasks", 0, nullptr, 0, nullptr, 0);
  xTaskCreatePinnedToCore(info_tasks, "infoTasks", 0, nullptr, 0, nullptr, 0);

  for (;;) sleep(1);
}
