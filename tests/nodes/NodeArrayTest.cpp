// Array nodes: the two-byte text codes both ways, growing and editing points, reading them clamped
// and between points, the node line and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeArray.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::vector<float> points(const NodeArray& a) {
  std::vector<float> out;
  for (int i = 0; i < a.getLength(); ++i) out.push_back(a.getValueAt(i));
  return out;
}

// The stored form of a length and values: little-endian words, padded to maxLength values.
std::string stored(int32_t length, std::vector<float> values, int maxLength) {
  std::string out;
  auto word = [&out](uint32_t w) {
    for (int s = 0; s < 32; s += 8) out += static_cast<char>((w >> s) & 0xFF);
  };
  word(static_cast<uint32_t>(length));
  values.resize(static_cast<size_t>(maxLength), 0.0f);
  for (float v : values) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    word(w);
  }
  return out;
}

// Value i as stored, unclamped.
float storedValue(NodeArray& a, int i) {
  std::string data = a.copyStorageData();
  float v;
  std::memcpy(&v, data.data() + 4 + 4 * i, 4);
  return v;
}

class NodeArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { HookCounter::clear(); }
  NodeArray* make(int maxLength, float min, float max, int decimals, const char* enc,
                  const char* unit = "dB") {
    auto* a = new NodeArray(tree.root, "curve", "Curve", maxLength, min, max, unit, decimals, enc);
    a->setOnChange(HookCounter::hook);
    return a;
  }
  Tree tree;
};

TEST_F(NodeArrayTest, EncodesTwoBytesPerPointWithSignAndScale) {
  NodeArray* d1 = make(8, -100, 100, 1, NodeArray::EncB2D1);
  d1->setValueAt(1.5f, 0);
  d1->setValueAt(-2.0f, 1);
  EXPECT_EQ(d1->encode(), bytes({0x8F, 0x80, 0x94, 0xC0}));

  struct Case {
    const char* enc;
    float value;
    std::string code;
  } cases[] = {
      {NodeArray::EncB2D0, 0.0f, bytes({0x80, 0x80})},
      {NodeArray::EncB2D0, 2.5f, bytes({0x83, 0x80})},     // halves away from zero
      {NodeArray::EncB2D0, -2.5f, bytes({0x83, 0xC0})},
      {NodeArray::EncB2D0, 300.0f, bytes({0x80 + (300 & 0x7F), 0x80 + (300 >> 7)})},
      {NodeArray::EncB2D0, 8191.0f, bytes({0xFF, 0xBF})},  // the largest code
      {NodeArray::EncB2D1, 0.06f, bytes({0x81, 0x80})},
      {NodeArray::EncB2D1, -819.1f, bytes({0xFF, 0xFF})},
      // Beyond 13 bits the nearest code is sent rather than the low bits of the number.
      {NodeArray::EncB2D0, 8192.0f, bytes({0xFF, 0xBF})},
      {NodeArray::EncB2D0, -40000.0f, bytes({0xFF, 0xFF})},
      {NodeArray::EncB2D1, 1000.0f, bytes({0xFF, 0xBF})},
  };
  for (const Case& c : cases) {
    NodeArray a(nullptr, "a", "A", 4, -1e6f, 1e6f, "", 1, c.enc);
    a.setValueAt(c.value, 0);
    EXPECT_EQ(a.encode(), c.code) << c.enc << " " << c.value;
    // Decoding a code and encoding the value again gives the same code.
    NodeArray back(nullptr, "b", "B", 4, -1e6f, 1e6f, "", 1, c.enc);
    EXPECT_TRUE(back.decode(a.encode()));
    EXPECT_EQ(back.encode(), c.code) << c.enc << " " << c.value;
  }

  // Values are clamped to the range before encoding.
  NodeArray clamped(nullptr, "c", "C", 4, 0, 10, "", 0, NodeArray::EncB2D0);
  clamped.setValueAt(-5, 0);
  clamped.setValueAt(50, 1);
  clamped.setValueAt(std::numeric_limits<float>::quiet_NaN(), 2);
  EXPECT_EQ(clamped.encode(), bytes({0x80, 0x80, 0x8A, 0x80, 0x80, 0x80}));

  NodeArray other(nullptr, "o", "O", 4, 0, 10, "", 0, "hex");
  other.setValueAt(3, 0);
  EXPECT_EQ(other.encode(), "");
  EXPECT_FALSE(other.decode(bytes({0x83, 0x80})));
  EXPECT_EQ(other.getValueAt(0), 3);
}

