#include "nodes/NodeAction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "porting/Task.h"

namespace {
constexpr const char* TAG = "NodeAction";
constexpr std::memory_order relaxed = std::memory_order_relaxed;
}  // namespace

std::atomic<bool> NodeAction::actionInitialized{false};
NodeAction* NodeAction::running_ = nullptr;

std::deque<NodeAction*>& NodeAction::action_queue() {
  static auto* queue = new std::deque<NodeAction*>;
  return *queue;
}

std::mutex& NodeAction::queueMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

NodeAction::NodeAction(Node* parent, const char* key, const char* label, const char* actionType,
                       Function function, void* argument)
    : Node(parent, key, label),
      value_(IDLE),
      actionType_(actionType != nullptr ? actionType : ""),
      argument_(argument),
      function_(function) {
  isParameter_ = false;
  initializeAction();
}

NodeAction::~NodeAction() {
  std::unique_lock<std::mutex> guard(queueMutex());
  auto& queue = action_queue();
  queue.erase(std::remove(queue.begin(), queue.end(), this), queue.end());
  while (running_ == this) {
    guard.unlock();
    vTaskDelay(1000);
    guard.lock();
  }
}

void NodeAction::initializeAction() {
  // Two first constructors on two threads must not start two tasks.
  if (actionInitialized.exchange(true)) return;
  printf("I (%s): Initializing action engine\n", TAG);
  xTaskCreatePinnedToCore(action_task, "action task", 4096, nullptr, 2, nullptr, 0);
}

NodeAction* NodeAction::takeQueued() {
  std::lock_guard<std::mutex> guard(queueMutex());
  if (action_queue().empty()) return nullptr;
  NodeAction* node = action_queue().front();
  action_queue().pop_front();
  running_ = node;
  return node;
}

void NodeAction::action_task(void*) {
  for (;;) {
    // The function runs without the lock, so it may itself queue actions.
    if (NodeAction* node = takeQueued()) {
      node->exec();
      std::lock_guard<std::mutex> guard(queueMutex());
      running_ = nullptr;
    }
    vTaskDelay(50000);
  }
}

void* NodeAction::getStorageData(int* size) {
  *size = 0;
  return nullptr;
}

void NodeAction::edit(bool) {
  if (runnable()) setValue(RUN);
}

bool NodeAction::fromString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  return setValue(text.substr(1, text.size() - 2));
}

std::string NodeAction::toString() { return {}; }

const char* NodeAction::getType() { return "action"; }

std::string NodeAction::getDescription() {
  std::string out = ",\"action_type\":\"";
  out += actionType_;
  out += '"';
  return out;
}

std::string NodeAction::getValueJSON() {
  std::string out = "\"value\":\"";
  out += getValue();
  out += '"';
  return out;
}

void NodeAction::reset() {}

std::string NodeAction::getValue() { return value_.load(relaxed); }

bool NodeAction::setValue(std::string text) {
  const char* state = value_.load(relaxed);
  if (text == state) return false;
  if (!runnable()) return false;
  if (state != IDLE || text != RUN) return false;
  // Two writers racing for the same idle node: only one of them queues it.
  if (!value_.compare_exchange_strong(state, RUN, relaxed)) return false;
  {
    std::lock_guard<std::mutex> guard(queueMutex());
    action_queue().push_back(this);
  }
  notifyUpdate();
  return true;
}

void NodeAction::exec() {
  if (runnable() && function_ != nullptr) function_(argument_);
  value_.store(IDLE, relaxed);
  notifyUpdate();
}

const char* NodeAction::getActionType() const { return actionType_; }

bool NodeAction::runnable() const {
  return strcmp(actionType_, "smp") == 0 || strcmp(actionType_, "smp_cfm") == 0;
}
