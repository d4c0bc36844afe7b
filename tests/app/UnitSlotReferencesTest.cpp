// References to slots and texts a stored preset holds, in the running unit on a home written
// elsewhere or before a rule changed: a selection and a preset name a slot by what its file holds,
// so a start that shows the slots otherwise (" (2)" made apart anew) still finds the same slot; a
// slot named with a character names may no longer hold keeps its data under a name of its own; a
// preset's texts are taken as stored texts are.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/app/RunningApp.h"
#include "tests/support/StoredSlot.h"

namespace {
using namespace std::chrono_literals;

const std::string kPreset = "root\\app\\preset", kThreshold = "root\\app\\gate\\threshold", kIr = "root\\app\\ir\\ir";
const std::string kColor = "root\\app\\output\\pst\\color", kLink = "root\\app\\output\\pst\\ctl1\\lnk1\\lnk";

std::string thresholdLine(int db) { return kThreshold + ":{\"value\":" + std::to_string(db) + "}"; }

// The unit started by each test once it has laid out the home's stored files.
class UnitSlotReferences : public RunningApp {
 protected:
  void SetUp() override { std::filesystem::create_directories(unit.home.file("storage")); }

  std::string storageFile(const std::string& id) const { return unit.home.file("storage/" + id); }
  std::string slotFile(const std::string& list, int i) const {
    return storageFile(NodeListElement::idOf(list + ":" + std::to_string(i)));
  }
  void storePreset(int slot, const std::string& name, const std::string& text) {
    writeFile(slotFile("root\\presets", slot), storedBlock(name, 16384, text));
  }
  // The stored selection's text, without its terminator.
  std::string storedSelection() const {
    const std::string bytes = readFile(storageFile(NodeListElement::idOf(kPreset)));
    return bytes.substr(0, bytes.find('\0'));
  }
  // Empties a slot as a client does: a name area of zeros.
  void deleteSlot(const std::string& list, int slot) {
    request("dwrite " + list + ":{\"index\":" + std::to_string(slot) + ",\"chunk\":-1,\"value\":\"" +
            std::string(256, '0') + "\"}");
  }
  // Names in the storage directory that something was set aside under.
  std::vector<std::string> setAside() const {
    std::vector<std::string> found;
    if (DIR* d = opendir(unit.home.file("storage").c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).find(".bad") != std::string::npos) found.push_back(e->d_name);
      closedir(d);
    }
    return found;
  }
};
}  // namespace

