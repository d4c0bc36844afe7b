// The tempo object: its node and lock selectors, tap tempo under a fake clock, tempo lookups by
// lock text, the displayed tempo, persistence and presets, and its place in the chain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effects/DelayEngine.h"
#include "effects/ModulationsEngine.h"
#include "effects/ReverbFDN.h"
#include "effects/Tempo.h"
#include "nodes/NodeList.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "porting/Clock.h"
#include "tests/effects/TimeBlocksFixture.h"

namespace {

int64_t tapClock = 0;
int64_t tapTime() { return tapClock; }

class TempoTest : public TimeBlocksFixture {
 protected:
  void SetUp() override {
    TimeBlocksFixture::SetUp();
    tapClock = 7000000;
    setTimeSource(&tapTime);
  }
  // Taps once `gapUs` after the previous tap.
  void tapAfter(int64_t gapUs) {
    tapClock += gapUs;
    tempo->manualTap();
  }
};

}  // namespace

TEST_F(TempoTest, TempoNodeAndLockSelectors) {
  EXPECT_EQ(tempo->getTempoNode(), at<NodeFloat>(output, "tempo_bpm"));
  EXPECT_EQ(tempo->getTempoNode()->getJSON(DESC_FULL),
            R"(root\app\output\tempo_bpm:{"desc":"Global TEMPO","value":120.000000,"type":"float",)"
            R"("min":30.000000,"max":240.000000,"def":120.000000,"unit":"BPM","shape":0.500000,"inv":0,"dec":1})");
  EXPECT_EQ(output->childrenAt(0), tempo->getTempoNode()) << "the first node of the output folder";

  // Options are fixed when a selector is made: one made before a source was added lacks it.
  auto* scratch = new NodeItem(app, "scratch", "Scratch", "", "vfolder");
  auto* before = new NodeItem(scratch, "before", "Before", "partempo", "module");
  auto* after = new NodeItem(scratch, "after", "After", "partempo", "module");
  auto* extra = new NodeFloat(scratch, "extra", "Extra", 30, 240, 90, "BPM", 0.5f, false, 1);
  NodeEnum* early = tempo->createLinkNode(before);
  tempo->addTempoSource(extra, "Extra");
  NodeEnum* late = tempo->createLinkNode(after);
  EXPECT_EQ(early->getJSON(DESC_FULL),
            R"(root\app\scratch\before\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum",)"
            R"("def":"Unlocked","options":["Unlocked","Global","Preset"]})");
  EXPECT_EQ(late->getJSON(DESC_FULL),
            R"(root\app\scratch\after\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum",)"
            R"("def":"Unlocked","options":["Unlocked","Global","Preset","Extra"]})");

  // No parent: nothing is made, nothing is remembered.
  const int children = scratch->childrenCount();
  EXPECT_EQ(tempo->createLinkNode(nullptr), nullptr);
  EXPECT_EQ(scratch->childrenCount(), children);
  EXPECT_EQ(tempo->toString(), "120.0");
}

TEST_F(TempoTest, LookupsByLockText) {
  tempo->getTempoNode()->setValue(100);
  presetTempo->setValue(90);
  // A second source of the same name is never the one found.
  auto* shadow = new NodeFloat(pst, "shadow", "Shadow", 30, 240, 200, "BPM", 0.5f, false, 1);
  tempo->addTempoSource(shadow, "Preset");
  struct Case {
    const char* name;
    bool locked;
    float bpm;
  } cases[] = {
      {nullptr, false, 0},   {"Unlocked", false, 0}, {"Global", true, 100}, {"Preset", true, 90},
      {"preset", false, 0},  {"Nope", false, 0},     {"", false, 0},
  };
  for (const Case& c : cases) {
    const std::string label = c.name != nullptr ? c.name : "(null)";
    EXPECT_EQ(tempo->isLocked(c.name), c.locked) << label;
    EXPECT_EQ(tempo->getTempo(c.name), c.bpm) << label;
  }
}

