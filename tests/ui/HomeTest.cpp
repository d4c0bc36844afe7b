// The home screen driven by event codes through the system loop, over the unit-shaped tree of
// HomeFixture with a tone in the audio chain: what it shows in each state (object tree and a PNG
// reference), and what each control does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "audio/AudioProcessor.h"
#include "tests/ui/HomeFixture.h"
#include "ui/Chain.h"
#include "ui/UiAssets.h"
#include "ui/lvgl/lv_widgets_private.h"

namespace {

class HomeTest : public HomeFixture {
 protected:
  lvgl::BarObj* barAt(int x, int y) { return static_cast<lvgl::BarObj*>(at(lvgl::Kind::Bar, x, y)); }
  uint32_t indicator(lv_obj_t* bar) { return bgColor(bar, LV_PART_INDICATOR); }
  // The three tempo labels (integer part, point, tenths) in the order drawn.
  std::vector<lv_obj_t*> tempoLabels() const {
    std::vector<lv_obj_t*> out;
    for (lv_obj_t* l : ofKind(lvgl::Kind::Label))
      if (lv_obj_get_style_text_font(l, LV_PART_MAIN) == &ui_font_arzet24) out.push_back(l);
    return out;
  }
  std::string tempoText() const {
    std::string text;
    for (lv_obj_t* l : tempoLabels()) text += lv_label_get_text(l);
    return text;
  }
  bool stored(int slot, const std::string& line) { return presets->textAt(slot).find(line) != std::string::npos; }
  static std::string bassLine(const char* value) { return "root\\app\\amp\\low:{\"value\":" + std::string(value) + "}"; }
  Listener* top() { return EventDispatcher::stack().back(); }
};

TEST_F(HomeTest, ShowsPresetTempoVolumeMetersAndTiles) {
  REQUIRE_FONTS();
  tone.hz[0] = tone.hz[1] = 750.0;  // every fourth buffer starts on a crest
  tone.amplitude[0] = 1.0f;
  tone.amplitude[1] = 0.1f;
  play(300);
  settle();

  lv_obj_t* name = label("Clean");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(area(name).x1, 7);
  EXPECT_EQ(area(name).y1, 6);
  EXPECT_EQ(lv_obj_get_width(name), 231);
  EXPECT_EQ(lv_obj_get_style_text_font(name, LV_PART_MAIN), &lv_font_montserrat_24);
  EXPECT_EQ(label(LV_SYMBOL_WARNING), nullptr);
  EXPECT_EQ(textAt(5, 37), "01A");
  lv_obj_t* bank = label("01A");
  EXPECT_EQ(lv_obj_get_style_text_font(bank, LV_PART_MAIN), &ui_font_arzet_light102);
  EXPECT_EQ(lv_obj_get_style_text_letter_space(bank, LV_PART_MAIN), -4);
  EXPECT_EQ(tempoText(), "120.0");
  EXPECT_EQ(textAt(209, 77), "in");
  EXPECT_EQ(textAt(209, 102), "out");
  EXPECT_EQ(textAt(204, 49), "Vol");

  lvgl::BarObj* vol = barAt(241, 48);
  ASSERT_NE(vol, nullptr);
  EXPECT_EQ(vol->value, 50);
  EXPECT_EQ(indicator(vol), 0x777777u) << "neither volume input is set";

  // Meter bars: y, channel, input. Channel 0 runs at full scale and clips; channel 1 sits at -20 dB.
  struct Meter {
    int y, channel, input;
  } meters[] = {{110, 0, 0}, {101, 1, 0}, {84, 0, 1}, {75, 1, 1}};
  for (const Meter& m : meters) {
    SCOPED_TRACE(m.y);
    lvgl::BarObj* bar = barAt(241, m.y);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(lv_obj_get_height(bar), 9);
    EXPECT_EQ(lv_obj_get_style_border_side(bar, LV_PART_MAIN), LV_BORDER_SIDE_BOTTOM | LV_BORDER_SIDE_LEFT);
    if (m.channel == 0) {
      EXPECT_EQ(bar->value, 100);
      EXPECT_EQ(indicator(bar), 0xFF0000u);
    } else {
      EXPECT_NEAR(bar->value, 81, 1);
      EXPECT_EQ(indicator(bar), 0x999999u);
    }
  }

  const char* tiles[] = {"Bass", "Middle", "Treble", "Gain"};
  const int values[] = {50, 50, 50, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(tiles[k]);
    EXPECT_EQ(textAt(78 * k + 7, 129), tiles[k]);
    ASSERT_NE(barAt(78 * k + 7, 146), nullptr);
    EXPECT_EQ(barAt(78 * k + 7, 146)->value, values[k]);
  }
  EXPECT_TRUE(matchesGolden("home_meters", frame()));

  // Below full scale the clip marks go once the processor's count-down ends, each with its own.
  tone.amplitude[0] = 0.5f;
  for (int step = 0; step < 3; ++step) {
    play(200);
    settle();
    for (const Meter& m : meters) {
      SCOPED_TRACE(m.y);
      const bool clipping = AudioProcessor::channelSaturation(m.channel, m.input);
      EXPECT_EQ(indicator(barAt(241, m.y)), clipping ? 0xFF0000u : 0x999999u);
    }
  }
  EXPECT_FALSE(AudioProcessor::saturation());
  EXPECT_NEAR(barAt(241, 110)->value, 93, 1) << "-6 dB";
}

TEST_F(HomeTest, EncodersEditWithAnOverlayThatTimesOut) {
  REQUIRE_FONTS();
  send({10});
  EXPECT_EQ(volume->getValue(), 52.0f);
  EXPECT_EQ(preset->getValue(), "Clean") << "without BROWSE only the volume";
  ASSERT_EQ(objects().size(), 3u) << "the overlay alone";
  lvgl::BarObj* bar = barAt(25, 76);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(lv_obj_get_width(bar), 270);
  EXPECT_EQ(lv_obj_get_height(bar), 30);
  EXPECT_EQ(bar->value, 52);
  EXPECT_EQ(indicator(bar), 0xFFFFFFu);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Volume", "52 %"}));
  EXPECT_EQ(lv_obj_get_style_text_align(label("52 %"), LV_PART_MAIN), LV_TEXT_ALIGN_RIGHT);
  EXPECT_TRUE(matchesGolden("home_overlay", frame()));

  send({20, 20, 20, 20, 20});
  EXPECT_TRUE(shows("52 %")) << "five ticks";
  send({20});
  EXPECT_TRUE(shows("Clean")) << "the sixth tick ends it";

  // Encoders 2 to 5: the amp controls, each restarting the overlay.
  const int codes[] = {41, 240, 340, 441};
  NodeFloat* nodes[] = {low, mid, treble, gain};
  const char* after[] = {"4.8", "5.2", "5.2", "0.0"};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(codes[k]);
    send({codes[k]});
    EXPECT_EQ(nodes[k]->toString(), after[k]);
    EXPECT_EQ(texts(), (std::vector<std::string>{nodes[k]->getDisplayName(), after[k]}));
  }
}

