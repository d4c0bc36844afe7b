// The simulated panel answering SPI frames as the shift registers do: input and output bit
// numbering, encoder contacts in quadrature, frames it refuses, and the pace of its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "controls/SimulatedPanel.h"

namespace {

// One 3-byte frame through the panel: the bytes received for the bytes sent.
std::vector<uint8_t> frame(SimulatedPanel& panel, std::vector<uint8_t> tx) {
  std::vector<uint8_t> rx(tx.size(), 0xEE);
  spi_ioc_transfer t{};
  t.tx_buf = reinterpret_cast<uintptr_t>(tx.data());
  t.rx_buf = reinterpret_cast<uintptr_t>(rx.data());
  t.len = static_cast<uint32_t>(tx.size());
  t.speed_hz = 120000;
  EXPECT_EQ(panel.transfer(&t), static_cast<int>(tx.size()));
  return rx;
}

TEST(SimulatedPanelTest, InputsAndOutputsUseTheArrayNumbering) {
  SimulatedPanel panel(false);
  ASSERT_TRUE(panel.open("/dev/spidev0.0"));
  panel.press(0);
  panel.press(23);
  panel.setInput(12, true);
  panel.release(12);
  EXPECT_EQ(frame(panel, {0x80, 0x00, 0x01}), (std::vector<uint8_t>{0x01, 0x00, 0x80}));
  // Output 0 is the last byte shifted out, output 23 the first.
  EXPECT_TRUE(panel.output(0));
  EXPECT_TRUE(panel.output(23));
  EXPECT_FALSE(panel.output(8));
  frame(panel, {0x00, 0x01, 0x00});
  EXPECT_TRUE(panel.output(8));
  EXPECT_FALSE(panel.output(0));
  EXPECT_EQ(panel.onFrames(0), 1);
  EXPECT_EQ(panel.onFrames(8), 1);
  EXPECT_EQ(panel.frames(), 2);
  panel.clearCounts();
  EXPECT_EQ(panel.onFrames(8), 0);
  EXPECT_EQ(panel.frames(), 0);
  EXPECT_TRUE(panel.input(23));
  EXPECT_FALSE(panel.input(300));
  uint8_t mode = 0;
  EXPECT_EQ(panel.writeMode(2), 0);
  EXPECT_EQ(panel.readMode(&mode), 0);
  EXPECT_EQ(mode, 2);

  spi_ioc_transfer empty{};
  EXPECT_EQ(panel.transfer(&empty), -1);
  SimulatedPanel closed(false);
  std::vector<uint8_t> tx(3, 0);
  spi_ioc_transfer t{};
  t.tx_buf = reinterpret_cast<uintptr_t>(tx.data());
  t.len = 3;
  EXPECT_EQ(closed.transfer(&t), -1);
  EXPECT_EQ(closed.descriptor(), -1);
}

TEST(SimulatedPanelTest, EncoderDetentIsFourQuadratureSteps) {
  // The step of each transition as an input scanner decodes it (previous * 4 + current).
  const int table[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};
  struct Case {
    int detents;
    int sum;
  } cases[] = {{1, 4}, {-1, -4}, {3, 12}, {-2, -8}};
  for (const Case& c : cases) {
    SimulatedPanel panel(false);
    panel.open("");
    panel.turn(21, 20, c.detents);
    EXPECT_EQ(panel.pendingSteps(), 4 * std::abs(c.detents));
    int previous = 0;
    int sum = 0;
    for (int i = 0; i < 4 * std::abs(c.detents) + 2; ++i) {
      std::vector<uint8_t> rx = frame(panel, {0, 0, 0});
      int v = ((rx[2] >> 5) & 1) * 2 + ((rx[2] >> 4) & 1);
      EXPECT_NE(v ^ previous, 3) << "both contacts changed at once";
      sum += table[previous * 4 + v];
      previous = v;
    }
    EXPECT_EQ(sum, c.sum) << c.detents;
    EXPECT_EQ(panel.pendingSteps(), 0);
    EXPECT_EQ(previous, 0);  // a detent ends where it started
  }
}

// A paced panel on a fake clock: a sleep only once a whole batch of frames is ahead of the clock,
// the frames at the board's rate on average; a short stall is made up, a long one is not.
class FakeTimePanel : public SimulatedPanel {
 public:
  FakeTimePanel() : SimulatedPanel(true) {}
  int64_t now = 1000000000;
  std::vector<int64_t> wakes;  // when each sleep ended

 protected:
  int64_t nowNs() const override { return now; }
  void sleepUntilNs(int64_t ns) override {
    if (ns > now) now = ns;
    wakes.push_back(now);
  }
};

TEST(SimulatedPanelTest, PacedFramesSleepOncePerBatchAtTheBoardsAverageRate) {
  constexpr int64_t frameNs = 200000;  // 24 bits at 120 kHz
  constexpr int64_t perBatch = SimulatedPanel::batchNs / frameNs;
  struct Case {
    int64_t stallNs;  // the SPI thread kept away after the first second of frames
    int64_t lostNs;   // how far the schedule falls behind for it
  } cases[] = {{0, 0}, {SimulatedPanel::batchNs / 2, 0}, {1000000000, 1000000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallNs);
    FakeTimePanel panel;
    panel.open("");
    const int64_t start = panel.now;
    int sinceSleep = 0;
    int longestBurst = 0;
    for (int i = 0; i < 10000; ++i) {
      if (i == 5000) panel.now += c.stallNs;
      const size_t sleeps = panel.wakes.size();
      frame(panel, {0, 0, 0});
      sinceSleep = panel.wakes.size() == sleeps ? sinceSleep + 1 : 0;
      longestBurst = std::max(longestBurst, sinceSleep);
    }
    // A batch, or two while making up a stall.
    EXPECT_LE(longestBurst, (c.stallNs == 0 ? 1 : 2) * perBatch);
    EXPECT_GE(panel.wakes.size(), size_t(10000 / perBatch - 1));
    EXPECT_LE(panel.wakes.size(), size_t(10000 / perBatch));
    // Two seconds of frames, plus what a stall too long to make up cost: the panel is never
    // behind that time, nor a batch or more ahead of it.
    const int64_t framesEnd = start + 10000 * frameNs + c.lostNs;
    EXPECT_LE(panel.now, framesEnd);
    EXPECT_GT(panel.now, framesEnd - SimulatedPanel::batchNs);
    EXPECT_EQ(panel.frames(), 10000);
  }
}

}  // namespace
