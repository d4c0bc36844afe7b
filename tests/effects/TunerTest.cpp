// Tuner: the node tree, pitch on sines across the guitar's range, the reference pitch, the cents
// folding, silence and jumps, hum notches, the muted chain, and the compile and audio threads
// sharing the capture ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "effects/Tuner.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "tests/audio/AudioFixture.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// A steady tone reads within a cent whatever the phase at which the window meets it.
constexpr double kPitchTolerance = 5.7e-4;  // 1 cent
constexpr float kCentsTolerance = 1.0f;

class TunerTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    folder = new NodeItem(System::appNode(), "tuner", "Tuner", "", "hfolder");
    tuner = std::make_unique<Tuner>(folder, false);
  }
  void TearDown() override {
    AudioProcessor::resetForTest();
    tuner.reset();
    AudioFixture::TearDown();
  }

  // Feeds `blocks` blocks of a sine (continuing its phase) to exec.
  void feed(double hz, float amplitude, int blocks) {
    float buf[2][16];
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 16; ++i) {
        buf[0][i] = static_cast<float>(amplitude * std::sin(phase_));
        buf[1][i] = 0.25f;
        phase_ += kTwoPi * hz / 48000.0;
      }
      EXPECT_TRUE(Tuner::exec(tuner.get(), buf));
    }
  }
  // A compile pass every 30 blocks (10 ms of audio), `passes` times.
  void play(double hz, float amplitude, int passes) {
    for (int p = 0; p < passes; ++p) {
      feed(hz, amplitude, 30);
      EXPECT_TRUE(tuner->compile());
    }
  }
  float freq() { return tuner->getFreqNode()->getValue(); }
  // "Enable" on and the pass that takes it (the audio side runs from then on).
  void switchOn() {
    tuner->getOnOff()->setValue("ON");
    EXPECT_TRUE(tuner->compile());
  }

  NodeItem* folder = nullptr;
  std::unique_ptr<Tuner> tuner;
  double phase_ = 0.0;
};

TEST_F(TunerTest, NodeTree) {
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            "root\\app\\tuner:{\"desc\":\"Tuner\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\tuner\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\tuner\\tuner:{\"desc\":\"Tuner\",\"value\":\"tuner\",\"type\":\"item\",\"item_type\":\"module\",\"def\":\"tuner\"}\r\n"
            "root\\app\\tuner\\tuner\\_freq:{\"desc\":\"Freq\",\"value\":0.000000,\"type\":\"float\",\"min\":0.000000,\"max\":2000.000000,\"def\":0.000000,\"unit\":\"\",\"shape\":0.500000,\"inv\":0}\r\n"
            "root\\app\\tuner\\tuner\\lvl:{\"desc\":\"Level\",\"value\":0.000000,\"type\":\"float\",\"min\":-60.000000,\"max\":0.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0}\r\n"
            "root\\app\\tuner\\tuner\\ref:{\"desc\":\"Ref\",\"value\":\"440\",\"type\":\"enum\",\"def\":\"440\",\"options\":[\"432\",\"434\",\"436\",\"438\",\"440\",\"442\",\"444\",\"446\",\"448\"]}");
  EXPECT_EQ(tuner->getOnOff(), System::rootNode()->pathToNode("root\\app\\tuner\\on_off"));
  EXPECT_FALSE(tuner->isAlwaysShown());
  // "ref" is persisted; "Enable" is not.
  EXPECT_STRNE(tuner->getRefNode()->getStorageId(), "");
  EXPECT_STREQ(tuner->getOnOff()->getStorageId(), "");
}

TEST_F(TunerTest, OffPassesOnAndOnMutesAndEndsTheChain) {
  float buf[2][16];
  for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 0.5f;
  EXPECT_FALSE(tuner->compile());
  EXPECT_FALSE(Tuner::exec(tuner.get(), buf));
  EXPECT_EQ(buf[0][3], 0.5f);
  EXPECT_EQ(buf[1][15], 0.5f);

  tuner->getOnOff()->setValue("ON");
  EXPECT_TRUE(tuner->compile());
  EXPECT_TRUE(Tuner::exec(tuner.get(), buf));
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[c][i], 0.0f);

  tuner->getOnOff()->setValue("OFF");
  EXPECT_FALSE(tuner->compile());
  EXPECT_FALSE(tuner->isOn());
}

struct PitchCase {
  const char* name;
  double hz;
  int note;
  int octave;
};

class TunerPitch : public TunerTest, public ::testing::WithParamInterface<PitchCase> {};