TEST_F(NodeArrayTest, DecodeTakesWholeTextsOnly) {
  const std::string four = bytes({0x8F, 0x80, 0x94, 0xC0});
  NodeArray* wide = make(8, -100, 100, 1, NodeArray::EncB2D1);
  EXPECT_TRUE(wide->decode(four));
  EXPECT_EQ(points(*wide), (std::vector<float>{1.5f, -2.0f}));

  NodeArray* narrow = make(1, -100, 100, 1, NodeArray::EncB2D1);
  EXPECT_TRUE(narrow->decode(four));
  EXPECT_EQ(points(*narrow), (std::vector<float>{1.5f}));

  // A shorter text shortens the array; the values beyond stay in the buffer.
  EXPECT_TRUE(wide->decode(bytes({0x81, 0x80})));
  EXPECT_EQ(points(*wide), (std::vector<float>{0.1f}));
  EXPECT_TRUE(wide->setLength(2));
  EXPECT_EQ(wide->getValueAt(1), -2.0f);

  struct Bad {
    std::string text;
    const char* log;
  } bad[] = {
      {bytes({0x8F, 0x80, 0x94}), "ERROR (NodeArray): wrong item size = 3\n"},
      {std::string("A") + bytes({0x80}), "ERROR (NodeArray): wrong item at index = 0\n"},
      {bytes({0x8F, 0x80, 0x94, 0x40}), "ERROR (NodeArray): wrong item at index = 3\n"},
  };
  for (const Bad& b : bad) {
    HookCounter::clear();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(wide->decode(b.text));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), b.log);
    EXPECT_EQ(points(*wide), (std::vector<float>{0.1f, -2.0f}));
    EXPECT_EQ(HookCounter::of(wide), 0);
  }

  // The remote road: the codes between double quotes.
  EXPECT_TRUE(wide->fromString("\"" + four + "\""));
  EXPECT_EQ(points(*wide), (std::vector<float>{1.5f, -2.0f}));
  EXPECT_FALSE(wide->fromString(four));
  EXPECT_FALSE(wide->fromString("\""));
  EXPECT_TRUE(wide->fromString("\"\""));
  EXPECT_EQ(wide->getLength(), 0);
}

TEST_F(NodeArrayTest, PointsGrowTheArrayAndReadClamped) {
  NodeArray* a = make(8, -1, 1, 2, NodeArray::EncB2D1);
  EXPECT_TRUE(a->setValueAt(3, 5));
  EXPECT_EQ(a->getLength(), 6);
  EXPECT_EQ(points(*a), (std::vector<float>{0, 0, 0, 0, 0, 1}));  // 3 reads clamped to 1
  EXPECT_EQ(HookCounter::of(a), 2);                                // length, then value
  EXPECT_FALSE(a->setValueAt(1, 8));
  EXPECT_FALSE(a->setValueAt(1, -1));
  EXPECT_EQ(a->getValueAt(6), 0);
  EXPECT_EQ(a->getValueAt(-1), 0);
  HookCounter::clear();
  EXPECT_TRUE(a->setValueAt(3, 5));  // unchanged: no notice
  EXPECT_EQ(HookCounter::of(a), 0);

  EXPECT_FALSE(a->setLength(9));
  EXPECT_FALSE(a->setLength(-1));
  EXPECT_TRUE(a->setLength(6));
  EXPECT_EQ(HookCounter::of(a), 0);
  EXPECT_TRUE(a->setLength(2));
  EXPECT_EQ(HookCounter::of(a), 1);
  a->reset();
  EXPECT_EQ(a->getLength(), 0);
  EXPECT_EQ(HookCounter::of(a), 2);
  a->reset();
  EXPECT_EQ(HookCounter::of(a), 2);
  EXPECT_TRUE(a->setLength(6));
  EXPECT_EQ(a->getValueAt(5), 1);  // kept in the buffer
}

