// The analog control source: smoothing of the readings into one byte, the quiet start, and the
// rule that small changes go out only shortly after a large one.
#include <gtest/gtest.h>

#include "ControlHelpers.h"
#include "controls/SourceCtrl.h"

namespace {
using namespace ctltest;

class SourceCtrlTest : public RegistryTest {
 protected:
  // One pass 10 ms after the previous one; the bytes sent by it.
  std::vector<Bytes> pass() {
    clock.advance(10000);
    size_t before = rec->messages.size();
    source.tasks();
    std::vector<Bytes> all = rec->bytes();
    return std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end());
  }
  // Passes until `us` have gone by; every byte sent meanwhile.
  std::vector<Bytes> run(int64_t us) {
    std::vector<Bytes> sent;
    for (int64_t t = 0; t < us; t += 10000)
      for (auto& b : pass()) sent.push_back(b);
    return sent;
  }

  FakeClock clock;
  int reading = 0;
  SourceCtrl source{"ctrl", "Ctrl", 3, [this](int channel) {
                      EXPECT_EQ(channel, 3);
                      return reading;
                    }};
  Tree tree;
  RecordingControl* rec = new RecordingControl(tree.root, "ctrl");
};

TEST_F(SourceCtrlTest, SettlesAtTheReadingOver16AndStartsQuiet) {
  reading = 2048;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(pass().empty());  // the first pass only seeds
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (SourceCtrl): Driver install done\n");
  EXPECT_EQ(source.getValue(), 0);
  reading = 4095;
  EXPECT_TRUE(run(1900000).empty());  // changes in the first 2 s are taken but not sent
  EXPECT_EQ(source.getValue(), 255);

  struct Case {
    int reading;
    uint8_t value;
  } cases[] = {{2048, 128}, {0, 0}, {-5, 0}, {9000, 255}, {1000, 62}, {4095, 255}};
  for (const Case& c : cases) {
    reading = c.reading;
    run(3000000);
    EXPECT_EQ(source.getValue(), c.value) << c.reading;
  }
}

TEST_F(SourceCtrlTest, SmallChangesGoOutOnlyWithinASecondOfALargeOne) {
  reading = 1600;  // value 100
  run(3000000);
  ASSERT_EQ(source.getValue(), 100);

  // A jump of 11 goes out at once (the first pass moves the smoothed value by the reading's
  // change) and opens a window of 1 s ...
  reading = 1600 + 352;
  EXPECT_EQ(pass(), (std::vector<Bytes>{{111}}));
  // ... in which the settling steps after it go out too.
  EXPECT_EQ(run(500000), (std::vector<Bytes>{{116}, {119}, {120}, {121}}));
  // Within the window a change of 1 is sent.
  reading += 16;
  EXPECT_EQ(run(400000), (std::vector<Bytes>{{122}}));

  // Beyond it a slow drift of 1 per pass stays unsent until it adds up to more than 10, which
  // counts as a large change and opens the window again.
  run(1000000);
  for (int step = 1; step <= 10; ++step) {
    reading += 16;
    EXPECT_TRUE(pass().empty()) << step;
  }
  EXPECT_EQ(source.getValue(), 122);
  reading += 16;
  EXPECT_EQ(pass(), (std::vector<Bytes>{{133}}));
  reading += 16;
  EXPECT_EQ(pass(), (std::vector<Bytes>{{134}}));
}

TEST_F(SourceCtrlTest, WithoutAReaderNothingIsSent) {
  Control::clear();
  SourceCtrl bare("bare", "Bare", 0);
  RecordingControl* listener = new RecordingControl(tree.root, "bare");
  testing::internal::CaptureStdout();
  bare.initialize();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (SourceCtrl): Driver install done\n");
  for (int i = 0; i < 500; ++i) {
    clock.advance(10000);
    bare.tasks();
  }
  EXPECT_TRUE(listener->messages.empty());
  EXPECT_EQ(bare.getValue(), 0);
}

}  // namespace
