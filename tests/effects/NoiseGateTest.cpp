// The noise gate: its nodes as the application builds them and in the other constructor forms,
// the trigger sources, the thresholds and coefficients compile() derives, the static behaviour
// around the two thresholds, attack and release times, the channel mask with the preset-change
// fade, the switch, no allocation, and compile() racing the DSP function.
#include "effects/NoiseGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "tests/effects/EqualizerFixture.h"

namespace {
using eqfx::BlockFixture;
using eqfx::Buffer;

NodeFloat* floatAt(Node* folder, const char* key) {
  return dynamic_cast<NodeFloat*>(folder->pathToNode(folder->getPath() + "\\" + key));
}

void setEnable(NoiseGate* gate, bool on) { gate->getOnOff()->setValue(on ? NodeOnOff::ON : NodeOnOff::OFF); }

class NoiseGateBlock : public BlockFixture {
 protected:
  Node* gateFolder() { return chainFolder("gate", "Gate", 0x888844); }
  // The gate as the application builds it, but triggered from `trigger` instead of the dry input.
  NoiseGate* gate(float* trigger, int mask = 3) { return make<NoiseGate>(gateFolder(), mask, 3, trigger, false); }

  // Runs `n` buffers with `level` on the trigger and 1.0 on both channels; returns the last
  // buffer's channel 0 (the gain, with no fade running).
  float run(NoiseGate* g, float* trigger, float level, int n) {
    Buffer buf;
    for (int b = 0; b < n; ++b) {
      for (int i = 0; i < 16; ++i) {
        trigger[i] = level;
        buf[0][i] = buf[1][i] = 1.0f;
      }
      NoiseGate::exec(g, buf);
    }
    return buf[0][15];
  }
};

TEST_F(NoiseGateBlock, NodesAsTheApplicationBuildsThem) {
  NoiseGate* g = make<NoiseGate>(gateFolder(), 3, 3, AudioProcessor::getInput(), false);
  Node* folder = System::appNode()->pathToNode("root\\app\\gate");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            "root\\app\\gate:{\"desc\":\"Gate\",\"value\":\"\",\"type\":\"item\","
            "\"style\":\"color:#888844;mode:mini;\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\gate\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\","
            "\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\gate\\threshold:{\"desc\":\"Threshold\",\"value\":-60.000000,\"type\":\"float\","
            "\"link\":true,\"min\":-100.000000,\"max\":-20.000000,\"def\":-60.000000,\"unit\":\"dB\","
            "\"shape\":0.500000,\"inv\":0}\r\n"
            "root\\app\\gate\\attack:{\"desc\":\"Attack\",\"value\":10.000000,\"type\":\"float\","
            "\"min\":1.000000,\"max\":200.000000,\"def\":10.000000,\"unit\":\"ms\",\"shape\":0.100000,"
            "\"inv\":0}\r\n"
            "root\\app\\gate\\release:{\"desc\":\"Release\",\"value\":50.000000,\"type\":\"float\","
            "\"min\":20.000000,\"max\":500.000000,\"def\":50.000000,\"unit\":\"ms\",\"shape\":0.100000,"
            "\"inv\":0}\r\n"
            "root\\app\\gate\\hysteresis:{\"desc\":\"Hysteresis\",\"value\":12.000000,\"type\":\"float\","
            "\"min\":0.000000,\"max\":20.000000,\"def\":12.000000,\"unit\":\"dB\",\"shape\":0.500000,"
            "\"inv\":0}");
  EXPECT_STREQ(g->getName(), "NoiseGate");
  EXPECT_EQ(g->getOnOff(), folder->childrenAt(0));
  EXPECT_EQ(g->getSource(), NoiseGate::kSourceExternal);
  EXPECT_TRUE(AudioProcessor::hasBlock(g));
  // Nothing of it is persisted in this form.
  for (Node* n : folder->getChildren()) EXPECT_STREQ(n->getStorageId(), "") << n->getName();
}

