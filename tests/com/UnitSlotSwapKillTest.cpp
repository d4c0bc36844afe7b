// Two presets of the running unit swapped over and over with "dswap" while the unit is killed at
// random moments: whenever it starts again, each of the two slots holds one of the two presets,
// whole, and neither is lost or doubled; the temporary files the kills left are gone after a start.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/com/UnitHarness.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {
constexpr int kPresetBytes = 16384;
constexpr int kChunk = 128;
const int kSlots[2] = {0, 3};

struct Preset {
  std::string name;
  std::string data;
};

Preset makePreset(const std::string& name, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data(kPresetBytes, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return {name, data};
}

// The stored block of a slot: the 128-byte name area, then the data.
std::string block(const Preset& preset) {
  std::string out = preset.name;
  out.resize(128, '\0');
  return out + preset.data;
}

std::string slotFile(int index) { return NodeListElement::idOf("root\\presets:" + std::to_string(index)); }

// The slot as the unit serves it: its name from the list's value, its data from all its chunks,
// asked for in one request (one line each; the replies follow each other unseparated).
Preset readSlot(FramedClient& client, const std::string& names, int index) {
  Preset slot;
  size_t at = names.find("{\"value\":[");
  if (at == std::string::npos) return slot;
  at += 10;
  for (int i = 0; i < index; ++i) at = names.find("\",\"", at) + 2;
  slot.name = names.substr(at + 1, names.find('"', at + 1) - at - 1);
  if (slot.name.empty()) return slot;
  std::string request;
  for (int c = 1; c <= kPresetBytes / kChunk; ++c) {
    if (c > 1) request += "\r\n";
    request += "dread root\\presets:{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(c) + "}";
  }
  const std::string reply = client.request(request);
  for (size_t value = reply.find(",\"value\":\""); value != std::string::npos;
       value = reply.find(",\"value\":\"", value + 1)) {
    const std::string hex = reply.substr(value + 10, 2 * kChunk);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      slot.data += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return slot;
}
// The names in `dir` of files a write left behind.
std::vector<std::string> temporaryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
  }
  return found;
}
}  // namespace

TEST(UnitSlotSwapKill, EveryStartAfterAKillFindsBothPresetsOnceEach) {
  const Preset presets[2] = {makePreset("Clean", 1), makePreset("Lead", 2)};
  UnitProcess unit;
  std::filesystem::create_directories(unit.home.file("storage"));
  for (int k = 0; k < 2; ++k) writeFile(unit.home.file("storage/" + slotFile(kSlots[k])), block(presets[k]));

  std::mt19937 rng(61728);
  int swapped = 0;
  int interrupted = 0;
  int completed = 0;
  int cleaned = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int port = freeTcpPort();
    ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
    auto client = std::make_unique<TcpClient>(port, 20s);
    ASSERT_TRUE(client->valid()) << process.output();
    const std::string names = client->request("read root\\presets");
    const Preset first = readSlot(*client, names, kSlots[0]);
    const Preset second = readSlot(*client, names, kSlots[1]);
    const bool inOrder = first.name == presets[0].name;
    const Preset& expectFirst = presets[inOrder ? 0 : 1];
    const Preset& expectSecond = presets[inOrder ? 1 : 0];
    ASSERT_EQ(first.name, expectFirst.name) << names;
    ASSERT_EQ(second.name, expectSecond.name) << names;
    ASSERT_TRUE(first.data == expectFirst.data) << "slot " << kSlots[0] << " holds a torn or foreign block";
    ASSERT_TRUE(second.data == expectSecond.data) << "slot " << kSlots[1] << " holds a torn or foreign block";
    const std::string out = process.output();
    if (out.find("W (NodeList): interrupted swap") != std::string::npos) ++interrupted;
    if (out.find("W (NodeList): interrupted swap of slots 0 and 3 of root\\presets: completed") != std::string::npos)
      ++completed;
    if (out.find(" leftover temporary files removed\n") != std::string::npos) ++cleaned;
    if (round == kRounds) {
      // What the kills left half-written goes at the start's first storage step.
      const auto giveUp = std::chrono::steady_clock::now() + 30s;
      while (!temporaryFiles(unit.home.file("storage")).empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(20ms);
      EXPECT_EQ(temporaryFiles(unit.home.file("storage")), std::vector<std::string>{}) << process.output();
      break;
    }

    // Swaps back to back, five to a request so that the unit spends its time inside them, while
    // it is killed at a random moment.
    std::atomic<bool> sending{false};
    std::atomic<int> batches{0};
    std::thread swapper([&, c = std::move(client)] {
      const std::string swap = "dswap root\\presets:{\"index\":0,\"index2\":3}";
      std::string batch, echo;
      for (int i = 0; i < 5; ++i) {
        batch += (i > 0 ? "\r\n" : "") + swap;
        echo += swap;
      }
      sending = true;
      while (c->request(batch, 5s) == echo) ++batches;
    });
    while (!sending.load()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(rng)));
    process.stop(SIGKILL);
    swapper.join();
    swapped += 5 * batches.load();
  }
  // The kills landed inside swaps, not only between them.
  EXPECT_GT(interrupted, 0) << swapped << " swaps";
  RecordProperty("swaps", swapped);
  RecordProperty("interrupted", interrupted);
  RecordProperty("completed", completed);
  RecordProperty("cleaned", cleaned);
}
