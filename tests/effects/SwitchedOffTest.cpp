// Every block of the chain, switched off, passes a note that follows exact digital silence as it
// came, sample for sample: off from the start, and after it was on and playing (its lines,
// filters, detectors and gains full of that) and was then switched off. The delay's repeats and
// the reverb's tail ring out over the dry signal when they are switched off; once they have died
// away (the audio thread flushes what falls below the float range to zero) the note passes exactly
// too. The amp player, off, gives channel 1 a copy of channel 0, which is what it plays on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AudioProcessor.h"
#include "effects/DelayEngine.h"
#include "effects/DynaComp.h"
#include "effects/Equalizer.h"
#include "effects/Expr.h"
#include "effects/IrLoader.h"
#include "effects/ModulationsEngine.h"
#include "effects/NamPlayer.h"
#include "effects/NoiseGate.h"
#include "effects/Pickup.h"
#include "effects/ReverbFDN.h"
#include "effects/Tuner.h"
#include "nodes/NodeList.h"
#include "porting/FloatMode.h"
#include "tests/effects/EqualizerFixture.h"

namespace {

// Node values below the block's folder: path and JSON value.
using Lines = std::vector<std::pair<std::string, std::string>>;
const std::string kOn = "\"ON\"", kOff = "\"OFF\"";

struct Case {
  const char* name;
  const char* block;
  Lines base;  // in both runs: what the block is set to besides its default
  Lines play;  // in the second run: what switches it on and makes it play
  Lines off;   // then: what switches it off
  // Buffers of exact silence before the note: a switch's own cross-fade, a tail's ring-out.
  int silence = 100;
  bool copiesChannel0 = false;
};

const Case kCases[] = {
    {"Gate", "gate", {}, {{"on_off", kOn}, {"threshold", "-20"}}, {{"on_off", kOff}}},
    {"DynCompressor", "comp", {}, {{"on_off", kOn}, {"sensitivity", "1"}}, {{"on_off", kOff}}},
    {"StudioCompressor", "comp", {{"md", "\"Studio\""}}, {{"on_off", kOn}, {"ratio", "12"}}, {{"on_off", kOff}}},
    {"Pickup", "pickup", {}, {{"on_off", kOn}}, {{"on_off", kOff}}},
    {"Expression", "expr", {}, {{"on_off", kOn}, {"wfolder\\on_off", kOn}, {"vfold\\on_off", kOn}}, {{"on_off", kOff}}},
    // The expression block stays on; the switch and its first set come in 50 ms cross-fades.
    {"Wah", "expr", {{"on_off", kOn}}, {{"wfolder\\on_off", kOn}}, {{"wfolder\\on_off", kOff}}, 400},
    {"VolumePedal", "expr", {{"on_off", kOn}}, {{"vfold\\on_off", kOn}, {"vfold\\vol", "30"}},
     {{"vfold\\on_off", kOff}}, 400},
    {"Tuner", "tuner", {}, {{"on_off", kOn}}, {{"on_off", kOff}}},
    {"AmpPlayer", "amp", {}, {{"on_off", kOn}, {"low", "12"}}, {{"on_off", kOff}}, 100, true},
    {"DrivePlayer", "drive", {}, {{"on_off", kOn}, {"treble", "12"}}, {{"on_off", kOff}}},
    {"PreAmpPhaser", "mod_pre", {{"mode", "\"Phaser\""}}, {{"on_off", kOn}}, {{"on_off", kOff}}},
    {"ChorusAndTremolo", "mod", {}, {{"on_off", kOn}, {"trfolder\\on_off", kOn}}, {{"on_off", kOff}}},
    {"Flanger", "mod", {{"mode", "\"Flanger\""}}, {{"on_off", kOn}}, {{"on_off", kOff}}},
    {"Cabinet", "ir", {{"ir", "\"cab\""}}, {{"on_off", kOn}, {"lo_cut", "200"}}, {{"on_off", kOff}}},
    {"Equalizer", "eq", {}, {{"on_off", kOn}, {"lo_slope", "\"24dB/oct\""}, {"lo_cut", "100"}, {"eq_nbands\\band_2", "9"}},
     {{"on_off", kOff}}},
    {"Delay", "delay", {}, {{"on_off", kOn}, {"dlytime\\rawdata", "20"}, {"fdbk", "30"}}, {{"on_off", kOff}}, 9000},
    {"Reverb", "reverb", {}, {{"on_off", kOn}, {"decay", "0"}}, {{"on_off", kOff}}, 9000},
};

using Dsp = std::function<void(float (*)[16])>;

class SwitchedOff : public eqfx::BlockFixture {
 protected:
  struct Made {
    AudioBlock* block;
    Node* folder;
    Dsp dsp;
  };