TEST_F(TempoTest, SetTempoReachesEverySourceWithinItsRange) {
  auto* narrow = new NodeFloat(pst, "narrow", "Narrow", 60, 200, 120, "BPM", 0.5f, false, 1);
  tempo->addTempoSource(narrow, "Narrow");
  struct Case {
    float set, global, preset, narrow;
  } cases[] = {{97, 97, 97, 97}, {300, 240, 240, 200}, {10, 30, 30, 60}, {61.5f, 61.5f, 61.5f, 61.5f}};
  for (const Case& c : cases) {
    tempo->setTempo(c.set);
    EXPECT_EQ(tempo->getTempoNode()->getValue(), c.global) << c.set;
    EXPECT_EQ(presetTempo->getValue(), c.preset) << c.set;
    EXPECT_EQ(narrow->getValue(), c.narrow) << c.set;
  }
}

TEST_F(TempoTest, TapSequences) {
  // Gaps between taps (the first tap starts the sequence) and the tempo expected after each tap;
  // 0 = the tempo is still the 120 it started with.
  struct Case {
    const char* what;
    std::vector<int64_t> gapsMs;
    std::vector<float> bpm;
  } cases[] = {
      {"500 ms apart: the fifth tap measures 120, later taps keep it",
       {0, 500, 500, 500, 500, 500, 500},
       {0, 0, 0, 0, 120, 120, 120}},
      {"four taps set nothing", {0, 300, 300, 300}, {0, 0, 0, 0}},
      {"the ninth tap overwrites the first; the average spans the last eight",
       {0, 1000, 1000, 1000, 1000, 500, 500, 500, 500},
       {0, 0, 0, 0, 60, 60.0f / 4.5f * 5, 72, 60.0f / 5.5f * 7, 84}},
      {"too fast is held at 240", {0, 100, 100, 100, 100}, {0, 0, 0, 0, 240}},
      {"too slow is held at 30", {0, 3000, 3000, 3000, 3000}, {0, 0, 0, 0, 30}},
      {"taps within one clock tick measure nothing", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    tempo->setTempo(120);
    tempo->manualReset();
    ASSERT_EQ(c.gapsMs.size(), c.bpm.size());
    for (size_t i = 0; i < c.gapsMs.size(); ++i) {
      tapAfter(c.gapsMs[i] * 1000);
      const float expected = c.bpm[i] != 0 ? c.bpm[i] : 120.0f;
      EXPECT_NEAR(tempo->getTempoNode()->getValue(), expected, 1e-3) << c.what << ", tap " << i + 1;
      EXPECT_EQ(presetTempo->getValue(), tempo->getTempoNode()->getValue()) << c.what << ", tap " << i + 1;
      EXPECT_TRUE(tempo->isTapping());
      EXPECT_EQ(tempo->getTapCount(), static_cast<int>(i));
      EXPECT_EQ(tempo->manualStatus(), i >= 4) << c.what << ", tap " << i + 1;
      EXPECT_EQ(tempo->getTimeOut(), Tempo::kTapTimeOut);
    }
  }
}

TEST_F(TempoTest, ResetEndsTheSequenceAndANewOneStartsAfresh) {
  for (int i = 0; i < 5; ++i) tapAfter(500000);
  EXPECT_FLOAT_EQ(tempo->getTempoNode()->getValue(), 120);
  // The overlay counts the time-out down through the accessors and ends the sequence by a reset.
  tempo->setTimeOut(tempo->getTimeOut() - 19);
  EXPECT_EQ(tempo->getTimeOut(), 1);
  tempo->manualReset();
  EXPECT_FALSE(tempo->isTapping());
  EXPECT_FALSE(tempo->manualStatus());
  EXPECT_EQ(tempo->getTapCount(), 0);

  // Four taps of a new sequence, 400 ms apart, set nothing; a fifth measures 150 BPM from these
  // taps alone (with the old taps mixed in it would not).
  for (int i = 0; i < 4; ++i) tapAfter(400000);
  EXPECT_FLOAT_EQ(tempo->getTempoNode()->getValue(), 120);
  tapAfter(400000);
  EXPECT_NEAR(tempo->getTempoNode()->getValue(), 150, 1e-3);
}

TEST_F(TempoTest, DisplayedTempo) {
  auto* scratch = new NodeItem(app, "scratch", "Scratch", "", "vfolder");
  NodeEnum* first = tempo->createLinkNode(new NodeItem(scratch, "a", "A", "partempo", "module"));
  NodeEnum* second = tempo->createLinkNode(new NodeItem(scratch, "b", "B", "partempo", "module"));
  struct Case {
    float global, preset;
    const char* first;
    const char* second;
    const char* text;
  } cases[] = {
      {120, 90, "Unlocked", "Unlocked", "120.0"},  // nothing followed: the global tempo
      {120, 90, "Global", "Unlocked", "120.0"},
      {120, 90, "Preset", "Unlocked", "90.0"},     // a followed tempo other than the global one
      {120, 90, "Unlocked", "Preset", "90.0"},
      {120, 120, "Preset", "Global", "120.0"},     // equal to the global tempo: skipped
      {99.5f, 88.25f, "Global", "Preset", "88.2"},
      {99.5f, 99.5f, "Unlocked", "Unlocked", "99.5"},
  };
  for (const Case& c : cases) {
    tempo->getTempoNode()->setValue(c.global);
    presetTempo->setValue(c.preset);
    first->setValue(c.first);
    second->setValue(c.second);
    EXPECT_EQ(tempo->toString(), c.text) << c.first << " " << c.second;
  }
}

TEST_F(TempoTest, PersistedAndLeftOutOfPresets) {
  // A preset selector in "app" as the application has it, and a tempo object told about it.
  tempo.reset();
  auto* list = new NodeList(System::rootNode(), "presets", "Presets", "pst_pst", 16384, 2);
  auto* preset = new NodePreset(app, "preset", "Preset", "", list);
  auto* folder = new NodeItem(app, "tempo2", "Tempo", "", "hfolder");
  std::unique_ptr<Tempo> withPreset(new Tempo(folder, preset));
  const std::string text = preset->presetToString();
  EXPECT_EQ(text.find("root\\app\\tempo2\\tempo_bpm:"), std::string::npos) << text;
  // The same node of a tempo object made without the selector is in the preset's scope.
  EXPECT_NE(text.find("root\\app\\output\\tempo_bpm:"), std::string::npos) << text;

  // A tempo set now is there again after a restart.
  withPreset->getTempoNode()->setValue(97);
  for (int i = 0; i < 2000; ++i) Storage::tasks();
  withPreset.reset();
  resetAll();
  setenv("APP_CALLED", "1", 1);
  System::initialize("kt0712");
  auto* again = new NodeItem(System::appNode(), "tempo2", "Tempo", "", "hfolder");
  std::unique_ptr<Tempo> restarted(new Tempo(again, nullptr));
  EXPECT_EQ(restarted->getTempoNode()->getValue(), 97);
}

TEST_F(TempoTest, DoesNothingInTheChainAndTakesItsPlaceInIt) {
  float buffer[2][16];
  time_blocks::Stereo in = time_blocks::noise(16, 3, 1.0f);
  for (int k = 0; k < 16; ++k) {
    buffer[0][k] = in.l[k];
    buffer[1][k] = in.r[k];
  }
  EXPECT_FALSE(tempo->compile());
  EXPECT_FALSE(Tempo::exec(tempo.get(), buffer));
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(buffer[0][k], in.l[k]);
    EXPECT_EQ(buffer[1][k], in.r[k]);
  }

  // Made in the application's order (tempo, then the pre-amp modulation at the front, the rest at
  // the back), the chain runs: pre-amp modulation, tempo, post modulation, delay, reverb.
  AudioProcessor::resetForTest();
  tempo.reset(new Tempo(new NodeItem(app, "out2", "Master", "", "hfolder"), nullptr));
  std::unique_ptr<ModulationsEngine> pre(new ModulationsEngine(modPre, tempo.get(), false));
  std::unique_ptr<ModulationsEngine> post(new ModulationsEngine(mod, tempo.get(), true));
  std::unique_ptr<DelayEngine> delayBlock(new DelayEngine(delay, tempo.get()));
  std::unique_ptr<ReverbFDN> reverbBlock(new ReverbFDN(reverb));
  testing::internal::CaptureStdout();
  AudioProcessor::displayInfo();
  const std::string chain = testing::internal::GetCapturedStdout();
  std::vector<std::string> names;
  std::istringstream lines(chain);
  for (std::string line; std::getline(lines, line);) {
    const size_t item = line.find("Chain item ");
    if (item == std::string::npos) continue;
    const size_t colon = line.find(": ", item);
    names.push_back(line.substr(colon + 2, line.find(" (", colon) - colon - 2));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ModulationsEngine", "Tempo", "ModulationsEngine", "DelayEngine",
                                             "ReverbFDN"}))
      << chain;
}