TEST_F(NodeArrayTest, EncoderStepsFollowTheDecimals) {
  struct Case {
    int decimals;
    float start;  // stored before the step; NAN: the point is beyond the length
    bool up;
    float expected;
  } cases[] = {
      {1, NAN, true, 0.1f},    {1, NAN, false, -0.1f},  {2, NAN, true, 0.01f},
      {0, NAN, true, 1.0f},    {-1, NAN, true, 10.0f},  {9, NAN, false, -10.0f},  // 9 becomes -1
      {0, 4.0f, true, 5.0f},   {0, 4.0f, false, 3.0f},
      {0, 50.0f, true, 21.0f},  // starts from the clamped value and is stored unclamped
  };
  for (const Case& c : cases) {
    NodeArray a(nullptr, "a", "A", 8, -20, 20, "", c.decimals, NodeArray::EncB2D1);
    if (!std::isnan(c.start)) a.setValueAt(c.start, 0);
    a.editAt(0, c.up);
    EXPECT_EQ(a.getLength(), 1);
    EXPECT_FLOAT_EQ(storedValue(a, 0), c.expected) << c.decimals << " " << c.start;
  }
  NodeArray a(nullptr, "a", "A", 4, -20, 20, "", 0, NodeArray::EncB2D0);
  a.editAt(3, true);
  EXPECT_EQ(a.getLength(), 4);
  a.editAt(4, true);
  a.editAt(-1, true);
  EXPECT_EQ(a.getLength(), 4);
}

