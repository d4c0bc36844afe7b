#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/CM4_I2S.h"
#include "audio/Codec.h"
#include "audio/FakeRegisters.h"
#include "audio/MappedRegisters.h"
#include "tests/support/TempDir.h"

namespace {
using Event = FakeRegisters::Event;

constexpr uint32_t kGpio = CM4_I2S::kGpioBase;
constexpr uint32_t kClock = CM4_I2S::kClockBase;
constexpr uint32_t kPcm = CM4_I2S::kPcmBase;

Event map(uint32_t base, uint32_t length) { return {Event::Map, base, length}; }
Event unmap(uint32_t base, uint32_t length) { return {Event::Unmap, base, length}; }
Event write(uint32_t address, uint32_t value) { return {Event::Write, address, value}; }
Event wait(uint32_t us) { return {Event::Wait, 0, us}; }

std::string describe(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) text += FakeRegisters::describe(e) + "\n";
  return text;
}

float (*audio())[Codec::kFrames] { return Codec::getAudio(); }

void fillAudio(float value) {
  for (int c = 0; c < Codec::kChannels; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) audio()[c][f] = value;
}

// A driver on the fake, started, with the start-up record cleared.
struct Started {
  explicit Started(bool swapOnRead = true, bool swapOnWrite = false)
      : driver(fake, swapOnRead, swapOnWrite) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(driver.start(nullptr));
    testing::internal::GetCapturedStdout();
    fake.clearEvents();
  }
  void pushRx(const uint32_t (&words)[CM4_I2S::kWords]) {
    ASSERT_EQ(fake.pushRx(words, CM4_I2S::kWords), size_t(CM4_I2S::kWords));
  }
  FakeRegisters fake;
  CM4_I2S driver;
};
}  // namespace

TEST(CM4_I2S, PinSetUpChangesOnlyTheFunctionsOfGpio18To21) {
  struct Case {
    uint32_t fsel1, fsel2, expected1, expected2;
  };
  const Case cases[] = {
      {0x00000000u, 0x00000000u, 0x24000000u, 0x00000024u},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xE4FFFFFFu, 0xFFFFFFE4u},
      {0x12345678u, 0x9ABCDEF0u, 0x24345678u, 0x9ABCDEE4u},
  };
  for (const Case& c : cases) {
    for (bool viaInitialize : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.fsel1 << " " << c.fsel2 << " " << viaInitialize);
      FakeRegisters fake;
      fake.setRegister(kGpio + CM4_I2S::kGpfsel1, c.fsel1);
      fake.setRegister(kGpio + CM4_I2S::kGpfsel2, c.fsel2);
      CM4_I2S driver(fake);
      testing::internal::CaptureStdout();
      EXPECT_TRUE(viaInitialize ? driver.initialize() : driver.configure_i2s_pins());
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "I (CM4_I2S): GPIO 18-21 configured for PCM (ALT0)\n");
      std::vector<Event> expected = {map(kGpio, 256), write(kGpio + 0x04, c.expected1),
                                     write(kGpio + 0x08, c.expected2), unmap(kGpio, 256)};
      EXPECT_EQ(describe(fake.events()), describe(expected));
    }
  }
}

TEST(CM4_I2S, UnmappableGpioMeansNotFound) {
  FakeRegisters fake;
  fake.failMap(kGpio);
  CM4_I2S driver(fake);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver.initialize());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (CM4_I2S): Failed to map GPIO\n");
  EXPECT_EQ(describe(fake.events()), describe({map(kGpio, 256)}));
}

