#pragma once
// A curve: up to maxLength float points with one range, unit and number of decimals, and an x axis
// (start, step, unit) for drawing. The array editor edits it point by point; clients read and
// write it as two bytes per point ("b2d0": whole numbers, "b2d1": one decimal), every byte with its
// top bit set so the text never holds a quote, a NUL or ASCII.
//
// Stored form: the length word followed by all maxLength values (4 bytes each, little-endian),
// values beyond the length included. Values outside the range are kept and clamped when read.
//
// Threads: one buffer of atomic words (the length, then each value's bits), so a reader never sees
// a torn value; an edit of several points is not one step.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "nodes/Node.h"

class NodeArray : public Node {
 public:
  static constexpr const char* EncB2D0 = "b2d0";
  static constexpr const char* EncB2D1 = "b2d1";
  // Largest magnitude a two-byte code carries (13 bits).
  static constexpr int maxCode = 8191;

  // Empty at construction, every value 0. decimals outside 0..5 become -1; a negative maxLength
  // is taken as 0. unit, enc and xUnit are not copied; enc other than the two encodings gives no
  // text form.
  NodeArray(Node* parent, const char* key, const char* label, int maxLength, float min, float max,
            const char* unit, int decimals, const char* enc);
  NodeArray(Node* parent, const char* key, const char* label, int maxLength, float min, float max,
            const char* unit, int decimals, const char* enc, float xStart, float xStep,
            const char* xUnit);

  // The length word and every value: (maxLength + 1) x 4 bytes.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A length outside 0..maxLength gives an empty array and a value that is not finite gives 0;
  // both are reported (false). A longer file is refused.
  bool restoreStorageData(const std::string& data) override;
  // Does nothing: points are edited with editAt.
  void edit(bool up) override;
  // Takes a quoted text and hands it to decode.
  bool fromString(std::string text) override;
  // The length in decimal.
  std::string toString() override;
  const char* getType() override;
  // ,"min":..,"max":..,"enc":"..","unit":"..", and ,"dec":.. unless decimals are -1.
  std::string getDescription() override;
  // "value":"<encode()>".
  std::string getValueJSON() override;
  // Length 0 (notified when it was not 0); the values stay in the buffer.
  void reset() override;

  int getLength() const;
  int getMaxLength() const { return maxLength_; }
  float getMin() const { return min_; }
  float getMax() const { return max_; }
  const char* getUnit() const { return unit_; }
  int getDecimals() const { return decimals_; }
  float getXStart() const { return xStart_; }
  float getXStep() const { return xStep_; }
  const char* getXUnit() const { return xUnit_; }

  // 0..maxLength: true (notified when the length changed); otherwise false.
  bool setLength(int n);
  // Stores the value unclamped, growing the length to index + 1 when needed; false only for an
  // index outside 0..maxLength - 1.
  bool setValueAt(float value, int index);
  // The value clamped to the range; 0 outside 0..length - 1.
  float getValueAt(int index) const;
  // Straight line between the two points around x; the last point from the last index on.
  float getInterpolatedValueAt(float x) const;
  // One encoder step (10^-decimals, 10 for -1) on one point; a point beyond the length starts
  // from 0 and grows the length.
  void editAt(int index, bool up);
  // Takes the source's points (clamped to its range); logs and does nothing when the capacities
  // differ.
  void copy(NodeArray* source);
  // One point as shown: "%.*f" (two decimals for -1) and the unit; empty outside the length.
  std::string toStringAt(int index) const;
  // Takes the two-byte codes: false (and nothing changed) for another encoding, an odd length or
  // a byte without its top bit; codes beyond maxLength are dropped.
  bool decode(std::string text);
  // The two-byte codes of the points; empty for another encoding.
  std::string encode() const;

 private:
  float raw(int index) const;
  void storeRaw(int index, float value);
  float clamp(float value) const;
  int encodingScale() const;

  const int maxLength_;
  // Word 0: the length; word i + 1: the bits of value i.
  std::unique_ptr<std::atomic<uint32_t>[]> data_;
  const float min_;
  const float max_;
  const char* const unit_;
  const int decimals_;
  const char* const enc_;
  const float xStart_;
  const float xStep_;
  const char* const xUnit_;
};