  // A block of the case's kind in a folder of its own.
  Made make(const std::string& kind) {
    Node* f = chainFolder(text("block", n_), "Block", 0);
    const char* list = text("list", n_++);
    if (kind == "gate") {
      auto* gate = BlockFixture::make<NoiseGate>(f, 3, 3, AudioProcessor::getInput(), false);
      return {gate, f, [gate](float (*b)[16]) { NoiseGate::exec(gate, b); }};
    }
    if (kind == "comp") {
      auto* comp = BlockFixture::make<DynaComp>(f, nullptr);
      return {comp, f, [comp](float (*b)[16]) { DynaComp::exec(comp, b); }};
    }
    if (kind == "pickup") {
      auto* pickup = BlockFixture::make<Pickup>(f, false);
      return {pickup, f, [pickup](float (*b)[16]) { Pickup::exec(pickup, b); }};
    }
    if (kind == "expr") {
      auto* expr = BlockFixture::make<Expr>(f);
      return {expr, f, [expr](float (*b)[16]) { Expr::exec(expr, b); }};
    }
    if (kind == "tuner") {
      auto* tuner = BlockFixture::make<Tuner>(f, false);
      return {tuner, f, [tuner](float (*b)[16]) { Tuner::exec(tuner, b); }};
    }
    if (kind == "amp" || kind == "drive") {
      auto* player = BlockFixture::make<NamPlayer>(f, System::rootNode(), nullptr, list, "Nam", kind == "amp");
      // The audio thread finds the worker done with each block, as a player that keeps up.
      return {player, f, [player](float (*b)[16]) {
                NamPlayer::exec(player, b);
                while (player->isBusy()) std::this_thread::yield();
              }};
    }
    if (kind == "mod_pre" || kind == "mod") {
      auto* mod = BlockFixture::make<ModulationsEngine>(f, nullptr, kind == "mod");
      return {mod, f, [mod](float (*b)[16]) { ModulationsEngine::exec(mod, b); }};
    }
    if (kind == "ir") {
      auto* ir = BlockFixture::make<IrLoader>(f, System::rootNode(), list);
      std::vector<float> taps(IrLoader::kTaps);
      for (int k = 0; k < IrLoader::kTaps; ++k) taps[k] = 0.5f * std::exp(-k / 200.0f) * std::cos(0.3f * k);
      ir->getList()->setElementAt(0, "cab", reinterpret_cast<const uint8_t*>(taps.data()));
      return {ir, f, [ir](float (*b)[16]) { IrLoader::exec(ir, b); }};
    }
    if (kind == "eq") {
      auto* eq = BlockFixture::make<Equalizer>(f);
      return {eq, f, [eq](float (*b)[16]) { Equalizer::exec(eq, b); }};
    }
    if (kind == "delay") {
      auto* delay = BlockFixture::make<DelayEngine>(f, nullptr);
      return {delay, f, [delay](float (*b)[16]) { DelayEngine::exec(delay, b); }};
    }
    auto* reverb = BlockFixture::make<ReverbFDN>(f);
    return {reverb, f, [reverb](float (*b)[16]) { ReverbFDN::exec(reverb, b); }};
  }

  static void apply(const Made& m, const Lines& lines) {
    for (const auto& [path, value] : lines) {
      const std::string full = m.folder->getPath() + "\\" + path;
      ASSERT_NE(System::rootNode()->pathToNode(full), nullptr) << full;
      System::rootNode()->parseJSON(full + ":{\"value\":" + value + "}");
    }
  }

