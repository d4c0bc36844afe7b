// Slot lists: lines, the one-file-per-slot persistence, the empty rule and the queries, the slot
// changes and what they refuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ListFixture.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodeParList.h"
#include "tests/support/UnwritableFile.h"

namespace {
using namespace listtest;

// The id a node whose path were `path` would get: a slot's file must be named by the same rule.
std::string idOfPath(const std::string& path) {
  NodeItem probe(nullptr, path.c_str(), "", "", "system");
  probe.createId();
  return probe.getStorageId();
}

Bytes filled(size_t size, uint8_t value) { return Bytes(size, value); }

class NodeListTest : public ListFixture {};

TEST_F(NodeListTest, LinesDescribeTheGeometryAndListTheNames) {
  NodeList* presets = new NodeList(tree->root, "presets", "Presets", "pst_pst", 16384, 60);
  presets->setGroup(3);
  NodeList* models = new NodeList(tree->root, "nam_amp", "NAM list", "nam", 1024, 3, 256, true);
  NodeList* three = new NodeList(tree->root, "three", "Three", "wav_48000", 16, 3);
  three->setElementAt(1, "A", filled(16, 1).data());

  EXPECT_EQ(presets->getDescription(),
            ",\"size\":16384,\"count\":60,\"group\":3,\"chunk\":128,\"item_type\":\"pst_pst\"");
  EXPECT_EQ(models->getDescription(),
            ",\"size\":1024,\"count\":3,\"group\":0,\"chunk\":256,\"gzip\":true,\"item_type\":\"nam\"");
  EXPECT_EQ(three->getJSON(DESC_VALUE), "root\\three:{\"value\":[\"\",\"A\",\"\"]}");
  EXPECT_EQ(three->getJSON(DESC_FULL),
            "root\\three:{\"desc\":\"Three\",\"value\":[\"\",\"A\",\"\"],\"type\":\"list\",\"size\":16,"
            "\"count\":3,\"group\":0,\"chunk\":128,\"item_type\":\"wav_48000\"}");

  // The list node itself is never persisted, takes no text and has no step or default.
  int size = 1;
  EXPECT_EQ(three->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(three->fromString("[\"B\"]"));
  EXPECT_EQ(three->toString(), "");
  three->edit(true);
  three->reset();
  EXPECT_EQ(three->nameAt(1), "A");

  three->setGroup(-4);
  EXPECT_EQ(three->getGroup(), 0);
}

TEST_F(NodeListTest, EachSlotIsStoredInItsOwnFileAndLoadedAtTheNextStart) {
  const std::string id0 = idOfPath("root\\ir:0"), id2 = idOfPath("root\\ir:2");
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 64, 3);
  // A first start writes every slot's zero block.
  auto files = storedFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[id0], std::string(128 + 64, '\0'));

  Bytes data = randomBytes(64, 7);
  list->setElementAt(2, "Cab 4x12", data.data());
  // Written at once, not by the storage step.
  std::string expected = std::string("Cab 4x12") + std::string(120, '\0') + std::string(data.begin(), data.end());
  EXPECT_EQ(storedFiles()[id2], expected);

  restart();
  list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 64, 3);
  EXPECT_EQ(slot(list, 2), std::make_pair(std::string("Cab 4x12"), data));
  EXPECT_TRUE(list->emptyAt(0));
  EXPECT_EQ(storedFiles().size(), 3u);
}

