// Slot lists shared as the unit shares them: the communication thread moves slots with the
// transfer requests while the event thread saves and loads presets and renames slots, and the
// compile thread looks slots up by name. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ListFixture.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeList.h"
#include "nodes/NodeParList.h"
#include "nodes/NodePreset.h"

namespace {
using namespace listtest;

class NodeListThreads : public ListFixture {};

TEST_F(NodeListThreads, TransfersPresetsAndLookupsRunTogether) {
  NodeList* presets = new NodeList(tree->root, "presets", "Presets", "pst_pst", 2048, 6);
  NodeList* models = new NodeList(tree->root, "nam", "NAM list", "nam", 8192, 3, 512, true);
  Node* app = tree->folder(tree->root, "app");
  NodePreset* preset = new NodePreset(app, "preset", "Preset", "", presets);
  NodeFloat* gain = new NodeFloat(tree->folder(app, "amp"), "gain", "Gain", 0, 10, 5, "", 0.5f, false);
  NodeParList* model = new NodeParList(app, "model", "Model", "M0", models);
  const Bytes text0 = modelText(8192, 6000, 1), text1 = modelText(8192, 7000, 2);
  models->setElementAt(0, "M0", text0.data());
  models->setElementAt(1, "M1", text1.data());
  gain->setValue(1);
  preset->saveAs(4, "P4");
  gain->setValue(9);
  preset->saveAs(5, "P5");
  std::atomic<int> modelChanges{0};
  models->setOnDataChange([&](NodeList*, int) { modelChanges.fetch_add(1); });

  constexpr int kRounds = 40;
  std::atomic<bool> done{false};
  std::thread com([&] {
    Client plain(presets), gz(models);
    gz.setChunk(512);
    Bytes data = randomBytes(2048, 3);
    auto plainChunks = plain.chunksOf(data, false);
    for (int r = 0; r < kRounds; ++r) {
      // Slots 0 and 1 of the presets, 2 of the models: the other threads leave them to this one.
      EXPECT_EQ(plain.writeSlot(r % 2, "remote" + std::to_string(r % 2), plainChunks), plain.status(r % 2, -1));
      EXPECT_EQ(plain.readPlain(r % 2), data);
      EXPECT_TRUE(presets->parseSwapJSON(presets->getPath() + ":{\"index\":0,\"index2\":1}"));
      Bytes payload = r % 2 ? text1 : text0;
      EXPECT_EQ(gz.writeSlot(2, "M2", gz.chunksOf(gzip(payload), true)), gz.status(2, -1));
      EXPECT_EQ(gz.readGzip(2), payload);
      EXPECT_EQ(gz.readGzip(r % 2), r % 2 ? text1 : text0);
    }
    done.store(true);
  });
  std::thread event([&] {
    int r = 0;
    while (!done.load()) {
      preset->setValue(r % 2 ? "P4" : "P5");
      gain->setValue(static_cast<float>(r % 10));
      preset->saveAs(3, "P3");
      presets->setNameAt(4, "P4x");
      presets->setNameAt(4, "P4");
      preset->isEdited();
      ++r;
    }
  });
  std::thread compile([&] {
    int lookups = 0;
    while (!done.load()) {
      EXPECT_EQ(model->getIndex(), 0);
      EXPECT_EQ(models->indexOf("M1"), 1);
      EXPECT_EQ(models->textAt(1).size(), std::string(reinterpret_cast<const char*>(text1.data())).size());
      presets->getJSON(DESC_FULL);
      preset->getJSON(DESC_VALUE);
      presets->indexOf("P3");
      // What the storage step writes: the selections as their slots' files name them.
      preset->copyStorageData();
      model->copyStorageData();
      ++lookups;
    }
    EXPECT_GT(lookups, 0);
  });
  com.join();
  event.join();
  compile.join();

  EXPECT_EQ(modelChanges.load(), kRounds);
  EXPECT_EQ(presets->nameAt(4), "P4");
  EXPECT_EQ(presets->indexOf("P3"), 3);
  EXPECT_TRUE(preset->setValue("P4"));
  EXPECT_EQ(gain->getValue(), 1.0f);
}

}  // namespace
