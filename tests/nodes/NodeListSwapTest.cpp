// The swap of two slots across kills: a start that finds the record of a swap under way finishes
// it whatever point the kill reached, and swaps killed at random moments never leave one block in
// both slots.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ListFixture.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodeListSwapIntent.h"

namespace {
using namespace listtest;

// The first line of every start.
const std::string kOpened = "I (Storage): Initializing storage\n";

constexpr int kData = 8;

std::string block(const std::string& name, char fill) {
  std::string out = name;
  out.resize(NodeList::nameAreaSize, '\0');
  return out + std::string(kData, fill);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class NodeListSwapTest : public ListFixture {
 protected:
  std::string slotFile(int i) const { return home.file("storage/" + NodeListElement::idOf("root\\ir:" + std::to_string(i))); }
  std::string recordFile() const { return home.file("storage/" + NodeListElement::idOf("root\\ir") + ".swap"); }
  NodeList* build() { return new NodeList(tree->root, "ir", "IR list", "wav_48000", kData, 4); }
  // The list built again after a kill, with what it logged meanwhile.
  NodeList* restartLogged(std::string& log) {
    testing::internal::CaptureStdout();
    restart();
    NodeList* list = build();
    log = testing::internal::GetCapturedStdout();
    return list;
  }
};
}  // namespace

TEST_F(NodeListSwapTest, InterruptedSwapIsFinishedAtTheNextStart) {
  const std::string a = block("Clean", 'a'), b = block("Lead", 'b'), c = block("Crunch", 'c');
  struct Case {
    const char* killed;
    std::string first, second;  // the two files at the kill
    std::string afterFirst, afterSecond;
    const char* outcome;
  } cases[] = {
      {"before the first file", a, b, a, b, "neither slot had been stored, both as before"},
      {"between the two files", b, b, b, a, "completed"},
      {"before the record went", b, a, b, a, "both slots had been stored"},
      {"record outlived its swap", c, b, c, b, "the slots changed since, left as they are"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.killed);
    restart();
    build();
    NodeListSwapIntent intent("root\\ir", NodeList::nameAreaSize + kData);
    ASSERT_TRUE(intent.write(0, 2, a, b));
    writeFile(slotFile(0), k.first);
    writeFile(slotFile(2), k.second);

    std::string log;
    NodeList* list = restartLogged(log);
    EXPECT_EQ(log, kOpened + "W (NodeList): interrupted swap of slots 0 and 2 of root\\ir: " + k.outcome + "\n");
    EXPECT_EQ(list->nameAt(0), k.afterFirst.c_str());
    EXPECT_EQ(list->nameAt(2), k.afterSecond.c_str());
    EXPECT_EQ(readFile(slotFile(0)), k.afterFirst);
    EXPECT_EQ(readFile(slotFile(2)), k.afterSecond);
    EXPECT_FALSE(exists(recordFile())) << "the record is gone";
    restartLogged(log);
    EXPECT_EQ(log, kOpened) << "and is not acted on again";
  }
}

TEST_F(NodeListSwapTest, UnusableRecordIsSetAsideAndTheSlotsLeftAlone) {
  NodeList* list = build();
  list->setElementAt(0, "Clean", reinterpret_cast<const uint8_t*>(std::string(kData, 'a').data()));
  list->setElementAt(2, "Lead", reinterpret_cast<const uint8_t*>(std::string(kData, 'b').data()));
  const std::string garbage = "not a record of a swap";
  writeFile(recordFile(), garbage);
  std::string log;
  list = restartLogged(log);
  const std::string id = NodeListElement::idOf("root\\ir") + ".swap";
  EXPECT_EQ(log, kOpened + "W (NodeList): swap record " + id + " cannot be used, set aside as " + id + ".bad\n");
  EXPECT_EQ(list->nameAt(0), "Clean");
  EXPECT_EQ(list->nameAt(2), "Lead");
  EXPECT_EQ(storedFiles()[id + ".bad"], garbage);
}

// The screens swap through the list itself: a writer process swapping slots 0 and 3 over and over
// is killed at random moments; every start after that finds both blocks, once each, whole.
TEST_F(NodeListSwapTest, KilledSwapsLeaveBothSlotsOnceEach) {
  const Bytes clean = randomBytes(16384, 11), lead = randomBytes(16384, 12);
  auto buildPresets = [&] { return new NodeList(tree->root, "presets", "Presets", "pst_pst", 16384, 4); };
  NodeList* list = buildPresets();
  list->setElementAt(0, "Clean", clean.data());
  list->setElementAt(3, "Lead", lead.data());
  std::mt19937 rng(977);
  int interrupted = 0;
  for (int round = 0; round < 100; ++round) {
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) list->swap(0, 3);
    }
    usleep(std::uniform_int_distribution<useconds_t>(200, 20000)(rng));
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);

    testing::internal::CaptureStdout();
    restart();
    list = buildPresets();
    const std::string log = testing::internal::GetCapturedStdout();
    interrupted += log.find("interrupted swap") != std::string::npos ? 1 : 0;
    const bool inOrder = list->nameAt(0) == "Clean";
    ASSERT_EQ(slot(list, 0), std::make_pair(std::string(inOrder ? "Clean" : "Lead"), inOrder ? clean : lead))
        << "round " << round << "\n" << log;
    ASSERT_EQ(slot(list, 3), std::make_pair(std::string(inOrder ? "Lead" : "Clean"), inOrder ? lead : clean))
        << "round " << round << "\n" << log;
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a swap";
}
