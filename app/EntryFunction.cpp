#include "app/EntryFunction.h"

#include <cstdio>
#include <unistd.h>

#include "nodes/System.h"
#include "porting/InfoTask.h"
#include "porting/Platform.h"
#include "porting/ProcessGuards.h"
#include "porting/Task.h"

void app_main() {
  // Log lines must reach a pipe or a file as they happen, not when a buffer fills.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  platform_select();

  if (lock_memory() != 0) printf("ERROR (%s): Continuing without memory locking...\n\n", "MemLock");
  install_crash_handler();

  System::initialize("kt0712");

  xTaskCreatePinnedToCore(info_tasks, "infoTasks", 0, nullptr, 0, nullptr, 0);

  for (;;) sleep(1);
}
