// Cost of the storage step on the event thread (one step looks at one item: reads its file and
// compares it with memory) over a unit-sized list of 500 unchanged items, and of the keyed hash of
// a 64-character text that the remote protocol computes up to twice per request.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"

namespace {

// 400 floats and 100 texts on a temporary home, registered (so written) once for the whole run.
void registerItems() {
  static bool done = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "pedalyard-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    setenv("PEDALYARD_HOME", dir.c_str(), 1);
    HostProfile::reload();
    static std::deque<std::string> keys;
    Node* root = new NodeItem(nullptr, "root", "", "", "system");
    for (int i = 0; i < 500; ++i) {
      char name[8];
      snprintf(name, sizeof(name), "p%d", i);
      const char* key = keys.emplace_back(name).c_str();
      Node* node = i % 5 == 4 ? static_cast<Node*>(new NodeItem(root, key, key, "a stored name", "string"))
                              : new NodeFloat(root, key, key, 0, 100, 50, "%", 0.5f, false);
      Storage::addItem(node);
    }
    // Every item is in sync: steps only read and compare.
    for (int i = 0; i < 600; ++i) Storage::tasks();
    std::atexit([] { std::filesystem::remove_all(HostProfile::home()); });
    return true;
  }();
  (void)done;
}

void BM_StorageStep(benchmark::State& state) {
  registerItems();
  for (auto _ : state) Storage::tasks();
}
BENCHMARK(BM_StorageStep);

// A whole sweep: every item looked at once (501 steps).
void BM_StorageSweep(benchmark::State& state) {
  registerItems();
  for (auto _ : state)
    for (int i = 0; i < 501; ++i) Storage::tasks();
}
BENCHMARK(BM_StorageSweep)->Unit(benchmark::kMillisecond);

void BM_Hash64(benchmark::State& state) {
  const std::string text = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  for (auto _ : state) benchmark::DoNotOptimize(Security::generateHash(text));
}
BENCHMARK(BM_Hash64);

}  // namespace
