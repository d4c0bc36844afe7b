// The unit's storage as a user meets it: on a disk that fills up, nothing is shown or acknowledged
// as stored that a restart would not find, values reach their files once there is room, and
// saves and uploads work again; and a start that finds something other than a file in a value's
// place sets it aside and goes on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/app/RunningApp.h"
#include "tests/support/GzipText.h"
#include "tests/support/HexText.h"
#include "tests/support/ReadOnlyDir.h"
#include "tests/support/SmallDisk.h"

namespace {
using namespace std::chrono_literals;

const std::string kPreset = "root\\app\\preset", kGain = "root\\app\\amp\\gain", kVol = "root\\app\\output\\vol";

std::string floatBytes(float value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

// Hex text of `bytes` padded with zeros to `size` bytes.
std::string paddedHex(const std::string& bytes, size_t size) {
  return hexOf(bytes) + std::string(2 * (size - std::min(size, bytes.size())), '0');
}

// The unit on a home that is a small disk of its own.
class UnitFullDisk : public RunningApp {
 protected:
  void SetUp() override {
    // The unit's first start writes every slot of its lists (about 55 MB, the model lists most).
    disk = std::make_unique<SmallDisk>(unit.home.path(), size_t(64) << 20);
    if (!disk->mounted()) GTEST_SKIP() << disk->reason();
    RunningApp::SetUp();
  }
  void TearDown() override {
    RunningApp::TearDown();
    disk.reset();
  }

  std::string save(const std::string& name) { return request("write " + kPreset + ":{\"value\":\"" + name + "\",\"save\":\"save\"}"); }

  // A model file into slot 0 of the amp player's list, as a client sends it; the last reply.
  std::string uploadModel(const std::string& name, const std::string& text) {
    const std::string list = "dwrite root\\nam_amp:{\"index\":0,\"chunk\":";
    std::string reply = request(list + "0,\"value\":\"" + paddedHex(name, 128) + "\"}");
    const std::string data = hexOf(gzipText(text)) + "gz";
    for (size_t c = 1; (c - 1) * 2048 < data.size(); ++c) {
      std::string piece = data.substr((c - 1) * 2048, 2048);
      piece.resize(2048, '0');
      reply = request(list + std::to_string(c) + ",\"value\":\"" + piece + "\"}");
    }
    return reply;
  }

  // The stored text of a preset slot, read in its 128 chunks.
  std::string presetText(int slot) {
    std::string reads;
    for (int chunk = 1; chunk <= 128; ++chunk)
      reads += (chunk > 1 ? "\r\n" : "") + std::string("dread root\\presets:{\"index\":") + std::to_string(slot) +
               ",\"chunk\":" + std::to_string(chunk) + "}";
    const std::string replies = request(reads);
    std::string text;
    for (size_t at = replies.find(",\"value\":\""); at != std::string::npos; at = replies.find(",\"value\":\"", at + 1))
      text += bytesOf(replies.substr(at + 10, 256));
    return text.substr(0, text.find('\0'));
  }

  std::string storageFile(const std::string& name) const { return unit.home.file("storage/" + name); }
  // Files in the storage directory that a write left behind.
  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> found;
    if (DIR* d = opendir(unit.home.file("storage").c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
      }
      closedir(d);
    }
    return found;
  }

  std::unique_ptr<SmallDisk> disk;
};

const std::string kModel = "{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{}}";

std::string gainLine(const char* value) { return kGain + ":{\"value\":" + value + "}"; }

TEST_F(UnitFullDisk, NothingIsShownAsStoredThatARestartWouldNotFind) {
  write(kGain, "7");
  save("A");
  write(kGain, "2");
  save("B");
  write(kGain, "3");  // an edit of "B"
  const std::string listed = request("read root\\presets"), models = request("read root\\nam_amp");
  ASSERT_NE(listed.find("[\"A\",\"B\",\"\","), std::string::npos) << listed;
  const std::string volFile = storageFile(NodeListElement::idOf(kVol));
  ASSERT_EQ(readFile(volFile), floatBytes(50));

  disk->fill();
  // The remote writes are echoed, as every write is; the lists and the selection show what the
  // disk holds.
  EXPECT_EQ(save("B"), kPreset + ":{\"value\":\"B\",\"save\":\"save\"}\r\n");
  save("C");
  EXPECT_EQ(uploadModel("crunch", kModel), "dwrite root\\nam_amp:{\"index\":-1,\"chunk\":-1}");
  write(kVol, "80");
  EXPECT_EQ(request("dswap root\\presets:{\"index\":0,\"index2\":1}"), "\r\n") << "a swap is refused";
  EXPECT_EQ(request("read root\\presets"), listed);
  EXPECT_EQ(request("read root\\nam_amp"), models);
  EXPECT_EQ(value(kPreset), "\"B\"");
  EXPECT_NE(presetText(1).find(gainLine("2.000000")), std::string::npos);
  EXPECT_EQ(value(kGain), "3.000000") << "the edit stays";
  EXPECT_EQ(value(kVol), "80.000000");
  const std::string out = process->output();
  for (const char* slot : {"slot 1 of root\\presets", "slot 2 of root\\presets", "slot 0 of root\\nam_amp"})
    EXPECT_NE(out.find(std::string("ERROR (NodeList): ") + slot + " not stored in file "), std::string::npos) << slot;
  EXPECT_NE(out.find(": No space left on device\n"), std::string::npos);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});

  // The value waits in memory: the storage step tries it and fails. With room again it reaches
  // its file at the step's pace; a restart then finds what was shown.
  EXPECT_TRUE(process->waitForOutput("ERROR (Storage): " + kVol + " not stored in file ", 30s)) << process->output();
  EXPECT_EQ(readFile(volFile), floatBytes(50));
  disk->free();
  for (auto giveUp = std::chrono::steady_clock::now() + 30s;
       readFile(volFile) != floatBytes(80) && std::chrono::steady_clock::now() < giveUp;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readFile(volFile), floatBytes(80));
  restart();
  EXPECT_EQ(request("read root\\presets"), listed);
  EXPECT_EQ(request("read root\\nam_amp"), models);
  EXPECT_EQ(value(kPreset), "\"B\"");
  EXPECT_NE(presetText(1).find(gainLine("2.000000")), std::string::npos);
  EXPECT_EQ(value(kVol), "80.000000");

  // The same saves and the upload, sent again, are taken, and the next start has them.
  write(kGain, "3");
  save("B");
  save("C");
  EXPECT_EQ(uploadModel("crunch", kModel), "dwrite root\\nam_amp:{\"index\":0,\"chunk\":-1}");
  EXPECT_NE(request("read root\\nam_amp").find("[\"crunch\",\"\","), std::string::npos);
  restart();
  EXPECT_NE(request("read root\\presets").find("[\"A\",\"B\",\"C\",\"\","), std::string::npos);
  EXPECT_NE(request("read root\\nam_amp").find("[\"crunch\",\"\","), std::string::npos);
  EXPECT_EQ(value(kPreset), "\"C\"");
  EXPECT_NE(presetText(1).find(gainLine("3.000000")), std::string::npos);
  EXPECT_NE(presetText(0).find(gainLine("7.000000")), std::string::npos) << "written before the disk filled";
  EXPECT_EQ(value(kVol), "80.000000");
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

