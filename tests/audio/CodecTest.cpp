/*
 * Checks the Codec registry: drivers are added with addInterface, and a search tries them in the
 * order they were added, calling initializeIO and then initialize on each, until one answers. Each
 * step is printed to stdout, and the driver that answered becomes the active codec that
 * Codec::audioRead and audioWrite forward to. The ScriptedCodec instances share one journal
 * string, so the order of calls across drivers can be checked in one comparison. The registry is
 * static, so every test starts and ends with Codec::reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/Codec.h"
#include "audio/MappedRegisters.h"

namespace {
// A driver whose hardware answers as scripted, one answer per initialize() call (the last answer
// repeats). Calls are appended to a shared journal so their order across drivers shows.
class ScriptedCodec : public CodecInterface {
 public:
  ScriptedCodec(const char* name, std::vector<bool> answers, std::string* journal)
      : CodecInterface(name), answers_(std::move(answers)), journal_(journal) {}

  bool initialize() override {
    *journal_ += std::string(name) + ".initialize ";
    // The index is clamped to the last entry, so the script {true, false} answers true, then false
    // on every later call. The vector must hold at least one answer.
    bool answer = answers_[std::min(calls_, answers_.size() - 1)];
    ++calls_;
    return answer;
  }
  void initializeIO() override { *journal_ += std::string(name) + ".initializeIO "; }
  bool audioRead(float gain) override {
    lastGain = gain;
    return true;
  }
  bool audioWrite(float gain) override {
    // The gain is stored negated so the test can tell which call reached the driver last: a read
    // of 0.25 leaves 0.25, and a write of 0.5 leaves -0.5.
    lastGain = -gain;
    return true;
  }
  void setInputGain(int, int) override {}

  float lastGain = 0.0f;

 private:
  std::vector<bool> answers_;
  size_t calls_ = 0;
  std::string* journal_;
};

class CodecRegistry : public testing::Test {
 protected:
  // The drivers are locals of each test, and reset runs on both sides so that no registered
  // pointer outlives its driver or leaks into the next test.
  void SetUp() override { Codec::reset(); }
  void TearDown() override { Codec::reset(); }

  std::string journal;
};

std::string searchOutput() {
  testing::internal::CaptureStdout();
  // search returns 0 even when nothing answers; the empty-registry case below relies on this.
  EXPECT_EQ(Codec::search(), 0);
  return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST_F(CodecRegistry, SearchesInRegistrationOrderAndStopsAtTheFirstThatAnswers) {
  ScriptedCodec a("A", {false}, &journal), b("B", {true}, &journal), c("C", {true}, &journal);
  Codec::addInterface(&a);
  Codec::addInterface(&b);
  Codec::addInterface(&c);

  EXPECT_EQ(searchOutput(),
            "I (Codec): A search\n"
            "I (Codec): A not found\n"
            "I (Codec): B search\n"
            "I (Codec): B installed (fs=48000)\n");
  // initializeIO always comes before initialize for a driver, and C is never touched once B has
  // answered.
  EXPECT_EQ(journal, "A.initializeIO A.initialize B.initializeIO B.initialize ");
  EXPECT_EQ(Codec::getActiveCodec(), &b);
}

TEST_F(CodecRegistry, NullAndRepeatedRegistrationsAreIgnored) {
  ScriptedCodec a("A", {false}, &journal), b("B", {false}, &journal);
  Codec::addInterface(&a);
  Codec::addInterface(nullptr);
  Codec::addInterface(&b);
  // Both the null pointer and the second &a are dropped, so A appears only once in the journal.
  Codec::addInterface(&a);

  searchOutput();
  EXPECT_EQ(journal, "A.initializeIO A.initialize B.initializeIO B.initialize ");
}

// The error line reports that no codec was ever chosen, not that the last search found none.
TEST_F(CodecRegistry, ErrorLineOnlyWhileNoCodecWasEverChosen) {
  struct Case {
    const char* what;
    std::vector<std::vector<bool>> answers;  // per driver, per search
    std::vector<std::string> outputs;        // per search
    int active;                              // driver index, -1 for none
  };
  // The active codec is the last one ever installed. In "found, then gone", the second search
  // finds nothing, prints no error line and leaves A active, while "not found, then found" prints
  // the error only on the first search.
  const Case cases[] = {
      {"empty registry", {}, {"ERROR (Codec): No audio codec connected\n"}, -1},
      {"nothing answers",
       {{false}},
       {"I (Codec): A search\nI (Codec): A not found\nERROR (Codec): No audio codec connected\n",
        "I (Codec): A search\nI (Codec): A not found\nERROR (Codec): No audio codec connected\n"},
       -1},
      {"found, then gone on the second search",
       {{true, false}},
       {"I (Codec): A search\nI (Codec): A installed (fs=48000)\n",
        "I (Codec): A search\nI (Codec): A not found\n"},
       0},
      {"not found, then found",
       {{false, true}},
       {"I (Codec): A search\nI (Codec): A not found\nERROR (Codec): No audio codec connected\n",
        "I (Codec): A search\nI (Codec): A installed (fs=48000)\n"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Codec::reset();
    std::vector<std::unique_ptr<ScriptedCodec>> drivers;
    for (const auto& answers : c.answers) {
      // Every case registers at most one driver, so sharing the name "A" is harmless. The reset at
      // the top of the next iteration drops these pointers before the vector frees the drivers.
      drivers.push_back(std::make_unique<ScriptedCodec>("A", answers, &journal));
      Codec::addInterface(drivers.back().get());
    }
    for (const std::string& expected : c.outputs) EXPECT_EQ(searchOutput(), expected);
    EXPECT_EQ(Codec::getActiveCodec(), c.active < 0 ? nullptr : drivers[c.active].get());
  }
}

TEST_F(CodecRegistry, ReadAndWriteGoToTheActiveCodecOnly) {
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  // The buffer is planar: channel rows of kFrames floats, one row directly after the other.
  EXPECT_EQ(&audio[1][0] - &audio[0][0], Codec::kFrames) << "planar rows of 16 frames";
  EXPECT_EQ(Codec::getAudio(), audio) << "one shared buffer";

  EXPECT_FALSE(Codec::audioRead(1.0f)) << "no active codec yet";
  EXPECT_FALSE(Codec::audioWrite(1.0f));

  ScriptedCodec a("A", {false}, &journal), b("B", {true}, &journal);
  Codec::addInterface(&a);
  Codec::addInterface(&b);
  searchOutput();
  EXPECT_TRUE(Codec::audioRead(0.25f));
  EXPECT_EQ(b.lastGain, 0.25f);
  EXPECT_TRUE(Codec::audioWrite(0.5f));
  // audioWrite negates the gain, so -0.5 shows the write reached B and never A.
  EXPECT_EQ(b.lastGain, -0.5f);
  EXPECT_EQ(a.lastGain, 0.0f);
}

TEST_F(CodecRegistry, DriversRegisteredFirstAreSearchedBeforeTheBoardDriver) {
  ScriptedCodec host("Host", {true}, &journal);
  Codec::addInterface(&host);
  testing::internal::CaptureStdout();
  // Codec::initialize searches the drivers registered before it and only then its own board
  // driver. Host answers, so the board driver is never searched.
  EXPECT_EQ(Codec::initialize(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Codec): Host search\nI (Codec): Host installed (fs=48000)\n");
  EXPECT_EQ(Codec::getActiveCodec(), &host);
}

TEST_F(CodecRegistry, BoardDriverAloneOnAMachineWithoutItsPeripheral) {
  // On the board itself the board driver can map its registers and would be installed, so the
  // expected failure output only holds elsewhere.
  if (MappedRegisters().isBcm2711()) GTEST_SKIP() << "this machine is the board";
  // Two rounds show that a second initialize does not register the board driver a second time:
  // each round prints one search line.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Codec::initialize(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "I (Codec): CM4_I2S search\n"
              "W (Registers): /proc/device-tree/compatible does not name brcm,bcm2711, "
              "/dev/mem is not mapped\n"
              "ERROR (CM4_I2S): Failed to map GPIO\n"
              "I (Codec): CM4_I2S not found\n"
              "ERROR (Codec): No audio codec connected\n")
        << "a second initialize searches the one board driver again";
    EXPECT_EQ(Codec::getActiveCodec(), nullptr);
  }
}
