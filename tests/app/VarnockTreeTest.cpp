// The unit's complete tree as the application builds it: every stored file has a name of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/app/VarnockFixture.h"

namespace {
using VarnockTree = VarnockFixture;
}  // namespace

// Ids are hashes of paths cut to eight characters; two items on one id would share a file and
// overwrite each other's value. Checked over every node (persisted today or not) and every slot.
TEST_F(VarnockTree, EveryStoredFileNameIsDistinct) {
  EXPECT_EQ(log.find("already used by"), std::string::npos) << log;

  auto all = root->getChildrenMap();
  ASSERT_GT(all.size(), 250u) << "the complete tree";
  std::set<std::string> ids;
  int persisted = 0;
  testing::internal::CaptureStdout();
  for (auto& [path, node] : all) {
    if (node->getStorageStatus() != Storable::NOT_LOADED) ++persisted;
    node->createId();
    ids.insert(node->getStorageId());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ids.size(), all.size());

  // A fresh home gets one file per persisted node and per list slot (presets, two model lists,
  // impulse responses): none of them shares its name.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.file("storage"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, static_cast<size_t>(persisted) + 60 + 50 + 50 + 20);
  EXPECT_GT(persisted, 20);
}