TEST_F(NodeListTest, StoredSlotsThatCannotBeUsedAreSetAside) {
  const std::string id0 = idOfPath("root\\ir:0"), id1 = idOfPath("root\\ir:1"), id2 = idOfPath("root\\ir:2");
  std::string dir = home.file("storage/");
  new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  restart();
  auto block = [](const std::string& name, char fill, size_t dataBytes) {
    std::string out = name;
    out.resize(128, '\0');
    return out + std::string(dataBytes, fill);
  };
  writeFile(dir + id0, block("bad \"name\"", 'x', 8));   // shown otherwise, kept whole
  writeFile(dir + id1, block("short file", 'y', 3));     // shorter: the rest reads as zero
  writeFile(dir + id2, block("too long", 'z', 9));       // larger than the block
  testing::internal::CaptureStdout();
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  std::string log = testing::internal::GetCapturedStdout();

  // A name that would break the list's value line is shown with '?' for what breaks it; the slot
  // and its file keep their data.
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("bad ?name?"), Bytes(8, 'x')));
  EXPECT_EQ(slot(list, 1), std::make_pair(std::string("short file"), Bytes{'y', 'y', 'y', 0, 0, 0, 0, 0}));
  EXPECT_TRUE(list->emptyAt(2));
  auto files = storedFiles();
  EXPECT_EQ(files.count(id0 + ".bad"), 0u);
  EXPECT_EQ(files[id0], block("bad \"name\"", 'x', 8));
  EXPECT_EQ(files[id2 + ".bad"], block("too long", 'z', 9));
  EXPECT_EQ(files[id2], std::string(136, '\0'));
  EXPECT_NE(log.find("W (NodeList): name of slot root\\ir:0 holds a double quote or a backslash, shown as bad ?name?\n"),
            std::string::npos)
      << log;
}

// Names stored before such names were refused: the slot shows the name with its bytes that are not
// text replaced, so the list's line stays text a client can parse; a stored selection of that
// name still selects it. The file itself stays as it is until the slot is written again.
TEST_F(NodeListTest, StoredNamesThatAreNotTextAreShownWithTheirBytesReplaced) {
  const std::string id0 = idOfPath("root\\ir:0"), id1 = idOfPath("root\\ir:1");
  const std::string dir = home.file("storage/");
  new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  restart();
  auto block = [](const std::string& name, char fill) {
    std::string out = name;
    out.resize(128, '\0');
    return out + std::string(8, fill);
  };
  writeFile(dir + id0, block("\xff\xfe", 'x'));
  writeFile(dir + id1, block("Caf\xe9 \xc3\xa9", 'y'));
  testing::internal::CaptureStdout();
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  NodeParList* chosen = new NodeParList(tree->root, "chosen", "Chosen", "", list);
  chosen->createId();
  writeFile(home.file("storage/") + chosen->getStorageId(), std::string("Caf\xe9 \xc3\xa9\0", 9));
  Storage::addItem(chosen);
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("??"), Bytes(8, 'x')));
  EXPECT_EQ(slot(list, 1), std::make_pair(std::string("Caf? \xc3\xa9"), Bytes(8, 'y')));
  EXPECT_EQ(list->indexOf("??"), 0);
  EXPECT_EQ(list->getJSON(DESC_VALUE), "root\\ir:{\"value\":[\"??\",\"Caf? \xc3\xa9\",\"\"]}");
  EXPECT_EQ(chosen->getValue(), "Caf? \xc3\xa9");
  EXPECT_EQ(chosen->getIndex(), 1);
  auto files = storedFiles();
  EXPECT_EQ(files[id0], block("\xff\xfe", 'x'));
  EXPECT_EQ(files.count(id0 + ".bad"), 0u);
  EXPECT_NE(log.find("W (NodeList): name of slot root\\ir:0 is not UTF-8 text, shown as ??\n"), std::string::npos) << log;

  // Written again, the slot's file holds the name as shown.
  list->setNameAt(0, "fixed");
  EXPECT_EQ(storedFiles()[id0], block("fixed", 'x'));
}

