/*
 * Keeps the current runner, with the shell runner as the fallback.
 */
#include "porting/CommandRunner.h"

#include <atomic>

#include "porting/ShellCommandRunner.h"

namespace {
ShellCommandRunner shellRunner;
std::atomic<CommandRunner*> current{nullptr};
}  // namespace

CommandRunner& commandRunner() {
  CommandRunner* runner = current.load(std::memory_order_acquire);
  return runner != nullptr ? *runner : shellRunner;
}

// Release pairs with the acquire in commandRunner, so a runner built before being set is seen
// fully built by the thread that loads it.
void setCommandRunner(CommandRunner* runner) { current.store(runner, std::memory_order_release); }
