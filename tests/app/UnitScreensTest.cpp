// The generic screens in the real unit (host profile), worked from the panel pipe and seen in its
// PNG frames, which must equal the same screens rendered here. In update mode BROWSE opens the
// system menu, whose text item "Alias" opens the keyboard; the text typed there reaches the tree
// (read over TCP) and its stored file, and the menu and the keyboard show a text's escapes as the
// characters they stand for. In normal mode the signal-chain screen opens the list of
// presets, where a slot is named, renamed and deleted (checked in the tree and the slot files),
// and the setup menu. A password's keyboard left without OK changes nothing, in either mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "tests/app/HostUnit.h"
#include "tests/app/ScreenRender.h"
#include "tests/com/ProtocolText.h"
#include "tests/support/JsonLines.h"
#include "tests/support/SmallDisk.h"
#include "tests/ui/ScreenSink.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DrawerChooser.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerList.h"
#include "ui/DrawerPopup.h"
#include "ui/DrawerSetup.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"

namespace {

using namespace std::chrono_literals;

// A keyboard as the unit shows it: its title, the text it started with, after `codes`.
std::vector<uint32_t> keyboardOf(const char* title, std::string text, std::vector<int> codes = {}) {
  return renderHere([&] {
    auto* keyboard = new DrawerKeyboard(title, &text);
    for (int code : codes) keyboard->onEvent(code);
    keyboard->draw();
  });
}

// A menu frame whose row `row` is selected: a white box moves down with the selection.
std::function<bool(const std::vector<uint32_t>&)> rowSelected(int row) {
  return [row](const std::vector<uint32_t>& f) { return (f[size_t(39 + 25 * row + 2) * 320 + 200] & 0xFFFFFF) == 0xFFFFFF; };
}

class UnitScreens : public testing::Test {
 protected:
  // Starts the unit: in update mode (the start-mode line reads 0) or as the application.
  void start(bool updateMode) {
    std::map<std::string, std::string> env;
    if (updateMode) env["PEDALYARD_GPIOGET"] = "0";
    process = &host.start(env);
    ASSERT_TRUE(process->waitForOutput("I (Thread): infoTasks create success", 60s)) << process->output();
    // From here on the frames are this run's: an earlier run's have been removed.
    ASSERT_TRUE(process->waitForOutput("I (LCD): display frames go to", 60s)) << process->output();
  }
  void TearDown() override {
    if (process) host.expectHealthy();
  }

  // Waits for frames until one satisfies `want`; the last frame seen.
  std::vector<uint32_t> frameWhere(const std::function<bool(const std::vector<uint32_t>&)>& want) {
    std::vector<uint32_t> pixels;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if (host.frame(host.newestFrame(), &pixels) && want(pixels)) break;
      std::this_thread::sleep_for(20ms);
    }
    return pixels;
  }
  // Writes a panel line and waits until the unit has carried it out (it logs each line after it),
  // so that the next line's timing counts from there.
  bool panelDone(const std::string& line) {
    const std::string logged = "I (Panel): " + line + "\n";
    auto count = [&] {
      const std::string out = process->output();
      size_t n = 0;
      for (size_t at = out.find(logged); at != std::string::npos; at = out.find(logged, at + 1)) ++n;
      return n;
    };
    const size_t before = count();
    if (!host.panel(line)) return false;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if (count() > before) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // A button pressed and released, and held past the long-press time; the pipe holds each level
  // until the unit's scanner has taken it, so a busy machine loses neither.
  bool click(const std::string& name) { return panelDone("tap " + name); }
  bool longPress(const std::string& name) { return panelDone("hold " + name + " 2000"); }
  // In the preset list, on the slot named `name`: Delete from its choices (long BROWSE).
  void deleteInList(const std::string& name);
  // On the home screen: the overwrite of the edited preset (button 2 held), asked `why`, and Ok.
  void overwriteFromHome(const char* why);

  // The first frame equal to `expected`; the last one seen when none came (also written next to
  // the build as <what>.unit.png, beside <what>.here.png, for a look).
  std::vector<uint32_t> frameEqualTo(const std::vector<uint32_t>& expected, const char* what = "frame") {
    std::vector<uint32_t> seen = frameWhere([&](const auto& f) { return differing(f, expected) == 0; });
    if (differing(seen, expected) != 0 && seen.size() == expected.size()) {
      const std::string base = std::string(PEDALYARD_BINARY_DIR) + "/" + what;
      lvgl::writePng(base + ".unit.png", lvgl::Frame{seen.data(), 320, 170, 320});
      lvgl::writePng(base + ".here.png", lvgl::Frame{expected.data(), 320, 170, 320});
    }
    return seen;
  }

  // Works the keyboard that shows `title` and started from `text`: "+n" or "-n" turn the main
  // encoder, "." clicks BROWSE. After each step but the last (OK or close, which end it) the
  // frame must show the keyboard as it is then, rendered here, so that no step overtakes the one
  // before on the unit's panel. After the last the keyboard must have gone: until it has, it
  // takes and drops the codes queued behind its end, so a press sent sooner would be lost.
  void typeOn(const char* title, const std::string& text, const std::vector<std::string>& steps) {
    std::vector<int> codes;
    std::vector<uint32_t> shown = keyboardOf(title, text);
    for (size_t i = 0; i < steps.size(); ++i) {
      const std::string& step = steps[i];
      if (step == ".") {
        ASSERT_TRUE(click("browse"));
        codes.push_back(13);
      } else {
        const int n = std::stoi(step);
        ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(n)));
        codes.insert(codes.end(), size_t(std::abs(n)), n > 0 ? 10 : 11);
      }
      if (i + 1 == steps.size()) break;
      shown = keyboardOf(title, text, codes);
      ASSERT_EQ(differing(frameEqualTo(shown, "keyboard"), shown), 0) << "after step " << i << ": " << step;
    }
    const std::vector<uint32_t> after = frameWhere([&](const auto& f) { return differing(f, shown) > 2000; });
    ASSERT_GT(differing(after, shown), 2000) << title << ": the keyboard has gone";
  }

  HostUnit host;
  ChildProcess* process = nullptr;
};