// Stored names that show alike once their bytes are replaced: each slot still gets a name of its
// own (a slot shown as stored keeps its name; of two shown alike, the lower one does), and a stored
// selection finds the slot its bytes name.
TEST_F(NodeListTest, StoredNamesThatShowAlikeStaySelectableApart) {
  const std::string dir = home.file("storage/");
  new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 6);
  restart();
  auto block = [](const std::string& name, char fill) {
    std::string out = name;
    out.resize(128, '\0');
    return out + std::string(8, fill);
  };
  const std::string longName = std::string(28, 'n') + "\xe9\xff";  // 30 bytes
  const std::string stored[] = {"A\xff", "A?", "B\xfe", "B\xfd", longName, std::string(28, 'n') + "??"};
  for (int i = 0; i < 6; ++i)
    writeFile(dir + NodeListElement::idOf("root\\ir:" + std::to_string(i)), block(stored[i], static_cast<char>('a' + i)));
  testing::internal::CaptureStdout();
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 6);
  static const char* const keys[] = {"chosen0", "chosen1", "chosen2", "chosen3", "chosen4", "chosen5"};
  std::vector<NodeParList*> chosen;
  for (int i = 0; i < 6; ++i) {
    NodeParList* node = new NodeParList(tree->root, keys[i], "Chosen", "", list);
    node->createId();
    writeFile(dir + node->getStorageId(), stored[i] + std::string(1, '\0'));
    Storage::addItem(node);
    chosen.push_back(node);
  }
  const std::string log = testing::internal::GetCapturedStdout();

  const std::string shown[] = {"A? (2)", "A?", "B?", "B? (2)", std::string(27, 'n') + " (2)", std::string(28, 'n') + "??"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slot(list, i), std::make_pair(shown[i], Bytes(8, static_cast<char>('a' + i))));
    EXPECT_EQ(list->indexOf(shown[i]), i);
    EXPECT_EQ(chosen[static_cast<size_t>(i)]->getIndex(), i);
  }
  EXPECT_NE(log.find("W (NodeList): name of slot root\\ir:0 shown as A? (2), another slot carries A?\n"),
            std::string::npos)
      << log;
  // The files keep their bytes until a slot is written.
  EXPECT_EQ(storedFiles()[NodeListElement::idOf("root\\ir:0")], block("A\xff", 'a'));
}

TEST_F(NodeListTest, QueriesFollowTheEmptyRule) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 6);
  Bytes d = filled(8, 5);
  list->setElementAt(1, "B", d.data());
  list->setElementAt(3, std::string(31, 'n'), d.data());  // the longest name a slot shows
  list->setElementAt(4, "E", d.data());

  EXPECT_EQ(list->getElementCount(), 6);
  EXPECT_EQ(list->getElementSize(), 8);
  EXPECT_STREQ(list->getItemType(), "wav_48000");
  EXPECT_EQ(list->nameAt(3), std::string(31, 'n'));
  EXPECT_EQ(list->indexOf(std::string(31, 'n')), 3);
  EXPECT_EQ(list->firstValid(), "B");
  EXPECT_EQ(list->firstEmpty(), 0);
  EXPECT_EQ(list->getLastIndex(), 4);

  struct Case {
    int index;
    bool empty;
    const char* name;
    bool data;
  } slots[] = {{-1, false, "", false}, {0, true, "", false}, {1, false, "B", true},
               {2, true, "", false},   {4, false, "E", true}, {6, false, "", false}};
  for (const Case& c : slots) {
    EXPECT_EQ(list->emptyAt(c.index), c.empty) << c.index;
    EXPECT_EQ(list->nameAt(c.index), c.name) << c.index;
    EXPECT_EQ(list->dataAt(c.index) != nullptr, c.data) << c.index;
  }
  EXPECT_EQ(list->indexOf(""), -1);
  EXPECT_EQ(list->indexOf("b"), -1);

  const std::string n31(31, 'n');
  struct Step {
    std::string from, before, next;
  } steps[] = {{"B", "B", n31}, {n31, "B", "E"}, {"E", n31, "E"}, {"gone", "B", "B"}, {"", "B", "B"}};
  for (const Step& s : steps) {
    EXPECT_EQ(list->before(s.from), s.before) << s.from;
    EXPECT_EQ(list->next(s.from), s.next) << s.from;
  }

  for (int i : {1, 3, 4}) list->deleteAt(i);
  EXPECT_EQ(list->firstValid(), "");
  EXPECT_EQ(list->before("B"), "");
  EXPECT_EQ(list->getLastIndex(), -1);
}