// The other forms: without "Enable", and with the storage flag (every node persisted, nothing
// linkable).
TEST_F(NoiseGateBlock, ConstructorForms) {
  struct Case {
    const char* key;
    bool storage;
    bool makeEnable;
    const char* children;
  } cases[] = {
      {"g1", false, false, "threshold attack release hysteresis "},
      {"g2", true, true, "on_off threshold attack release hysteresis "},
      {"g3", true, false, "threshold attack release hysteresis "},
  };
  for (const Case& c : cases) {
    Node* folder = chainFolder(c.key, "Gate", 0x888844);
    NoiseGate* g = make<NoiseGate>(folder, 3, 1, nullptr, c.storage, c.makeEnable);
    std::string children;
    for (Node* n : folder->getChildren()) {
      children += std::string(n->getName()) + " ";
      EXPECT_EQ(std::string(n->getStorageId()).empty(), !c.storage) << c.key << " " << n->getName();
      EXPECT_EQ(n->isLink(), !c.storage && std::string(n->getName()) == "threshold") << c.key << " " << n->getName();
    }
    EXPECT_EQ(children, c.children) << c.key;
    EXPECT_EQ(g->getOnOff() != nullptr, c.makeEnable) << c.key;
  }
  // The short form: trigger on channel 0, "Enable" made.
  NoiseGate* shortForm = make<NoiseGate>(chainFolder("g4", "Gate", 0), 2, false);
  EXPECT_EQ(shortForm->getSource(), NoiseGate::kSourceChannel0);
  EXPECT_NE(shortForm->getOnOff(), nullptr);
}