// Deleting a preset is how a user makes room, so on a full disk it must not need room: the slot
// is emptied for good (its file no longer holds the preset), the disk has more room than before,
// and the next start finds the slot empty without setting anything aside.
TEST_F(UnitFullDisk, ADeleteEmptiesItsSlotAndFreesRoom) {
  write(kGain, "7");
  save("A");
  write(kGain, "2");
  save("B");
  ASSERT_NE(request("read root\\presets").find("[\"A\",\"B\",\"\","), std::string::npos);
  // The selection reaches its file at the storage step's pace; the disk fills after that.
  const std::string selection = storageFile(NodeListElement::idOf(kPreset));
  for (auto giveUp = std::chrono::steady_clock::now() + 30s;
       readFile(selection) != std::string("B", 2) && std::chrono::steady_clock::now() < giveUp;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(readFile(selection), std::string("B", 2));
  disk->fill();
  const size_t room = disk->available();

  const std::string reply =
      request("dwrite root\\presets:{\"index\":0,\"chunk\":-1,\"value\":\"" + std::string(256, '0') + "\"}");
  EXPECT_EQ(reply, "dwrite root\\presets:{\"index\":0,\"chunk\":-1}");
  const std::string emptied = request("read root\\presets");
  EXPECT_NE(emptied.find("[\"\",\"B\",\"\","), std::string::npos) << emptied;
  EXPECT_GT(disk->available(), room);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
  EXPECT_EQ(process->output().find("not stored in file"), std::string::npos) << process->output();

  restart();
  EXPECT_EQ(request("read root\\presets"), emptied);
  EXPECT_EQ(value(kPreset), "\"B\"");
  EXPECT_NE(presetText(1).find(gainLine("2.000000")), std::string::npos);
  EXPECT_EQ(process->output().find("set aside"), std::string::npos) << process->output();
}

// A value that cannot be stored on a full disk is told once with its node path and the reason,
// then at most every 10 s with the count while the step keeps trying it; once there is room it is
// stored, which is told too. A value still not stored when the unit is stopped is named.
TEST_F(UnitFullDisk, AFailingValueIsToldOnceThenEveryTenSecondsAndNamedAtTheStop) {
  const std::string id = NodeListElement::idOf(kVol), volFile = storageFile(id);
  const std::string first = "ERROR (Storage): " + kVol + " not stored in file " + id + ": No space left on device\n";
  disk->fill();
  const size_t from = process->output().size();
  write(kVol, "80");
  ASSERT_TRUE(process->waitForOutput(first, 30s)) << process->output();
  // Watched for 30 s (the step tries it about twice a second all the while).
  std::this_thread::sleep_for(30s);
  const std::string out = process->output().substr(from);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    if (line.find("(Storage)") != std::string::npos || line.find("(nvs_") != std::string::npos ||
        line.find("/storage/") != std::string::npos)
      lines.push_back(line);
  }
  EXPECT_LE(lines.size(), 5u) << out;
  EXPECT_EQ(process->countInOutput(first), 1) << out;
  const std::string still = "ERROR (Storage): " + kVol + " still not stored in file " + id + ": No space left on device, ";
  const int repeats = process->countInOutput(still);
  EXPECT_GE(repeats, 2) << out;
  EXPECT_LE(repeats, 4) << out;
  EXPECT_EQ(readFile(volFile), floatBytes(50));

  disk->free();
  ASSERT_TRUE(process->waitForOutput("I (Storage): " + kVol + " stored after ", 30s)) << process->output();
  EXPECT_EQ(readFile(volFile), floatBytes(80));

  disk->fill();
  client = std::make_unique<TcpClient>(port, 20s);  // the unit closed the idle connection
  write(kVol, "81");
  ASSERT_TRUE(process->waitForCount(first, 2, 30s)) << process->output();
  client.reset();
  EXPECT_NE(process->stop(SIGTERM, 30s), -1);
  EXPECT_NE(process->output().find(" changed values stored, 1 not stored: " + kVol + "\n"), std::string::npos)
      << process->output();
  process = nullptr;
  disk->free();
  start();
  EXPECT_EQ(value(kVol), "80.000000") << "what the disk held";
}

