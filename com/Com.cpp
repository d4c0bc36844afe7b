#include "com/Com.h"

#include <algorithm>

#include "com/ComInterface.h"
#include "porting/Clock.h"
#include "porting/Task.h"
#include "porting/Update.h"

std::vector<ComInterface*> Com::ifaces;
bool Com::initialized = false;

void Com::addIface(ComInterface* iface) {
  if (iface == nullptr || std::find(ifaces.begin(), ifaces.end(), iface) != ifaces.end()) return;
  ifaces.push_back(iface);
}

void Com::removeIface(ComInterface* iface) {
  ifaces.erase(std::remove(ifaces.begin(), ifaces.end(), iface), ifaces.end());
}

void Com::initialize() {
  if (initialized) return;
  for (ComInterface* iface : ifaces) iface->initialize();
  initialized = true;
}

void Com::tasks() {
  for (ComInterface* iface : ifaces) iface->tasks();
  // Frees the image of an upload whose client stopped sending without going away, and tells the
  // update's lines held back once their second is over, whether or not another line follows.
  const int64_t now = esp_timer_get_time();
  Update::dropSilent(now);
  Update::tellHeldLines(now);
}

void Com::com_tasks(void*) {
  initialize();
  for (;;) {
    tasks();
    vTaskDelay(20000);
  }
}
