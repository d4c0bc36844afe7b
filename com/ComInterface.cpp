#include "com/ComInterface.h"

#include <cstring>

#include "com/Com.h"
#include "nodes/Node.h"
#include "nodes/NodeList.h"
#include "nodes/Security.h"
#include "porting/Clock.h"
#include "porting/Update.h"

namespace {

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

ComInterface::ComInterface(Node* root) : root(root), lastRequest(0) { Com::addIface(this); }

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
      // The state goes back whatever the chunk did: it tells the client which chunk comes next.
      list->parseWriteJSON(argument);
      reply += "dwrite ";
      reply += list->writeStatusJSON();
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

std::string ComInterface::processRequest(std::string request) {
  if (root == nullptr) return "";
  if (request.empty()) return "\r\n";

  const bool password = Security::hasPassword();
  bool checkPending = password;
  bool refused = password;
  std::string reply;
  size_t position = 0;
  bool more = true;
  while (more) {
    std::string line;
    size_t end = request.find("\r\n", position);
    if (end == std::string::npos) {
      line = request.substr(position);
      more = false;
    } else {
      line = request.substr(position, end - position);
      position = end + 2;
      more = position < request.size();
    }

    if (checkPending) {
      if (startsWith(line, "token ", 6)) refused = !Security::checkToken(token, line.substr(6));
      // A fresh token for every request, whether or not the check passed: an answer is good once.
      token = Security::generateToken();
      reply += "token ";
      reply += token;
      reply += refused ? " n\r\n" : " y\r\n";
      checkPending = false;
    }

    for (const Prefix& prefix : kCommands) {
      if (!startsWith(line, prefix.text, prefix.length)) continue;
      if (!prefix.open && refused) break;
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
        case SUPD: reply += Update::update_start(argument); break;
        case UPD: reply += Update::update_data(argument); break;
        case DWRITE:
        case DSWAP:
        case DREAD: listCommand(prefix.command, argument, reply); break;
      }
      break;
    }
  }
  return reply.empty() ? "\r\n" : reply;
}
