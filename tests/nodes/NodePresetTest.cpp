// Presets: the text of the parameters in scope, save and load by name and by index, the reset of
// what a preset does not mention, ignored nodes, edit detection, and texts that must not loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "ListFixture.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "tests/support/UnwritableFile.h"

namespace {
using namespace listtest;

// root > presets (list), app > early, gate{thr}, preset, amp{gain, ch, on_off, sub{tone}},
// _meter, ign{level}.
class NodePresetTest : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    build();
  }
  void build() {
    list = new NodeList(tree->root, "presets", "Presets", "pst_pst", 16384, 6);
    app = tree->folder(tree->root, "app");
    early = new NodeFloat(app, "early", "Early", 0, 10, 1, "", 0.5f, false);
    Node* gate = tree->folder(app, "gate");
    thr = new NodeFloat(gate, "thr", "Threshold", -90, 0, -60, "dB", 0.5f, false);
    preset = new NodePreset(app, "preset", "Preset", "", list);
    Node* amp = tree->folder(app, "amp");
    gain = new NodeFloat(amp, "gain", "Gain", 0, 10, 5, "", 0.5f, false);
    ch = new NodeEnum(amp, "ch", "Channel", {"Clean", "Crunch", "Lead"}, "Clean");
    on = new NodeOnOff(amp, "on_off", "OFF");
    Node* sub = tree->folder(amp, "sub");
    tone = new NodeFloat(sub, "tone", "Tone", 0, 10, 5, "", 0.5f, false);
    meter = new NodeItem(app, "_meter", "Meter", "idle", "string");
    ign = tree->folder(app, "ign");
    level = new NodeFloat(ign, "level", "Level", -60, 12, 0, "dB", 0.5f, false);
    preset->addIgnoreNode(ign);
    preset->addIgnoreNode(ign);  // listed once
  }
  void setAll(float g, const char* c, const char* o, float t, float th) {
    gain->setValue(g);
    ch->setValue(c);
    on->fromString(std::string("\"") + o + "\"");
    tone->setValue(t);
    thr->setValue(th);
  }
  std::string values() const {
    return std::to_string(gain->getValue()) + " " + ch->toString() + " " + on->toString() + " " +
           std::to_string(tone->getValue()) + " " + std::to_string(thr->getValue());
  }

  NodeList* list = nullptr;
  Node* app = nullptr;
  Node* ign = nullptr;
  NodeFloat *early = nullptr, *thr = nullptr, *gain = nullptr, *tone = nullptr, *level = nullptr;
  NodeEnum* ch = nullptr;
  NodeOnOff* on = nullptr;
  NodeItem* meter = nullptr;
  NodePreset* preset = nullptr;
};

TEST_F(NodePresetTest, TheTextHoldsTheParametersAfterThePresetNode) {
  // Earlier siblings are out, their descendants in; ignored subtrees are out; breadth-first order.
  EXPECT_EQ(preset->presetToString(),
            "root\\app\\amp:{\"value\":\"\"}\r\n"
            "root\\app\\_meter:{\"value\":\"idle\"}\r\n"
            "root\\app\\gate\\thr:{\"value\":-60.000000}\r\n"
            "root\\app\\amp\\gain:{\"value\":5.000000}\r\n"
            "root\\app\\amp\\ch:{\"value\":\"Clean\"}\r\n"
            "root\\app\\amp\\on_off:{\"value\":\"OFF\"}\r\n"
            "root\\app\\amp\\sub:{\"value\":\"\"}\r\n"
            "root\\app\\amp\\sub\\tone:{\"value\":5.000000}");
  preset->removeIgnoreNode(ign);
  EXPECT_NE(preset->presetToString().find("root\\app\\ign\\level:{\"value\":0.000000}"), std::string::npos);
  preset->setIgnoreNode(ign, true);
  preset->setIgnoreNode(ign, true);
  EXPECT_EQ(preset->presetToString().find("ign"), std::string::npos);
  preset->setIgnoreNode(ign, false);
  EXPECT_NE(preset->presetToString().find("ign"), std::string::npos);
}

