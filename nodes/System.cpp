/*
 * Builds the settings tree once and hands out its top nodes: root with "app" and "sys", the
 * identity texts under "sys", and only the alias registered with Storage for persistence, before
 * Security and NodeTemp add their nodes. The accessors return null or an empty name with an error
 * line until the initialized flag is set. resetForTest clears the registries before it deletes
 * every node.
 */
#include "nodes/System.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "nodes/NodeItem.h"
#include "nodes/NodeTemp.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "porting/DeviceIdentity.h"
#include "porting/Update.h"

namespace {
constexpr const char* TAG = "System";
}  // namespace

NodeItem* System::root = nullptr;
NodeItem* System::app = nullptr;
NodeItem* System::system = nullptr;
NodeItem* System::name = nullptr;
NodeItem* System::alias = nullptr;
NodeItem* System::arch = nullptr;
NodeItem* System::upd = nullptr;
std::atomic<bool> System::initialized{false};

void System::initialize(const char*) {
  // Returns at once after a completed first call, so the tree is never built twice.
  if (initialized.load()) return;
  // Whether this process is the update application decides which nodes exist.
  Update::initialize();
  root = new NodeItem(nullptr, "root", "", "", "system");
  app = new NodeItem(root, "app", "Application", "", "system");
  system = new NodeItem(root, "sys", "System", "", "system");
  name = new NodeItem(system, "_name", "Name", "Kavro Device", "system");
  alias = new NodeItem(system, "alias", "Alias", "", "string");
  arch = new NodeItem(system, "_arch", "Arch", "CM4", "system");
  // Outside an enabled recovery update this node is not created and upd stays null.
  if (Update::isEnabled() && Update::isRecovery())
    upd = new NodeItem(system, "_upd", "Update", Update::getFormat(), "system");
  // Loads a stored alias over the empty default now; later edits are written back by the storage
  // poll step.
  Storage::addItem(alias);
  new NodeItem(system, "_author", "Author", "Kavro team", "system");
  new NodeItem(system, "_ver", "Version", "1.0", "system");
  new NodeItem(system, "_logo", "Logo", "", "system");
  Security::initialize(system);
  initialized.store(true);
  // The temperature unit joins "sys" now, while no other thread walks the tree.
  NodeTemp::createSystemNode();
}

Node* System::rootNode() {
  if (initialized.load()) return root;
  printf("ERROR (%s): System must be initialized before using root node\n", TAG);
  return nullptr;
}

Node* System::appNode() {
  if (initialized.load()) return app;
  printf("ERROR (%s): System must be initialized before using app node\n", TAG);
  return nullptr;
}

Node* System::systemNode() {
  if (initialized.load()) return system;
  printf("ERROR (%s): System must be initialized before using system node\n", TAG);
  return nullptr;
}

std::string System::getName() {
  if (initialized.load()) return name->toString();
  printf("ERROR (%s): System must be initialized before getting name\n", TAG);
  return "";
}

std::string System::getID() { return DeviceIdentity::id(); }

void System::resetForTest() {
  // Runs before the nodes are deleted, so the storage registry keeps no pointer to the deleted
  // alias.
  Storage::resetForTest();
  Security::resetForTest();
  NodeTemp::resetForTest();
  if (root != nullptr) {
    std::vector<Node*> all{root};
    // Breadth-first by index: the vector grows while it is walked, and every node is collected
    // before any is deleted, so no child list is read from a freed node.
    for (size_t i = 0; i < all.size(); ++i)
      for (Node* child : all[i]->getChildren()) all.push_back(child);
    for (Node* node : all) delete node;
  }
  root = app = system = name = alias = arch = upd = nullptr;
  initialized.store(false);
  Update::resetForTest();
}