TEST(CM4_I2S, StartWritesTheClockAndPcmSequence) {
  FakeRegisters fake;
  CM4_I2S driver(fake);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver.start(nullptr)) << "the audio thread goes on polling";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (I2S-RPI): Clock configured\nI (I2S-RPI): Codec configured\n");
  const std::vector<Event> expected = {
      map(kClock, 512),
      write(kClock + 0x9C, 0x5A0F4240u),  // divider 244 + 576/4096
      wait(10),
      write(kClock + 0x98, 0x5A000206u),  // PLLD, MASH 1
      wait(10),
      wait(10),
      write(kClock + 0x98, 0x5A000216u),  // enabled
      unmap(kClock, 512),
      map(kPcm, 24),
      write(kPcm + 0x00, 0x00000000u),
      wait(10),
      write(kPcm + 0x00, 0x00000138u),  // clear FIFOs, thresholds
      wait(10),
      write(kPcm + 0x10, 0xC018C218u),  // TXC_A
      write(kPcm + 0x0C, 0xC018C218u),  // RXC_A
      write(kPcm + 0x08, 0x0050FC20u),  // MODE_A
      write(kPcm + 0x00, 0x02000120u),  // STBY (FIFO clears read back as 0)
      wait(100),
      write(kPcm + 0x00, 0x02000121u),  // EN
      wait(100),
      write(kPcm + 0x00, 0x02800127u),  // RXON, TXON, RXSEX
  };
  EXPECT_EQ(describe(fake.events()), describe(expected));
  EXPECT_EQ(fake.strayAccesses(), 0u);
}