TEST_F(NodeListTest, NamesThatCannotBeShownAreRefusedEverywhere) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  Bytes d = filled(8, 9);
  list->setElementAt(0, "taken", d.data());
  list->setElementAt(1, "mine", d.data());
  list->setOnChange(HookCounter::hook);
  DataChanges changes;
  changes.attach(list);

  const std::string refused[] = {std::string(32, 'x'),  std::string(127, 'x'), std::string(128, 'x'),
                                 "say \"hi\"",          "back\\slash",         "tab\there",
                                 std::string("nl\n", 3), "\x1f", "taken",
                                 // Not UTF-8 text, or text holding a control character.
                                 "\xff\xfe", "A\xff\xfe", "caf\xe9", "cut\xc3", "\xc0\xaf", "\xed\xa0\x80",
                                 "del\x7f", "next\xc2\x85line"};
  for (const std::string& name : refused) {
    auto files = storedFiles();
    HookCounter::clear();
    changes.slots.clear();
    list->setElementAt(2, name, d.data());
    list->setNameAt(1, name);
    EXPECT_EQ(storedFiles(), files) << name;
    EXPECT_TRUE(list->emptyAt(2)) << name;
    EXPECT_EQ(list->nameAt(1), "mine") << name;
    EXPECT_EQ(HookCounter::of(list), 0) << name;
    EXPECT_TRUE(changes.slots.empty()) << name;
  }
  // "" names no slot, and renaming to it empties one; a name may be any other short text.
  list->setElementAt(2, "", d.data());
  EXPECT_TRUE(list->emptyAt(2));
  list->setNameAt(1, "caf\xc3\xa9 {1}");
  EXPECT_EQ(list->nameAt(1), "caf\xc3\xa9 {1}");
  list->setNameAt(1, "");
  EXPECT_TRUE(list->emptyAt(1));
}

TEST_F(NodeListTest, SlotChangesStoreCallBackAndNotify) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  DataChanges changes;
  changes.attach(list);
  list->setOnDataChange(nullptr);  // ignored: the callback stays
  list->setOnChange(HookCounter::hook);
  HookCounter::clear();
  Bytes a = filled(8, 0xa), b = filled(8, 0xb);

  list->setElementAt(0, "A", a.data());
  list->setElementAt(0, "A", b.data());  // its own name again: accepted
  list->setElementAt(1, "A", b.data());  // carried by slot 0: refused
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("A"), b));
  EXPECT_TRUE(list->emptyAt(1));
  EXPECT_EQ(changes.slots, (std::vector<int>{0, 0}));
  EXPECT_EQ(HookCounter::of(list), 2);

  // A rename notifies without the data callback; renaming to the slot's own name does nothing.
  list->setNameAt(0, "A2");
  list->setNameAt(0, "A2");
  EXPECT_EQ(list->nameAt(0), "A2");
  EXPECT_EQ(HookCounter::of(list), 3);
  EXPECT_EQ(changes.slots.size(), 2u);

  // A swap moves whole slots; both indexes now hold other data, so both are reported.
  list->setElementAt(2, "C", a.data());
  changes.slots.clear();
  auto before = storedFiles();
  EXPECT_TRUE(list->swap(0, 2));
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("C"), a));
  EXPECT_EQ(slot(list, 2), std::make_pair(std::string("A2"), b));
  EXPECT_EQ(changes.slots, (std::vector<int>{0, 2}));
  auto after = storedFiles();
  EXPECT_NE(after, before);
  EXPECT_FALSE(list->swap(0, 3));
  EXPECT_FALSE(list->swap(-1, 0));
  EXPECT_EQ(storedFiles(), after);

  // Deleting keeps the data bytes in the file; the slot reads empty.
  changes.slots.clear();
  list->deleteAt(0);
  EXPECT_TRUE(list->emptyAt(0));
  EXPECT_EQ(list->dataAt(0), nullptr);
  EXPECT_EQ(changes.slots, (std::vector<int>{0}));
  restart();
  list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  list->setNameAt(0, "back");
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("back"), a));

  changes.attach(list);
  changes.slots.clear();
  list->clear();
  EXPECT_EQ(changes.slots, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list->firstValid(), "");
}