// Storage lines of the log: those of the storage service and of the lists' slots.
int storageLines(const std::string& out) {
  int lines = 0;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    if (line.find("Storage") != std::string::npos || line.find("storage") != std::string::npos ||
        line.find("(nvs_") != std::string::npos || line.find("(NodeList)") != std::string::npos)
      ++lines;
  }
  return lines;
}

// A home whose disk is full before the unit's first start: the defaults it cannot write are told
// once and then counted, not once for every value; a value changed afterwards is told on its own
// and named at the stop.
class UnitFullDiskAtStart : public RunningApp {
 protected:
  void SetUp() override {
    disk = std::make_unique<SmallDisk>(unit.home.path(), size_t(1) << 20);
    if (!disk->mounted()) GTEST_SKIP() << disk->reason();
    ASSERT_EQ(mkdir(unit.home.file("storage").c_str(), 0755), 0);
    disk->fill();
    RunningApp::SetUp();
  }
  void TearDown() override {
    RunningApp::TearDown();
    disk.reset();
  }
  std::unique_ptr<SmallDisk> disk;
};

TEST_F(UnitFullDiskAtStart, TheDefaultsNotWrittenAreCountedInOneLine) {
  ASSERT_TRUE(process->waitForOutput(" more values not stored: No space left on device\n", 30s)) << process->output();
  write(kVol, "70");
  ASSERT_TRUE(process->waitForOutput("ERROR (Storage): " + kVol + " not stored in file ", 30s)) << process->output();
  EXPECT_LE(storageLines(process->output()), 10) << process->output();
  client.reset();
  EXPECT_EQ(process->stop(SIGTERM, 30s), 128 + SIGTERM) << process->output();
  EXPECT_NE(process->output().find(" changed values stored, 1 not stored: " + kVol + "\n"), std::string::npos)
      << process->output();
  process = nullptr;
}