TEST(CM4_I2S, StartEndsTheAudioThreadWhenAWindowCannotOpen) {
  struct Case {
    uint32_t failing;
    const char* output;
    size_t events;
  };
  const Case cases[] = {
      {kClock, "", 1},                                 // only the failed map
      {kPcm, "I (I2S-RPI): Clock configured\n", 9},  // clock done, then the failed map
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    FakeRegisters fake;
    fake.failMap(c.failing);
    CM4_I2S driver(fake);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(driver.start(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(fake.events().size(), c.events);
    EXPECT_EQ(fake.events().back(), map(c.failing, c.failing == kClock ? 512 : 24));
    EXPECT_FALSE(driver.audioRead(1.0f)) << "never started";
    EXPECT_FALSE(driver.audioWrite(1.0f));
    EXPECT_EQ(fake.fifoReads(), 0u);
  }
}

TEST(CM4_I2S, DestructorStopsThePcmAndClosesItsWindow) {
  FakeRegisters fake;
  {
    CM4_I2S driver(fake);
    testing::internal::CaptureStdout();
    driver.start(nullptr);
    testing::internal::GetCapturedStdout();
    fake.clearEvents();
  }
  EXPECT_EQ(describe(fake.events()), describe({write(kPcm, 0), unmap(kPcm, 24)}));
  EXPECT_EQ(fake.strayAccesses(), 0u);
}

TEST(CM4_I2S, ReadConvertsFifoWordsKeepingTheirSign) {
  struct Case {
    uint32_t word;
    float gain;
    float sample;
  };
  const Case cases[] = {
      {0x40000000u, 1.0f, 0.5f},
      {0xC0000000u, 1.0f, -0.5f},
      {0x80000000u, 1.0f, -1.0f},  // the most negative word is full scale negative
      {0x7FFFFFFFu, 1.0f, 1.0f},   // rounds to full scale in float
      {0x00000000u, 1.0f, 0.0f},
      {0x00000001u, 1.0f, std::ldexp(1.0f, -31)},
      {0xFFFFFFFFu, 1.0f, -std::ldexp(1.0f, -31)},
      {0x40000000u, 0.5f, 0.25f},
      {0x80000000u, 2.0f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " gain " << c.gain);
    Started s;
    uint32_t words[CM4_I2S::kWords];
    std::fill(std::begin(words), std::end(words), c.word);
    s.pushRx(words);
    fillAudio(99.0f);
    ASSERT_TRUE(s.driver.audioRead(c.gain));
    for (int ch = 0; ch < Codec::kChannels; ++ch)
      for (int f = 0; f < Codec::kFrames; ++f) ASSERT_EQ(audio()[ch][f], c.sample) << ch << " " << f;
    EXPECT_EQ(s.fake.fifoReads(), size_t(CM4_I2S::kWords));
  }
}

TEST(CM4_I2S, ReadPlacesTheSlotsByTheSwapFlag) {
  for (bool swap : {true, false}) {
    SCOPED_TRACE(swap);
    Started s(swap, false);
    uint32_t words[CM4_I2S::kWords];
    for (int k = 0; k < CM4_I2S::kWords; ++k) words[k] = static_cast<uint32_t>(k + 1) << 20;
    s.pushRx(words);
    ASSERT_TRUE(s.driver.audioRead(1.0f));
    for (int f = 0; f < Codec::kFrames; ++f) {
      int slot1 = 2 * f, slot2 = 2 * f + 1;  // FIFO order within the frame
      float fromSlot1 = static_cast<float>(words[slot1]) * std::ldexp(1.0f, -31);
      float fromSlot2 = static_cast<float>(words[slot2]) * std::ldexp(1.0f, -31);
      EXPECT_EQ(audio()[0][f], swap ? fromSlot2 : fromSlot1) << f;
      EXPECT_EQ(audio()[1][f], swap ? fromSlot1 : fromSlot2) << f;
    }
  }
}

TEST(CM4_I2S, ReadWithoutAFullRxFifoYieldsAndLeavesTheFifoAlone) {
  Started s;
  uint32_t words[CM4_I2S::kWords - 1] = {};
  s.fake.pushRx(words, CM4_I2S::kWords - 1);
  fillAudio(7.0f);
  EXPECT_FALSE(s.driver.audioRead(1.0f));
  EXPECT_EQ(s.fake.fifoReads(), 0u);
  EXPECT_EQ(s.fake.rxCount(), size_t(CM4_I2S::kWords - 1));
  EXPECT_EQ(s.fake.yields(), 1u);
  EXPECT_EQ(audio()[0][0], 7.0f);
  EXPECT_EQ(audio()[1][15], 7.0f);
}

TEST(CM4_I2S, WriteConvertsClampsAndOffsetsEachSample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float sample;
    float gain;
    uint32_t word;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 0x7FFFFC01u},   // clamp limit 2^31 - 1024, plus 1
      {-1.0f, 1.0f, 0x80000401u},  // minus the clamp limit, plus 1
      {nan, 1.0f, 0x80000401u},
      {2.0f, 1.0f, 0x7FFFFC01u},
      {inf, 1.0f, 0x7FFFFC01u},
      {-inf, 1.0f, 0x80000401u},
      {0.5f, 1.0f, 0x40000001u},
      {-0.5f, 1.0f, 0xC0000001u},
      {0.0f, 1.0f, 0x00000001u},
      {1.5f * std::ldexp(1.0f, -31), 1.0f, 0x00000002u},   // 1.5 rounds toward zero
      {-1.5f * std::ldexp(1.0f, -31), 1.0f, 0x00000000u},  // -1.5 rounds toward zero
      {1.0f, 0.5f, 0x40000001u},
      {0.5f, 4.0f, 0x7FFFFC01u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " gain " << c.gain);
    Started s;
    fillAudio(c.sample);
    ASSERT_TRUE(s.driver.audioWrite(c.gain));
    std::vector<uint32_t> sent = s.fake.takeTransmitted();
    ASSERT_EQ(sent.size(), size_t(CM4_I2S::kWords));
    for (uint32_t word : sent) ASSERT_EQ(word, c.word) << std::hex << word;
    EXPECT_TRUE(s.fake.events().empty()) << "FIFO data only";
  }
}

TEST(CM4_I2S, WriteOrdersTheSlotsByTheSwapFlag) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap);
    Started s(true, swap);
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) audio()[c][f] = (c * 16 + f + 1) / 64.0f;
    ASSERT_TRUE(s.driver.audioWrite(1.0f));
    std::vector<uint32_t> sent = s.fake.takeTransmitted();
    ASSERT_EQ(sent.size(), size_t(CM4_I2S::kWords));
    for (int f = 0; f < Codec::kFrames; ++f) {
      auto word = [&](int c) { return static_cast<uint32_t>(audio()[c][f] * 2147483648.0f) + 1u; };
      EXPECT_EQ(sent[2 * f], word(swap ? 1 : 0)) << f;
      EXPECT_EQ(sent[2 * f + 1], word(swap ? 0 : 1)) << f;
    }
  }
}