TEST_F(UnitScreens, TheSystemMenuTypesTheAliasOnTheKeyboard) {
  start(true);
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";
  // Row 0 of the menu is "Name", row 1 "Alias".
  ASSERT_TRUE(click("browse"));
  ASSERT_TRUE(rowSelected(0)(frameWhere(rowSelected(0)))) << "the system menu, first row selected";
  ASSERT_TRUE(panelDone("turn enc1 1"));
  ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1))));

  const std::vector<uint32_t> opened = keyboardOf("Alias", "");
  ASSERT_TRUE(click("browse"));
  ASSERT_EQ(differing(frameEqualTo(opened), opened), 0) << "the keyboard of the alias";
  typeOn("Alias", "", {"+1", ".", "+22", "."});  // "a", OK
  ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1)))) << "back in the menu";

  EXPECT_EQ(host.client()->request("read root\\sys\\alias", 20s), "root\\sys\\alias:{\"value\":\"a\"}");
  for (int i = 0; i < 100 && host.storedWith(std::string("a\0", 2)).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(host.storedWith(std::string("a\0", 2)).size(), 1u) << "the alias in its stored file";
  ASSERT_TRUE(click("btn2"));
}

// The alias's keyboard shows the characters its text stands for, and what it hands back is
// written as a valid text: a backspace takes a whole character, never half an escape, so every
// line a client reads stays JSON and the alias survives a restart.
TEST_F(UnitScreens, TheAliasKeyboardEditsTheCharactersItsTextStandsFor) {
  start(true);
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  const std::string alias = "root\\sys\\alias";
  ASSERT_TRUE(click("browse"));
  ASSERT_TRUE(rowSelected(0)(frameWhere(rowSelected(0)))) << "the system menu, first row selected";
  ASSERT_TRUE(panelDone("turn enc1 1"));
  ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1))));
  const struct {
    const char* written;  // by a client
    std::string shown;
    const char* after;
  } cases[] = {
      {R"(x\u00e9)", "x\xc3\xa9", "x"},  // a client reads "xé"
      {R"(ab\\)", R"(ab\)", "ab"},        // a client reads "ab\"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string line = alias + ":{\"value\":\"" + c.written + "\"}";
    ASSERT_EQ(request("write " + line), line + "\r\n");
    const std::vector<uint32_t> opened = keyboardOf("Alias", c.shown);
    ASSERT_TRUE(click("browse"));
    ASSERT_EQ(differing(frameEqualTo(opened, "escaped-alias"), opened), 0) << "the keyboard shows the characters";
    typeOn("Alias", c.shown, {"+11", ".", "+12", "."});  // backspace, OK
    ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1)))) << "back in the menu";
    EXPECT_EQ(request("read " + alias), alias + ":{\"value\":\"" + c.after + "\"}");
    const auto lines = parsedLines(request("browse root"));
    ASSERT_EQ(lines.count(alias), 1u);
    EXPECT_EQ(lines.at(alias).value("value", "<none>"), c.after);
  }
  ASSERT_TRUE(click("btn2"));

  host.expectHealthy();
  ASSERT_NE(process->stop(SIGTERM, 30s), -1) << process->output();
  start(true);
  EXPECT_EQ(request("read " + alias), alias + ":{\"value\":\"ab\"}") << "kept over a restart";
  EXPECT_EQ(process->output().find("NodeItem"), std::string::npos) << "nothing refused or set aside\n" << process->output();
}

