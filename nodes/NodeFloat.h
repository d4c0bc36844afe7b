#pragma once
// A continuous parameter: a float between min and max with a default, a unit, a slider shape that
// bends the travel toward one end, an inversion flag and the decimals shown. The value is one
// atomic word, read without a lock by the compile thread.
#include <atomic>
#include <string>

#include "nodes/Node.h"

class NodeFloat : public Node {
 public:
  // decimals outside 0..5 mean the standard two (-1); unit may be empty, never null.
  NodeFloat(Node* parent, const char* key, const char* label, float min, float max, float def,
            const char* unit, float shape, bool inverted, int decimals);
  NodeFloat(Node* parent, const char* key, const char* label, float min, float max, float def,
            const char* unit, float shape, bool inverted);

  // The value's 4 bytes as in memory.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A non-finite stored value gives the default, an out-of-range one is clamped.
  bool restoreStorageData(const std::string& data) override;
  // Moves the slider position by 0.02 (inversion applied) and sets it through fromSlider.
  void edit(bool up) override;
  // Sets the value from a slider position 0..1 through the shape law; always notifies.
  void fromSlider(float position) override;
  // Reads a number as strtof does; refuses non-numbers, out-of-range and unchanged values.
  bool fromString(std::string text) override;
  // The number with the decimals (or two) and, after one space, the unit.
  std::string toString() override;
  const char* getType() override;
  // ,"min",..,"max",..,"def",..,"unit",..,"shape",..,"inv", and "dec" when decimals are set.
  std::string getDescription() override;
  // "value": and the value printed with %f.
  std::string getValueJSON() override;
  // The default clamped to the range; notifies only on a change.
  void reset() override;

  // The current value (lock-free).
  float getValue() const;
  // Clamps to the range and stores; true when the value changed.
  bool setValue(float value);
  // The slider position of the value, 0..1, without the inversion.
  float toSlider() const;
  // True when slider positions run from max to min.
  bool isInverted() const;

 protected:
  // Stores and notifies when different; the caller has clamped.
  bool store(float value);

  std::atomic<float> value_;
  const float def_;
  const float min_;
  const float max_;
  const char* const unit_;
  std::atomic<float> shape_;
  const bool inverted_;
  const int decimals_;
};
