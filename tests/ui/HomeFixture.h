#pragma once
// The home screen as the unit stacks it (home, tap-tempo overlay, tuner screen) over a tree shaped
// like the unit's: the preset list and selector, a few effect blocks with their switches and
// parameters, the output folder with the tempo, volume and level, the tuner block and the four
// assignment slots. Twenty presets are stored (slots 01A to 07B); "Clean" (01A) is loaded.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/Tempo.h"
#include "effects/Tuner.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "tests/ui/ScreenHarness.h"
#include "ui/AssignSlot.h"
#include "ui/DrawerTempo.h"
#include "ui/DrawerTuner.h"
#include "ui/EventDispatcher.h"
#include "ui/Home.h"

class HomeFixture : public ScreenHarness {
 protected:
  static constexpr int kStoredPresets = 20;

  void SetUp() override {
    ScreenHarness::SetUp();
    Node* root = System::rootNode();
    Node* app = System::appNode();
    presets = new NodeList(root, "presets", "Presets", "pst_pst", 16384, 60);
    presets->setGroup(3);
    preset = new NodePreset(app, "preset", "Preset", "", presets);

    gate = folder(app, "gate", "Gate", 0x888844, "ON");
    threshold = new NodeFloat(gate, "thresh", "Threshold", -80, 0, -50, "dB", 0.5f, false, 0);
    amp = folder(app, "amp", "Amp", 0xFF0000, "ON");
    gain = new NodeFloat(amp, "gain", "Gain", 0, 10, 5, "", 0.5f, false, 1);
    low = new NodeFloat(amp, "low", "Bass", 0, 10, 5, "", 0.5f, false, 1);
    mid = new NodeFloat(amp, "mid", "Middle", 0, 10, 5, "", 0.5f, false, 1);
    treble = new NodeFloat(amp, "treble", "Treble", 0, 10, 5, "", 0.5f, false, 1);
    delay = folder(app, "delay", "Delay", 0x00FF00, "OFF");
    auto* time = new NodeItem(delay, "time", "Time", "partempo", "module");
    new NodeFloat(time, "rawdata", "Time", 10, 2000, 350, "ms", 0.5f, false, 0);
    mix = new NodeFloat(delay, "mix", "Mix", 0, 100, 30, "%", 0.5f, false, 0);
    feedback = new NodeFloat(delay, "fdbk", "Feedback", 0, 100, 40, "%", 0.5f, false, 0);
    auto* mode = new NodeItem(delay, "mode", "Mode", "", "module");
    spread = new NodeFloat(mode, "spread", "Spread", 0, 100, 0, "%", 0.5f, false, 0);

    output = new NodeItem(app, "output", "Master", "", "hfolder");
    output->setStyleMode("mini");
    tempo = std::make_unique<Tempo>(output, preset);
    volume = new NodeFloat(output, "vol", "Volume", 0, 100, 50, "%", 0.5f, false, 0);
    preset->addIgnoreNode(volume);
    auto* pst = new NodeItem(output, "pst", "Preset Specific", "", "vfolder");
    level = new NodeFloat(pst, "level", "Level", -20, 20, 0, "dB", 0.5f, false, 1);

    auto* settings = new NodeItem(root, "settings", "Settings", "", "sfolder");
    auto* tunerFolder = new NodeItem(settings, "tuner", "Tuner", "", "hfolder");
    tuner = std::make_unique<Tuner>(tunerFolder, false);
    const char* keys[] = {"assign1", "assign2", "assign3", "assign4"};
    for (const char* key : keys) assigns.push_back(new NodeAssign(root, key, key));

    for (int i = 0; i < kStoredPresets; ++i) {
      gain->setValue(float(i % 10));
      preset->saveAs(i, name(i));
    }
    preset->setValue("Clean");

    home = new Home(app, nullptr, preset, tuner.get(), tempo.get(), assigns);
    new DrawerTempo(tempo.get());
    new DrawerTuner(tuner.get());
    home->setControls(low, mid, treble, gain);
    home->setVolumeNode(volume);
    home->setLevelNode(level);
    home->setTuner(tuner.get());
  }
  void TearDown() override {
    ScreenHarness::TearDown();
    tempo.reset();
    tuner.reset();
  }

  static std::string name(int i) {
    static const char* first[] = {"Clean", "Crunch", "Lead"};
    if (i < 3) return first[i];
    char text[16];
    snprintf(text, sizeof text, "P%d", i + 1);
    return text;
  }
  static NodeItem* folder(Node* app, const char* key, const char* label, int colour, const char* on) {
    auto* f = new NodeItem(app, key, label, "", "hfolder");
    new NodeOnOff(f, "Enable", on);
    f->setStyleColor(colour);
    f->setStyleMode("mini");
    return f;
  }

  // A pop-up's button (0 Back, 1 Ok, 2 Save), chosen and confirmed.
  static std::vector<int> button(int index) {
    std::vector<int> codes;
    for (int i = 0; i < index; ++i) codes.push_back(10);
    codes.push_back(12);
    codes.push_back(13);
    return codes;
  }
  // The keyboard's codes from its first key in lower case: `erase.size()` backspaces, the letters
  // of `text` (switching case with "ABC" as needed), then OK.
  static std::vector<int> typing(const std::string& erase, const std::string& text) {
    constexpr int kKeys = 34, kBackspace = 11, kCase = 12, kOk = 23;
    std::vector<int> codes;
    int key = 0;
    bool upper = false;
    auto pressKey = [&](int target) {
      while (key != target) {
        codes.push_back(10);
        key = (key + 1) % kKeys;
      }
      codes.push_back(13);
    };
    for (size_t i = 0; i < erase.size(); ++i) pressKey(kBackspace);
    for (char c : text) {
      const bool isUpper = c >= 'A' && c <= 'Z';
      if (isUpper != upper) {
        pressKey(kCase);
        upper = isUpper;
      }
      const char l = char(c | 0x20);
      pressKey(l <= 'j' ? l - 'a' + 1 : l <= 't' ? l - 'k' + 13 : l - 'u' + 24);
    }
    pressKey(kOk);
    return codes;
  }

  NodeList* presets = nullptr;
  NodePreset* preset = nullptr;
  NodeItem* gate = nullptr;
  NodeItem* amp = nullptr;
  NodeItem* delay = nullptr;
  NodeItem* output = nullptr;
  NodeFloat* threshold = nullptr;
  NodeFloat* gain = nullptr;
  NodeFloat* low = nullptr;
  NodeFloat* mid = nullptr;
  NodeFloat* treble = nullptr;
  NodeFloat* mix = nullptr;
  NodeFloat* feedback = nullptr;
  NodeFloat* spread = nullptr;
  NodeFloat* volume = nullptr;
  NodeFloat* level = nullptr;
  std::unique_ptr<Tempo> tempo;
  std::unique_ptr<Tuner> tuner;
  std::vector<NodeItem*> assigns;
  Home* home = nullptr;
};