TEST(CM4_I2S, WriteYieldsUntilTheTxFifoHasRoom) {
  Started s;
  fillAudio(0.25f);
  ASSERT_TRUE(s.driver.audioWrite(1.0f));
  ASSERT_TRUE(s.driver.audioWrite(1.0f));
  EXPECT_EQ(s.fake.txCount(), 64u) << "FIFO full";
  EXPECT_EQ(s.fake.yields(), 0u);
  ASSERT_TRUE(s.driver.audioWrite(1.0f));
  EXPECT_EQ(s.fake.yields(), 1u) << "waited once for the FIFO to drain";
  std::vector<uint32_t> sent = s.fake.takeTransmitted();
  EXPECT_EQ(sent.size(), 96u) << "nothing dropped";
  for (uint32_t word : sent) ASSERT_EQ(word, 0x20000001u);
}

// Slot 1 comes in as channel 1 and goes out as channel 1 on slot 2.
TEST(CM4_I2S, PassThroughMovesSlot1ToSlot2) {
  Started s;
  uint32_t words[CM4_I2S::kWords];
  for (int f = 0; f < Codec::kFrames; ++f) {
    words[2 * f] = 0x40000000u;  // slot 1: 0.5
    words[2 * f + 1] = 0;        // slot 2: silence
  }
  s.pushRx(words);
  ASSERT_TRUE(s.driver.audioRead(1.0f));
  ASSERT_TRUE(s.driver.audioWrite(1.0f));
  std::vector<uint32_t> sent = s.fake.takeTransmitted();
  ASSERT_EQ(sent.size(), size_t(CM4_I2S::kWords));
  for (int f = 0; f < Codec::kFrames; ++f) {
    EXPECT_EQ(sent[2 * f], 0x00000001u) << f;
    EXPECT_EQ(sent[2 * f + 1], 0x40000001u) << f;
  }
}

TEST(MappedRegisters, RecognisesTheBoardByItsDeviceTreeEntry) {
  struct Case {
    std::string content;
    bool board;
  };
  const Case cases[] = {
      {std::string("raspberrypi,4-compute-module\0brcm,bcm2711\0", 42), true},
      {std::string("brcm,bcm2711\0", 13), true},
      {"brcm,bcm2711", true},  // last entry without its terminator
      {std::string("brcm,bcm2835\0", 13), false},
      {std::string("brcm,bcm2711x\0", 14), false},
      {std::string("xbrcm,bcm2711\0", 14), false},
      {std::string("brcm,bcm27\0", 11), false},
      {"", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    writeFile(dir.file("compatible"), c.content);
    EXPECT_EQ(MappedRegisters(dir.file("compatible").c_str()).isBcm2711(), c.board);
  }
  EXPECT_FALSE(MappedRegisters(dir.file("missing").c_str()).isBcm2711());
}

TEST(MappedRegisters, RefusesToMapOffTheBoardAndTheDriverIsNotFound) {
  TempDir dir;
  std::string path = dir.file("compatible");
  writeFile(path, std::string("acme,desktop\0", 13));
  MappedRegisters registers(path.c_str());
  CM4_I2S driver(registers);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver.initialize());
  EXPECT_TRUE(driver.start(nullptr)) << "no window opens, so no audio thread";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (Registers): " + path + " does not name brcm,bcm2711, /dev/mem is not mapped\n" +
                "ERROR (CM4_I2S): Failed to map GPIO\n" + "W (Registers): " + path +
                " does not name brcm,bcm2711, /dev/mem is not mapped\n");
}

TEST(MappedRegisters, OnTheBoardTheMappingGoesToTheMemoryDevice) {
  if (access("/dev/mem", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/mem";
  TempDir dir;
  std::string path = dir.file("compatible");
  writeFile(path, std::string("brcm,bcm2711\0", 13));
  MappedRegisters registers(path.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(registers.map(CM4_I2S::kGpioBase, CM4_I2S::kGpioLength), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening /dev/mem"), std::string::npos);
}
