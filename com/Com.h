#pragma once
// The communication service: the list of remote transports and the thread "comTasks" that
// initialises them once and then polls each one every 20 ms. Every request of every transport
// therefore runs on that one thread, one at a time.
#include <vector>

class ComInterface;

class Com {
 public:
  // The registered transports in registration order, which is also the polling order. Filled
  // during start-up before the thread exists; not owning.
  static std::vector<ComInterface*> ifaces;
  // Set once every transport's initialize() has run.
  static bool initialized;

  // Appends a transport; null or one already listed is ignored.
  static void addIface(ComInterface* iface);
  // Removes a transport from the list (a transport that goes away).
  static void removeIface(ComInterface* iface);
  // Calls initialize() of every listed transport in list order, once.
  static void initialize();
  // One pass: tasks() of every listed transport in list order, then an upload whose client fell
  // silent is dropped.
  static void tasks();
  // Thread body of "comTasks": initialize, then a pass every 20 ms, forever.
  [[noreturn]] static void com_tasks(void* arg);
};
