#pragma once
// The RGB status light on three software-PWM outputs of the I/O array: a user colour kept in a
// persisted node, an optional status switch that darkens it, a temporary colour that wins over
// both, and a red blink while the audio input or output saturates. Idle until initialize().
//
// Colours are six hexadecimal digits, red, green, blue. Threads: tasks() runs on the event
// thread; the texts may be set from any thread (each is replaced whole under a small lock).
#include <string>

class Node;
class NodeEnum;
class NodeItem;

class Light {
 public:
  // Once: creates the persisted "color" node under `parent` with the default colour.
  static void initialize(Node* parent);
  static void setStatus(NodeEnum* status);
  static void enable();
  static void disable();
  static void setDefaultColor(std::string color);
  // Writes the colour node and drops the temporary colour (after initialize only).
  static void forceColor(std::string color);
  // Six characters: the temporary colour; anything else clears it.
  static void setTempColor(std::string color);
  // One update of the three outputs.
  static void tasks();

  // Back to the state before initialize (tests).
  static void resetForTest();

  static constexpr int redOutput = 4, greenOutput = 7, blueOutput = 2;
  static constexpr long blinkUs = 200000;
};