// A menu shows a text as the characters it stands for: an alias a client wrote as `Caf\u00e9`
// (as most JSON libraries send "Café") is drawn as the one written as its UTF-8 bytes, and not as
// the text `Caf\u00e9` that a client writes with its backslash escaped.
TEST_F(UnitScreens, TheSystemMenuDrawsATextAsTheCharactersItStandsFor) {
  start(true);
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";
  auto setAlias = [&](const std::string& json) {
    const std::string line = "root\\sys\\alias:{\"value\":\"" + json + "\"}";
    ASSERT_EQ(host.client()->request("write " + line, 20s), line + "\r\n");
  };
  setAlias(R"(Caf\\u00e9)");
  ASSERT_TRUE(click("browse"));
  const std::vector<uint32_t> literal = frameWhere(rowSelected(0));
  ASSERT_TRUE(rowSelected(0)(literal)) << "the system menu";
  auto redrawn = [&](const std::vector<uint32_t>& f) { return rowSelected(0)(f) && differing(f, literal) > 0; };

  setAlias(R"(Caf\u00e9)");
  const std::vector<uint32_t> escaped = frameWhere(redrawn);
  ASSERT_TRUE(redrawn(escaped)) << "the alias drawn otherwise than its escapes";
  setAlias(R"(Caf\\u00e9)");
  ASSERT_EQ(differing(frameEqualTo(literal), literal), 0);
  setAlias("Caf\xc3\xa9");
  const std::vector<uint32_t> bytes = frameWhere(redrawn);
  ASSERT_TRUE(redrawn(bytes));
  if (differing(escaped, bytes) != 0) {
    const std::string base = std::string(PEDALYARD_BINARY_DIR) + "/alias-cafe";
    lvgl::writePng(base + ".escaped.png", lvgl::Frame{escaped.data(), 320, 170, 320});
    lvgl::writePng(base + ".bytes.png", lvgl::Frame{bytes.data(), 320, 170, 320});
    ADD_FAILURE() << "not drawn as \"Caf\xc3\xa9\": see " << base << ".*.png";
  }
  ASSERT_TRUE(click("btn2"));
}

// The list of the unit's 60 presets as the unit shows it: `names` by slot, `current` underlined,
// the highlight on `selected`.
std::vector<uint32_t> presetList(const std::vector<std::string>& names, const std::string& current, int selected) {
  return renderHere([&] {
    auto* presets = new NodeList(System::rootNode(), "presets", "Presets", "pst_pst", 16, 60);
    for (size_t i = 0; i < names.size(); ++i)
      if (!names[i].empty()) presets->setElementAt(int(i), names[i], nullptr);
    auto* preset = new NodePreset(System::appNode(), "preset", "Preset", current, presets);
    auto* list = new DrawerList(preset);
    for (int i = 0; i < selected; ++i) list->onEvent(10);
    list->draw();
  });
}

// The choices a long BROWSE offers on a named slot, `down` rows down.
std::vector<uint32_t> choices(const std::string& name, int down = 0) {
  return renderHere([&] {
    static std::string choice;
    auto* chooser = new DrawerChooser(name, {"Rename", "Delete", "Overwrite"}, &choice);
    for (int i = 0; i < down; ++i) chooser->onEvent(10);
    chooser->draw();
  });
}