// The unit's storage on an ordinary disk.
class UnitStorage : public RunningApp {
 protected:
  std::string storageFile(const std::string& name) const { return unit.home.file("storage/" + name); }
  std::string slotFile(const std::string& list, int i) const {
    return storageFile(NodeListElement::idOf(list + ":" + std::to_string(i)));
  }
  std::string save(const std::string& name) { return request("write " + kPreset + ":{\"value\":\"" + name + "\",\"save\":\"save\"}"); }
  // Every entry of the storage directory by name, with a file's content.
  std::map<std::string, std::string> storedFiles() const {
    std::map<std::string, std::string> files;
    if (DIR* d = opendir(unit.home.file("storage").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') files[e->d_name] = readFile(storageFile(e->d_name));
      closedir(d);
    }
    return files;
  }
  // Polls until the file holds `content` (30 s at most); what it holds.
  std::string awaitFile(const std::string& path, const std::string& content) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    std::string got = readFile(path);
    while (got != content && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(20ms);
      got = readFile(path);
    }
    return got;
  }
  void stop() {
    client.reset();
    EXPECT_NE(process->stop(SIGTERM, 30s), -1) << process->output();
    process = nullptr;
  }
};

// Temporary files that kills and power cuts left behind (beside a stored value or slot, beside
// nothing, of a swap record) are removed at the next start, with one line; every stored value and
// slot reads as before and nothing else in storage changes.
TEST_F(UnitStorage, LeftoverTemporaryFilesAreRemovedAtTheStart) {
  write(kVol, "77");
  write(kGain, "4");
  EXPECT_EQ(save("A"), kPreset + ":{\"value\":\"A\",\"save\":\"save\"}\r\n");
  const std::string presets = request("read root\\presets"), models = request("read root\\nam_amp");
  stop();
  const std::map<std::string, std::string> before = storedFiles();
  const std::string volFile = storageFile(NodeListElement::idOf(kVol));
  const std::vector<std::string> leftovers = {
      volFile + ".tmp",                                                      // beside a stored value
      slotFile("root\\nam_amp", 1) + ".tmp",                                // a model slot's, 0.5 MB
      storageFile(NodeListElement::idOf("root\\gone\\away") + ".tmp"),    // beside nothing
      storageFile(NodeListElement::idOf("root\\presets") + ".swap.tmp"),  // a swap record's
  };
  writeFile(leftovers[0], floatBytes(13));
  writeFile(leftovers[1], std::string(524288 + 128, 'm'));
  writeFile(leftovers[2], "half");
  writeFile(leftovers[3], "half a record");

  start();
  ASSERT_TRUE(process->waitForOutput("I (Storage): 4 leftover temporary files removed\n", 30s)) << process->output();
  for (const std::string& path : leftovers) EXPECT_EQ(access(path.c_str(), F_OK), -1) << path;
  EXPECT_EQ(value(kVol), "77.000000");
  EXPECT_EQ(value(kPreset), "\"A\"");
  EXPECT_EQ(request("read root\\presets"), presets);
  EXPECT_EQ(request("read root\\nam_amp"), models);
  EXPECT_EQ(storedFiles(), before);

  // The next start finds none and says nothing of them.
  restart();
  EXPECT_EQ(process->countInOutput("leftover temporary files"), 0) << process->output();
}

// A folder or a named pipe at a value's or a slot's temporary name is cleared before the write,
// which then reaches its file; the unit neither waits on the pipe nor loses the value.
TEST_F(UnitStorage, AFolderOrAPipeAtATemporaryNameDoesNotStopTheWrite) {
  const std::string volFile = storageFile(NodeListElement::idOf(kVol));
  ASSERT_EQ(mkdir((volFile + ".tmp").c_str(), 0755), 0);
  writeFile(volFile + ".tmp/inside", "x");
  write(kVol, "60");
  EXPECT_EQ(awaitFile(volFile, floatBytes(60)), floatBytes(60)) << process->output();
  EXPECT_EQ(readFile(volFile + ".tmp.bad/inside"), "x") << "a folder with content is kept aside";

  ASSERT_EQ(mkfifo((volFile + ".tmp").c_str(), 0644), 0);
  write(kVol, "61");
  EXPECT_EQ(awaitFile(volFile, floatBytes(61)), floatBytes(61)) << process->output();

  ASSERT_EQ(mkfifo((slotFile("root\\presets", 0) + ".tmp").c_str(), 0644), 0);
  EXPECT_EQ(save("B"), kPreset + ":{\"value\":\"B\",\"save\":\"save\"}\r\n");
  EXPECT_NE(request("read root\\presets").find("[\"B\",\"\","), std::string::npos);
  ASSERT_EQ(mkdir((slotFile("root\\presets", 1) + ".tmp").c_str(), 0755), 0);
  EXPECT_EQ(save("C"), kPreset + ":{\"value\":\"C\",\"save\":\"save\"}\r\n");
  EXPECT_NE(request("read root\\presets").find("[\"B\",\"C\",\"\","), std::string::npos);
  EXPECT_EQ(process->countInOutput("not stored"), 0) << process->output();

  restart();
  EXPECT_EQ(value(kVol), "61.000000");
  EXPECT_NE(request("read root\\presets").find("[\"B\",\"C\",\"\","), std::string::npos);
}

