#pragma once
// Registry of control sources by name. Filled during start-up, then polled by the control thread.
#include <map>
#include <string>
#include <vector>

class NodeControl;
class Source;

class Control {
 public:
  // Registers a source; null or a name already present is ignored.
  static void addSource(Source* source);
  // The source of that name, or null.
  static Source* getSource(const char* name);
  // Links a control node to the named source (logs when there is none).
  static void linkSource(const char* name, NodeControl* node);
  // The registered names in name order.
  static std::vector<std::string> listSources();
  // One poll step of every source, in name order (control thread, every 10 ms).
  static void tasks();
  // Forgets every source (tests).
  static void clear();

 private:
  static std::map<std::string, Source*>& sources();
};