// Three presets stored under names that show alike: the second selected, the first deleted, the
// unit started again: the numbering is made anew, the selection still finds its slot. Once that
// slot is gone too, the start says so in one line and loads no other preset.
TEST_F(UnitSlotReferences, TheStoredSelectionFindsItsSlotAfterADeleteAndARestart) {
  storePreset(0, "P\xff", thresholdLine(-20));
  storePreset(1, "P\xfe", thresholdLine(-40));
  storePreset(2, "P\xfd", thresholdLine(-55));
  start();
  ASSERT_NE(request("read root\\presets").find("[\"P?\",\"P? (2)\",\"P? (3)\",\"\","), std::string::npos);
  write(kPreset, "\"P? (2)\"");
  EXPECT_EQ(value(kThreshold), "-40.000000");
  // The selection reaches its file as the slot's own file names it. The client asks meanwhile: a
  // silent one is dropped.
  for (auto giveUp = std::chrono::steady_clock::now() + 20s;
       storedSelection() != "P\xfe" && std::chrono::steady_clock::now() < giveUp;) {
    EXPECT_EQ(value(kPreset), "\"P? (2)\"");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(storedSelection(), "P\xfe");

  deleteSlot("root\\presets", 0);
  ASSERT_NE(request("read root\\presets").find("[\"\",\"P? (2)\",\"P? (3)\",\"\","), std::string::npos);
  restart();
  EXPECT_NE(request("read root\\presets").find("[\"\",\"P?\",\"P? (2)\",\"\","), std::string::npos);
  EXPECT_EQ(value(kPreset), "\"P?\"") << "slot 1, shown as this start shows it";
  EXPECT_EQ(value(kThreshold), "-40.000000") << process->output();

  // The selected slot deleted: the selection names a slot no longer there, and the slot now shown
  // as it was is another.
  deleteSlot("root\\presets", 1);
  restart();
  EXPECT_NE(request("read root\\presets").find("[\"\",\"\",\"P?\",\"\","), std::string::npos);
  EXPECT_EQ(value(kPreset), "\"\"");
  EXPECT_EQ(value(kThreshold), "-60.000000") << "the default, not slot 2's -55";
  const std::string told = "W (NodeParList): stored selection of root\\app\\preset names no slot: P\\xfe\n";
  EXPECT_EQ(process->countInOutput(told), 1) << process->output();
}

// A preset saved with an impulse response shown "caf? (3)" loads that response after another slot
// was deleted and the unit started again; one whose response is gone leaves the selection, told in
// one line however often it is loaded.
TEST_F(UnitSlotReferences, APresetFindsTheImpulseResponseItNamesAfterADeleteAndARestart) {
  writeFile(slotFile("root\\ir_list", 0), storedBlock("caf\xff", 8192));
  writeFile(slotFile("root\\ir_list", 1), storedBlock("caf\xfe", 8192));
  writeFile(slotFile("root\\ir_list", 2), storedBlock("caf\xfd", 8192));
  writeFile(slotFile("root\\ir_list", 3), storedBlock("12\" cab", 8192));
  start();
  ASSERT_NE(request("read root\\ir_list").find("[\"caf?\",\"caf? (2)\",\"caf? (3)\",\"12? cab\",\"\","),
            std::string::npos);
  write(kIr, "\"caf? (3)\"");
  write(kPreset, "\"Cab\",\"save\":\"save\"");
  write(kIr, "\"caf? (2)\"");
  write(kPreset, "\"Gone\",\"save\":\"save\"");
  write(kIr, "\"12? cab\"");
  write(kPreset, "\"Quote\",\"save\":\"save\"");
  // The preset's line stays one a client's JSON parser takes.
  EXPECT_NE(readFile(slotFile("root\\presets", 2)).find(kIr + ":{\"value\":\"12\\\" cab\"}"), std::string::npos);

  deleteSlot("root\\ir_list", 0);
  deleteSlot("root\\ir_list", 1);
  restart();
  ASSERT_NE(request("read root\\ir_list").find("[\"\",\"\",\"caf?\",\"12? cab\",\"\","), std::string::npos);
  write(kPreset, "\"Quote\"");
  EXPECT_EQ(value(kIr), "\"12? cab\"");
  write(kPreset, "\"Cab\"");
  EXPECT_EQ(value(kIr), "\"caf?\"") << process->output();

  const std::string told = "W (NodeParList): a preset names no slot for root\\app\\ir\\ir: caf\\xfe\n";
  for (int i = 0; i < 3; ++i) {
    write(kPreset, "\"Cab\"");
    write(kPreset, "\"Gone\"");
    EXPECT_EQ(value(kPreset), "\"Gone\"");
    EXPECT_EQ(value(kIr), "\"caf?\"") << "left as it was";
  }
  EXPECT_EQ(process->countInOutput(told), 1) << process->output();
}

// Slots stored under names that hold a quote, a backslash or a control character keep their
// data under a shown name of their own: listed, selected by it, loaded, and selected again at
// the next start; nothing is set aside.
TEST_F(UnitSlotReferences, SlotsNamedWithCharactersNamesMayNotHoldAreKept) {
  struct Case {
    std::string stored, shown;
    int threshold;
  };
  const Case cases[] = {{"12\" cab", "12? cab", -75}, {"a\\b", "a?b", -70}, {"tab\tx", "tab?x", -65}};
  for (int i = 0; i < 3; ++i) storePreset(i, cases[i].stored, thresholdLine(cases[i].threshold));
  start();
  EXPECT_NE(request("read root\\presets").find("[\"12? cab\",\"a?b\",\"tab?x\",\"\","), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    write(kPreset, "\"" + c.shown + "\"");
    EXPECT_EQ(value(kThreshold), std::to_string(c.threshold) + ".000000");
  }
  write(kPreset, "\"12? cab\"");
  restart();
  EXPECT_EQ(value(kPreset), "\"12? cab\"");
  EXPECT_EQ(value(kThreshold), "-75.000000");
  EXPECT_EQ(setAside(), std::vector<std::string>{});
  const std::string out = process->output();
  EXPECT_EQ(out.find("set aside"), std::string::npos) << out;
  EXPECT_NE(out.find("W (NodeList): name of slot root\\presets:0 holds a double quote or a backslash, shown as 12? cab\n"),
            std::string::npos)
      << out;
}

// A stored preset's texts are taken as a stored text is taken (shown valid, their bytes kept, or
// the item's default where the item cannot take them), never keeping those of the preset loaded
// before.
TEST_F(UnitSlotReferences, APresetsStoredTextsAreTakenAsStoredTexts) {
  const std::string folder = "root\\app\\output\\pst\\ctl1";
  storePreset(0, "first",
              kColor + ":{\"value\":\"0000FF\"}\r\n" + kLink + ":{\"value\":\"root\\\\app\\\\gate\\\\threshold\"}\r\n" +
                  folder + ":{\"value\":\"First\"}");
  // Written elsewhere: a colour that is no colour, a link to no node, a folder text not UTF-8.
  storePreset(1, "old",
              kColor + ":{\"value\":\"00ff00\xff\"}\r\n" + kLink + ":{\"value\":\"gain\xe9\"}\r\n" + folder +
                  ":{\"value\":\"Stomp\xe9\"}");
  start();
  write(kPreset, "\"first\"");
  ASSERT_EQ(value(kColor), "\"0000FF\"");
  ASSERT_EQ(value(kLink), "\"root\\\\app\\\\gate\\\\threshold\"");
  write(kPreset, "\"old\"");
  // Nothing of "first" stays: what the items cannot take gives their defaults, the rest is shown.
  EXPECT_EQ(value(kColor), "\"00AA00\"");
  EXPECT_EQ(value(kLink), "\"\"");
  // A folder's own line comes first in its browse (a read answers only what changed since).
  const auto folderLine = [&] {
    const std::string lines = request("browse " + folder);
    return lines.substr(0, lines.find("\r\n"));
  };
  EXPECT_NE(folderLine().find("\"value\":\"Stomp?\""), std::string::npos) << folderLine();
  EXPECT_NE(process->output().find("held by a preset, the default taken"), std::string::npos)
      << process->output();

  // Saved again, the preset keeps the bytes it was loaded with.
  write(kPreset, "\"again\",\"save\":\"save\"");
  write(kPreset, "\"first\"");
  write(kPreset, "\"again\"");
  EXPECT_NE(folderLine().find("\"value\":\"Stomp?\""), std::string::npos) << folderLine();
  const std::string slot = readFile(slotFile("root\\presets", 2));
  EXPECT_NE(slot.find(folder + ":{\"value\":\"Stomp\xe9\"}"), std::string::npos);
}