TEST_F(NodeArrayTest, InterpolatesBetweenPoints) {
  NodeArray* a = make(8, -10, 10, 1, NodeArray::EncB2D1);
  EXPECT_EQ(a->getInterpolatedValueAt(1.5f), 0);  // empty
  a->setValueAt(0, 0);
  a->setValueAt(4, 1);
  a->setValueAt(50, 2);  // reads as 10
  struct Case {
    float x;
    float expected;
  } cases[] = {
      {0.25f, 1.0f}, {1.0f, 4.0f}, {1.5f, 7.0f}, {-3.0f, 0.0f}, {2.0f, 10.0f}, {10.0f, 10.0f},
      {std::numeric_limits<float>::quiet_NaN(), 10.0f}, {3e38f, 10.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(a->getInterpolatedValueAt(c.x), c.expected) << c.x;
}

TEST_F(NodeArrayTest, CopyTakesClampedPointsOfTheSameCapacity) {
  NodeArray* source = make(4, -5, 5, 1, NodeArray::EncB2D1);
  source->setValueAt(1, 0);
  source->setValueAt(9, 1);
  NodeArray* target = make(4, -100, 100, 1, NodeArray::EncB2D1);
  target->setValueAt(7, 3);
  target->copy(source);
  EXPECT_EQ(points(*target), (std::vector<float>{1, 5}));

  NodeArray* other = make(5, -5, 5, 1, NodeArray::EncB2D1);
  other->setValueAt(2, 0);
  testing::internal::CaptureStdout();
  other->copy(source);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (NodeArray): source must have the same size\n");
  EXPECT_EQ(points(*other), (std::vector<float>{2}));

  // Onto itself: the points stay, clamped.
  source->copy(source);
  EXPECT_EQ(points(*source), (std::vector<float>{1, 5}));
}

TEST_F(NodeArrayTest, TextsAndNodeLine) {
  auto* a = new NodeArray(tree.root, "eq", "EQ", 8, -12, 12, "dB", 1, NodeArray::EncB2D1, 20, 0.5f, "Hz");
  a->setValueAt(1.5f, 0);
  a->setValueAt(-2.0f, 1);
  a->setValueAt(1.0f, 5);
  EXPECT_EQ(a->toString(), "6");
  EXPECT_EQ(a->toStringAt(0), "1.5 dB");
  EXPECT_EQ(a->toStringAt(6), "");
  EXPECT_EQ(a->getJSON(DESC_FULL),
            "root\\eq:{\"desc\":\"EQ\",\"value\":\"" + a->encode() +
                "\",\"type\":\"array\",\"min\":-12.000000,\"max\":12.000000,\"enc\":\"b2d1\",\"unit\":\"dB\",\"dec\":1}");
  EXPECT_EQ(a->getXStart(), 20);
  EXPECT_EQ(a->getXStep(), 0.5f);
  EXPECT_STREQ(a->getXUnit(), "Hz");

  NodeArray plain(nullptr, "p", "P", 2, 0, 1, "", -1, NodeArray::EncB2D0);
  plain.setValueAt(0.5f, 0);
  EXPECT_EQ(plain.toStringAt(0), "0.50");
  EXPECT_EQ(plain.getDescription(), ",\"min\":0.000000,\"max\":1.000000,\"enc\":\"b2d0\",\"unit\":\"\"");
  EXPECT_EQ(plain.getXStart(), 0);
  EXPECT_EQ(plain.getXStep(), 1);
  EXPECT_STREQ(plain.getXUnit(), "");
  plain.edit(true);
  EXPECT_EQ(plain.getLength(), 1);
  EXPECT_EQ(plain.getType(), std::string("array"));
}

TEST_F(NodeArrayTest, StoredFormIsLengthAndEveryValue) {
  NodeArray* a = make(3, -10, 10, 1, NodeArray::EncB2D1);
  int size = 0;
  EXPECT_NE(a->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 16);
  a->setValueAt(1.5f, 0);
  a->setValueAt(-20.0f, 2);  // kept unclamped in the stored form
  a->setLength(1);           // the value beyond the length is stored too
  EXPECT_EQ(a->copyStorageData(), stored(1, {1.5f, 0, -20.0f}, 3));

  struct Case {
    std::string file;
    bool taken;
    int length;
    std::vector<float> buffer;  // every value, length set to 3 to read them
  } cases[] = {
      {stored(2, {1, 2, 3}, 3), true, 2, {1, 2, 3}},
      {stored(2, {1, 2, 3}, 3).substr(0, 8), true, 2, {1, 0, 0}},  // short file: zeros after
      {stored(4, {1, 2, 3}, 3), false, 0, {1, 2, 3}},              // length beyond capacity
      {stored(-1, {1, 2, 3}, 3), false, 0, {1, 2, 3}},
      {stored(3, {1, NAN, INFINITY}, 3), false, 3, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    NodeArray b(nullptr, "b", "B", 3, -10, 10, "", 1, NodeArray::EncB2D1);
    EXPECT_EQ(b.restoreStorageData(c.file), c.taken);
    EXPECT_EQ(b.getLength(), c.length);
    b.setLength(3);
    EXPECT_EQ(points(b), c.buffer);
  }
  NodeArray b(nullptr, "b", "B", 3, -10, 10, "", 1, NodeArray::EncB2D1);
  b.setValueAt(4, 0);
  EXPECT_FALSE(b.restoreStorageData(stored(1, {1, 2, 3}, 3) + "x"));  // longer: refused
  EXPECT_EQ(points(b), (std::vector<float>{4}));

  NodeArray none(nullptr, "n", "N", -4, 0, 1, "", 0, NodeArray::EncB2D0);
  EXPECT_EQ(none.getMaxLength(), 0);
  EXPECT_FALSE(none.setValueAt(1, 0));
  EXPECT_EQ(none.copyStorageData(), std::string(4, '\0'));
}

}  // namespace