void UnitScreens::deleteInList(const std::string& name) {
  ASSERT_TRUE(longPress("browse"));
  ASSERT_EQ(differing(frameEqualTo(choices(name)), choices(name)), 0) << "the slot's choices";
  ASSERT_TRUE(panelDone("turn enc1 1"));
  ASSERT_EQ(differing(frameEqualTo(choices(name, 1)), choices(name, 1)), 0) << "Delete selected";
  ASSERT_TRUE(click("browse"));
}

// The slot files whose name area starts with `name` and its terminator (and that hold `text`).
int slotFilesNamed(HostUnit& host, const std::string& name, const std::string& text = "") {
  int found = 0;
  const std::string dir = host.unit.home.file("storage");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string bytes = e->d_name[0] == '.' ? "" : readFile(dir + "/" + e->d_name);
      if (bytes.size() == size_t(NodeList::nameAreaSize) + 16384 && bytes.compare(0, name.size() + 1, name + '\0') == 0 &&
          bytes.find(text) != std::string::npos)
        ++found;
    }
    closedir(d);
  }
  return found;
}

TEST_F(UnitScreens, TheChainScreenOpensThePresetListAndTheSetupMenu) {
  start(false);
  // A client silent for 5 s is dropped: one connection per request.
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  ASSERT_EQ(request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"\"}") << "a fresh unit";
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";
  ASSERT_TRUE(click("browse"));  // the signal-chain screen
  ASSERT_TRUE(click("btn3"));    // its preset list
  const std::vector<uint32_t> empty = presetList({}, "", 0);
  EXPECT_EQ(differing(frameEqualTo(empty), empty), 0) << "60 empty slots";

  // BROWSE on an empty slot names it: the current sound is stored there and selected.
  ASSERT_TRUE(click("browse"));
  const std::vector<uint32_t> naming = keyboardOf("Preset", "");
  ASSERT_EQ(differing(frameEqualTo(naming), naming), 0) << "the keyboard for the name";
  typeOn("Preset", "", {"+1", ".", "+1", ".", "+21", "."});  // "a", "b", OK
  const std::vector<uint32_t> named = presetList({"ab"}, "ab", 0);
  EXPECT_EQ(differing(frameEqualTo(named, "named"), named), 0) << "slot 01A named and current";
  EXPECT_EQ(request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"ab\"}");
  EXPECT_EQ(slotFilesNamed(host, "ab"), 1);

  // A long BROWSE offers Rename, Delete, Overwrite: rename "ab" to "cd"; the selection follows.
  ASSERT_TRUE(longPress("browse"));
  ASSERT_EQ(differing(frameEqualTo(choices("ab")), choices("ab")), 0) << "the slot's choices";
  ASSERT_TRUE(click("browse"));  // Rename
  const std::vector<uint32_t> renaming = keyboardOf("Preset", "ab");
  ASSERT_EQ(differing(frameEqualTo(renaming), renaming), 0) << "the keyboard with the old name";
  typeOn("Preset", "ab", {"+11", ".", ".", "-8", ".", "+1", ".", "+19", "."});  // two backspaces, "cd", OK
  const std::vector<uint32_t> renamed = presetList({"cd"}, "cd", 0);
  EXPECT_EQ(differing(frameEqualTo(renamed, "renamed"), renamed), 0) << "slot 01A renamed, still current";
  EXPECT_EQ(request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"cd\"}");
  EXPECT_EQ(slotFilesNamed(host, "cd"), 1);
  EXPECT_EQ(slotFilesNamed(host, "ab"), 0);

  // Delete empties the slot.
  ASSERT_NO_FATAL_FAILURE(deleteInList("cd"));
  const std::vector<uint32_t> deleted = presetList({}, "cd", 0);
  EXPECT_EQ(differing(frameEqualTo(deleted, "deleted"), deleted), 0) << "slot 01A empty again";
  EXPECT_EQ(slotFilesNamed(host, "cd"), 0);

  // Back on the chain screen a long BROWSE opens the setup menu: the root's settings folders and
  // the system node, as "browse root" lists them.
  ASSERT_TRUE(click("btn2"));
  ASSERT_TRUE(longPress("browse"));
  std::vector<std::pair<std::string, std::string>> folders;  // key, label
  const std::string lines = request("browse root");
  for (size_t at = 0; (at = lines.find("\"item_type\":\"sfolder\"", at)) != std::string::npos; ++at) {
    size_t begin = lines.rfind("root\\", at), colon = lines.find(":{", begin);
    std::string path = lines.substr(begin, colon - begin);
    if (std::count(path.begin(), path.end(), '\\') != 1) continue;
    size_t desc = lines.find("\"desc\":\"", colon) + 8;
    folders.emplace_back(path.substr(5), lines.substr(desc, lines.find('"', desc) - desc));
  }
  ASSERT_FALSE(folders.empty()) << lines.substr(0, 400);
  static std::vector<std::string> keys, labels;  // the nodes keep pointers to their texts
  keys.clear(), labels.clear();
  for (auto& [k, l] : folders) keys.push_back(k), labels.push_back(l);
  const std::vector<uint32_t> setup = renderHere([&] {
    for (size_t i = 0; i < keys.size(); ++i) {
      auto* folder = new NodeItem(System::rootNode(), keys[i].c_str(), labels[i].c_str(), "", "sfolder");
      new NodeOnOff(folder, "x", "X", "ON");
    }
    (new DrawerSetup())->draw();
  });
  EXPECT_EQ(differing(frameEqualTo(setup), setup), 0) << "the setup menu";
}

