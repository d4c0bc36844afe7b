#include "controls/Control.h"

#include <cstdio>

#include "controls/Source.h"

namespace {
constexpr const char* TAG = "Control";
}

std::map<std::string, Source*>& Control::sources() {
  static std::map<std::string, Source*> registry;
  return registry;
}

void Control::addSource(Source* source) {
  if (source == nullptr || source->getName() == nullptr) return;
  if (sources().count(source->getName()) != 0) return;
  printf("I (%s): add source: %s \n", TAG, source->getName());
  sources().emplace(source->getName(), source);
}

Source* Control::getSource(const char* name) {
  if (name == nullptr) return nullptr;
  auto it = sources().find(name);
  return it == sources().end() ? nullptr : it->second;
}

void Control::linkSource(const char* name, NodeControl* node) {
  Source* source = getSource(name);
  if (source == nullptr) {
    printf("W (%s): source %s not found\n", TAG, name != nullptr ? name : "");
    return;
  }
  source->addController(node);
}

std::vector<std::string> Control::listSources() {
  std::vector<std::string> names;
  for (const auto& entry : sources()) names.push_back(entry.first);
  return names;
}

void Control::tasks() {
  for (const auto& entry : sources()) entry.second->tasks();
}

void Control::clear() { sources().clear(); }