// A named pipe in the place of the volume's file, and a link to a file outside the storage in the
// place of the alias's: the start neither waits on the pipe nor reads through the link (its file
// would be shown to every client as the alias); both are set aside like any file that holds no
// value, and the values start at their defaults.
class UnitSpecialFile : public RunningApp {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(unit.home.file("storage").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(volFile().c_str(), 0644), 0);
    writeFile(secret.file("secret"), std::string("not for clients\0", 16));
    ASSERT_EQ(symlink(secret.file("secret").c_str(), aliasFile().c_str()), 0);
    RunningApp::SetUp();
  }
  std::string volFile() const { return unit.home.file("storage/" + NodeListElement::idOf(kVol)); }
  std::string aliasFile() const { return unit.home.file("storage/" + NodeListElement::idOf("root\\sys\\alias")); }
  TempDir secret;
};

TEST_F(UnitSpecialFile, ANamedPipeAndALinkAreSetAsideAtTheStart) {
  const std::string id = NodeListElement::idOf(kVol);
  EXPECT_NE(process->output().find("W (Storage): unreadable value " + id + " set aside as " + id + ".bad, default used"),
            std::string::npos)
      << process->output();
  EXPECT_EQ(value(kVol), "50.000000");
  struct stat st {};
  ASSERT_EQ(lstat((volFile() + ".bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(readFile(volFile()), floatBytes(50));
  EXPECT_EQ(value("root\\sys\\alias"), "\"\"");
  ASSERT_EQ(lstat((aliasFile() + ".bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  write(kVol, "70");
  write("root\\sys\\alias", "\"mine\"");
  restart();
  EXPECT_EQ(value(kVol), "70.000000");
  EXPECT_EQ(value("root\\sys\\alias"), "\"mine\"");
  EXPECT_EQ(readFile(secret.file("secret")), std::string("not for clients\0", 16));
}

// Folders with content at every name the unit sets things aside to (which the unit itself leaves
// the first time): for the volume its file and "<id>.bad", for the alias and slot 0 of the presets
// "<id>.tmp" and "<id>.tmp.bad"; and one in slot 1's own place while the unit runs. Each goes aside
// to a free name, nothing set aside before is lost, and all values and slots are stored and come
// back after a restart.
class UnitSetAsideFolders : public UnitStorage {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(unit.home.file("storage").c_str(), 0755), 0);
    for (const std::string& name : {volFile(), volFile() + ".bad"}) folderWithContent(name);
    RunningApp::SetUp();
  }
  static void folderWithContent(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    writeFile(path + "/inside", path);
  }
  std::string volFile() const { return storageFile(NodeListElement::idOf(kVol)); }
  std::string aliasFile() const { return storageFile(NodeListElement::idOf(kAlias)); }

  const std::string kAlias = "root\\sys\\alias";
};

TEST_F(UnitSetAsideFolders, AValueAnAliasAndAPresetAreStoredAndBackAfterARestart) {
  const std::string volId = NodeListElement::idOf(kVol);
  EXPECT_NE(process->output().find("W (Storage): unreadable value " + volId + " set aside as " + volId +
                                   ".bad.1, default used"),
            std::string::npos)
      << process->output();
  const std::string slotFile0 = slotFile("root\\presets", 0);
  // Left while the unit runs, after its start cleared the temporary names.
  for (const std::string& file : {aliasFile(), slotFile0})
    for (const std::string& name : {file + ".tmp", file + ".tmp.bad"}) folderWithContent(name);
  const std::string slotFile1 = slotFile("root\\presets", 1);
  ASSERT_EQ(unlink(slotFile1.c_str()), 0);
  folderWithContent(slotFile1);

  write(kVol, "70");
  write(kAlias, "\"kept\"");
  EXPECT_EQ(save("A"), kPreset + ":{\"value\":\"A\",\"save\":\"save\"}\r\n");
  EXPECT_EQ(save("B"), kPreset + ":{\"value\":\"B\",\"save\":\"save\"}\r\n");
  EXPECT_NE(request("read root\\presets").find("[\"A\",\"B\",\"\","), std::string::npos);
  EXPECT_EQ(awaitFile(volFile(), floatBytes(70)), floatBytes(70)) << process->output();
  EXPECT_EQ(awaitFile(aliasFile(), std::string("kept\0", 5)), std::string("kept\0", 5)) << process->output();
  EXPECT_EQ(process->countInOutput("not stored"), 0) << process->output();

  restart();
  EXPECT_EQ(value(kVol), "70.000000");
  EXPECT_EQ(value(kAlias), "\"kept\"");
  EXPECT_EQ(value(kPreset), "\"B\"");
  EXPECT_NE(request("read root\\presets").find("[\"A\",\"B\",\"\","), std::string::npos);
  // Everything set aside, now and before, is kept.
  const std::map<std::string, std::string> kept = {
      {volFile() + ".bad/inside", volFile() + ".bad"},
      {volFile() + ".bad.1/inside", volFile()},
      {aliasFile() + ".tmp.bad/inside", aliasFile() + ".tmp.bad"},
      {aliasFile() + ".tmp.bad.1/inside", aliasFile() + ".tmp"},
      {slotFile0 + ".tmp.bad/inside", slotFile0 + ".tmp.bad"},
      {slotFile0 + ".tmp.bad.1/inside", slotFile0 + ".tmp"},
      {slotFile1 + ".bad/inside", slotFile1},
  };
  for (const auto& [file, content] : kept) EXPECT_EQ(readFile(file), content) << file;
}

// The unit on an empty home it cannot write (a read-only mount, as when a wrong home was set): it
// says once which directory cannot be used and why, runs with its values in memory, and names at
// the stop the values that were changed but not stored.
class UnitReadOnlyHome : public UnitStorage {
 protected:
  void SetUp() override {
    readOnly = std::make_unique<ReadOnlyDir>(unit.home.path());
    if (!readOnly->readOnly()) GTEST_SKIP() << readOnly->reason();
    RunningApp::SetUp();
  }
  void TearDown() override {
    RunningApp::TearDown();
    readOnly.reset();
  }
  std::unique_ptr<ReadOnlyDir> readOnly;
};

TEST_F(UnitReadOnlyHome, TheCauseIsToldOnceAndTheStopNamesWhatWasNotStored) {
  const std::string cause = "ERROR (Storage): Failed to nvs_flash_init err = 1, the storage directory " +
                            unit.home.path() + "/storage cannot be used: Read-only file system";
  ASSERT_TRUE(process->waitForOutput(cause, 30s)) << process->output();
  write(kVol, "70");
  write("root\\sys\\alias", "\"on a read-only home\"");
  // A save is refused with the reason, as on a full disk.
  save("A");
  EXPECT_EQ(request("read root\\presets").find("[\"A\""), std::string::npos);
  EXPECT_EQ(value(kVol), "70.000000");
  // The storage step keeps trying the changed values meanwhile; 15 s of it.
  std::this_thread::sleep_for(15s);
  const std::string out = process->output();
  EXPECT_LE(storageLines(out), 20) << out;
  EXPECT_EQ(process->countInOutput(cause), 1) << out;
  // The serial port's stand-in cannot make its link in that home either; a PC never falls back to
  // the board's device.
  EXPECT_EQ(out.find("/dev/ttyGS0"), std::string::npos) << out;
  EXPECT_EQ(process->countInOutput("ERROR (NodeList): slot 0 of root\\presets not stored in file " +
                                   NodeListElement::idOf("root\\presets:0") + ": Read-only file system\n"),
            1)
      << out;

  client.reset();
  EXPECT_EQ(process->stop(SIGTERM, 30s), 128 + SIGTERM) << process->output();
  const std::string stopLine = "I (Storage): terminated, 0 changed values stored, 2 not stored: root\\sys\\alias, " + kVol;
  EXPECT_NE(process->output().find(stopLine + "\n"), std::string::npos) << process->output();
  process = nullptr;
}

}  // namespace