  // The first sample of the note that did not come out as it went in, in "channel:sample"; empty
  // when every one did. With `play` the block plays the note first and is then switched off.
  std::string run(const Case& c, bool play) {
    const Made m = make(c.block);
    apply(m, c.base);
    if (play) apply(m, c.play);
    std::string found;
    // As on the audio thread, what falls below the float range is flushed to zero: a tail dies.
    std::thread audio([&] {
      enableFlushToZero();
      int buffers = 0;
      // One buffer in as the processor hands it on: the dry copy first, a compile pass every 10 ms.
      auto step = [&](float (*b)[16]) {
        if (buffers++ % 30 == 0) m.block->compile();
        eqfx::fakeNow() += 333;
        std::memcpy(AudioProcessor::getInput(), b, 2 * 16 * sizeof(float));
        m.dsp(b);
      };
      auto note = [](int n) { return 0.3f * std::sin(0.0144f * static_cast<float>(n) + 0.4f); };
      float buf[2][16];
      if (play) {
        for (int b = 0; b < 300; ++b) {
          for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = note(b * 16 + i);
          step(buf);
        }
        apply(m, c.off);
        buffers = 0;
      }
      for (int b = 0; b < c.silence; ++b) {
        std::memset(buf, 0, sizeof buf);
        step(buf);
      }
      for (int b = 0; b < 200 && found.empty(); ++b) {
        float in[2][16];
        for (int i = 0; i < 16; ++i) {
          in[0][i] = buf[0][i] = note(b * 16 + i);
          in[1][i] = buf[1][i] = -0.5f * note(b * 16 + i);
        }
        step(buf);
        for (int ch = 0; ch < 2 && found.empty(); ++ch)
          for (int i = 0; i < 16 && found.empty(); ++i)
            if (buf[ch][i] != in[c.copiesChannel0 ? 0 : ch][i])
              found = std::to_string(ch) + ":" + std::to_string(b * 16 + i);
      }
    });
    audio.join();
    return found;
  }

 private:
  int n_ = 0;
};

}  // namespace

TEST_F(SwitchedOff, EveryBlockPassesANoteAfterSilenceUnchanged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c, false), "") << "off from the start";
    EXPECT_EQ(run(c, true), "") << "switched off after it played";
  }
}

// Switched on again, a block whose state stood still while it was off starts from silence: after
// a note, off, then on again on exact silence, it plays exact silence, nothing of the note. (The
// delay and the reverb are meant to ring on; the compressor's detectors and the players' models
// follow the playing all along or restart from silence by themselves.)
TEST_F(SwitchedOff, SwitchedOnAgainNothingOfTheSoundBeforeReturns) {
  for (const char* name : {"Pickup", "Expression", "Equalizer", "Cabinet", "ChorusAndTremolo", "PreAmpPhaser"}) {
    SCOPED_TRACE(name);
    const Case& c = *std::find_if(std::begin(kCases), std::end(kCases),
                                  [name](const Case& k) { return std::string(k.name) == name; });
    const Made m = make(c.block);
    apply(m, c.base);
    apply(m, c.play);
    float loudest = 0.0f;
    std::thread audio([&] {
      enableFlushToZero();
      float buf[2][16];
      auto steps = [&](int buffers, bool note) {
        for (int b = 0; b < buffers; ++b) {
          for (int i = 0; i < 16; ++i)
            buf[0][i] = buf[1][i] = note ? 0.3f * std::sin(0.0144f * static_cast<float>(b * 16 + i)) : 0.0f;
          if (b % 30 == 0) m.block->compile();
          m.dsp(buf);
          if (!note)
            for (int ch = 0; ch < 2; ++ch)
              for (float x : buf[ch]) loudest = std::max(loudest, std::fabs(x));
        }
      };
      steps(300, true);
      // Off for longer than a switch's own hand-over, not as long as the chorus's lines reach back.
      apply(m, c.off);
      steps(100, false);
      loudest = 0.0f;
      apply(m, c.play);
      steps(100, false);
    });
    audio.join();
    EXPECT_EQ(loudest, 0.0f);
  }
}