TEST_F(NodePresetTest, SaveAndLoadByNameAndByIndex) {
  EXPECT_TRUE(preset->isEditable());
  // A remote write with the save member saves into the lowest empty slot and selects it.
  setAll(2, "Lead", "ON", 7, -30);
  preset->setOnChange(HookCounter::hook);
  HookCounter::clear();
  EXPECT_TRUE(tree->root->parseJSON("root\\app\\preset:{\"value\":\"Lead\",\"save\":\"save\"}"));
  EXPECT_EQ(list->indexOf("Lead"), 0);
  EXPECT_EQ(preset->getValue(), "Lead");
  EXPECT_EQ(HookCounter::of(preset), 1);
  EXPECT_EQ(list->textAt(0), preset->presetToString());

  setAll(8, "Crunch", "OFF", 1, -50);
  preset->saveAs(3, "Crunchy");
  EXPECT_EQ(preset->getValue(), "Crunchy");
  // Saving a name a slot carries overwrites that slot, whatever slot is free.
  gain->setValue(9);
  EXPECT_FALSE(preset->setValue(std::string("Crunchy") + NodePreset::saveMarker));
  EXPECT_EQ(list->indexOf("Crunchy"), 3);
  EXPECT_EQ(list->firstEmpty(), 1);

  HookCounter::clear();
  EXPECT_TRUE(preset->fromString("\"Lead\""));
  EXPECT_EQ(values(), "2.000000 Lead ON 7.000000 -30.000000");
  EXPECT_EQ(preset->getValue(), "Lead");
  EXPECT_EQ(HookCounter::of(preset), 2);  // as the load starts and as it ends
  EXPECT_TRUE(preset->setByIndex(3));
  EXPECT_EQ(values(), "9.000000 Crunch OFF 1.000000 -50.000000");
  EXPECT_EQ(preset->getValue(), "Crunchy");
  EXPECT_FALSE(preset->setByIndex(2));
  EXPECT_FALSE(preset->setByIndex(6));
  EXPECT_EQ(preset->getValue(), "Crunchy");
  // A step loads the neighbouring preset.
  preset->edit(false);
  EXPECT_EQ(values(), "2.000000 Lead ON 7.000000 -30.000000");

  // The save marker alone saves under the current preset; without one nothing happens.
  gain->setValue(3);
  preset->setValue(NodePreset::saveMarker);
  EXPECT_EQ(list->indexOf("Lead"), 0);
  EXPECT_NE(list->textAt(0).find("gain:{\"value\":3.000000}"), std::string::npos);
  EXPECT_FALSE(preset->setValue("nothing"));
  EXPECT_EQ(preset->getValue(), "");
  auto files = storedFiles();
  preset->setValue(NodePreset::saveMarker);
  EXPECT_EQ(storedFiles(), files);

  // An empty name keeps the slot's name, or makes a new one; refused names change nothing.
  preset->saveAs(3, "");
  EXPECT_EQ(list->nameAt(3), "Crunchy");
  preset->saveAs(5, "");
  EXPECT_EQ(list->nameAt(5), NodePreset::newPresetName);
  for (const char* name : {"Lead", "bad \"name\"", "0123456789012345678901234567890123"}) {
    files = storedFiles();
    preset->saveAs(4, name);
    EXPECT_EQ(storedFiles(), files) << name;
    EXPECT_TRUE(list->emptyAt(4)) << name;
    EXPECT_EQ(preset->getValue(), NodePreset::newPresetName) << name;
  }
}

