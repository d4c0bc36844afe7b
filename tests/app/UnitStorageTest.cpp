// The unit's storage as a user meets it: on a disk that fills up, nothing is shown or acknowledged
// as stored that a restart would not find, values reach their files once there is room, and
// saves and uploads work again; and a start that finds something other than a file in a value's
// place sets it aside and goes on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/app/RunningApp.h"
#include "tests/support/GzipText.h"
#include "tests/support/HexText.h"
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
  EXPECT_TRUE(process->waitForOutput(" error " + volFile + "\n", 30s)) << process->output();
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

// A named pipe in the place of the volume's file: the start neither waits on it nor stops; the pipe
// is set aside like any file that holds no value, and the volume starts at its default.
class UnitSpecialFile : public RunningApp {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(unit.home.file("storage").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(volFile().c_str(), 0644), 0);
    RunningApp::SetUp();
  }
  std::string volFile() const { return unit.home.file("storage/" + NodeListElement::idOf(kVol)); }
};

TEST_F(UnitSpecialFile, ANamedPipeForTheVolumeIsSetAsideAtTheStart) {
  const std::string id = NodeListElement::idOf(kVol);
  EXPECT_NE(process->output().find("W (Storage): unreadable value " + id + " set aside as " + id + ".bad, default used"),
            std::string::npos)
      << process->output();
  EXPECT_EQ(value(kVol), "50.000000");
  struct stat st {};
  ASSERT_EQ(lstat((volFile() + ".bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(readFile(volFile()), floatBytes(50));
  write(kVol, "70");
  restart();
  EXPECT_EQ(value(kVol), "70.000000");
}

}  // namespace
