// A slot change is confirmed (its result, the list showing it) only once the directory holding the
// slot's file has been flushed after the rename that put the file in place: a power cut after the
// confirmation cannot bring back the old content. Seen through the file-system seam of the store.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "ListFixture.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodePreset.h"
#include "porting/FileSystem.h"

namespace {
using namespace listtest;

// Records the renames and directory flushes, and what the list showed of the watched slot when the
// directory was flushed after that slot's rename; may make the directory flush fail.
class RecordingFileSystem : public FileSystem {
 public:
  RecordingFileSystem() { FileSystem::install(this); }
  ~RecordingFileSystem() override { FileSystem::install(nullptr); }

  int rename(const char* from, const char* to) override {
    const std::string target = to;
    steps.push_back("rename " + target.substr(target.rfind('/') + 1));
    watchedRenamed = target == watchedFile;
    return FileSystem::rename(from, to);
  }
  int syncDirectory(const char* dir) override {
    steps.push_back(std::string("sync ") + dir);
    if (watchedRenamed && shown) shownAtSync.push_back(shown());
    watchedRenamed = false;
    if (failSync != 0) {
      errno = failSync;
      return -1;
    }
    return FileSystem::syncDirectory(dir);
  }

  std::vector<std::string> steps;
  std::string watchedFile;
  std::function<std::string()> shown;
  std::vector<std::string> shownAtSync;
  int failSync = 0;

 private:
  bool watchedRenamed = false;
};

class StorageDurabilityTest : public ListFixture {
 protected:
  std::string storageDir() const { return home.file("storage"); }
  std::string slotFile(const std::string& list, int i) const {
    return storageDir() + "/" + NodeListElement::idOf("root\\" + list + ":" + std::to_string(i));
  }
  // Every rename is followed at once by a flush of the storage directory.
  void expectEachRenameSynced(const std::vector<std::string>& steps, size_t renames) {
    size_t seen = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].rfind("rename ", 0) != 0) continue;
      ++seen;
      ASSERT_LT(i + 1, steps.size()) << steps[i] << " is the last step";
      EXPECT_EQ(steps[i + 1], "sync " + storageDir()) << "after " << steps[i];
    }
    EXPECT_EQ(seen, renames);
  }
};

TEST_F(StorageDurabilityTest, EverySlotChangeIsConfirmedOnlyOnceItsDirectoryIsFlushed) {
  NodeList* ir = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  NodeList* nam = new NodeList(tree->root, "nam", "NAM list", "nam", 4096, 2, 256, true);
  NodeList* presets = new NodeList(tree->root, "presets", "Presets", "pst_pst", 1024, 3);
  Node* app = new NodeItem(tree->root, "app", "", "", "system");
  NodePreset* preset = new NodePreset(app, "preset", "Preset", "", presets);
  const Bytes a = randomBytes(8, 1), b = randomBytes(8, 2);
  ASSERT_EQ(ir->setElementAt(0, "A", a.data()), 0);
  ASSERT_EQ(nam->setElementAt(0, "old", modelText(4096, 3000, 7).data()), 0);
  Client client(nam);
  client.setChunk(256);
  const auto upload = client.chunksOf(gzip(modelText(4096, 4000, 8)), true);

  struct Case {
    const char* what;
    NodeList* list;
    int slot;                // watched: the list must not show the change before the flush
    std::string before;      // the watched slot's name until then
    size_t renames;
    std::function<bool()> change;
  } cases[] = {
      {"a new slot", ir, 1, "", 1, [&] { return ir->setElementAt(1, "B", b.data()) == 0; }},
      {"an overwrite", ir, 0, "A", 1, [&] { return ir->setElementAt(0, "A", b.data()) == 0; }},
      {"a rename", ir, 0, "A", 1, [&] { return ir->setNameAt(0, "A2") == 0; }},
      {"a delete", ir, 1, "B", 1, [&] { return ir->deleteAt(1) == 0; }},
      // The record, the two slots (the list shows the swap while it is under way).
      {"a swap", ir, -1, "", 3, [&] { return ir->swap(0, 2); }},
      {"a model upload", nam, 0, "old", 1,
       [&] { return client.writeSlot(0, "new", upload) == client.status(0, -1); }},
      {"a preset save", presets, 1, "", 1, [&] { return preset->saveAs(1, "Lead") == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingFileSystem fs;
    if (c.slot >= 0) {
      fs.watchedFile = slotFile(c.list == ir ? "ir" : c.list == nam ? "nam" : "presets", c.slot);
      fs.shown = [&] { return c.list->nameAt(c.slot); };
    }
    ASSERT_TRUE(c.change());
    expectEachRenameSynced(fs.steps, c.renames);
    if (c.slot >= 0) {
      EXPECT_EQ(fs.shownAtSync, std::vector<std::string>{c.before});
    }
  }
}

// A flush of the directory that fails leaves the change unconfirmed: the caller learns why and the
// list keeps showing what it showed.
TEST_F(StorageDurabilityTest, ASlotChangeWhoseDirectoryCannotBeFlushedIsNotConfirmed) {
  NodeList* ir = new NodeList(tree->root, "ir", "IR list", "wav_48000", 8, 3);
  const Bytes a = randomBytes(8, 1), b = randomBytes(8, 2);
  ASSERT_EQ(ir->setElementAt(0, "A", a.data()), 0);
  RecordingFileSystem fs;
  fs.failSync = EIO;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ir->setElementAt(0, "B", b.data()), EIO);
  EXPECT_EQ(ir->setNameAt(0, "A2"), EIO);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ERROR (NodeList): slot 0 of root\\ir not stored in file "), std::string::npos) << log;
  EXPECT_EQ(ir->getValueJSON(), "\"value\":[\"A\",\"\",\"\"]");
  Bytes data(8);
  ASSERT_TRUE(ir->copyDataAt(0, data.data()));
  EXPECT_EQ(data, a);
}

}  // namespace