TEST_F(HomeTest, BrowseHeldStepsPresetsAndShortBrowseOpensTheChain) {
  send({12, 10});
  EXPECT_EQ(preset->getValue(), "Crunch");
  EXPECT_EQ(volume->getValue(), 50.0f);
  EXPECT_EQ(home->getArmState(), 2);
  send({13});
  EXPECT_EQ(EventDispatcher::elements(), 3u) << "a release after stepping opens nothing";
  EXPECT_EQ(home->getArmState(), 0);

  send({12, 11, 11, 15});
  EXPECT_EQ(preset->getValue(), "Clean") << "stops at the first preset";
  EXPECT_EQ(home->getArmState(), 0);

  send({12, 13});
  ASSERT_EQ(EventDispatcher::elements(), 4u);
  EXPECT_NE(dynamic_cast<Chain*>(top()), nullptr);
}

struct Discard {
  const char* name;
  int button;
  const char* preset;
  bool editedAfter;
  const char* bass;       // value after the answer
  const char* storedBass; // in slot 01A after the answer
};

class HomeDiscard : public HomeTest, public ::testing::WithParamInterface<Discard> {};

TEST_P(HomeDiscard, AnEditedPresetAsksBeforeStepping) {
  REQUIRE_FONTS();
  const Discard& c = GetParam();
  send({41});
  send({20, 20, 20, 20, 20, 20});
  ASSERT_TRUE(preset->isEdited());
  lv_obj_t* warning = label(LV_SYMBOL_WARNING);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(area(warning).x1, 217);
  EXPECT_EQ(area(warning).y1, 9);
  EXPECT_EQ(textColor(warning), 0xFF8800u);
  EXPECT_EQ(lv_obj_get_width(label("Clean")), 203);
  if (c.button == 0) {
    EXPECT_TRUE(matchesGolden("home_edited", frame()));
  }

  // The held BROWSE is released while the question is up: that release does not answer it.
  std::vector<int> answer{13};
  for (int code : button(c.button)) answer.push_back(code);
  answerWhenShown("Discard changes?", answer);
  send({12, 10});
  EXPECT_EQ(asked, (std::vector<std::string>{"Discard changes?"}));
  EXPECT_EQ(preset->getValue(), c.preset);
  EXPECT_EQ(preset->isEdited(), c.editedAfter);
  EXPECT_EQ(low->toString(), c.bass);
  EXPECT_TRUE(stored(0, bassLine(c.storedBass)));
  EXPECT_EQ(home->getArmState(), 0);
  EXPECT_EQ(EventDispatcher::elements(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Answers, HomeDiscard,
                         ::testing::Values(Discard{"Back", 0, "Clean", true, "4.8", "5.000000"},
                                           Discard{"Ok", 1, "Crunch", false, "5.0", "5.000000"},
                                           Discard{"Save", 2, "Clean", false, "4.8", "4.800000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeTest, FootswitchPairsChooseABankThatTimesOut) {
  REQUIRE_FONTS();
  // Twenty presets: the last bank with one is the seventh (index 6).
  for (int i = 0; i < 9; ++i) EventDispatcher::addEvent(51);
  setNow(4000000000LL + 400000);  // an odd blink phase
  settle();
  EXPECT_EQ(home->getPendingBank(), 6);
  EXPECT_EQ(textAt(5, 37), "07-");
  EXPECT_TRUE(matchesGolden("home_bank", frame()));
  setNow(4000000000LL + 800000);
  settle();
  EXPECT_EQ(textAt(5, 37), "07 ");

  for (int i = 0; i < 9; ++i) EventDispatcher::addEvent(50);
  settle();
  EXPECT_EQ(home->getPendingBank(), 0);
  send({51, 51, 51, 51, 51, 50});
  EXPECT_EQ(home->getPendingBank(), 4);
  send({47});
  EXPECT_EQ(preset->getValue(), "P14") << "slot B of bank 05";
  EXPECT_EQ(home->getPendingBank(), -1);
  settle();
  EXPECT_EQ(textAt(5, 37), "05B");

  // An empty slot keeps the bank pending; 40 ticks after the last pair press it still is, the 41st
  // drops it.
  send({51, 51, 51});
  ASSERT_EQ(home->getPendingBank(), 6);
  send({247});
  EXPECT_EQ(preset->getValue(), "P14");
  EXPECT_EQ(home->getPendingBank(), 6);
  for (int i = 0; i < 40; ++i) EventDispatcher::addEvent(20);
  settle();
  EXPECT_EQ(home->getPendingBank(), 6);
  send({20});
  EXPECT_EQ(home->getPendingBank(), -1);
  EXPECT_EQ(textAt(5, 37), "05B");
}

TEST_F(HomeTest, FootswitchesLoadSlotsAndTheCurrentSlotTapsTheTempo) {
  REQUIRE_FONTS();
  send({47});
  EXPECT_EQ(preset->getValue(), "Crunch");
  send({247});
  EXPECT_EQ(preset->getValue(), "Lead");
  send({17});
  EXPECT_EQ(preset->getValue(), "Clean");

  // Slot A is current: footswitch 1 taps, the others do not.
  send({46, 246});
  EXPECT_FALSE(tempo->isTapping());
  for (int i = 0; i < 5; ++i) {
    setNow(now.load() + 600000);
    EventDispatcher::addEvent(16);
    settle();
    EXPECT_EQ(label("TAP Tempo") != nullptr, i == 4) << "tap " << i + 1;
  }
  EXPECT_EQ(textAt(0, 55), "100.0");
  // While the tap entry holds, slot and bank footswitches do nothing.
  send({47, 51});
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_EQ(home->getPendingBank(), -1);
  for (int i = 0; i < 20; ++i) EventDispatcher::addEvent(20);
  settle();
  EXPECT_FALSE(tempo->isTapping());
  EXPECT_EQ(tempoText(), "100.0");

  tempo->setTempo(99.5f);
  settle();
  const std::vector<lv_obj_t*> parts = tempoLabels();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_STREQ(lv_label_get_text(parts[0]), "099");
  EXPECT_STREQ(lv_label_get_text(parts[1]), ".");
  EXPECT_STREQ(lv_label_get_text(parts[2]), "5");
}

// The tempo's three labels set the number as the font sets it in one piece, ending where the
// layout's tenths box ends: no gap after the integer part, no point run into the tenths.
TEST_F(HomeTest, TheTempoReadsAsOneNumber) {
  REQUIRE_FONTS();
  const struct {
    float bpm;
    const char* text;
  } cases[] = {{120.0f, "120.0"}, {99.5f, "099.5"}, {111.5f, "111.5"}, {240.0f, "240.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tempo->setTempo(c.bpm);
    settle();
    const std::vector<lv_obj_t*> parts = tempoLabels();
    ASSERT_EQ(parts.size(), 3u);
    std::vector<lvgl::GlyphInk> drawn;
    for (lv_obj_t* part : parts) {
      EXPECT_EQ(area(part).y1, 8);
      const lvgl::LabelInk ink = lvgl::labelInk(part);
      drawn.insert(drawn.end(), ink.glyphs.begin(), ink.glyphs.end());
    }
    const int32_t width = lv_text_get_width(c.text, 5, &ui_font_arzet24, 0);
    const int32_t baseline = 8 + lvgl::lineHeight(&ui_font_arzet24) - lvgl::baseLine(&ui_font_arzet24);
    const std::vector<lvgl::GlyphInk> whole = lvgl::glyphInk(&ui_font_arzet24, c.text, 312 - width, baseline, 0);
    ASSERT_EQ(drawn.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(drawn[i].code_point, whole[i].code_point) << i;
      EXPECT_DOUBLE_EQ(drawn[i].left, whole[i].left) << c.text[i];
      EXPECT_DOUBLE_EQ(drawn[i].top, whole[i].top) << c.text[i];
    }
  }
}

// A footswitch press and short release with slot 01A ("Clean") playing, its stored bass changed
// to 7 behind it: the current slot's footswitch is also the tap-tempo key.
struct SlotPress {
  const char* name;
  bool edited;  // the bass turned to 4.8 first
  std::vector<int> codes;
  const char* preset;
  const char* bass;
};

class HomeSlotPress : public HomeTest, public ::testing::WithParamInterface<SlotPress> {};

TEST_P(HomeSlotPress, TheCurrentSlotNeverDropsEditsSilently) {
  const SlotPress& c = GetParam();
  low->setValue(7.0f);
  const std::string stored = preset->presetToString();
  preset->setValue("Clean");
  preset->setPresetAt(0, "Clean", stored.c_str());
  ASSERT_EQ(low->toString(), "5.0");
  if (c.edited) send({41});
  ASSERT_EQ(preset->isEdited(), c.edited);

  for (int code : c.codes) send({code});
  EXPECT_EQ(preset->getValue(), c.preset);
  EXPECT_EQ(low->toString(), c.bass);
  EXPECT_EQ(preset->isEdited(), std::string(c.bass) == "4.8") << "edited exactly while the edit is there";
  EXPECT_EQ(home->getPendingBank(), -1);
  EXPECT_TRUE(tempo->isTapping()) << "footswitch 1 taps while slot A plays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeSlotPress,
    ::testing::Values(SlotPress{"EditedKeepsTheEdits", true, {16, 17}, "Clean", "4.8"},
                      SlotPress{"EditedPendingBankIsTheCurrentOne", true, {51, 50, 16, 17}, "Clean", "4.8"},
                      SlotPress{"EditedOtherSlotLoads", true, {16, 46, 47}, "Crunch", "5.0"},
                      SlotPress{"EditedOtherBankLoads", true, {51, 16, 17}, "P4", "5.0"},
                      SlotPress{"UneditedReloads", false, {16, 17}, "Clean", "7.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeTest, OverwriteAsksOnlyWhenEdited) {
  send({44});
  EXPECT_TRUE(asked.empty());

  send({41});
  answerWhenShown("Overwrite changes?", button(0));
  send({44});
  EXPECT_TRUE(stored(0, bassLine("5.000000")));
  EXPECT_TRUE(preset->isEdited());

  answerWhenShown("Overwrite changes?", button(1));
  send({44});
  EXPECT_EQ(asked, (std::vector<std::string>{"Overwrite changes?", "Overwrite changes?"}));
  EXPECT_TRUE(stored(0, bassLine("4.800000")));
  EXPECT_FALSE(preset->isEdited());
  EXPECT_EQ(preset->getValue(), "Clean");
}

TEST_F(HomeTest, SaveAsANewNameStoresAndSelectsIt) {
  send({41});
  answerWhenShown("Save as...", typing("Clean", "warm"));
  send({244});
  EXPECT_EQ(asked, (std::vector<std::string>{"Save as..."}));
  EXPECT_EQ(presets->nameAt(20), "warm");
  EXPECT_EQ(preset->getValue(), "warm");
  EXPECT_FALSE(preset->isEdited());
  EXPECT_TRUE(stored(20, bassLine("4.800000")));
  EXPECT_TRUE(stored(0, bassLine("5.000000"))) << "the preset it came from stays as stored";
}

TEST_F(HomeTest, SaveAsTheSameNameAsksToOverwrite) {
  send({41});
  answerWhenShown("Save as...", typing("", ""));
  answerWhenShown("Overwrite changes?", button(1));
  send({244});
  EXPECT_EQ(asked, (std::vector<std::string>{"Save as...", "Overwrite changes?"}));
  EXPECT_TRUE(stored(0, bassLine("4.800000")));
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_EQ(presets->firstEmpty(), 20);
}

TEST_F(HomeTest, SaveAsAnotherPresetsNameAsksBeforeReplacingIt) {
  send({41});
  const std::string lead = presets->textAt(2);
  answerWhenShown("Save as...", typing("Clean", "Lead"));
  answerWhenShown("Overwrite preset?", button(0));
  send({244});
  EXPECT_EQ(asked, (std::vector<std::string>{"Save as...", "Overwrite preset?"}));
  EXPECT_EQ(presets->textAt(2), lead) << "Back keeps the other preset";
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_TRUE(preset->isEdited());

  answerWhenShown("Save as...", typing("Clean", "Lead"));
  answerWhenShown("Overwrite preset?", button(1));
  send({244});
  EXPECT_TRUE(stored(2, bassLine("4.800000")));
  EXPECT_EQ(presets->nameAt(2), "Lead");
  EXPECT_EQ(presets->firstEmpty(), 20) << "no second slot";
  EXPECT_EQ(preset->getValue(), "Lead");
  EXPECT_FALSE(preset->isEdited());
}

TEST_F(HomeTest, SaveAsWithoutAFreeSlotKeepsSelectionAndEdits) {
  for (int i = kStoredPresets; i < presets->getElementCount(); ++i) preset->setPresetAt(i, name(i), "");
  ASSERT_EQ(presets->firstEmpty(), -1);
  send({41});
  answerWhenShown("Save as...", typing("Clean", "warm"));
  answerWhenShown("No free slot", {12, 13});
  send({244});
  EXPECT_EQ(asked, (std::vector<std::string>{"Save as...", "No free slot"}));
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_TRUE(preset->isEdited());
  EXPECT_EQ(low->toString(), "4.8");
  EXPECT_EQ(presets->indexOf("warm"), -1);
}

// A save with no current preset to save into (none selected yet, or its slot deleted with every
// other slot taken) never does nothing in silence: it asks for a name as "Save as..." does, or
// says why it cannot save.
TEST_F(HomeTest, ASaveWithNoPresetToSaveIntoAsksForANameOrSaysWhy) {
  struct Case {
    const char* what;
    bool gone;  // "Clean" selected and its slot deleted, every slot taken; else nothing selected
    std::vector<int> trigger;
    std::vector<std::pair<const char*, std::vector<int>>> answers;
    std::vector<std::string> asked;
    const char* selected;  // afterwards
    bool stored;           // "warm" holds the edit
  };
  std::vector<int> discardSave{13};
  for (int code : button(2)) discardSave.push_back(code);
  const Case cases[] = {
      {"save from discard, named", false, {12, 10},
       {{"Discard changes?", discardSave}, {"Save as...", typing("", "warm")}},
       {"Discard changes?", "Save as..."}, "warm", true},
      {"save from discard, keyboard left", false, {12, 10},
       {{"Discard changes?", discardSave}, {"Save as...", {43}}},
       {"Discard changes?", "Save as..."}, "", false},
      {"overwrite held, named", false, {44}, {{"Save as...", typing("", "warm")}}, {"Save as..."}, "warm", true},
      {"slot gone, all others taken", true, {12, 10},
       {{"Discard changes?", discardSave}, {"No free slot", {12, 13}}},
       {"Discard changes?", "No free slot"}, "Clean", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = kStoredPresets; i < presets->getElementCount(); ++i) {
      if (c.gone) preset->setPresetAt(i, name(i), "");
      else presets->deleteAt(i);
    }
    preset->setValue(c.gone ? "Clean" : "");
    if (c.gone) {
      presets->deleteAt(0);
      preset->setPresetAt(0, "Other", "");
    }
    ASSERT_FALSE(preset->isEdited());
    send({41});
    ASSERT_TRUE(preset->isEdited());
    asked.clear();
    for (const auto& [title, codes] : c.answers) answerWhenShown(title, codes);
    for (int code : c.trigger) send({code});
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(preset->getValue(), c.selected);
    EXPECT_EQ(preset->isEdited(), !c.stored);
    if (c.stored) {
      EXPECT_EQ(presets->nameAt(kStoredPresets), "warm");
      EXPECT_TRUE(stored(kStoredPresets, bassLine("4.800000")));
    } else {
      EXPECT_EQ(presets->indexOf("warm"), -1);
    }
    EXPECT_EQ(EventDispatcher::elements(), 3u) << "back on the home screen";
    low->setValue(5);
  }
}

TEST_F(HomeTest, AssignViewsPutABlocksQuickParametersOnTheEncoders) {
  REQUIRE_FONTS();
  assigns[0]->setValue(AssignSlot::storedPath(delay));
  assigns[1]->setValue("root\\app\\gate");  // the single form names it too
  send({43});
  EXPECT_EQ(home->getAssignNode(), delay);
  lv_obj_t* tile = at(lvgl::Kind::Button, 238, 58);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(bgColor(tile), 0x00FF00u);
  EXPECT_TRUE(shows("Delay"));
  EXPECT_EQ(textAt(7, 129), "Mix");
  EXPECT_EQ(textAt(85, 129), "Feedback");
  EXPECT_EQ(textAt(163, 129), "Spread") << "a module's parameters count; a tempo-locked module's do not";
  EXPECT_EQ(at(lvgl::Kind::Label, 241, 129), nullptr);
  EXPECT_EQ(indicator(barAt(7, 146)), 0x007F00u) << "the block is switched off";
  EXPECT_FALSE(shows("in")) << "no meters";
  EXPECT_TRUE(matchesGolden("home_assign", frame()));

  send({40});
  EXPECT_EQ(mix->toString(), "32 %");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Mix", "32 %"}));
  EXPECT_EQ(indicator(barAt(25, 76)), 0x007F00u) << "the parameter's tile colour";
  for (int i = 0; i < 39; ++i) EventDispatcher::addEvent(20);
  settle();
  EXPECT_EQ(home->getAssignNode(), delay) << "an edit keeps the view 40 ticks";
  send({20});
  EXPECT_EQ(home->getAssignNode(), nullptr);
  EXPECT_TRUE(shows("in"));

  send({243});
  EXPECT_EQ(home->getAssignNode(), gate);
  EXPECT_EQ(textAt(7, 129), "Threshold");
  // An empty slot: no view, yet the encoders stay off the amp controls while its time runs.
  send({343, 340});
  EXPECT_EQ(home->getAssignNode(), nullptr);
  EXPECT_EQ(treble->toString(), "5.0");
  EXPECT_TRUE(shows("Clean"));
}

TEST_F(HomeTest, FootswitchThreeHeldTurnsTheTunerOn) {
  REQUIRE_FONTS();
  send({248});
  EXPECT_TRUE(tuner->getOnOff()->isValue(NodeOnOff::ON));
  EXPECT_EQ(textAt(7, 6), "Tuner");
  send({249, 17});
  EXPECT_TRUE(tuner->getOnOff()->isValue(NodeOnOff::OFF));
  EXPECT_EQ(preset->getValue(), "Clean") << "the tuner took the release";
  EXPECT_EQ(textAt(7, 6), "Clean");
}

}  // namespace
