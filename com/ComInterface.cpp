#include "com/ComInterface.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "com/Com.h"
#include "nodes/Node.h"
#include "nodes/NodeList.h"
#include "nodes/Security.h"
#include "porting/Clock.h"
#include "porting/Update.h"

namespace {
constexpr const char* TAG = "Com";

bool startsWith(const std::string& text, const char* prefix, size_t length) {
  return text.compare(0, length, prefix, length) == 0;
}

enum Command { BROWSE, DWRITE, DSWAP, DREAD, READ, WRITE, SUPD, UPD };

struct Prefix {
  const char* text;
  size_t length;
  Command command;
  bool open;  // usable without a valid token
};

// Matched in this order; the first matching prefix decides.
constexpr Prefix kCommands[] = {
    {"browse ", 7, BROWSE, true}, {"dwrite ", 7, DWRITE, false}, {"dswap ", 6, DSWAP, false},
    {"dread ", 6, DREAD, false},  {"read ", 5, READ, true},      {"write ", 6, WRITE, false},
    {"supd ", 5, SUPD, false},    {"upd ", 4, UPD, false},
};

// The threshold a walk stores for the next "read ". The clock is read before the walk, so a node
// that changes while the walk runs is reported by the next "read " rather than never; one
// microsecond earlier still, because a change stamped in the very microsecond of the reading may
// have been made after the walk passed its node (it is then reported twice, never lost).
int64_t walkStart() { return esp_timer_get_time() - 1; }

}  // namespace

ComInterface::ComInterface(Node* root) : root(root), ownClient(newClientId()), lastRequest(0) {
  Com::addIface(this);
}

void ComInterface::initialize() {}

void ComInterface::tasks() {}

ComInterface::~ComInterface() { Com::removeIface(this); }

bool ComInterface::browse(const std::string& path, std::string& reply) {
  Node* node = root->pathToNode(path);
  if (node == nullptr) return false;
  int64_t start = walkStart();
  reply += node->getJSON(DESC_FULL, true);
  lastRequest = start;
  return true;
}

bool ComInterface::read(const std::string& path, std::string& reply) {
  Node* node = root->pathToNode(path);
  if (node == nullptr) return false;
  int64_t start = walkStart();
  reply += node->getJSON_after(DESC_STYLE, true, nullptr, true, lastRequest, true);
  lastRequest = start;
  return true;
}

void ComInterface::listCommand(int command, const std::string& argument, std::string& reply) {
  size_t colon = argument.find(':');
  if (colon == std::string::npos) return;
  Node* node = root->pathToNode(argument.substr(0, colon));
  // Only a plain list: the preset selector ("plist") takes no transfers.
  if (node == nullptr || strcmp(node->getType(), "list") != 0) return;
  auto* list = dynamic_cast<NodeList*>(node);
  if (list == nullptr) return;
  switch (command) {
    case DWRITE:
      // Taken or refused, the reply tells the client which chunk comes next.
      reply += "dwrite ";
      reply += list->writeReplyJSON(argument);
      break;
    case DSWAP:
      if (list->parseSwapJSON(argument)) {
        reply += "dswap ";
        reply += argument;
      }
      break;
    case DREAD: reply += list->parseReadJSON(argument); break;
    default: break;
  }
}

uint64_t ComInterface::newClientId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string ComInterface::processRequest(std::string request) {
  return processRequest(std::move(request), ownClient);
}

std::string ComInterface::processRequest(std::string request, uint64_t client) {
  RequestRun run;
  run.start(std::move(request), client);
  std::string reply;
  if (!runRequest(run, reply, wholeReplyLimit, INT64_MAX)) tellReplyCut();
  return reply;
}

void ComInterface::tellReplyCut() {
  const uint32_t times = cutLines.take(1, esp_timer_get_time());
  if (times == 1)
    printf("W (%s): reply passed %zu bytes, the rest of the request was not run\n", TAG, wholeReplyLimit);
  else if (times > 1)
    printf("W (%s): reply passed %zu bytes, the rest of the request was not run (%u times)\n", TAG,
           wholeReplyLimit, times);
}

bool ComInterface::runRequest(RequestRun& run, std::string& out, size_t outLimit, int64_t deadlineUs) {
  if (!run.active) return true;
  if (root == nullptr || run.text.empty()) {
    // No tree: nothing but the NUL. An empty request: a line end, and no token.
    if (root != nullptr) out += "\r\n";
    run.clear();
    return true;
  }
  while (run.more) {
    std::string line;
    const size_t end = run.text.find("\r\n", run.position);
    if (end == std::string::npos) {
      line = run.text.substr(run.position);
      run.more = false;
    } else {
      line = run.text.substr(run.position, end - run.position);
      run.position = end + 2;
      run.more = run.position < run.text.size();
    }
    const size_t before = out.size();
    runLine(run, line, out);
    if (out.size() != before) run.silent = false;
    if (run.more && (out.size() >= outLimit || esp_timer_get_time() > deadlineUs)) return false;
  }
  if (run.silent) out += "\r\n";
  run.clear();
  return true;
}

void ComInterface::runLine(RequestRun& run, const std::string& line, std::string& reply) {
  if (run.first) {
    run.first = false;
    // The password is looked at once per request: its first line decides for all of them.
    run.refused = Security::hasPassword();
    if (run.refused) {
      if (startsWith(line, "token ", 6)) run.refused = !Security::checkToken(token, line.substr(6));
      // A fresh token for every request, whether or not the check passed: an answer is good once.
      token = Security::generateToken();
      reply += "token ";
      reply += token;
      reply += run.refused ? " n\r\n" : " y\r\n";
    }
  }

  for (const Prefix& prefix : kCommands) {
    if (!startsWith(line, prefix.text, prefix.length)) continue;
    if (!prefix.open && run.refused) break;
    const std::string argument = line.substr(prefix.length);
    switch (prefix.command) {
      case BROWSE: browse(argument, reply); break;
      case READ: read(argument, reply); break;
      case WRITE:
        // The echo goes back whatever the node made of the value.
        root->parseJSON(argument);
        reply += argument;
        reply += "\r\n";
        break;
      case SUPD: reply += Update::update_start(argument, run.client); break;
      case UPD: reply += Update::update_data(argument, run.client); break;
      case DWRITE:
      case DSWAP:
      case DREAD: listCommand(prefix.command, argument, reply); break;
    }
    break;
  }
}
