// Usage: nodes_restart [line ...]. Each argument is a node line applied to the root, as a remote
// write would; then the storage step runs until every value is written. Prints one "LOADED key n"
// per registered node, "VALUE path text" for each persisted value (the password's real text), the
// identity texts and the "sys" node lines, each on its own line.
#include <cstdio>
#include <string>
#include <vector>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeTemp.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/DeviceIdentity.h"
#include "porting/Platform.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  platform_select();
  System::initialize("kt0712");
  Node* root = System::rootNode();
  Node* app = System::appNode();
  Node* sys = System::systemNode();

  std::vector<Node*> stored = {
      new NodeFloat(app, "level", "Level", -60, 12, -6, "dB", 0.5f, false, 1),
      new NodeEnum(app, "mode", "Mode", {"Clean", "Crunch", "Lead"}, "Clean"),
      new NodeItem(app, "title", "Title", "", "string"),
      new NodeItem(app, "notes", "Notes", "", "string"),
      new NodeTemp(app, "temp", "Temperature", -40, 120, 20, 0.5f, false, -1),
  };
  for (Node* node : stored) printf("LOADED %s %d\n", node->getName(), Storage::addItem(node));
  for (const char* key : {"alias", "pwd", "temp_unit"}) stored.push_back(root->pathToNode(std::string("root\\sys\\") + key));

  for (int i = 1; i < argc; ++i) printf("WRITE %d\n", root->parseJSON(argv[i]) ? 1 : 0);
  // One sweep notices every change; then the step runs until each one is written.
  for (size_t step = 0; step <= stored.size(); ++step) Storage::tasks();
  for (int step = 0; step < 100000; ++step) {
    bool pending = false;
    for (Node* node : stored) pending |= node->getStorageStatus() == Storable::CHANGED;
    if (!pending) break;
    Storage::tasks();
  }

  for (Node* node : stored) printf("VALUE %s %s\n", node->getPath().c_str(), node->toString().c_str());
  printf("ID %s\n", System::getID().c_str());
  printf("ADDRESS %s\n", DeviceIdentity::addressText().c_str());
  printf("DEFAULT %s\n", Security::getDefaultPassword().c_str());
  printf("NAME %s\n", System::getName().c_str());
  printf("LINES\n%s\nEND\n", sys->getJSON(DESC_FULL, true).c_str());
  return 0;
}