TEST_F(NoiseGateBlock, TriggerValuesPickTheSource) {
  float external[16] = {};
  struct Case {
    int trigger;
    float* buffer;
    int source;
    const char* log;
  } cases[] = {
      {0, nullptr, NoiseGate::kSourceChannel0, ""},
      {1, external, NoiseGate::kSourceChannel0, ""},
      {2, nullptr, NoiseGate::kSourceChannel1, ""},
      {3, external, NoiseGate::kSourceExternal, ""},
      {4, external, NoiseGate::kSourceChannel0, ""},
      // Nothing to read from: logged, and the gate follows channel 0 rather than a null pointer.
      {3, nullptr, NoiseGate::kSourceChannel0, "ERROR (NoiseGate): Wrong EXT trigger\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    NoiseGate* g = make<NoiseGate>(chainFolder(text("t", n++), "Gate", 0), 3, c.trigger, c.buffer, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.trigger;
    EXPECT_EQ(g->getSource(), c.source) << c.trigger;
  }
}

TEST_F(NoiseGateBlock, CompileTurnsNodesIntoThresholdsAndCoefficients) {
  float trigger[16] = {};
  NoiseGate* g = gate(trigger);
  Node* folder = System::appNode()->pathToNode("root\\app\\gate");
  struct Case {
    bool enable, ext;
    float threshold, hysteresis, attack, release;
  } cases[] = {
      {true, true, -60, 12, 10, 50},  {true, true, -20, 0, 1, 20},    {true, true, -100, 20, 200, 500},
      {true, true, -45.5f, 3, 7, 123}, {false, true, -60, 12, 10, 50}, {true, false, -60, 12, 10, 50},
      {false, false, -40, 6, 30, 300},
  };
  for (const Case& c : cases) {
    setEnable(g, c.enable);
    g->setExtOnOff(c.ext);
    floatAt(folder, "threshold")->setValue(c.threshold);
    floatAt(folder, "hysteresis")->setValue(c.hysteresis);
    floatAt(folder, "attack")->setValue(c.attack);
    floatAt(folder, "release")->setValue(c.release);
    EXPECT_FALSE(g->compile());
    const double open = c.enable && c.ext ? std::pow(10.0, c.threshold / 20.0) : 0.0;
    const double close = open * std::pow(10.0, -c.hysteresis / 20.0);
    EXPECT_NEAR(g->getOpenThreshold(), open, 1e-5 * open) << c.threshold;
    EXPECT_NEAR(g->getCloseThreshold(), close, 1e-5 * close) << c.threshold;
    // 10 % to 90 % of the way in the set time: a^(48 x ms) = 1/9.
    EXPECT_NEAR(std::pow(double(g->getAttackCoefficient()), 48.0 * c.attack), 1.0 / 9, 1e-4) << c.attack;
    EXPECT_NEAR(std::pow(double(g->getReleaseCoefficient()), 48.0 * c.release), 1.0 / 9, 1e-4) << c.release;
  }
}

// Switched on, the gate starts closed: its gain starts at 0 and the first compile's coefficients
// open it at the attack rate.
TEST_F(NoiseGateBlock, SwitchedOnFromTheStartItOpensAtTheAttackRate) {
  float trigger[16];
  NoiseGate* g = gate(trigger);
  setEnable(g, true);
  g->compile();
  Buffer buf;
  for (int i = 0; i < 16; ++i) {
    trigger[i] = 0.5f;
    buf[0][i] = buf[1][i] = 1.0f;
  }
  NoiseGate::exec(g, buf);
  EXPECT_EQ(buf[0][0], 1.0f - g->getAttackCoefficient());
  EXPECT_LT(buf[0][15], 0.1f);
}

// The static behaviour with the default threshold (-60 dB) and hysteresis (12 dB): above the
// opening threshold the gate opens, below the closing one it closes, between the two it holds
// whatever gain it had.
TEST_F(NoiseGateBlock, OpensAboveClosesBelowHoldsBetween) {
  float trigger[16];
  NoiseGate* g = gate(trigger);
  setEnable(g, true);
  g->compile();
  const float open = 0.001f, close = open * std::pow(10.0f, -0.6f);
  struct Case {
    bool startOpen;
    float level;
    bool open;
  } cases[] = {
      {false, open * 1.05f, true},   {true, open * 1.05f, true},    {true, close * 0.95f, false},
      {false, close * 0.95f, false}, {true, open * 0.95f, true},    {false, open * 0.95f, false},
      {true, close * 1.05f, true},   {false, close * 1.05f, false}, {true, 0.0f, false},
  };
  for (const Case& c : cases) {
    run(g, trigger, c.startOpen ? 0.5f : 0.0f, 600);  // 200 ms: fully open or fully closed
    ASSERT_EQ(g->triggerStatus(), c.startOpen);
    run(g, trigger, c.level, 20);  // the envelope settles on the level
    const float before = g->getGain();
    const float gain = run(g, trigger, c.level, 600);
    if (c.level > close && c.level < open) {
      // Between the thresholds the gain is the one it had, to the bit: it held.
      EXPECT_EQ(g->getGain(), before) << c.startOpen << " " << c.level;
    }
    EXPECT_EQ(g->triggerStatus(), c.open) << c.startOpen << " " << c.level;
    EXPECT_NEAR(gain, c.open ? 1.0f : 0.0f, 1e-3) << c.startOpen << " " << c.level;
  }
}

// The gain covers 10 % to 90 % of its way in the attack time when opening and in the release
// time when closing (48 samples per millisecond).
TEST_F(NoiseGateBlock, AttackAndReleaseTimes) {
  float trigger[16];
  NoiseGate* g = gate(trigger);
  Node* folder = System::appNode()->pathToNode("root\\app\\gate");
  setEnable(g, true);
  // Samples from the start of a run until the gain (channel 0 carries 1.0) first crosses `a`,
  // then `b`; the gain is read sample by sample from the gated channel.
  auto crossings = [&](float level, double from, double to, bool rising) {
    long n = 0, at = -1, bt = -1;
    Buffer buf;
    for (int b = 0; b < 3000 && bt < 0; ++b) {
      for (int i = 0; i < 16; ++i) {
        trigger[i] = level;
        buf[0][i] = buf[1][i] = 1.0f;
      }
      NoiseGate::exec(g, buf);
      for (int i = 0; i < 16; ++i, ++n) {
        const bool pastA = rising ? buf[0][i] >= from : buf[0][i] <= from;
        const bool pastB = rising ? buf[0][i] >= to : buf[0][i] <= to;
        if (at < 0 && pastA) at = n;
        if (bt < 0 && pastB) bt = n;
      }
    }
    return bt - at;
  };
  for (float ms : {1.0f, 10.0f, 45.0f, 200.0f}) {
    floatAt(folder, "attack")->setValue(ms);
    g->compile();
    run(g, trigger, 0.0f, 2000);
    ASSERT_LT(g->getGain(), 1e-6f);
    EXPECT_NEAR(crossings(0.5f, 0.1, 0.9, true), 48.0 * ms, 1.0) << "attack " << ms;
  }
  floatAt(folder, "attack")->setValue(1.0f);
  for (float ms : {20.0f, 50.0f, 333.0f, 500.0f}) {
    floatAt(folder, "release")->setValue(ms);
    g->compile();
    run(g, trigger, 0.5f, 600);
    ASSERT_GT(g->getGain(), 0.999f);
    EXPECT_NEAR(crossings(0.0f, 0.9, 0.1, false), 48.0 * ms, 1.0) << "release " << ms;
  }
}

// The trigger is read as it enters the block: a gate that is shut and gates its own trigger
// channel still hears the signal and opens.
TEST_F(NoiseGateBlock, OwnChannelTriggerIsReadBeforeGating) {
  struct Case {
    int trigger;
    float ch0, ch1;
    bool opens;
  } cases[] = {
      {1, 0.5f, 0.0f, true},
      {2, 0.5f, 0.0f, false},
      {2, 0.0f, 0.5f, true},
      {1, 0.0f, 0.5f, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    NoiseGate* g = make<NoiseGate>(chainFolder(text("own", n++), "Gate", 0), 3, c.trigger,
                                   nullptr, false);
    setEnable(g, true);
    g->compile();
    Buffer buf;
    for (int b = 0; b < 100; ++b) {
      for (int i = 0; i < 16; ++i) {
        buf[0][i] = c.ch0;
        buf[1][i] = c.ch1;
      }
      NoiseGate::exec(g, buf);
    }
    EXPECT_EQ(g->triggerStatus(), c.opens) << c.trigger << " " << c.ch0 << " " << c.ch1;
  }
}

// Switched off the gate passes its channels unchanged from the first sample, whatever gain it
// held: before any compile, off from the start (its gain starts at 0), after it was on and had
// closed on silence, and after it was on and half-way through closing; through exact digital
// silence and at any level after it.
TEST_F(NoiseGateBlock, OffPassesFromTheFirstSampleWhateverItHeld) {
  struct Case {
    const char* name;
    bool compiled;
    float onLevel;   // the trigger while it was on, for onBuffers
    int onBuffers;   // 0: never on
  } cases[] = {
      {"before any compile", false, 0.0f, 0},
      {"off from the start", true, 0.0f, 0},
      {"on and closed", true, 0.0f, 600},
      {"on, open, then closing", true, 0.5f, 600},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float trigger[16];
    NoiseGate* g = make<NoiseGate>(chainFolder(text("off", n++), "Gate", 0), 3, 3, trigger, false);
    if (c.onBuffers > 0) {
      setEnable(g, true);
      g->compile();
      run(g, trigger, c.onLevel, c.onBuffers);
      if (c.onLevel > 0.0f) run(g, trigger, 0.0f, 50);  // the release is under way
      EXPECT_LT(g->getGain(), 0.9f);
      setEnable(g, false);
    }
    if (c.compiled) g->compile();
    // Exact silence, then a note: every sample as it came, on both channels.
    for (int b = 0; b < 400; ++b) {
      Buffer buf;
      for (int i = 0; i < 16; ++i) {
        const float x = b < 100 ? 0.0f : 0.3f * std::sin(0.0144f * static_cast<float>(b * 16 + i));
        trigger[i] = x;
        buf[0][i] = x;
        buf[1][i] = -0.5f * x;
      }
      Buffer in;
      std::memcpy(in, buf, sizeof in);
      NoiseGate::exec(g, buf);
      ASSERT_EQ(std::memcmp(buf, in, sizeof in), 0) << "buffer " << b;
    }
    EXPECT_TRUE(g->triggerStatus());
  }
}

// Switched on again, the gate starts open and closes by its release on silence, as after a fault.
TEST_F(NoiseGateBlock, SwitchedOnAgainItStartsOpen) {
  float trigger[16];
  NoiseGate* g = gate(trigger);
  g->compile();
  run(g, trigger, 0.0f, 100);
  setEnable(g, true);
  g->compile();
  EXPECT_GT(run(g, trigger, 0.0f, 1), 0.98f) << "open, 16 samples into its release";
  EXPECT_LT(run(g, trigger, 0.0f, 600), 1e-3f);
}

TEST_F(NoiseGateBlock, SwitchHelpers) {
  float trigger[16] = {};
  NoiseGate* withEnable = gate(trigger);
  NoiseGate* without = make<NoiseGate>(chainFolder("plain", "Gate", 0), 3, 1, nullptr, false, false);
  EXPECT_FALSE(withEnable->isEnabled());
  withEnable->toggle();
  EXPECT_TRUE(withEnable->isEnabled());
  EXPECT_TRUE(withEnable->getOnOff()->isValue("ON"));
  withEnable->toggle();
  EXPECT_FALSE(withEnable->isEnabled());
  EXPECT_EQ(without->getOnOff(), nullptr);
  EXPECT_TRUE(without->isEnabled());
  without->toggle();
  EXPECT_TRUE(without->isEnabled());
  // Without "Enable" the external switch alone decides.
  without->compile();
  EXPECT_GT(without->getOpenThreshold(), 0.0f);
  without->setExtOnOff(false);
  without->compile();
  EXPECT_EQ(without->getOpenThreshold(), 0.0f);
}

// Through the processor, with the dry input as trigger as on the unit: the gated channels carry
// the preset-change fade on top of the gate's gain; a channel outside the mask is untouched, not
// even faded.
TEST_F(NoiseGateBlock, MaskedChannelsCarryTheFadeOthersAreUntouched) {
  std::vector<CodecBlock> input(90);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      const double t = static_cast<double>(b * 16 + i);
      input[b].samples[0][i] = static_cast<float>(0.5 * std::sin(t * 0.05));
      input[b].samples[1][i] = static_cast<float>(0.3 * std::cos(t * 0.07));
    }
  int n = 0;
  for (int mask : {1, 2, 3}) {
    eqfx::FadeRun runs[2];
    for (int faded = 0; faded < 2; ++faded) {
      Node* folder = chainFolder(text("m", n++), "Gate", 0);
      NoiseGate* g = make<NoiseGate>(folder, mask, 3, AudioProcessor::getInput(), false);
      setEnable(g, true);
      floatAt(folder, "attack")->setValue(1.0f);
      runs[faded] = eqfx::runThroughProcessor(input, faded ? 40 : -1);
    }
    const eqfx::FadeRun& plain = runs[0];
    const eqfx::FadeRun& faded = runs[1];
    ASSERT_EQ(faded.output.size(), input.size());
    EXPECT_LT(*std::min_element(faded.fade.begin(), faded.fade.end()), 0.001f) << "a whole fade ran";
    for (size_t b = 20; b < input.size(); ++b) {
      EXPECT_EQ(plain.fade[b], 1.0f);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i) {
          const float in = input[b].samples[c][i];
          if (mask & (1 << c)) {
            EXPECT_NEAR(plain.output[b].samples[c][i], in, 1e-5) << "open gate, mask " << mask;
            EXPECT_NEAR(faded.output[b].samples[c][i], plain.output[b].samples[c][i] * faded.fade[b], 1e-6)
                << "mask " << mask << " buffer " << b;
          } else {
            EXPECT_EQ(faded.output[b].samples[c][i], in) << "mask " << mask << " buffer " << b;
          }
        }
    }
  }
}

