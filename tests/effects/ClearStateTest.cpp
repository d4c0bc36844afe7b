// Every block with a running state forgets all of it on clearState(): a buffer of samples that
// are not numbers (what a block before it could once hand on) poisons the block's lines, filters
// and detectors, and after clearState() the very next buffer is finite again and the block plays
// on. A state the block forgot to clear would keep the fault and fail here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/DelayEngine.h"
#include "effects/DynaComp.h"
#include "effects/Equalizer.h"
#include "effects/Expr.h"
#include "effects/IrLoader.h"
#include "effects/ModulationsEngine.h"
#include "effects/NoiseGate.h"
#include "effects/Pickup.h"
#include "effects/ReverbFDN.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "tests/effects/EqualizerFixture.h"

namespace {

using Dsp = std::function<void(float (*)[16])>;

class ClearState : public eqfx::BlockFixture {
 protected:
  // Writes a node below `folder` as a client does: `value` is the JSON value (texts quoted).
  void set(Node* folder, const std::string& below, const std::string& value) {
    const std::string path = folder->getPath() + "\\" + below;
    ASSERT_NE(System::rootNode()->pathToNode(path), nullptr) << path;
    System::rootNode()->parseJSON(path + ":{\"value\":" + value + "}");
  }

  struct Built {
    AudioBlock* block;
    Dsp dsp;
  };

  // The block of a case, switched on and compiled.
  Built build(const std::string& name) {
    Node* f = chainFolder(text("block", n_++), "Block", 0);
    AudioBlock* block = nullptr;
    Dsp dsp;
    if (name == "Dyn" || name == "Studio") {
      auto* comp = make<DynaComp>(f, nullptr);
      set(f, "md", "\"" + name + "\"");
      block = comp;
      dsp = [comp](float (*b)[16]) { DynaComp::exec(comp, b); };
    } else if (name == "Chorus" || name == "Flanger" || name == "Phaser") {
      auto* mod = make<ModulationsEngine>(f, nullptr, true);
      set(f, "mode", "\"" + name + "\"");
      set(f, "trfolder\\on_off", "\"ON\"");
      block = mod;
      dsp = [mod](float (*b)[16]) { ModulationsEngine::exec(mod, b); };
    } else if (name == "Delay") {
      auto* delay = make<DelayEngine>(f, nullptr);
      set(f, "dlytime\\rawdata", "20");
      set(f, "fdbk", "70");
      set(f, "tcfolder\\tape", "50");
      block = delay;
      dsp = [delay](float (*b)[16]) { DelayEngine::exec(delay, b); };
    } else if (name == "Reverb") {
      auto* reverb = make<ReverbFDN>(f);
      set(f, "mode", "\"HALL\"");
      block = reverb;
      dsp = [reverb](float (*b)[16]) { ReverbFDN::exec(reverb, b); };
    } else if (name == "Cabinet") {
      auto* ir = make<IrLoader>(f, System::rootNode(), text("ir_list", n_));
      std::vector<float> taps(IrLoader::kTaps);
      for (int k = 0; k < IrLoader::kTaps; ++k) taps[k] = 0.5f * std::exp(-k / 200.0f) * std::cos(0.3f * k);
      ir->getList()->setElementAt(0, "cab", reinterpret_cast<const uint8_t*>(taps.data()));
      set(f, "ir", "\"cab\"");
      set(f, "lo_cut", "200");
      block = ir;
      dsp = [ir](float (*b)[16]) { IrLoader::exec(ir, b); };
    } else if (name == "Equalizer") {
      auto* eq = make<Equalizer>(f);
      set(f, "lo_slope", "\"24dB/oct\"");
      set(f, "lo_cut", "100");
      set(f, "eq_nbands\\band_2", "9");
      block = eq;
      dsp = [eq](float (*b)[16]) { Equalizer::exec(eq, b); };
    } else if (name == "Wah") {
      auto* wah = make<Expr>(f);
      set(f, "wfolder\\on_off", "\"ON\"");
      block = wah;
      dsp = [wah](float (*b)[16]) { Expr::exec(wah, b); };
    } else if (name == "Pickup") {
      auto* pickup = make<Pickup>(f, false);
      block = pickup;
      dsp = [pickup](float (*b)[16]) { Pickup::exec(pickup, b); };
    } else if (name == "Gate") {
      auto* gate = make<NoiseGate>(f, 3, 1, nullptr, false);
      block = gate;
      dsp = [gate](float (*b)[16]) { NoiseGate::exec(gate, b); };
    }
    set(f, "on_off", "\"ON\"");
    block->compile();
    block->compile();
    return {block, dsp};
  }

 private:
  int n_ = 0;
};

struct Case {
  const char* name;
  // The fault stays in the block's state until it is cleared (a gate's envelope that is not a
  // number only holds the gain where it was).
  bool sticks;
};

}  // namespace

TEST_F(ClearState, EveryBlockForgetsAFaultAndPlaysOnAtTheNextBuffer) {
  const Case cases[] = {{"Dyn", true},    {"Studio", true}, {"Chorus", true},    {"Flanger", true},
                        {"Phaser", true}, {"Delay", true},  {"Reverb", true},    {"Cabinet", true},
                        {"Equalizer", true}, {"Wah", true}, {"Pickup", true},   {"Gate", false}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = build(c.name);
    float buf[2][16];
    int n = 0;
    auto play = [&](int buffers) {
      float peak = 0.0f;
      bool finite = true;
      for (int k = 0; k < buffers; ++k, ++n) {
        for (int i = 0; i < 16; ++i)
          buf[0][i] = buf[1][i] = 0.3f * std::sin(0.0288f * static_cast<float>(n * 16 + i));
        b.dsp(buf);
        for (int ch = 0; ch < 2; ++ch)
          for (int i = 0; i < 16; ++i) {
            finite = finite && std::isfinite(buf[ch][i]);
            peak = std::max(peak, std::fabs(buf[ch][i]));
          }
      }
      return finite ? peak : nan;
    };
    ASSERT_GT(play(300), 0.01f) << "plays before";
    for (auto& row : buf)
      for (float& x : row) x = nan;
    b.dsp(buf);
    // Through a line it comes out as late as the line is long.
    if (c.sticks) {
      EXPECT_TRUE(std::isnan(play(300))) << "the fault stays until cleared";
    }
    b.block->clearState();
    EXPECT_FALSE(std::isnan(play(1))) << "finite at the next buffer";
    const float after = play(3000);
    EXPECT_FALSE(std::isnan(after)) << "and after";
    EXPECT_GT(after, 0.01f) << "plays on";
  }
}