// A slot change whose file cannot be written (here its rename fails as a broken disk's would) is
// not made: the slot stays as its file holds it, nothing is called back or notified, the caller
// learns why and one line names the list, the slot and the file.
// Once the file can be written the same change goes through, and a restart shows it.
TEST_F(NodeListTest, SlotChangesThatCannotBeStoredChangeNothing) {
  const Bytes a = filled(8, 0xa), b = filled(8, 0xb);
  struct Case {
    const char* name;
    int slot;
    std::function<int(NodeList*)> change;
    std::pair<std::string, Bytes> after;  // the slot once the change went through
  } cases[] = {
      {"a new slot", 2, [&](NodeList* l) { return l->setElementAt(2, "C", b.data()); }, {"C", b}},
      {"an overwrite", 0, [&](NodeList* l) { return l->setElementAt(0, "A", b.data()); }, {"A", b}},
      {"a rename", 0, [](NodeList* l) { return l->setNameAt(0, "A2"); }, {"A2", a}},
      {"a delete", 0, [](NodeList* l) { return l->deleteAt(0); }, {"", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.file("storage"));
    restart();
    NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
    list->setElementAt(0, "A", a.data());
    DataChanges changes;
    changes.attach(list);
    list->setOnChange(HookCounter::hook);
    HookCounter::clear();
    const auto files = storedFiles();
    const auto before = slot(list, c.slot);
    const std::string id = NodeListElement::idOf("root\\ir:" + std::to_string(c.slot));
    UnwritableFile blocked(home.file("storage/" + id), EISDIR);

    testing::internal::CaptureStdout();
    EXPECT_EQ(c.change(list), EISDIR);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR (NodeList): slot " + std::to_string(c.slot) + " of root\\ir not stored in file " + id +
                       ": " + std::strerror(EISDIR) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(slot(list, c.slot), before);
    EXPECT_EQ(list->getValueJSON(), "\"value\":[\"A\",\"\",\"\"]");
    EXPECT_TRUE(changes.slots.empty());
    EXPECT_EQ(HookCounter::of(list), 0);
    blocked.release();
    EXPECT_EQ(storedFiles(), files);

    EXPECT_EQ(c.change(list), 0);
    EXPECT_EQ(slot(list, c.slot), c.after);
    restart();
    list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
    EXPECT_EQ(slot(list, c.slot), c.after);
  }
}

TEST_F(NodeListTest, AListWithoutSlotsAnswersEmpty) {
  for (auto [size, count] : {std::pair{0, 4}, std::pair{16, 0}, std::pair{-1, -1}}) {
    NodeList* list = new NodeList(tree->root, "none", "None", "nam", size, count);
    EXPECT_EQ(list->getValueJSON(), "\"value\":[]");
    EXPECT_EQ(list->indexOf("A"), -1);
    EXPECT_EQ(list->firstEmpty(), -1);
    EXPECT_EQ(list->getLastIndex(), -1);
    EXPECT_EQ(list->firstValid(), "");
    EXPECT_EQ(list->nameAt(0), "");
    EXPECT_FALSE(list->emptyAt(0));
    EXPECT_FALSE(list->swap(0, 0));
    list->setElementAt(0, "A", nullptr);
    list->deleteAt(0);
    list->clear();
    EXPECT_EQ(list->parseReadJSON("root\\none:{\"index\":0,\"chunk\":1}"), "");
    EXPECT_FALSE(list->parseWriteJSON("root\\none:{\"index\":0,\"chunk\":0,\"value\":\"" + nameHex("A") + "\"}"));
    EXPECT_EQ(list->writeStatusJSON(), "root\\none:{\"index\":-1,\"chunk\":-1}");
    restart();
  }
  EXPECT_TRUE(storedFiles().empty());
}

}  // namespace