// The open strings of a guitar and notes up the neck, at A4 = 440 Hz: after the second agreeing
// measurement the frequency, note, octave and cents are shown.
TEST_P(TunerPitch, ShowsTheNoteOfASine) {
  const PitchCase& c = GetParam();
  switchOn();
  feed(c.hz, 0.3f, 256 - 30);  // a window's worth of the note with the first pass
  play(c.hz, 0.3f, 1);
  EXPECT_EQ(freq(), 0.0f) << "one measurement shows nothing yet";
  play(c.hz, 0.3f, 1);
  EXPECT_GT(freq(), 0.0f);
  play(c.hz, 0.3f, 3);
  EXPECT_NEAR(freq(), c.hz, c.hz * kPitchTolerance);
  EXPECT_FLOAT_EQ(48000.0f / tuner->getSmoothedLag(), freq());
  EXPECT_EQ(tuner->getNote(), c.note);
  EXPECT_EQ(tuner->getOctave(), c.octave);
  EXPECT_NEAR(tuner->getCents(), 1731.234f * std::log(freq() / c.hz), 0.05f);
  EXPECT_NEAR(tuner->getCents(), 0.0f, kCentsTolerance);
  EXPECT_NEAR(tuner->getLevelNode()->getValue(), 20.0f * std::log10(0.3f), 0.5f);  // after the 40 Hz high-pass
}

