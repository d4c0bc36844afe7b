/*
 * Keeps temperatures in Celsius and converts them only for showing and stepping, by a single
 * process-wide unit node created on first need. Every conversion goes through unit(), which first
 * tries to create that node. The unit text is therefore empty only while no system node exists:
 * conversions then return Celsius unchanged, and toString falls back to the plain float form.
 */
#include "nodes/NodeTemp.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "nodes/NodeEnum.h"
#include "nodes/Storage.h"
#include "nodes/System.h"

namespace {
// Stored with release only once the node is built and registered, so a reader that loads it
// non-null with acquire sees a complete node.
std::atomic<NodeEnum*> unitNode{nullptr};
std::mutex creating;

// The chosen unit's letter, or an empty text while there is no unit node.
std::string unit() {
  NodeTemp::createSystemNode();
  NodeEnum* node = unitNode.load(std::memory_order_acquire);
  return node != nullptr ? node->toString() : std::string();
}

// "%.*f" of the value, independent of the C locale.
std::string fixed(float value, int decimals) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : std::string();
}
}  // namespace

NodeTemp::NodeTemp(Node* parent, const char* key, const char* label, float min, float max,
                   float def, float shape, bool inverted, int decimals)
    : NodeFloat(parent, key, label, min, max, def, "C", shape, inverted, decimals) {
  createSystemNode();
}

void NodeTemp::createSystemNode() {
  if (unitNode.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> guard(creating);
  // Checked again under the lock: another thread may have created the node between the first check
  // and taking the lock, and two unit nodes would then be created.
  if (unitNode.load(std::memory_order_relaxed) != nullptr) return;
  Node* sys = System::systemNode();
  if (sys == nullptr) return;
  printf("I (%s): Creating unit node\n", "NodeTemp");
  auto* node = new NodeEnum(sys, "temp_unit", "Temperature unit", {"C", "F"}, "C");
  Storage::addItem(node);
  unitNode.store(node, std::memory_order_release);
}

float NodeTemp::convertTemperature(float celsius) {
  return unit() == "F" ? celsius * 1.8f + 32.0f : celsius;
}

float NodeTemp::convertDeltaTemperature(float delta) { return unit() == "F" ? delta * 1.8f : delta; }

std::string NodeTemp::getTemperatureUnit() { return unit() == "F" ? "\xB0" "F" : "\xB0" "C"; }

std::string NodeTemp::toString() {
  std::string chosen = unit();
  if (chosen != "F" && chosen != "C") return NodeFloat::toString();
  float shown = chosen == "F" ? getValue() * 1.8f + 32.0f : getValue();
  return fixed(shown, decimals_ != -1 ? decimals_ : 2) + " \xB0" + chosen;
}

void NodeTemp::edit(bool up) {
  float v = getValue();
  if (unit() == "F") {
    // Here 1.8v+32 is the Fahrenheit value, so adding 34 or 30 steps 2 °F up or down, and rounding
    // lands on a whole degree. For example, 20 °C is 68 °F; up gives 70 °F, stored as (70-32)*5/9
    // ≈ 21.11 °C.
    float r = std::round(v * 1.8f + (up ? 34.0f : 30.0f));
    setValue((r - 32.0f) * 0.5555556f);
  } else {
    setValue(v + (up ? 1.0f : -1.0f));
  }
}

void NodeTemp::resetForTest() {
  std::lock_guard<std::mutex> guard(creating);
  unitNode.store(nullptr, std::memory_order_release);
}
