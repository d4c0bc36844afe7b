// The storage service on a temporary home: registration and first load, the poll step's pacing,
// files that cannot be used, a store that cannot be used, and writers killed mid-write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "porting/Clock.h"
#include "tests/support/ReadOnlyDir.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnwritableFile.h"

namespace {

std::string floatBytes(float value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

// Standard output of the code run while it is alive.
class Log {
 public:
  Log() { testing::internal::CaptureStdout(); }
  ~Log() {
    if (!done_) testing::internal::GetCapturedStdout();
  }
  std::string text() {
    done_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool done_ = false;
};

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The microsecond clock moved on by the test only, for the duration of a scope.
class SteppedClock {
 public:
  SteppedClock() {
    now_ = esp_timer_get_time();
    setTimeSource([] { return now_; });
  }
  ~SteppedClock() { setTimeSource(nullptr); }
  void advance(int64_t us) { now_ += us; }

 private:
  static inline int64_t now_ = 0;
};

// A stored block of 8 bytes with a fixed id, counting its onLoad calls.
class Block : public Storable {
 public:
  explicit Block(const char* id) : id_(id) {}
  void createId() override { setStorageId(id_, id_); }
  void* getStorageData(int* size) override {
    *size = sizeof(bytes);
    return bytes;
  }
  void onLoad() override { ++loads; }

  char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int loads = 0;

 private:
  const char* id_;
};

// A stored text with a fixed id that is no node: nothing checks it before the store.
class Text : public Storable {
 public:
  explicit Text(const char* id) : id_(id) {}
  void createId() override { setStorageId(id_, id_); }
  void* getStorageData(int* size) override {
    *size = -1;
    return &text;
  }

  std::string text;

 private:
  const char* id_;
};

// Nothing stored: a node type that reports no data.
class Folder : public NodeItem {
 public:
  using NodeItem::NodeItem;
  void* getStorageData(int* size) override {
    *size = 0;
    return nullptr;
  }
};

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
  }
  void TearDown() override {
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }

  std::string path(const Storable* item) const { return home.file(std::string("storage/") + item->getStorageId()); }
  std::string stored(const Storable* item) const { return readFile(path(item)); }

  // A fresh tree with one node of each stored kind, as a new start of the unit would build it.
  struct Unit {
    Tree tree;
    NodeFloat* level = new NodeFloat(tree.root, "level", "Level", -60, 12, -6, "dB", 0.5f, false, 1);
    NodeEnum* mode = new NodeEnum(tree.root, "mode", "Mode", {"Clean", "Crunch", "Lead"}, "Clean");
    NodeItem* title = new NodeItem(tree.root, "title", "Title", "", "string");
    std::vector<Node*> all() const { return {level, mode, title}; }
  };

  // Runs steps until no listed item waits to be written (bounded).
  static int settle(const std::vector<Node*>& items, int limit = 20000) {
    int steps = 0;
    for (; steps < limit; ++steps) {
      bool pending = false;
      for (Node* node : items) pending |= node->getStorageStatus() == Storable::CHANGED;
      if (!pending) break;
      Storage::tasks();
    }
    return steps;
  }

  TempDir home;
};

TEST_F(StorageTest, FirstStartWritesDefaultsAndTheNextStartLoadsTheStoredValues) {
  auto unit = std::make_unique<Unit>();
  Log log;
  for (Node* node : unit->all()) {
    EXPECT_EQ(Storage::addItem(node), 0) << node->getName();
    EXPECT_EQ(node->getStorageStatus(), Storable::IN_SYNC);
  }
  EXPECT_EQ(log.text(), "I (Storage): Initializing storage\n");
  EXPECT_EQ(stored(unit->level), floatBytes(-6));
  EXPECT_EQ(stored(unit->mode), std::string("Clean\0", 6));
  EXPECT_EQ(stored(unit->title), std::string("\0", 1));

  unit->level->setValue(-12.5f);
  unit->mode->setValue("Lead");
  unit->title->setValue("Hello");
  for (int i = 0; i < 500; ++i) Storage::tasks();
  EXPECT_EQ(stored(unit->level), floatBytes(-12.5f));
  EXPECT_EQ(stored(unit->mode), std::string("Lead\0", 5));

  // A new start: fresh nodes on the same files take the stored values without notifying.
  Storage::resetForTest();
  unit = std::make_unique<Unit>();
  HookCounter::clear();
  for (Node* node : unit->all()) {
    node->setOnChange(HookCounter::hook);
    EXPECT_EQ(Storage::addItem(node), 1) << node->getName();
    EXPECT_EQ(HookCounter::of(node), 0);
  }
  EXPECT_EQ(unit->level->getValue(), -12.5f);
  EXPECT_EQ(unit->mode->toString(), "Lead");
  EXPECT_EQ(unit->title->toString(), "Hello");
}

TEST_F(StorageTest, RegistrationEdges) {
  EXPECT_EQ(Storage::addItem(nullptr), 0);

  // An item that stores nothing gets no file.
  Tree tree;
  Folder* folder = new Folder(tree.root, "folder", "Folder", "", "vfolder");
  EXPECT_EQ(Storage::addItem(folder), 0);
  EXPECT_FALSE(exists(path(folder)));

  // onLoad runs when a stored value was taken, not when the default was written.
  auto block = std::make_unique<Block>("blockid");
  EXPECT_EQ(Storage::addItem(block.get()), 0);
  EXPECT_EQ(block->loads, 0);
  EXPECT_EQ(stored(block.get()), std::string("\1\2\3\4\5\6\7\10", 8));
  Storage::resetForTest();
  block = std::make_unique<Block>("blockid");
  writeFile(home.file("storage/blockid"), "abc");  // shorter than the block: the rest reads as zero
  EXPECT_EQ(Storage::addItem(block.get()), 1);
  EXPECT_EQ(block->loads, 1);
  EXPECT_EQ(std::string(block->bytes, 8), std::string("abc\0\0\0\0\0", 8));
  Storage::resetForTest();
}

// A sweep over n listed items takes n + 1 steps, and an item registered twice is listed once.
TEST_F(StorageTest, EachListedItemIsLookedAtOncePerSweep) {
  for (int i = 0; i < 5; ++i) Storage::tasks();  // an empty list: nothing to look at
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  EXPECT_EQ(Storage::addItem(unit.mode), 0) << "a second registration only compares";
  unit.level->setValue(-1);
  unit.mode->setValue("Lead");
  unit.title->setValue("changed");

  // A look at an item in sync compares memory with its file and marks the difference; counting
  // those marks counts the looks.
  std::vector<int> looks(3, 0);
  auto nodes = unit.all();
  for (int step = 0; step < 40; ++step) {
    for (Node* node : nodes) node->setStorageStatus(Storable::IN_SYNC);
    Storage::tasks();
    for (size_t i = 0; i < nodes.size(); ++i) looks[i] += nodes[i]->getStorageStatus() == Storable::CHANGED;
  }
  EXPECT_EQ(looks, std::vector<int>({10, 10, 10}));
}

TEST_F(StorageTest, StepWritesAtMostOncePer50StepsAndCatchesEveryChange) {
  Tree tree;
  std::vector<NodeFloat*> floats;
  std::vector<Node*> nodes;
  static const char* const keys[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const char* key : keys) {
    floats.push_back(new NodeFloat(tree.root, key, key, 0, 100, 50, "", 0.5f, false));
    nodes.push_back(floats.back());
    Storage::addItem(floats.back());
  }
  const int n = static_cast<int>(nodes.size());

  std::mt19937 rng(99);
  int step = 0;
  int lastWrite = -1000;
  int writes = 0;
  // A write is seen in the file: a changed item may be noticed and written in the same step.
  auto runStep = [&] {
    std::vector<std::string> before;
    for (Node* node : nodes) before.push_back(stored(node));
    Storage::tasks();
    for (int i = 0; i < n; ++i) {
      if (stored(nodes[static_cast<size_t>(i)]) != before[static_cast<size_t>(i)]) {
        EXPECT_GE(step - lastWrite, Storage::writeDelay) << "write at step " << step;
        lastWrite = step;
        ++writes;
      }
    }
    ++step;
  };

  // Every value changed at once: all are written, one per 50 steps, each within a delay and a sweep.
  for (int i = 0; i < 60; ++i) runStep();
  for (NodeFloat* f : floats) f->setValue(f->getValue() + 1);
  int start = step;
  while (writes < n && step - start < 10 * n * (Storage::writeDelay + n + 1)) runStep();
  EXPECT_EQ(writes, n);
  EXPECT_LE(step - start, n * (Storage::writeDelay + n + 1));

  // Random changes while the step runs; afterwards every file follows memory.
  for (int i = 0; i < 3000; ++i) {
    if (rng() % 7 == 0) floats[rng() % n]->setValue(static_cast<float>(rng() % 100));
    runStep();
  }
  for (int i = 0; i < 2 * n * (Storage::writeDelay + n + 1); ++i) runStep();
  for (NodeFloat* f : floats) {
    EXPECT_EQ(stored(f), floatBytes(f->getValue())) << f->getName();
    EXPECT_EQ(f->getStorageStatus(), Storable::IN_SYNC);
  }
}

TEST_F(StorageTest, AChangedValueGoesFirstWhateverTheLengthOfTheList) {
  Tree tree;
  std::vector<NodeFloat*> floats;
  static std::vector<std::string> keys;
  keys.clear();
  for (int i = 0; i < 300; ++i) keys.push_back(std::string(1, 'k').append(std::to_string(i)));
  for (const std::string& key : keys) {
    floats.push_back(new NodeFloat(tree.root, key.c_str(), key.c_str(), 0, 100, 50, "", 0.5f, false));
    Storage::addItem(floats.back());
  }
  for (int i = 0; i < 60; ++i) Storage::tasks();

  // The last of 300 items: written as soon as a write is due, not a sweep later.
  NodeFloat* last = floats.back();
  last->setValue(7);
  int steps = 0;
  while (stored(last) != floatBytes(7) && steps < 1000) Storage::tasks(), ++steps;
  EXPECT_LE(steps, 1);

  // A value that keeps changing takes every other write at most: the others still get theirs.
  NodeFloat* turning = floats[10];
  floats[200]->setValue(9);
  for (steps = 0; stored(floats[200]) != floatBytes(9) && steps < 2000; ++steps) {
    turning->setValue(static_cast<float>(steps % 100));
    Storage::tasks();
  }
  EXPECT_LE(steps, 2 * (Storage::writeDelay + 300 + 1));
}

TEST_F(StorageTest, FlushWritesEveryChangeAtOnceAndOnlyTheChanges) {
  auto unit = std::make_unique<Unit>();
  for (Node* node : unit->all()) Storage::addItem(node);
  Storage::tasks();
  unit->level->setValue(3.5f);
  unit->title->setValue("Last words");
  // Changed in memory and not yet noticed by any step: written all the same, each once.
  EXPECT_EQ(Storage::flush(), 2);
  EXPECT_EQ(stored(unit->level), floatBytes(3.5f));
  EXPECT_EQ(stored(unit->title), std::string("Last words\0", 11));
  EXPECT_EQ(stored(unit->mode), std::string("Clean\0", 6));
  EXPECT_EQ(Storage::flush(), 0);
}

TEST_F(StorageTest, FileRemovedWhileRunningIsWrittenAgainAtThePace) {
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  for (int i = 0; i < 100; ++i) Storage::tasks();
  ASSERT_EQ(unlink(path(unit.mode).c_str()), 0);
  for (int i = 0; i < 4; ++i) Storage::tasks();
  EXPECT_EQ(unit.mode->getStorageStatus(), Storable::CHANGED) << "noticed, to be written at the pace";
  settle(unit.all());
  EXPECT_EQ(stored(unit.mode), std::string("Clean\0", 6));
}

// A file that exists but cannot be used is kept aside as <id>.bad, and the default is used and
// written in its place; the next start loads that default. Whatever is in the file's place, the
// load neither waits on it (a named pipe without a writer) nor reads it whole (a link to an endless
// device, a huge sparse file), nor takes in a file from elsewhere through a link.
TEST_F(StorageTest, UnusableFilesAreSetAsideAndTheDefaultWritten) {
  enum Kind { Level, Mode, Title };
  enum Make { File, Directory, Pipe, Socket, LinkToZero, LinkOut, DanglingLink, Sparse };
  struct Case {
    const char* name;
    Kind kind;
    std::string content;  // of a file
    const char* value;    // what the node shows afterwards
    Make make = File;
  } cases[] = {
      {"float too long", Level, "12345", "-6.0 dB"},
      {"float not a number", Level, floatBytes(NAN), "-6.0 dB"},
      {"float infinite", Level, floatBytes(-INFINITY), "-6.0 dB"},
      {"float above range", Level, floatBytes(1000), "12.0 dB"},
      {"enum unknown option", Mode, std::string("Metal\0", 6), "Clean"},
      {"text breaking a node line", Title, std::string("a\"b\0", 4), ""},
      {"text too long to load", Title, std::string(5000, 't') + '\0', ""},
      {"directory", Title, "", "", Directory},
      {"named pipe", Level, "", "-6.0 dB", Pipe},
      {"socket", Mode, "", "Clean", Socket},
      {"link to /dev/zero", Title, "", "", LinkToZero},
      {"link to a file elsewhere", Title, "", "", LinkOut},
      {"dangling link", Mode, "", "Clean", DanglingLink},
      {"sparse file of 1 GB", Title, "", "", Sparse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Storage::resetForTest();
    Unit unit;
    Node* node = unit.all()[c.kind];
    node->createId();
    Storage::initliaze();
    const std::string file = path(node);
    unlink(file.c_str());
    switch (c.make) {
      case File:
        writeFile(file, c.content);
        break;
      case Directory:
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        break;
      case Pipe:
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
      case Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(file.size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, file.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
        break;
      }
      case LinkToZero:
        ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
        break;
      case LinkOut:
        writeFile(home.file("secret"), std::string("not for clients\0", 16));
        ASSERT_EQ(symlink(home.file("secret").c_str(), file.c_str()), 0);
        break;
      case DanglingLink:
        ASSERT_EQ(symlink(home.file("nowhere").c_str(), file.c_str()), 0);
        break;
      case Sparse:
        writeFile(file, "");
        ASSERT_EQ(truncate(file.c_str(), off_t(1) << 30), 0);
        break;
    }

    Log log;
    EXPECT_EQ(Storage::addItem(node), 0);
    std::string out = log.text();
    EXPECT_NE(out.find(std::string("set aside as ") + node->getStorageId() + ".bad"), std::string::npos) << out;
    EXPECT_EQ(node->toString(), c.value);
    EXPECT_EQ(node->getStorageStatus(), Storable::IN_SYNC);
    EXPECT_EQ(stored(node), node->copyStorageData() + (c.kind == Level ? "" : std::string("\0", 1)));
    struct stat aside {};
    ASSERT_EQ(lstat((file + ".bad").c_str(), &aside), 0) << "kept for a look";
    if (c.make == File) {
      EXPECT_EQ(readFile(file + ".bad"), c.content);
    }
    if (c.make == LinkOut) {
      EXPECT_TRUE(S_ISLNK(aside.st_mode)) << "the link itself";
      EXPECT_EQ(readFile(home.file("secret")), std::string("not for clients\0", 16)) << "the file it named untouched";
    }

    // The next start takes what was written.
    node->setStorageStatus(Storable::NOT_LOADED);
    EXPECT_EQ(node->loadStorage(), 1);
    EXPECT_EQ(node->toString(), c.value);
    unlink((file + ".bad").c_str());
    rmdir((file + ".bad").c_str());
  }
}

TEST_F(StorageTest, ValidFileIsNotRewrittenAtRegistration) {
  Unit unit;
  unit.level->createId();
  Storage::initliaze();
  writeFile(path(unit.level), floatBytes(3.5f));
  struct stat before;
  ASSERT_EQ(stat(path(unit.level).c_str(), &before), 0);
  EXPECT_EQ(Storage::addItem(unit.level), 1);
  for (int i = 0; i < 200; ++i) Storage::tasks();
  struct stat after;
  ASSERT_EQ(stat(path(unit.level).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(unit.level->getValue(), 3.5f);
}

TEST_F(StorageTest, TextsLoadAtTheirRealSize) {
  Unit unit;
  Storage::addItem(unit.title);
  for (size_t length : {63u, 64u, 200u, 1000u, 4095u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'x');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    unit.title->setValue(text);
    ASSERT_EQ(unit.title->storeStorage(), 1);
    unit.title->setValue("other");
    unit.title->setStorageStatus(Storable::NOT_LOADED);
    EXPECT_EQ(unit.title->loadStorage(), 1);
    EXPECT_EQ(unit.title->toString(), text);
  }

  // One character more could not be read back. A text that reaches the store anyway (from an item
  // that is no node) is refused there and the last stored text kept.
  Text raw("rawtext");
  Storage::addItem(&raw);
  raw.text = std::string(4095, 'x');
  ASSERT_EQ(raw.storeStorage(), 1);
  raw.text = std::string(4096, 'y');
  Log log;
  EXPECT_EQ(raw.storeStorage(), 0);
  EXPECT_EQ(log.text(), "ERROR (Storage): text of rawtext is 4096 bytes, the most is 4095\n"
                        "ERROR (Storage): rawtext not stored in file rawtext: File too large\n");
  EXPECT_EQ(stored(&raw), std::string(4095, 'x') + '\0');
}

// A persisted text node refuses a text the store could not keep, from every writer (a remote write
// or a preset through fromString, the screens through setValue): the value stays and no change is
// notified, so nothing reaches the store. A text that is not persisted has no such limit.
TEST_F(StorageTest, PersistedTextsRefuseWhatCannotBeStored) {
  Unit unit;
  Storage::addItem(unit.title);
  NodeItem* state = new NodeItem(unit.tree.root, "state", "State", "", "string");
  HookCounter::clear();
  unit.title->setOnChange(&HookCounter::hook);
  state->setOnChange(&HookCounter::hook);
  struct Case {
    NodeItem* node;
    size_t length;
    bool taken;
  } cases[] = {{unit.title, 4095, true}, {unit.title, 4096, false}, {unit.title, 5000, false},
               {state, 5000, true}};
  for (const Case& c : cases) {
    for (bool quoted : {true, false}) {
      SCOPED_TRACE(std::string(c.node->getName()) + " " + std::to_string(c.length) + (quoted ? " fromString" : " setValue"));
      c.node->setValue("before");
      const int before = HookCounter::of(c.node);
      const std::string text(c.length, quoted ? 'q' : 's');
      EXPECT_EQ(quoted ? c.node->fromString("\"" + text + "\"") : c.node->setValue(text), c.taken);
      EXPECT_EQ(c.node->toString(), c.taken ? text : "before");
      EXPECT_EQ(HookCounter::of(c.node) - before, c.taken ? 1 : 0);
    }
  }
  unit.title->setValue("kept");
  settle(unit.all());
  std::string tooLong(4098, 'z');
  tooLong.front() = tooLong.back() = '"';
  EXPECT_FALSE(unit.title->fromString(tooLong));
  Log log;
  for (int i = 0; i < 3 * Storage::writeDelay; ++i) Storage::tasks();
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(stored(unit.title), std::string("kept", 5));
}

// A store that cannot be opened is told once, naming its directory and the system's reason; values
// live on in memory, none is told one by one, and the stop's line names those that were changed.
TEST_F(StorageTest, StoreThatCannotBeOpenedIsToldOnceAndTheStopNamesTheChangedValues) {
  struct Case {
    const char* name;
    std::string home;
    const char* reason;
  } cases[] = {
      {"a file where the storage directory should be", home.file("h1"), "Not a directory"},
      {"a home that does not exist", home.file("h2/missing"), "No such file or directory"},
      {"a read-only home", home.file("h3"), "Read-only file system"},
  };
  mkdir(home.file("h1").c_str(), 0755);
  writeFile(home.file("h1/storage"), "not a directory");
  mkdir(home.file("h3").c_str(), 0755);
  ReadOnlyDir readOnly(home.file("h3"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.home == home.file("h3") && !readOnly.readOnly()) {
      std::cout << "case left out: " << readOnly.reason() << "\n";
      continue;
    }
    setenv("PEDALYARD_HOME", c.home.c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    Unit unit;
    unit.level->setValue(7);
    Log log;
    for (Node* node : unit.all()) EXPECT_EQ(Storage::addItem(node), 0);
    for (int i = 0; i < 300; ++i) Storage::tasks();
    unit.title->setValue("changed");
    for (int i = 0; i < 300; ++i) Storage::tasks();
    EXPECT_EQ(Storage::flushForStop(), "I (Storage): terminated, 0 changed values stored, 1 not stored: root\\title");
    EXPECT_EQ(log.text(), "I (Storage): Initializing storage\n"
                          "ERROR (Storage): Failed to nvs_flash_init err = 1, the storage directory " +
                              c.home + "/storage cannot be used: " + c.reason +
                              "; values are kept in memory and not stored while it cannot be written\n");
    EXPECT_EQ(unit.level->getValue(), 7);
    EXPECT_EQ(unit.title->toString(), "changed");
    EXPECT_EQ(unit.level->getStorageStatus(), Storable::NOT_LOADED);
  }
  EXPECT_EQ(readFile(home.file("h1/storage")), "not a directory");
}

// A storage directory that turns read-only while the unit runs (a disk remounted so after an
// error): told once for all values, which stay in memory and are named at the stop if still not
// stored; once it can be written again they are stored.
TEST_F(StorageTest, AStorageDirectoryThatTurnsReadOnlyIsToldOnce) {
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  auto readOnly = std::make_unique<ReadOnlyDir>(home.file("storage"));
  if (!readOnly->readOnly()) GTEST_SKIP() << readOnly->reason();
  Log log;
  unit.level->setValue(3);
  unit.mode->setValue("Lead");
  settle({unit.level}, 300);
  unit.level->setValue(4);
  unit.title->setValue("late");
  for (int i = 0; i < 20 * Storage::writeDelay; ++i) Storage::tasks();
  EXPECT_EQ(Storage::flushForStop(),
            "I (Storage): terminated, 0 changed values stored, 3 not stored: root\\level, root\\mode, root\\title");
  EXPECT_EQ(log.text(), "ERROR (Storage): the storage directory " + home.path() +
                            "/storage cannot be written: Read-only file system; values are kept in memory and not "
                            "stored while it cannot be written\n");
  EXPECT_EQ(stored(unit.level), floatBytes(-6));

  readOnly.reset();
  Log again;
  settle(unit.all());
  EXPECT_EQ(again.text(), "");
  EXPECT_EQ(stored(unit.level), floatBytes(4));
  EXPECT_EQ(stored(unit.mode), std::string("Lead\0", 5));
  EXPECT_EQ(stored(unit.title), std::string("late\0", 5));
}

// A value whose writes keep failing (a full disk) stays changed and is tried again at the pace. The
// log tells it once with the node path and the system's reason, then at most every 10 s with the
// count of failed writes, and once when it is stored at last.
TEST_F(StorageTest, AValueThatCannotBeStoredIsToldOnceThenEveryTenSeconds) {
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  SteppedClock clock;
  const std::string id = unit.level->getStorageId();
  auto full = std::make_unique<UnwritableFile>(path(unit.level), ENOSPC);
  unit.level->setValue(1);
  Log log;
  // 200 s of steps 10 ms apart: a write is tried every 50 steps.
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; ++i) {
    Storage::tasks();
    clock.advance(10000);
  }
  const std::string out = log.text();
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ERROR (Storage): root\\level not stored in file " + id + ": No space left on device");
  EXPECT_GE(lines.size(), 19u);
  EXPECT_LE(lines.size(), 21u) << out;
  const std::string still = "ERROR (Storage): root\\level still not stored in file " + id + ": No space left on device, ";
  unsigned last = 1;
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].rfind(still, 0), 0u) << lines[i];
    const unsigned count = static_cast<unsigned>(std::stoul(lines[i].substr(still.size())));
    EXPECT_EQ(lines[i], still + std::to_string(count) + " failed writes");
    EXPECT_GT(count, last) << "the retry goes on";
    last = count;
  }
  EXPECT_GE(last, unsigned(kSteps / Storage::writeDelay) * 9 / 10);
  EXPECT_LE(last, unsigned(kSteps / Storage::writeDelay));
  EXPECT_EQ(unit.level->getStorageStatus(), Storable::CHANGED);
  EXPECT_EQ(stored(unit.level), floatBytes(-6));

  full.reset();
  Log recovered;
  settle(unit.all());
  const std::string told = recovered.text();
  EXPECT_EQ(told.rfind("I (Storage): root\\level stored after ", 0), 0u) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(stored(unit.level), floatBytes(1));

  // Failing again later is a new first failure, told at once.
  full = std::make_unique<UnwritableFile>(path(unit.level), EIO);
  unit.level->setValue(2);
  Log again;
  for (int i = 0; i < 2 * Storage::writeDelay; ++i) Storage::tasks();
  EXPECT_EQ(again.text(), "ERROR (Storage): root\\level not stored in file " + id + ": Input/output error\n");
}

// A disk full already at the first start: the defaults that cannot be written are one cause, told
// once with the first value and then as a count, not once for every value. A value changed later
// is told on its own, as any value that cannot be stored, and named at the stop.
TEST_F(StorageTest, DefaultsNotWrittenOnAFullDiskAreToldOnceThenCounted) {
  SmallDisk disk(home.path(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  ASSERT_EQ(mkdir(home.file("storage").c_str(), 0755), 0);
  disk.fill();
  SteppedClock clock;
  Unit unit;
  std::vector<std::unique_ptr<Block>> blocks;
  for (const char* id : {"b1", "b2", "b3", "b4", "b5"}) blocks.push_back(std::make_unique<Block>(id));
  Log log;
  for (Node* node : unit.all()) EXPECT_EQ(Storage::addItem(node), 0);
  for (auto& block : blocks) EXPECT_EQ(Storage::addItem(block.get()), 0);
  for (int i = 0; i < 100; ++i) {
    Storage::tasks();
    clock.advance(10000);
  }
  unit.mode->setValue("Lead");
  for (int i = 0; i < 2 * Storage::writeDelay; ++i) Storage::tasks();
  EXPECT_EQ(Storage::flushForStop(), "I (Storage): terminated, 0 changed values stored, 1 not stored: root\\mode");
  EXPECT_EQ(log.text(), "I (Storage): Initializing storage\n"
                        "ERROR (Storage): root\\level not stored in file " + std::string(unit.level->getStorageId()) +
                            ": No space left on device\n"
                            "ERROR (Storage): the defaults of 7 more values not stored: No space left on device\n"
                            "ERROR (Storage): root\\mode not stored in file " + unit.mode->getStorageId() +
                            ": No space left on device\n");
}

// The stop's line tells how many changed values were stored and names those that could not be.
TEST_F(StorageTest, TheStopNamesTheValuesItCouldNotStore) {
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  Storage::tasks();
  EXPECT_EQ(Storage::flushForStop(), "I (Storage): terminated, 0 changed values stored");
  unit.title->setValue("Last words");
  unit.mode->setValue("Lead");
  unit.level->setValue(4);
  UnwritableFile full(path(unit.level), ENOSPC);
  Log log;
  EXPECT_EQ(Storage::flushForStop(), "I (Storage): terminated, 2 changed values stored, 1 not stored: root\\level");
  EXPECT_EQ(stored(unit.title), std::string("Last words\0", 11));
  EXPECT_EQ(stored(unit.mode), std::string("Lead\0", 5));
  EXPECT_EQ(stored(unit.level), floatBytes(-6));
}

// Whatever a kill, a power cut or a hand left at a value's temporary name is cleared before the
// write, which then reaches the value's file: nothing is opened there (a pipe would wait for a
// reader, a link would take the bytes elsewhere) and a folder with content is kept aside.
TEST_F(StorageTest, WhateverStandsAtTheTemporaryNameDoesNotStopTheWrite) {
  enum Make { File, EmptyFolder, FullFolder, Pipe, LinkOut, DanglingLink, Socket };
  struct Case {
    const char* name;
    Make make;
  } cases[] = {{"a file", File},
               {"an empty folder", EmptyFolder},
               {"a folder with content", FullFolder},
               {"a named pipe", Pipe},
               {"a link to a file elsewhere", LinkOut},
               {"a dangling link", DanglingLink},
               {"a socket", Socket}};
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  const std::string outside = home.file("outside");
  float value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string temp = path(unit.level) + ".tmp";
    writeFile(outside, "keep");
    switch (c.make) {
      case File:
        writeFile(temp, "half a val");
        break;
      case EmptyFolder:
        ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
        break;
      case FullFolder:
        ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
        writeFile(temp + "/inside", "x");
        break;
      case Pipe:
        ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
        break;
      case LinkOut:
        ASSERT_EQ(symlink(outside.c_str(), temp.c_str()), 0);
        break;
      case DanglingLink:
        ASSERT_EQ(symlink(home.file("nowhere").c_str(), temp.c_str()), 0);
        break;
      case Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(temp.size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, temp.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
        break;
      }
    }
    unit.level->setValue(++value);
    Log log;
    EXPECT_EQ(unit.level->storeStorage(), 1);
    const std::string out = log.text();
    EXPECT_EQ(stored(unit.level), floatBytes(value));
    EXPECT_FALSE(exists(temp));
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_FALSE(exists(home.file("nowhere")));
    if (c.make == FullFolder) {
      EXPECT_EQ(readFile(temp + ".bad/inside"), "x") << "kept aside";
      EXPECT_EQ(out, "W (nvs_set_blob): folder " + temp + " set aside as " + temp + ".bad\n");
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

// The first step, once every list has completed its interrupted swap, removes the temporary files
// that writes cut short left behind, with one line, and touches nothing else in storage.
TEST_F(StorageTest, TheFirstStepRemovesLeftoverTemporaryFiles) {
  auto unit = std::make_unique<Unit>();
  for (Node* node : unit->all()) Storage::addItem(node);
  unit->level->setValue(3);
  unit->title->setValue("kept");
  Storage::flush();
  const std::string dir = home.file("storage/");
  const std::string level = unit->level->getStorageId();
  const std::vector<std::string> others = {level + ".bad", "12345678.swap", "12345678.swap.bad", "notes", "x.tmp.bad"};
  for (const std::string& name : others) writeFile(dir + name, "other");

  Storage::resetForTest();
  unit = std::make_unique<Unit>();
  for (Node* node : unit->all()) Storage::addItem(node);
  writeFile(dir + level + ".tmp", std::string(3, 'h'));  // beside a stored value
  writeFile(dir + "87654321.tmp", "half");                // beside nothing
  writeFile(dir + "12345678.swap.tmp", "half a record");
  ASSERT_EQ(mkfifo((dir + "5555x.tmp").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir + "4444x.tmp").c_str(), 0755), 0);
  std::vector<std::string> before;
  for (Node* node : unit->all()) before.push_back(stored(node));

  Log log;
  Storage::tasks();
  Storage::tasks();
  EXPECT_EQ(log.text(), "I (Storage): 5 leftover temporary files removed\n");
  for (const char* name : {".tmp", "87654321.tmp", "12345678.swap.tmp", "5555x.tmp", "4444x.tmp"})
    EXPECT_FALSE(exists(dir + (name[0] == '.' ? level + name : name))) << name;
  for (const std::string& name : others) EXPECT_EQ(readFile(dir + name), "other") << name;
  std::vector<std::string> after;
  for (Node* node : unit->all()) after.push_back(stored(node));
  EXPECT_EQ(after, before);
  EXPECT_EQ(unit->level->getValue(), 3);
  EXPECT_EQ(unit->title->toString(), "kept");

  // A start that finds none says nothing.
  Storage::resetForTest();
  unit = std::make_unique<Unit>();
  for (Node* node : unit->all()) Storage::addItem(node);
  Log quiet;
  Storage::tasks();
  EXPECT_EQ(quiet.text(), "");
}

// A unit switched off while writing leaves a value that loads whole: the old or the new one,
// never one that would be set aside at the next start.
TEST_F(StorageTest, KilledWriterLeavesAValueThatLoads) {
  Unit unit;
  for (Node* node : unit.all()) Storage::addItem(node);
  const std::string first(900, 'a');
  const std::string second(3000, 'b');
  unit.title->setValue(first);
  unit.title->storeStorage();
  std::mt19937 rng(4321);
  for (int round = 0; round < 40; ++round) {
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        unit.title->setValue(i % 2 ? first : second);
        unit.level->setValue(i % 2 ? 1.0f : 2.0f);
        unit.title->storeStorage();
        unit.level->storeStorage();
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(100, 8000)(rng));
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);

    Log log;
    for (Node* node : {static_cast<Node*>(unit.title), static_cast<Node*>(unit.level)}) {
      node->setStorageStatus(Storable::NOT_LOADED);
      ASSERT_EQ(node->loadStorage(), 1) << "round " << round;
    }
    std::string text = unit.title->toString();
    ASSERT_TRUE(text == first || text == second) << "round " << round << ": " << text.size() << " bytes";
    float level = unit.level->getValue();
    ASSERT_TRUE(level == -6.0f || level == 1.0f || level == 2.0f) << level;
    ASSERT_EQ(log.text(), "");
  }
  DIR* dir = opendir(home.file("storage").c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir))
    EXPECT_EQ(strstr(entry->d_name, ".bad"), nullptr) << entry->d_name;
  closedir(dir);
}

}  // namespace