TEST_F(NoiseGateBlock, ExecDoesNotAllocate) {
  float trigger[16];
  NoiseGate* g = gate(trigger);
  setEnable(g, true);
  g->compile();
  Buffer buf = {};
  for (int i = 0; i < 16; ++i) trigger[i] = 0.01f * static_cast<float>(i);
  EXPECT_EQ(eqfx::allocationsDuring([&] {
              for (int n = 0; n < 100; ++n) NoiseGate::exec(g, buf);
            }),
            0u);
}

class NoiseGateThreads : public BlockFixture {};

// compile() rewrites thresholds and coefficients while the audio thread gates a signal and a
// third thread polls the open status.
TEST_F(NoiseGateThreads, CompileWhileGating) {
  float trigger[16];
  for (int i = 0; i < 16; ++i) trigger[i] = (i % 2 ? 0.01f : -0.02f);
  Node* folder = chainFolder("gate", "Gate", 0x888844);
  NoiseGate* g = make<NoiseGate>(folder, 3, 3, trigger, false);
  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int n = 0; n < 5000; ++n) {
      setEnable(g, n % 3 != 0);
      floatAt(folder, "threshold")->setValue(n % 2 ? -30.0f : -90.0f);
      floatAt(folder, "attack")->setValue(1.0f + static_cast<float>(n % 100));
      g->compile();
    }
    done = true;
  });
  std::thread status([&] {
    while (!done) (void)g->triggerStatus();
  });
  int bad = 0;
  while (!done) {
    Buffer buf;
    for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 0.5f;
    NoiseGate::exec(g, buf);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i)
        if (!(buf[c][i] >= 0.0f && buf[c][i] <= 0.5f)) ++bad;
  }
  compile.join();
  status.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
