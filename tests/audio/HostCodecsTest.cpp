/*
 * Checks how HostCodecs::make turns an input and an output spec ("" for none, "sim", a WAV path,
 * or "alsa:<device>") into one codec. A single codec is used where one can serve both sides, and a
 * CodecPair joins two otherwise; an empty input falls back to the simulated signal once an output
 * is named. The tests also cover whether the input keeps its own time or follows a sound card, and
 * registerFromEnvironment, which reads the same specs from two environment variables and registers
 * the result ahead of the board driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/AlsaCodec.h"
#include "audio/Codec.h"
#include "audio/CodecPair.h"
#include "audio/HostCodecs.h"
#include "audio/SimulatedCodec.h"
#include "audio/WavFileCodec.h"
#include "porting/Clock.h"

namespace {
// The shape of a host codec: "Sim", "Wav", "Alsa" or "Pair(<in>,<out>)".
std::string shape(CodecInterface* codec) {
  if (codec == nullptr) return "none";
  if (dynamic_cast<SimulatedCodec*>(codec) != nullptr) return "Sim";
  if (dynamic_cast<WavFileCodec*>(codec) != nullptr) return "Wav";
  if (dynamic_cast<AlsaCodec*>(codec) != nullptr) return "Alsa";
  // A pair is described recursively through its input and output halves, e.g. "Pair(Sim,Wav)".
  if (auto* pair = dynamic_cast<CodecPair*>(codec))
    return "Pair(" + shape(&pair->input()) + "," + shape(&pair->output()) + ")";
  return "?";
}

// The clock is fixed at 5000 us, so no time ever passes between reads.
int64_t frozenClock() { return 5000; }

// Whether the codec's input waits for the clock: with the clock frozen a paced input delivers
// one buffer and then none.
bool paced(CodecInterface& input) {
  setTimeSource(frozenClock);
  bool first = input.audioRead(1.0f);
  bool second = input.audioRead(1.0f);
  setTimeSource(nullptr);
  EXPECT_TRUE(first);
  // A paced input refuses the second read because its buffer period has not elapsed on the frozen
  // clock; an unpaced one delivers both.
  return !second;
}

class HostCodecsEnvironment : public testing::Test {
 protected:
  void SetUp() override { Codec::reset(); }
  void TearDown() override {
    // Both variables are cleared so a later test starts with neither set.
    unsetenv(HostCodecs::kInputVariable);
    unsetenv(HostCodecs::kOutputVariable);
    Codec::reset();
  }
};
}  // namespace

TEST(HostCodecs, VariablesChooseTheCodecs) {
  struct Case {
    std::string in, out, shape, log;
  };
  // A WAV input with a WAV output, or the same ALSA device on both sides, yields one codec rather
  // than a pair. "alsa:" with nothing after it is rejected and yields no codec, even when the
  // other side is valid.
  const Case cases[] = {
      {"", "", "none", ""},
      {"sim", "", "Sim", "I (HostCodecs): audio in sim, out none\n"},
      {"", "out.wav", "Pair(Sim,Wav)", "I (HostCodecs): audio in sim, out out.wav\n"},
      {"sim", "alsa:hw:1", "Pair(Sim,Alsa)", "I (HostCodecs): audio in sim, out alsa:hw:1\n"},
      {"in.wav", "", "Wav", "I (HostCodecs): audio in in.wav, out none\n"},
      {"in.wav", "out.wav", "Wav", "I (HostCodecs): audio in in.wav, out out.wav\n"},
      {"in.wav", "alsa:default", "Pair(Wav,Alsa)", "I (HostCodecs): audio in in.wav, out alsa:default\n"},
      {"alsa:hw:0", "", "Alsa", "I (HostCodecs): audio in alsa:hw:0, out none\n"},
      {"alsa:hw:0", "alsa:hw:0", "Alsa", "I (HostCodecs): audio in alsa:hw:0, out alsa:hw:0\n"},
      {"alsa:hw:0", "take.wav", "Pair(Alsa,Wav)", "I (HostCodecs): audio in alsa:hw:0, out take.wav\n"},
      {"alsa:", "", "none", "ERROR (HostCodecs): PEDALYARD_AUDIO_IN=alsa: names no ALSA device\n"},
      {"sim", "alsa:", "none", "ERROR (HostCodecs): PEDALYARD_AUDIO_OUT=alsa: names no ALSA device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    testing::internal::CaptureStdout();
    std::unique_ptr<CodecInterface> codec = HostCodecs::make(c.in, c.out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    EXPECT_EQ(shape(codec.get()), c.shape);
  }
}

// A sound card clocks the input; without one the generated signal keeps real time.
TEST(HostCodecs, InputIsPacedUnlessASoundCardSetsThePace) {
  struct Case {
    const char* out;
    bool paced;
  };
  // An ALSA output takes over the pacing, so the simulated input then delivers whenever it is
  // asked.
  for (const Case& c : {Case{"", true}, Case{"out.wav", true}, Case{"alsa:null", false}}) {
    SCOPED_TRACE(c.out);
    testing::internal::CaptureStdout();
    std::unique_ptr<CodecInterface> codec = HostCodecs::make("sim", c.out);
    testing::internal::GetCapturedStdout();
    auto* pair = dynamic_cast<CodecPair*>(codec.get());
    EXPECT_EQ(paced(pair != nullptr ? pair->input() : *codec), c.paced);
  }
}

TEST_F(HostCodecsEnvironment, RegisteredCodecIsSearchedBeforeTheBoardDriver) {
  // With neither variable set, nothing is registered and the call returns false.
  EXPECT_FALSE(HostCodecs::registerFromEnvironment()) << "no variable set";
  setenv(HostCodecs::kInputVariable, "sim", 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(HostCodecs::registerFromEnvironment());
  EXPECT_EQ(Codec::initialize(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (HostCodecs): audio in sim, out none\n"
            "I (Codec): SimulatedCodec search\n"
            "I (Codec): SimulatedCodec installed (fs=48000)\n");
  EXPECT_EQ(shape(Codec::getActiveCodec()), "Sim");
  EXPECT_TRUE(Codec::audioRead(1.0f));
  // The input alone was named, so SimulatedCodec serves both sides and the write still succeeds.
  EXPECT_TRUE(Codec::audioWrite(1.0f)) << "the output is dropped";
}

// A WAV input plays as the unit plays, in real time, into a file as well; a sound card sets the
// pace when one takes the output.
TEST(HostCodecs, AWavInputPlaysInRealTimeUnlessASoundCardSetsThePace) {
  struct Case {
    const char* out;
    WavFileCodec::Play play;
  };
  // Only an ALSA output switches the WAV input to the output's pace; no output, or a file output,
  // keeps it in real time.
  for (const Case& c : {Case{"", WavFileCodec::Play::RealTime}, Case{"out.wav", WavFileCodec::Play::RealTime},
                        Case{"alsa:default", WavFileCodec::Play::AtTheOutputsPace}}) {
    SCOPED_TRACE(c.out);
    testing::internal::CaptureStdout();
    std::unique_ptr<CodecInterface> codec = HostCodecs::make("in.wav", c.out);
    testing::internal::GetCapturedStdout();
    auto* pair = dynamic_cast<CodecPair*>(codec.get());
    auto* wav = dynamic_cast<WavFileCodec*>(pair != nullptr ? &pair->input() : codec.get());
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->play(), c.play);
  }
}