// A name that is not text, or holds a control character, never reaches the list or the selection,
// whichever way the save comes; each refusal is told in one line that quotes the name escaped, and
// a burst of them in a few lines.
TEST_F(NodePresetTest, SavesUnderNamesThatAreNotTextAreRefusedAndTold) {
  ASSERT_EQ(preset->saveAs(0, "Lead"), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(preset->saveAs(2, "x\nERROR (Security): forged\x1b[2J"), NodeList::refused);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodePreset): preset name refused (holds a control character): "
                 "x\\nERROR (Security): forged\\x1b[2J\n");

  const std::string names[] = {"A\xff\xfe", "Caf\xe9", "cut\xc3", "x\ny", "\x1b[31mred", "next\xc2\x85"};
  testing::internal::CaptureStdout();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (int way = 0; way < 2; ++way) {
      auto files = storedFiles();
      if (way == 0)
        EXPECT_EQ(preset->saveAs(2, name), NodeList::refused);
      else
        EXPECT_FALSE(preset->setValue(name + NodePreset::saveMarker));
      EXPECT_EQ(storedFiles(), files);
      EXPECT_TRUE(list->emptyAt(1));
      EXPECT_TRUE(list->emptyAt(2));
      EXPECT_EQ(preset->getValue(), "Lead");
    }
  }
  for (int i = 0; i < 500; ++i) preset->saveAs(2, "flood\xff");
  log = testing::internal::GetCapturedStdout();
  // Told at most once a second, each line a whole one of the unit's own.
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 3) << log;
  const std::string prefix = "W (NodePreset): preset name refused (";
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
    EXPECT_EQ(log.compare(at, prefix.size(), prefix), 0) << log;
}

