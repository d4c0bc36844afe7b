// The I/O array with its SPI thread against the simulated panel: set-up figures, bit numbering
// both ways, software PWM, a ring that stays bounded, one that runs empty, and a bus that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "controls/IOArray.h"
#include "controls/SimulatedPanel.h"
#include "porting/Clock.h"
#include "porting/HostProfile.h"

namespace {
using Clock = std::chrono::steady_clock;

// A panel whose transfers can be made to fail, and whose device may refuse to open.
class FlakyBus : public SimulatedPanel {
 public:
  FlakyBus() : SimulatedPanel(false) {}
  bool open(const char* path) override { return refuseOpen ? (errno = ENOENT, false) : SimulatedPanel::open(path); }
  int writeMode(uint8_t mode) override { return refuseOpen ? (errno = EBADF, -1) : SimulatedPanel::writeMode(mode); }
  int readMode(uint8_t* mode) override { return refuseOpen ? (errno = EBADF, -1) : SimulatedPanel::readMode(mode); }
  int transfer(spi_ioc_transfer* frame) override {
    if (failures.load() > 0) {
      failures--;
      return -1;
    }
    return SimulatedPanel::transfer(frame);
  }
  bool refuseOpen = false;
  std::atomic<int> failures{0};
};

class IOArrayThreads : public ::testing::Test {
 protected:
  void TearDown() override { IOArray::shutdown(); }
  // initialize on the test's bus, with its log.
  std::string init(int n, int freq, int ms, int depth) {
    IOArray::setBus(&bus);
    testing::internal::CaptureStdout();
    IOArray::initialize(n, freq, ms, depth, -2, -2, -2, -2);
    return testing::internal::GetCapturedStdout();
  }
  // Takes completed frames until `count` have come back (or 5 s passed); their has_data answers.
  std::vector<int> drain(int count) {
    std::vector<int> answers;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (static_cast<int>(answers.size()) < count && Clock::now() < deadline) {
      int r = IOArray::has_data();
      if (r == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      else
        answers.push_back(r);
    }
    return answers;
  }
  // Frames in flight wait for the bus; let them all come back.
  void settle() {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (IOArray::framesInFlight() > 0 && Clock::now() < deadline) {
      while (IOArray::has_data() != 0) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  FlakyBus bus;
};

TEST_F(IOArrayThreads, SetUpFiguresFollowTheArguments) {
  struct Case {
    int n, freq, ms, depth;
    const char* line;
    bool depthRefused;
    int maxPwm, maxIo;
  } cases[] = {
      {24, 5000, 100, 32, "I (IO Array): Initialized freq = 120000, max_io = 24, queue = 500\n", false, 32, 24},
      {9, 5000, 100, 32, "I (IO Array): Initialized freq = 80000, max_io = 16, queue = 500\n", false, 32, 16},
      {24, 1000, 1, 24, "I (IO Array): Initialized freq = 24000, max_io = 24, queue = 2\n", true, 256, 24},
      {8, 5000, 100, 1, "I (IO Array): Initialized freq = 40000, max_io = 8, queue = 500\n", false, 1, 8},
      {8, 5000, 100, 0, "I (IO Array): Initialized freq = 40000, max_io = 8, queue = 500\n", true, 256, 8},
  };
  for (const Case& c : cases) {
    std::string log = init(c.n, c.freq, c.ms, c.depth);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("W (IO Array): pwm depth must be a power of 2\n") != std::string::npos, c.depthRefused) << log;
    EXPECT_EQ(IOArray::get_max_pwm(), c.maxPwm);
    EXPECT_EQ(IOArray::get_max_io(), c.maxIo);
    testing::internal::CaptureStdout();
    EXPECT_EQ(IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (IO Array): already initialized\n");
    EXPECT_EQ(IOArray::get_max_io(), c.maxIo);
    IOArray::shutdown();
  }
  // A ring of two slots has one frame in flight.
  init(24, 1000, 1, 32);
  EXPECT_EQ(IOArray::task_send(), 1);
  EXPECT_EQ(IOArray::task_send(), 0);
  EXPECT_EQ(drain(1).size(), 1u);
  EXPECT_EQ(IOArray::task_send(), 1);
  EXPECT_EQ(IOArray::ms_to_tick(100), 100);
  IOArray::shutdown();
  init(24, 5000, 100, 32);
  EXPECT_EQ(IOArray::ms_to_tick(30000), 150000);
  EXPECT_EQ(IOArray::ms_to_tick(1), 5);
  EXPECT_EQ(IOArray::ms_to_tick(1000000000), INT_MAX);
}

TEST_F(IOArrayThreads, NothingHappensBeforeInitialisation) {
  IOArray::set_bit(0, 1);
  IOArray::set_byte(0, 0xFF);
  IOArray::set_pwm(0, 3);
  IOArray::tasks();
  EXPECT_EQ(IOArray::has_data(), 0);
  EXPECT_EQ(IOArray::get_bit(0), 0);
  EXPECT_EQ(IOArray::get_byte(0), 0);
  EXPECT_EQ(IOArray::get_output_status(0), 0);
  EXPECT_EQ(IOArray::framesInFlight(), 0);
  init(24, 5000, 100, 32);
  EXPECT_EQ(IOArray::get_output_status(2), 0);  // nothing was kept from before
}

TEST_F(IOArrayThreads, BitsTravelBothWaysInTheirOrder) {
  init(24, 5000, 100, 32);
  IOArray::set_bit(0, 1);
  IOArray::set_bit(23, 1);
  IOArray::set_bit(22, 1);
  IOArray::set_bit(22, 0);
  IOArray::set_byte(1, 0xA5);
  IOArray::set_bit(24, 1);  // outside: ignored
  IOArray::set_byte(3, 0xFF);
  EXPECT_EQ(IOArray::get_output_status(0), 0x80);
  EXPECT_EQ(IOArray::get_output_status(1), 0xA5);
  EXPECT_EQ(IOArray::get_output_status(2), 0x01);
  EXPECT_EQ(IOArray::get_output_status(3), 0);
  bus.press(0);
  bus.press(23);
  bus.press(9);

  IOArray::tasks();
  std::vector<int> answers = drain(499);
  ASSERT_EQ(answers.size(), 499u);
  EXPECT_EQ(answers[0], 2);  // the first frame changed the inputs, the others did not
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), 498);
  EXPECT_EQ(IOArray::has_data(), 0);
  EXPECT_EQ(IOArray::get_bit(0), 1);
  EXPECT_EQ(IOArray::get_bit(23), 1);
  EXPECT_EQ(IOArray::get_bit(9), 1);
  EXPECT_EQ(IOArray::get_bit(1), 0);
  EXPECT_EQ(IOArray::get_bit(24), 0);
  EXPECT_EQ(IOArray::get_bit(-1), 0);
  EXPECT_EQ(IOArray::get_byte(0), 0x01);
  EXPECT_EQ(IOArray::get_byte(1), 0x02);
  EXPECT_EQ(IOArray::get_byte(2), 0x80);
  EXPECT_EQ(IOArray::get_byte(3), 0);
  for (int n : {0, 23, 8, 10, 13, 15}) EXPECT_TRUE(bus.output(n)) << n;
  for (int n : {1, 22, 9, 11, 12, 14, 16}) EXPECT_FALSE(bus.output(n)) << n;

  // A released input shows in the next frames.
  bus.release(23);
  IOArray::tasks();
  answers = drain(499);
  EXPECT_EQ(answers[0], 2);
  EXPECT_EQ(IOArray::get_bit(23), 0);
}

TEST_F(IOArrayThreads, SoftwarePwmCountsBuiltFrames) {
  init(24, 5000, 100, 32);
  IOArray::set_bit(5, 1);
  IOArray::set_pwm(5, 16);
  IOArray::set_bit(6, 1);  // plain bit
  IOArray::set_pwm(7, 16);  // PWM but the bit is clear
  IOArray::set_bit(12, 1);
  IOArray::set_pwm(12, 0);
  IOArray::set_bit(13, 1);
  IOArray::set_pwm(13, 32);
  IOArray::set_bit(14, 1);
  IOArray::set_pwm(14, 1000);
  IOArray::set_bit(20, 1);
  IOArray::set_pwm(20, 4);
  IOArray::set_pwm(20, -1);  // back to the plain bit
  IOArray::tasks();
  ASSERT_EQ(drain(499).size(), 499u);
  ASSERT_EQ(bus.frames(), 499);
  // 499 frames are 15 periods of 32 and 19 frames: on while the counter is below 16.
  EXPECT_EQ(bus.onFrames(5), 15 * 16 + 16);
  EXPECT_EQ(bus.onFrames(6), 499);
  EXPECT_EQ(bus.onFrames(7), 0);
  EXPECT_EQ(bus.onFrames(12), 0);
  EXPECT_EQ(bus.onFrames(13), 499);
  EXPECT_EQ(bus.onFrames(14), 499);
  EXPECT_EQ(bus.onFrames(20), 499);

  // A lower depth set while the counter is beyond it: the counter wraps at the new depth.
  IOArray::shutdown();
  init(24, 5000, 100, 256);
  IOArray::set_bit(5, 1);
  IOArray::set_pwm(5, 16);
  IOArray::tasks();
  ASSERT_EQ(drain(499).size(), 499u);  // the counter stands at 499 - 256 = 243
  IOArray::set_pwm_depth(24);           // refused
  EXPECT_EQ(IOArray::get_max_pwm(), 256);
  IOArray::set_pwm_depth(32);
  bus.clearCounts();
  IOArray::tasks();
  ASSERT_EQ(drain(499).size(), 499u);
  // The first frame still has the counter at 243 (off); then 498 frames from 0: 15 x 16 + 16.
  EXPECT_EQ(bus.onFrames(5), 256);
}

TEST_F(IOArrayThreads, RingStaysBoundedAtTheBoardsPace) {
  SimulatedPanel paced(true);
  IOArray::setBus(&paced);
  testing::internal::CaptureStdout();
  IOArray::initialize(24, 5000, 20, 32, -2, -2, -2, -2);  // 100 slots, 20 ms of frames
  testing::internal::GetCapturedStdout();
  int taken = 0;
  int most = 0;
  for (int pass = 0; pass < 30; ++pass) {
    IOArray::tasks();
    most = std::max(most, IOArray::framesInFlight());
    while (IOArray::has_data() != 0) ++taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(most, 99);
  EXPECT_GT(taken, 0);
  settle();
  IOArray::shutdown();  // before the panel goes
}

TEST_F(IOArrayThreads, FailedTransfersFreeTheirSlotsAndLogOnce) {
  bus.failures = 1200;  // more than the ring holds
  init(24, 5000, 100, 32);
  bus.press(3);
  testing::internal::CaptureStdout();
  std::vector<int> answers;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (IOArray::get_bit(3) == 0 && Clock::now() < deadline) {
    IOArray::tasks();
    for (int r = IOArray::has_data(); r != 0; r = IOArray::has_data()) answers.push_back(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(IOArray::get_bit(3), 1);
  EXPECT_EQ(bus.failures.load(), 0);
  // Failed frames give no answer; the first good one reports the change. (While every frame
  // fails at once, the ring also runs empty between passes, which is logged.)
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], 2);
  EXPECT_NE(log.find("ERROR (IO Array): Transmission error\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Transmission error"), log.rfind("Transmission error")) << log;
  settle();
}

// Refills that find the ring run empty (the event thread too late, again and again, on a loaded
// PC): the first is told at once, the rest of the second in one line with their count.
TEST_F(IOArrayThreads, AnEmptyRingIsToldAtMostOnceASecond) {
  static int64_t now = 5000000;
  setTimeSource([] { return now; });
  struct RestoreClock {
    ~RestoreClock() { setTimeSource(nullptr); }
  } restoreClock;
  init(24, 5000, 100, 32);
  testing::internal::CaptureStdout();
  // The unpaced panel answers at once: each pass finds every frame of the one before back.
  for (int pass = 0; pass < 10; ++pass) {
    IOArray::tasks();
    settle();
  }
  now += 1000000;
  IOArray::tasks();
  settle();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (IO Array): output queue is empty\nW (IO Array): output queue is empty (9 times)\n");
}

TEST_F(IOArrayThreads, AnUnopenedDeviceIsLoggedAndEveryFrameFails) {
  bus.refuseOpen = true;
  bus.failures = 1 << 30;
  IOArray::setBus(&bus);
  testing::internal::CaptureStdout();
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  IOArray::tasks();
  settle();
  // The ring is whole again: a full set of frames can be built.
  int built = 0;
  while (IOArray::task_send() == 1) ++built;
  EXPECT_EQ(built, 499);
  settle();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ERROR (IO Array): Open SPI error\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR (IO Array): SPI mode set error Bad file descriptor - 9 -1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR (IO Array): SPI mode read set error Bad file descriptor - 9 -1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Transmission error"), log.rfind("Transmission error")) << log;
  bus.failures = 0;
}

TEST_F(IOArrayThreads, BoardAndHostBusesAreChosenAtInitialisation) {
  // No bus given off the host profile: the board's spidev, absent on this machine.
  testing::internal::CaptureStdout();
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  IOArray::tasks();
  settle();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ERROR (IO Array): Open SPI error\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR (IO Array): Transmission error\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Transmission error"), log.rfind("Transmission error")) << log;
  IOArray::shutdown();

  setenv("PEDALYARD_HOST", "1", 1);
  HostProfile::reload();
  SimulatedPanel& panel = SimulatedPanel::instance();
  panel.clearCounts();
  testing::internal::CaptureStdout();
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("I (IO Array): host profile: simulated panel\n"), std::string::npos) << log;
  IOArray::set_bit(1, 1);
  IOArray::tasks();
  EXPECT_EQ(drain(10).size(), 10u);
  EXPECT_TRUE(panel.output(1));
  unsetenv("PEDALYARD_HOST");
  HostProfile::reload();
  settle();
}

TEST_F(IOArrayThreads, NeighbouringBitsSetOnTwoThreadsAreNeverLost) {
  init(24, 5000, 100, 32);
  std::atomic<bool> go{false};
  auto flip = [&go](int n) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
      IOArray::set_bit(n, 1);
      IOArray::set_bit(n, 0);
    }
    IOArray::set_bit(n, 1);
  };
  std::thread a(flip, 0);
  std::thread b(flip, 1);
  std::thread c(flip, 2);
  go = true;
  // Frames are built meanwhile, as the event thread does.
  for (int i = 0; i < 20; ++i) {
    IOArray::tasks();
    while (IOArray::has_data() != 0) {
    }
  }
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(IOArray::get_output_status(2), 0x07);
  settle();
}

}  // namespace