// A pop-up as the unit shows it, `selected` its highlighted button.
std::vector<uint32_t> popupOf(const char* title, const char* message, int kind, int selected) {
  return renderHere([&] {
    int result = 0;
    auto* popup = new DrawerPopup(title, message, kind, &result);
    for (int i = 0; i < selected; ++i) popup->onEvent(10);
    popup->draw();
  });
}

void UnitScreens::overwriteFromHome(const char* why) {
  const std::vector<uint32_t> asking = popupOf("Overwrite changes?", "", 1, 0), ok = popupOf("Overwrite changes?", "", 1, 1);
  ASSERT_TRUE(longPress("btn2"));
  ASSERT_EQ(differing(frameEqualTo(asking, "overwrite"), asking), 0) << why;
  ASSERT_TRUE(panelDone("turn enc1 1"));
  ASSERT_EQ(differing(frameEqualTo(ok, "overwrite-ok"), ok), 0) << "Ok chosen";
  ASSERT_TRUE(click("browse"));
}

// On a full disk the overwrite of an edited preset from the home screen is not made and a pop-up
// says why; once there is room the same overwrite is.
TEST_F(UnitScreens, AnOverwriteOnAFullDiskSaysItWasNotSaved) {
  SmallDisk disk(host.unit.home.path(), size_t(64) << 20);  // room for the slots the first start writes
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  start(false);
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  const std::string gain = "root\\app\\amp\\gain";
  request("write " + gain + ":{\"value\":7}");
  request("write root\\app\\preset:{\"value\":\"ab\",\"save\":\"save\"}");
  request("write " + gain + ":{\"value\":3}");  // an edit of "ab"
  ASSERT_EQ(slotFilesNamed(host, "ab", gain + ":{\"value\":7.000000}"), 1);
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";

  disk.fill();
  ASSERT_NO_FATAL_FAILURE(overwriteFromHome("the question"));
  const std::vector<uint32_t> notSaved = popupOf("Not saved", "Storage full", 0, 0);
  EXPECT_EQ(differing(frameEqualTo(notSaved, "not-saved"), notSaved), 0) << "the reason";
  EXPECT_EQ(slotFilesNamed(host, "ab", gain + ":{\"value\":7.000000}"), 1);
  EXPECT_EQ(request("read root\\presets").find("\"ab\",\"\","), std::string("root\\presets:{\"value\":[").size());
  ASSERT_TRUE(click("browse"));  // Ok

  disk.free();
  ASSERT_NO_FATAL_FAILURE(overwriteFromHome("the preset is still edited"));
  for (auto end = std::chrono::steady_clock::now() + 30s;
       slotFilesNamed(host, "ab", gain + ":{\"value\":3.000000}") == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(slotFilesNamed(host, "ab", gain + ":{\"value\":3.000000}"), 1);
  // The disk goes before the unit's last look at its storage.
  host.expectHealthy();
  process->stop(SIGTERM);
  process = nullptr;
}

// A preset too long for its slot (texts a client wrote into its folders) is not saved by the
// overwrite of the home screen, and a pop-up says why: it is not stored cut short.
TEST_F(UnitScreens, AnOverwriteOfAPresetTooLongForItsSlotSaysItWasNotSaved) {
  start(false);
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  const std::string gain = "root\\app\\amp\\gain";
  request("write " + gain + ":{\"value\":7}");
  request("write root\\app\\preset:{\"value\":\"ab\",\"save\":\"save\"}");
  for (const char* ctl : {"ctl1", "ctl2"})
    request("write root\\app\\output\\pst\\" + std::string(ctl) + ":{\"value\":\"" + std::string(9000, 'f') + "\"}");
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";

  ASSERT_NO_FATAL_FAILURE(overwriteFromHome("the question"));
  const std::vector<uint32_t> notSaved = popupOf("Not saved", "File too large", 0, 0);
  EXPECT_EQ(differing(frameEqualTo(notSaved, "not-saved"), notSaved), 0) << "the reason";
  EXPECT_EQ(slotFilesNamed(host, "ab", gain + ":{\"value\":7.000000}"), 1);
  EXPECT_EQ(slotFilesNamed(host, "ab", std::string(100, 'f')), 0);
  ASSERT_TRUE(click("browse"));  // Ok
  host.expectHealthy();
}

// Deleting a preset in the preset list is how a user makes room: on a full disk the slot is
// emptied all the same, and no pop-up says it was not.
TEST_F(UnitScreens, ThePresetListDeletesOnAFullDisk) {
  SmallDisk disk(host.unit.home.path(), size_t(64) << 20);  // room for the slots the first start writes
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  start(false);
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  request("write root\\app\\preset:{\"value\":\"ab\",\"save\":\"save\"}");
  ASSERT_EQ(slotFilesNamed(host, "ab"), 1);
  ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";

  disk.fill();
  ASSERT_TRUE(click("browse"));  // the signal-chain screen
  ASSERT_TRUE(click("btn3"));    // its preset list
  const std::vector<uint32_t> listed = presetList({"ab"}, "ab", 0);
  ASSERT_EQ(differing(frameEqualTo(listed), listed), 0) << "slot 01A named and current";
  ASSERT_NO_FATAL_FAILURE(deleteInList("ab"));
  const std::vector<uint32_t> deleted = presetList({}, "ab", 0);
  EXPECT_EQ(differing(frameEqualTo(deleted, "deleted"), deleted), 0) << "slot 01A empty";
  EXPECT_EQ(slotFilesNamed(host, "ab"), 0);
  EXPECT_EQ(request("read root\\presets").find("[\"\",\"\","), std::string("root\\presets:{\"value\":").size());
  // The disk goes before the unit's last look at its storage.
  host.expectHealthy();
  process->stop(SIGTERM);
  process = nullptr;
}

// The home screen's edited mark: the orange warning sign right of the preset's name.
bool editedMark(const std::vector<uint32_t>& f) {
  for (int y = 9; y < 38; ++y)
    for (int x = 217; x < 240; ++x) {
      const uint32_t p = f[size_t(y) * 320 + size_t(x)];
      const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
      if (r > 200 && g > 90 && g < 180 && b < 80) return true;
    }
  return false;
}

// A new unit has loaded no preset and nothing was edited: its home shows no edited mark until a
// parameter changes. Saving then from "Discard changes?" asks for a name, and the preset is stored.
TEST_F(UnitScreens, AFreshUnitIsNotEditedAndItsSaveFromDiscardAsksForAName) {
  start(false);
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  ASSERT_EQ(request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"\"}") << "a fresh unit";
  // The splash, then the home screen: no frame carries the mark.
  const int home = host.waitFrame(1, 30s);
  ASSERT_GE(home, 2);
  for (int n = 1; n <= home; ++n) {
    std::vector<uint32_t> f;
    ASSERT_TRUE(host.frame(n, &f)) << n;
    EXPECT_FALSE(editedMark(f)) << "frame " << n;
  }
  request("write root\\app\\amp\\gain:{\"value\":7}");
  EXPECT_TRUE(editedMark(frameWhere(editedMark))) << "an edit shows";

  // BROWSE held and the main encoder turned: the question; Save (the third button) asks a name.
  ASSERT_TRUE(panelDone("press browse"));
  ASSERT_TRUE(panelDone("turn enc1 1"));
  const std::vector<uint32_t> discard = popupOf("Discard changes?", "", 2, 0);
  ASSERT_EQ(differing(frameEqualTo(discard, "discard"), discard), 0) << "the question";
  ASSERT_TRUE(panelDone("release browse"));
  ASSERT_TRUE(panelDone("turn enc1 2"));
  const std::vector<uint32_t> save = popupOf("Discard changes?", "", 2, 2);
  ASSERT_EQ(differing(frameEqualTo(save, "discard-save"), save), 0) << "Save chosen";
  ASSERT_TRUE(click("browse"));
  const std::vector<uint32_t> naming = keyboardOf("Save as...", "");
  ASSERT_EQ(differing(frameEqualTo(naming, "save-as"), naming), 0) << "the name is asked for";
  typeOn("Save as...", "", {"+1", ".", "+22", "."});  // "a", OK
  // The save is done when the preset reads "a"; a slow unit may still be closing the keyboard.
  const std::string saved = "root\\app\\preset:{\"value\":\"a\"}";
  bool named = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !named && std::chrono::steady_clock::now() < end;) {
    named = request("read root\\app\\preset") == saved;
    if (!named) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(named) << "saved as a";
  EXPECT_EQ(slotFilesNamed(host, "a", "root\\app\\amp\\gain:{\"value\":7.000000}"), 1);
  EXPECT_FALSE(editedMark(frameWhere([](const auto& f) { return !editedMark(f); }))) << "saved: no mark";
}

// The row of `key` in the menu of `parent`: its place among the visible children that "browse"
// lists; -1 when it is not there.
int menuRow(HostUnit& host, const std::string& parent, const std::string& key) {
  const std::string lines = host.client()->request("browse " + parent, 20s);
  int row = 0;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find("\r\n", at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 2;
    const std::string path = pathOf(line);
    if (path.size() <= parent.size() + 1 || path.compare(0, parent.size() + 1, parent + "\\") != 0 ||
        path.find('\\', parent.size() + 1) != std::string::npos || line.find("visible:false") != std::string::npos)
      continue;
    if (path.substr(parent.size() + 1) == key) return row;
    ++row;
  }
  return -1;
}

class UnitPasswordKeyboards : public UnitScreens {
 protected:
  // Opens the system menu: in update mode BROWSE does; in the application, the chain screen's
  // long BROWSE opens the setup menu, whose last entry is the system menu.
  void openSystemMenu(bool updateMode) {
    // Row 0 of a menu is selected: its white box.
    auto firstRowSelected = [](const std::vector<uint32_t>& f) { return (f[size_t(39 + 2) * 320 + 200] & 0xFFFFFF) == 0xFFFFFF; };
    ASSERT_TRUE(host.waitFrame(1, 30s)) << "the screens after the splash";
    ASSERT_TRUE(click("browse"));
    if (updateMode) {
      ASSERT_TRUE(firstRowSelected(frameWhere(firstRowSelected))) << "the system menu";
      return;
    }
    ASSERT_TRUE(longPress("browse"));
    ASSERT_TRUE(firstRowSelected(frameWhere(firstRowSelected))) << "the setup menu";
    const std::string lines = host.client()->request("browse root", 20s);
    int folders = 0;
    for (size_t at = 0; (at = lines.find("\"item_type\":\"sfolder\"", at)) != std::string::npos; ++at) {
      const size_t begin = lines.rfind("root\\", at);
      const std::string path = lines.substr(begin, lines.find(":{", begin) - begin);
      if (std::count(path.begin(), path.end(), '\\') == 1) ++folders;
    }
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(folders)));
    ASSERT_FALSE(firstRowSelected(frameWhere([&](const auto& f) { return !firstRowSelected(f); }))) << "on System";
    ASSERT_TRUE(click("browse"));
    ASSERT_TRUE(firstRowSelected(frameWhere(firstRowSelected))) << "the system menu";
  }
  // BROWSE on the selected row opens the keyboard titled `title`, which starts empty.
  void openKeyboard(const char* title) {
    const std::vector<uint32_t> keyboard = keyboardOf(title, "");
    ASSERT_TRUE(click("browse"));
    ASSERT_EQ(differing(frameEqualTo(keyboard, "password-keyboard"), keyboard), 0) << title;
  }
  // Leaves the keyboard titled `title` by button 2 or by its close key, and waits for the menu:
  // a write would be made before the menu draws again.
  void leaveKeyboard(const char* title, bool byCloseKey) {
    const std::vector<uint32_t> keyboard = keyboardOf(title, "");
    if (byCloseKey) {
      typeOn(title, "", {"-1", "."});
    } else {
      ASSERT_TRUE(click("btn2"));
    }
    const std::vector<uint32_t> menu = frameWhere([&](const auto& f) { return differing(f, keyboard) > 2000; });
    ASSERT_GT(differing(menu, keyboard), 2000) << "back in the menu";
  }
  // A write without a token: refused ('n') while a password is set.
  std::string verdictWithoutToken() {
    const std::string reply = host.client()->request("write root\\sys\\alias:{\"value\":\"x\"}", 20s);
    return tokenOf(reply, 'n').empty() ? (tokenOf(reply, 'y').empty() ? reply : "served") : "refused";
  }
  // Stops the unit as a person does; pending values are stored first.
  void stop() {
    ASSERT_NE(process->stop(SIGTERM, 20s), -1) << process->output();
    process = nullptr;
  }

  void backingOutChangesNothingAndOkDoes(bool updateMode) {
    start(updateMode);
    auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
    request("write root\\sys\\wifi\\password:{\"value\":\"wk1\"}\r\nwrite root\\sys\\pwd:{\"value\":\"pw1\"}");
    ASSERT_EQ(verdictWithoutToken(), "refused");
    const int pwd = menuRow(host, "root\\sys", "pwd"), wifi = menuRow(host, "root\\sys", "wifi");
    const int key = menuRow(host, "root\\sys\\wifi", "password");
    ASSERT_TRUE(pwd >= 0 && wifi > pwd && key >= 0) << pwd << " " << wifi << " " << key;

    openSystemMenu(updateMode);
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(pwd)));
    for (bool byCloseKey : {false, true}) {
      openKeyboard("System Password");
      leaveKeyboard("System Password", byCloseKey);
      EXPECT_EQ(verdictWithoutToken(), "refused") << (byCloseKey ? "the close key" : "button 2");
    }
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(wifi - pwd)));
    ASSERT_TRUE(click("browse"));
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(key)));
    for (bool byCloseKey : {false, true}) {
      openKeyboard("WiFi Password");
      leaveKeyboard("WiFi Password", byCloseKey);
    }
    stop();
    EXPECT_EQ(host.storedWith(std::string("pw1\0", 4)).size(), 1u) << "the access password as it was";
    EXPECT_EQ(host.storedWith(std::string("wk1\0", 4)).size(), 1u) << "the Wi-Fi key as it was";

    // OK writes what was typed: "a" for the Wi-Fi key, "b" for the password.
    start(updateMode);
    openSystemMenu(updateMode);
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(wifi)));
    ASSERT_TRUE(click("browse"));
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(key)));
    openKeyboard("WiFi Password");
    typeOn("WiFi Password", "", {"+1", ".", "+22", "."});
    ASSERT_TRUE(click("btn2"));  // back to the system menu, on the WiFi row
    ASSERT_TRUE(panelDone("turn enc1 " + std::to_string(pwd - wifi)));
    openKeyboard("System Password");
    typeOn("System Password", "", {"+2", ".", "+21", "."});
    std::string token;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      token = tokenOf(request("read root\\sys\\_ver"), 'n');
      const std::string reply = request("token " + Security::generateHash("b" + token));
      if (!tokenOf(reply, 'y').empty()) break;
      token.clear();
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(token.empty()) << "the new password opens the unit";
    token = tokenOf(request("read root\\sys\\_ver"), 'n');
    EXPECT_FALSE(tokenOf(request("token " + Security::generateHash("pw1" + token)), 'n').empty()) << "the old one no more";
    EXPECT_EQ(verdictWithoutToken(), "refused");
    stop();
    EXPECT_EQ(host.storedWith(std::string("b\0", 2)).size(), 1u);
    EXPECT_EQ(host.storedWith(std::string("a\0", 2)).size(), 1u);
    EXPECT_TRUE(host.storedWith(std::string("pw1\0", 4)).empty());
    EXPECT_TRUE(host.storedWith(std::string("wk1\0", 4)).empty());
  }
};

TEST_F(UnitPasswordKeyboards, BackingOutChangesNothingAndOkDoesInTheApplication) {
  backingOutChangesNothingAndOkDoes(false);
}

TEST_F(UnitPasswordKeyboards, BackingOutChangesNothingAndOkDoesInUpdateMode) {
  backingOutChangesNothingAndOkDoes(true);
}

}  // namespace