// A save whose slot cannot be stored (its file cannot be written) changes nothing a restart would
// not show: the list, the selection, the edited state.
// The remote write, the screens' save and the save into a given slot all come to it.
TEST_F(NodePresetTest, SavesThatCannotBeStoredLeaveTheListAndTheSelection) {
  setAll(2, "Lead", "ON", 7, -30);
  ASSERT_EQ(preset->saveAs(0, "Lead"), 0);
  const std::string saved = list->textAt(0);
  gain->setValue(9);
  ASSERT_TRUE(preset->isEdited());
  // The save marker's result is false whatever the save came to: its case gives the error itself.
  struct Case {
    const char* what;
    int slot;
    std::function<int()> save;
  } cases[] = {
      {"overwrite by the save marker", 0,
       [&] { return preset->setValue(std::string("Lead") + NodePreset::saveMarker) ? 0 : EISDIR; }},
      {"overwrite by name", 0, [&] { return preset->save("Lead"); }},
      {"a new name into the lowest free slot", 1, [&] { return preset->save("Heavy"); }},
      {"a new name into a given slot", 4, [&] { return preset->saveAs(4, "Heavy"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnwritableFile blocked(home.file("storage/" + NodeListElement::idOf("root\\presets:" + std::to_string(c.slot))), EISDIR);
    preset->setOnChange(HookCounter::hook);
    HookCounter::clear();
    testing::internal::CaptureStdout();
    const int result = c.save();
    testing::internal::GetCapturedStdout();
    blocked.release();
    EXPECT_EQ(result, EISDIR);
    EXPECT_EQ(list->getValueJSON(), "\"value\":[\"Lead\",\"\",\"\",\"\",\"\",\"\"]");
    EXPECT_EQ(list->textAt(0), saved);
    EXPECT_EQ(preset->getValue(), "Lead");
    EXPECT_EQ(HookCounter::of(preset), 0);
    EXPECT_TRUE(preset->isEdited());
    EXPECT_EQ(gain->getValue(), 9);
  }

  // What the next start finds.
  restart();
  build();
  EXPECT_EQ(list->getValueJSON(), "\"value\":[\"Lead\",\"\",\"\",\"\",\"\",\"\"]");
  EXPECT_EQ(list->textAt(0), saved);
}

TEST_F(NodePresetTest, LoadingResetsWhatThePresetDoesNotMention) {
  setAll(2, "Lead", "ON", 7, -30);
  level->setValue(-12);
  early->setValue(3);
  meter->setValue("busy");
  preset->setPresetAt(2, "Sparse",
                      "root\\app\\amp\\gain:{\"value\":9.5}\r\n"
                      "root\\app\\amp\\gain:{\"value\":1}\n"              // a second line for a path
                      "root\\app\\amp\\ch:{\"value\":\"Nope\"}\r\n\r\n"   // refused: kept, not reset
                      "root\\app\\ign\\level:{\"value\":6}\r"             // ignored node
                      "root\\app\\early:{\"value\":9}\n"                  // never saved: outside
                      "root\\app\\_meter:{\"value\":\"hacked\"}\r\n"      // read-only
                      "root\\sys\\name:{\"value\":\"x\"}\r\n"             // outside the scope
                      "root\\app\\amp\\gone:{\"value\":1}");
  EXPECT_EQ(preset->getValue(), "");  // stored without selecting
  EXPECT_TRUE(preset->setValue("Sparse"));
  EXPECT_EQ(gain->getValue(), 9.5f);
  EXPECT_EQ(ch->toString(), "Lead");
  EXPECT_EQ(on->toString(), "OFF");      // reset
  EXPECT_EQ(tone->getValue(), 5.0f);     // reset, below a sub-folder
  EXPECT_EQ(thr->getValue(), -60.0f);    // an earlier sibling's child is in scope
  EXPECT_EQ(level->getValue(), -12.0f);  // ignored
  EXPECT_EQ(early->getValue(), 3.0f);    // before the preset node: neither set nor reset
  EXPECT_EQ(meter->toString(), "busy");

  // A name no slot carries clears the selection and changes no parameter.
  std::string before = values();
  preset->setOnChange(HookCounter::hook);
  HookCounter::clear();
  EXPECT_FALSE(preset->setValue("Missing"));
  EXPECT_EQ(preset->getValue(), "");
  EXPECT_EQ(HookCounter::of(preset), 1);
  EXPECT_EQ(values(), before);
}

TEST_F(NodePresetTest, EditsAreChangesInScopeAfterTheLastLoad) {
  // Later than every stamp the nodes got when they were built.
  const int64_t t0 = esp_timer_get_time() + 1000000;
  FakeClock clock(t0);
  preset->saveAs(0, "A");
  clock.set(t0 + 1000);
  EXPECT_TRUE(preset->setValue("A"));
  EXPECT_FALSE(preset->isEdited());
  struct Case {
    const char* what;
    std::function<void()> change;
    bool edited;
  } cases[] = {
      {"ignored node", [&] { level->setValue(3); }, false},
      {"earlier sibling", [&] { early->setValue(3); }, false},
      {"style only", [&] { gain->setStyleColor(0xff0000); }, false},
      {"parameter", [&] { tone->setValue(1); }, true},
      {"earlier sibling's child", [&] { thr->setValue(-10); }, true},
  };
  int64_t t = t0 + 2000;
  for (const Case& c : cases) {
    clock.set(t);
    preset->setValue("A");
    clock.set(t + 100);
    c.change();
    EXPECT_EQ(preset->isEdited(), c.edited) << c.what;
    t += 1000;
  }
}

// A unit on a new home loads no preset: the parameters built after the preset node are not edits
// until one of them changes.
TEST_F(NodePresetTest, ATreeJustBuiltIsNotEditedUntilAParameterInScopeChanges) {
  FakeClock clock(esp_timer_get_time() + 1000000, 10);  // each node built 10 us after the one before
  restart();
  build();
  EXPECT_FALSE(preset->isEdited());
  level->setValue(3);   // ignored
  early->setValue(3);   // before the preset node
  gain->setStyleColor(0xff0000);
  EXPECT_FALSE(preset->isEdited());
  tone->setValue(1);
  EXPECT_TRUE(preset->isEdited());
  preset->saveAs(0, "A");
  EXPECT_FALSE(preset->isEdited());
}

// A preset node's own line, or a load started from inside a load, must neither recurse nor loop,
// also when the stored selection is loaded at start.
TEST_F(NodePresetTest, APresetThatSelectsAPresetLoadsOnce) {
  const std::string self = "root\\app\\preset:{\"value\":\"Loop\"}\r\n";
  preset->setPresetAt(0, "Loop", (self + "root\\app\\amp\\gain:{\"value\":7}\r\n" + self).c_str());
  preset->setOnChange(HookCounter::hook);
  HookCounter::clear();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(preset->setValue("Loop"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // its own lines are skipped, not refused
  EXPECT_EQ(gain->getValue(), 7.0f);
  EXPECT_EQ(HookCounter::of(preset), 2);

  // A change hook that loads another preset while a load runs is refused.
  static NodePreset* running = nullptr;
  running = preset;
  preset->setPresetAt(1, "Other", "root\\app\\amp\\gain:{\"value\":1}");
  gain->setValue(2);
  gain->setOnChange([](Node*) { running->setValue("Other"); });
  testing::internal::CaptureStdout();
  EXPECT_TRUE(preset->setValue("Loop"));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodePreset): load of Other refused, another load is running\n");
  EXPECT_EQ(preset->getValue(), "Loop");
  EXPECT_EQ(gain->getValue(), 7.0f);
  // Outside a load the same hook loads as usual (and its own nested load is refused).
  testing::internal::CaptureStdout();
  gain->setValue(2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(preset->getValue(), "Other");
  EXPECT_EQ(gain->getValue(), 1.0f);
  gain->setOnChange([](Node*) {});

  // At start the stored selection is loaded once through onLoad.
  Storage::addItem(preset);
  preset->setValue("Loop");
  preset->storeStorage();
  restart();
  build();
  HookCounter::clear();
  preset->setOnChange(HookCounter::hook);
  EXPECT_EQ(Storage::addItem(preset), 1);
  EXPECT_EQ(preset->getValue(), "Loop");
  EXPECT_EQ(gain->getValue(), 7.0f);
  EXPECT_EQ(HookCounter::of(preset), 2);
}

// Loads asked for on other threads while a load runs (MIDI program changes during a remote load)
// are held, not refused: the last one asked for ends loaded, once, after the running one; earlier
// held ones may be skipped. The running load is made to last by a change hook that asks from
// other threads and waits until they have asked.
TEST_F(NodePresetTest, TheLastLoadAskedForWhileOneRunsEndsLoaded) {
  preset->setPresetAt(0, "A", "root\\app\\amp\\gain:{\"value\":1}");
  preset->setPresetAt(1, "B", "root\\app\\amp\\gain:{\"value\":2}");
  preset->setPresetAt(2, "C", "root\\app\\amp\\gain:{\"value\":3}");
  struct Case {
    const char* what;
    std::vector<std::string> asked;  // from other threads, in this order, while A loads
    std::string ends;
    float gain;
    int notices;  // of the selection: two per preset applied (named, then stamped), one per name no slot carries
  } cases[] = {
      {"one", {"B"}, "B", 2, 4},
      {"several: only the last", {"B", "C", "B", "C"}, "C", 3, 4},
      {"the running one again", {"C", "A"}, "A", 1, 4},
      {"a name no slot carries", {"B", "gone"}, "", 1, 3},
  };
  static std::vector<std::string>* asking = nullptr;
  static NodePreset* running = nullptr;
  static bool asked = false;
  running = preset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    preset->setValue("C");
    gain->setValue(5);
    std::vector<std::string> names = c.asked;
    asking = &names;
    asked = false;
    // The first change of A's load asks from other threads, each waited for: every request is
    // asked while A's load runs.
    gain->setOnChange([](Node*) {
      if (asked) return;
      asked = true;
      for (const std::string& name : *asking) {
        bool result = false;
        std::thread other([&] { result = running->setValue(name); });
        other.join();
        EXPECT_TRUE(result) << name << " is held, not refused";
      }
    });
    preset->setOnChange(HookCounter::hook);
    HookCounter::clear();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(preset->setValue("A"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing refused";
    gain->setOnChange([](Node*) {});
    EXPECT_EQ(preset->getValue(), c.ends);
    EXPECT_EQ(gain->getValue(), c.gain);
    EXPECT_EQ(HookCounter::of(preset), c.notices);
  }
  asking = nullptr;
}

// Several threads asking at once: every load runs whole, one at a time, and the unit ends on the
// last one asked for, whichever thread asked it.
TEST_F(NodePresetTest, LoadsFromManyThreadsEndOnTheLastAsked) {
  preset->setPresetAt(0, "A", "root\\app\\amp\\gain:{\"value\":1}\r\nroot\\app\\amp\\sub\\tone:{\"value\":1}");
  preset->setPresetAt(1, "B", "root\\app\\amp\\gain:{\"value\":2}\r\nroot\\app\\amp\\sub\\tone:{\"value\":2}");
  preset->setPresetAt(2, "C", "root\\app\\amp\\gain:{\"value\":3}\r\nroot\\app\\amp\\sub\\tone:{\"value\":3}");
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) preset->setValue((t + i) % 2 == 0 ? "A" : "B");
      });
    for (std::thread& t : threads) t.join();
    // Asked after every other request returned: whatever still runs or waits, C ends loaded.
    std::thread last([&] { preset->setValue("C"); });
    last.join();
    EXPECT_EQ(preset->getValue(), "C");
    EXPECT_EQ(gain->getValue(), 3.0f);
    EXPECT_EQ(tone->getValue(), 3.0f);
  }
}

TEST_F(NodePresetTest, ASaveIsStoredWholeOrRefused) {
  // Five text parameters of 3500 characters: about 17.5 KB of lines for a 16384-byte slot.
  Node* big = tree->folder(app, "big");
  std::vector<NodeItem*> texts;
  for (const char* key : {"t1", "t2", "t3", "t4", "t5"})
    texts.push_back(new NodeItem(big, key, key, "", "string"));
  ASSERT_EQ(preset->saveAs(0, "Small"), 0);
  const std::string small = list->textAt(0);
  for (size_t i = 0; i < texts.size(); ++i) texts[i]->setValue(std::string(3500, static_cast<char>('a' + i)));
  std::string full = preset->presetToString();
  ASSERT_GT(full.size(), 16383u);

  // Refused and told, slot and selection as they were, whichever way it is asked for; a burst of
  // refusals in few lines.
  testing::internal::CaptureStdout();
  EXPECT_EQ(preset->saveAs(1, "Big"), EFBIG);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodePreset): preset Big not saved: its text of " + std::to_string(full.size()) +
                     " bytes is longer than the 16383 bytes a slot holds\n");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(preset->save("Small"), EFBIG);
    EXPECT_FALSE(preset->setValue(std::string("Big") + NodePreset::saveMarker));
  }
  log = testing::internal::GetCapturedStdout();
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(list->getValueJSON(), "\"value\":[\"Small\",\"\",\"\",\"\",\"\",\"\"]");
  EXPECT_EQ(list->textAt(0), small);
  EXPECT_EQ(preset->getValue(), "Small");
  EXPECT_TRUE(preset->isEdited());

  // The longest text a slot holds is saved whole and loads back whole.
  texts[4]->setValue("");
  texts[4]->setValue(std::string(16383 - preset->presetToString().size(), 'e'));
  full = preset->presetToString();
  ASSERT_EQ(full.size(), 16383u);
  EXPECT_EQ(preset->saveAs(1, "Big"), 0);
  EXPECT_EQ(list->textAt(1), full);
  for (NodeItem* t : texts) t->setValue("changed");
  EXPECT_TRUE(preset->setValue("Big"));
  EXPECT_EQ(preset->presetToString(), full);
  texts[4]->setValue(texts[4]->getValue() + "e");
  EXPECT_EQ(preset->save("Big"), EFBIG);
  EXPECT_EQ(list->textAt(1), full);

  // A given text, which reaches a slot some other way, is cut at its last line end before the
  // limit.
  std::string given = std::string(10000, 'x') + "\n" + std::string(10000, 'y');
  testing::internal::CaptureStdout();
  preset->setPresetAt(2, "Given", given.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(list->textAt(2), std::string(10000, 'x'));
}

}  // namespace

namespace {

TEST_F(NodePresetTest, WithoutSlotsNothingIsSavedOrLoaded) {
  NodeList* none = new NodeList(tree->root, "none", "None", "pst_pst", 0, 4);
  Node* other = tree->folder(tree->root, "other");
  NodePreset* empty = new NodePreset(other, "preset", "Preset", "", none);
  NodePreset* unlinked = new NodePreset(other, "preset2", "Preset", "", nullptr);
  new NodeFloat(other, "gain", "Gain", 0, 10, 5, "", 0.5f, false);
  for (NodePreset* p : {empty, unlinked}) {
    p->saveAs(0, "A");
    p->setPresetAt(0, "A", "root\\other\\gain:{\"value\":1}");
    EXPECT_FALSE(p->setValue(std::string("A") + NodePreset::saveMarker));
    EXPECT_FALSE(p->setValue("A"));
    EXPECT_FALSE(p->setByIndex(0));
    EXPECT_EQ(p->getValue(), "");
  }
}

}  // namespace
