#pragma once
// A button-like node: writing "run" (or pressing it on a screen) queues the node, and the "action
// task" calls its function and sets it back to "idle". Clients polling the node see "run" until
// the action has finished. Actions are not parameters (presets skip them) and are never stored.
//
// Threads: writers queue from any thread; the action task runs one queued action every 50 ms. The
// state is one atomic word and the queue is guarded by a small lock, held only to push or pop. A
// node deleted on another thread waits for its own action to finish.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "nodes/Node.h"

class NodeAction : public Node {
 public:
  using Function = void (*)(void*);

  static constexpr const char* IDLE = "idle";
  static constexpr const char* RUN = "run";

  // Starts the action task when it has not been started. Only the types "smp" and "smp_cfm" run;
  // function may be null.
  NodeAction(Node* parent, const char* key, const char* label, const char* actionType,
             Function function, void* argument);
  // Leaves the queue, and waits while the action task is running this node's action: the task
  // never touches a node that is gone. An action must not delete its own node.
  ~NodeAction() override;

  // Starts the action task once per process (priority 2, core 0); later calls do nothing.
  static void initializeAction();
  // The task body: one queued action, then 50 ms, forever.
  static void action_task(void*);

  // Never stored: size 0, null.
  void* getStorageData(int* size) override;
  // A press in either direction queues a runnable action.
  void edit(bool up) override;
  // Takes a quoted text and hands it to setValue.
  bool fromString(std::string text) override;
  // Always empty: the state shows only in the value member.
  std::string toString() override;
  const char* getType() override;
  // ,"action_type":"<type>".
  std::string getDescription() override;
  // "value":"idle" or "value":"run".
  std::string getValueJSON() override;
  // Does nothing.
  void reset() override;
  // The state text, "idle" or "run".
  virtual std::string getValue();

  // The only way to queue: "run" on an idle node of a runnable type. False for every other text
  // or state, and for the current state.
  bool setValue(std::string text);
  // Runs the action now on the calling thread and returns the node to "idle".
  void exec();
  // The action type ("smp", "smp_cfm", ...).
  const char* getActionType() const;

 private:
  bool runnable() const;
  // Takes the oldest queued node off the queue; null when it is empty.
  static NodeAction* takeQueued();

  // Never destroyed: the action task may still run while the process exits.
  static std::deque<NodeAction*>& action_queue();
  static std::mutex& queueMutex();
  // The node whose action the task is running; guarded by queueMutex.
  static NodeAction* running_;
  static std::atomic<bool> actionInitialized;

  std::atomic<const char*> value_;
  const char* const actionType_;
  void* const argument_;
  const Function function_;
};
