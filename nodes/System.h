#pragma once
// The top of the settings tree: "root" with "app" (the application's parameters) and "sys" (the
// unit's identity texts, the alias, the access password and the temperature unit). Built once by
// the entry function before any other node exists, after the start-mode decision.
#include <atomic>
#include <string>

#include "nodes/Node.h"

class NodeItem;

class System {
 public:
  // Decides the start mode, then builds the tree; `arch` is the platform code (not shown). Once.
  static void initialize(const char* arch);
  // The tree's nodes; null (and an error line) before initialize.
  static Node* rootNode();
  static Node* appNode();
  static Node* systemNode();
  // The "_name" value; empty (and an error line) before initialize.
  static std::string getName();
  // The device ID text ("010203").
  static std::string getID();

  // Deletes the tree and forgets it, with the storage registry, the password and the unit node
  // (tests).
  static void resetForTest();

 private:
  static NodeItem* root;
  static NodeItem* app;
  static NodeItem* system;
  static NodeItem* name;
  static NodeItem* alias;
  static NodeItem* arch;
  static NodeItem* upd;
  // Set once the tree is built, before any other thread exists; read from every thread.
  static std::atomic<bool> initialized;
};