INSTANTIATE_TEST_SUITE_P(Guitar, TunerPitch,
                         ::testing::Values(PitchCase{"E2", 82.406889, 4, 2}, PitchCase{"A2", 110.0, 9, 2},
                                           PitchCase{"D3", 146.832384, 2, 3}, PitchCase{"G3", 195.997718, 7, 3},
                                           PitchCase{"B3", 246.941651, 11, 3}, PitchCase{"E4", 329.627557, 4, 4},
                                           PitchCase{"Fs4", 369.994423, 6, 4}, PitchCase{"A4", 440.0, 9, 4},
                                           PitchCase{"Cs5", 554.365262, 1, 5}, PitchCase{"E5", 659.255114, 4, 5},
                                           PitchCase{"B5", 987.766603, 11, 5}),
                         [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

// Steady sines from E2 to E6, each started at several phases (the window then meets the wave at
// other points in every pass): from the first second on, every pass reads within a cent.
TEST_F(TunerTest, SteadyTonesReadWithinOneCentAfterTheFirstSecond) {
  const double tones[] = {82.406889, 98.0, 110.0, 110.5, 146.832384, 196.0, 246.941651, 329.627557,
                          440.0,     587.329536, 880.0, 1046.502261, 1318.510228};
  const double phases[] = {0.0, 0.9, 2.3, 4.1};
  for (double hz : tones) {
    for (double phase : phases) {
      SCOPED_TRACE(std::to_string(hz) + " Hz from phase " + std::to_string(phase));
      tuner->getOnOff()->setValue("OFF");
      EXPECT_FALSE(tuner->compile());
      phase_ = phase;
      switchOn();
      play(hz, 0.3f, 100);
      for (int pass = 0; pass < 50; ++pass) {
        play(hz, 0.3f, 1);
        ASSERT_GT(freq(), 0.0f) << "pass " << pass;
        EXPECT_NEAR(1731.234 * std::log(freq() / hz), 0.0, 1.0) << "pass " << pass;
      }
    }
  }
}

struct RefCase {
  const char* ref;
  double hz;
  int note;
  int octave;
  float cents;
};

class TunerReference : public TunerTest, public ::testing::WithParamInterface<RefCase> {};

TEST_P(TunerReference, CentsAgainstTheReference) {
  const RefCase& c = GetParam();
  tuner->getRefNode()->setValue(c.ref);
  switchOn();
  play(c.hz, 0.3f, 12);
  EXPECT_EQ(tuner->getNote(), c.note);
  EXPECT_EQ(tuner->getOctave(), c.octave);
  EXPECT_NEAR(tuner->getCents(), c.cents, kCentsTolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, TunerReference,
                         ::testing::Values(RefCase{"432", 432.0, 9, 4, 0.0f}, RefCase{"432", 440.0, 9, 4, 31.77f},
                                           RefCase{"448", 448.0, 9, 4, 0.0f}, RefCase{"440", 448.0, 9, 4, 31.19f},
                                           RefCase{"440", 113.0, 9, 2, 46.58f},   // 47 cents sharp: still A
                                           RefCase{"440", 107.0, 9, 2, -47.87f},  // flat
                                           RefCase{"444", 444.0 / 4, 9, 2, 0.0f}));

TEST(TunerCents, FoldedByWholeOctaves) {
  struct {
    float f, ref, cents;
  } cases[] = {
      {440.0f, 440.0f, 0.0f},     {880.0f, 440.0f, 0.0f},     {220.0f, 440.0f, 0.0f},  {466.16376f, 440.0f, 100.0f},
      {415.30469f, 440.0f, -100.0f}, {622.25397f, 440.0f, 600.0f},  {1244.5079f, 440.0f, 600.0f},
      // Several octaves below the reference folds as well as above.
      {55.0f, 440.0f, 0.0f},      {51.913087f, 440.0f, -100.0f}, {29.135235f, 440.0f, 100.0f},
      {13.75f * 1.0293022f, 440.0f, 50.0f},
  };
  for (const auto& c : cases) {
    const float got = getCentsErrorNormalized(c.f, c.ref);
    EXPECT_NEAR(got, c.cents, 0.05f) << c.f;
    EXPECT_LE(std::fabs(got), 600.0f + 1e-3f) << c.f;
  }
}

TEST_F(TunerTest, SilenceShowsNothing) {
  switchOn();
  play(110.0, 0.0f, 3);
  EXPECT_EQ(freq(), 0.0f);
  EXPECT_EQ(tuner->getSmoothedLag(), 0.0f);
  EXPECT_EQ(tuner->getLevelNode()->getValue(), -60.0f);
  EXPECT_EQ(tuner->getNote(), 0);
  EXPECT_EQ(tuner->getOctave(), 0);
  EXPECT_EQ(tuner->getCents(), 0.0f);
}

struct JumpCase {
  const char* name;
  double from, to;
  bool shownAfterOnePass;
};

class TunerJump : public TunerTest, public ::testing::WithParamInterface<JumpCase> {};

// Between two passes: a small change is smoothed, a jump of 50 cents or more shows no pitch for
// that pass (an octave is such a jump, not an agreement), and the pitch after it is shown again
// from the second agreeing measurement on.
TEST_P(TunerJump, BetweenTwoPasses) {
  const JumpCase& c = GetParam();
  switchOn();
  play(c.from, 0.3f, 12);
  ASSERT_NEAR(freq(), c.from, c.from * kPitchTolerance);
  // A whole window (256 blocks) of the new pitch, then one measurement.
  feed(c.to, 0.3f, 256);
  tuner->compile();
  if (c.shownAfterOnePass) {
    EXPECT_GT(freq(), 0.0f);
  } else {
    EXPECT_EQ(freq(), 0.0f);
    play(c.to, 0.3f, 1);
    EXPECT_EQ(freq(), 0.0f);
    play(c.to, 0.3f, 1);
    EXPECT_NEAR(freq(), c.to, c.to * kPitchTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TunerJump,
                         ::testing::Values(JumpCase{"TenCents", 110.0, 110.6372, true},
                                           JumpCase{"Semitone", 110.0, 116.5409, false},
                                           JumpCase{"OctaveUp", 110.0, 220.0, false},
                                           JumpCase{"OctaveDown", 220.0, 110.0, false}),
                         [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

// 60 Hz hum: measured as a pitch, unless the deep notches take it out.
TEST_F(TunerTest, DeepNotchesRemoveMainsHum) {
  switchOn();
  play(60.0, 0.01f, 20);
  EXPECT_NEAR(freq(), 60.0f, 0.1f);
  tuner->activateDeepNotches();
  play(60.0, 0.01f, 20);
  EXPECT_EQ(freq(), 0.0f);
}

// The audio thread fills the ring while the compile thread measures and the screen thread reads.
TEST(TunerThreads, CompileMeasuresWhileAudioWrites) {
  TempDir home;
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  HostProfile::reload();
  System::initialize("kt0712");
  {
    auto* folder = new NodeItem(System::appNode(), "tuner", "Tuner", "", "hfolder");
    Tuner tuner(folder, false);
    tuner.getOnOff()->setValue("ON");
    tuner.compile();
    std::atomic<bool> done{false};
    std::thread audio([&] {
      float buf[2][16];
      double phase = 0.0;
      while (!done.load()) {
        for (int i = 0; i < 16; ++i) {
          buf[0][i] = static_cast<float>(0.3 * std::sin(phase));
          buf[1][i] = 0.0f;
          phase += kTwoPi * 196.0 / 48000.0;
        }
        Tuner::exec(&tuner, buf);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    std::thread screen([&] {
      while (!done.load()) {
        (void)tuner.getNote();
        (void)tuner.getCents();
        (void)tuner.getSmoothedLag();
        (void)tuner.getPeak();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    for (int pass = 0; pass < 40; ++pass) {
      tuner.compile();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = true;
    audio.join();
    screen.join();
    tuner.compile();
    tuner.compile();
    EXPECT_NEAR(tuner.getFreqNode()->getValue(), 196.0f, 196.0f * kPitchTolerance);
    EXPECT_EQ(tuner.getNote(), 7);
    AudioProcessor::resetForTest();
  }
  System::resetForTest();
  unsetenv("PEDALYARD_HOME");
  HostProfile::reload();
}

}  // namespace
