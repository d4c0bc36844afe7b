// Cost of the slot transfers and of presets: deflating and inflating a full 524288-byte model slot,
// the chunk-1 read that compresses it and a whole gzip upload, and saving and loading a preset of a
// 200-node tree (the load runs while the audio is faded out, which takes about 6.7 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "nodes/ListTransfer.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "porting/HostProfile.h"

namespace {

constexpr size_t kModelSize = 524288;

// A temporary home for the slot files, unless another benchmark of this run made one already.
void useTemporaryHome() {
  static bool done = [] {
    if (getenv("PEDALYARD_HOME") != nullptr) return true;
    static std::string dir = (std::filesystem::temp_directory_path() / "pedalyard-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    setenv("PEDALYARD_HOME", dir.c_str(), 1);
    HostProfile::reload();
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  (void)done;
}

// A model file's kind of text (numbers of a weight array) of `textBytes`, zero padded to a slot.
std::vector<uint8_t> modelSlot(size_t textBytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "{\"version\":\"0.5.4\",\"architecture\":\"WaveNet\",\"weights\":[";
  while (text.size() + 16 < textBytes) text += std::to_string(static_cast<int>(rng() % 200000) - 100000) + "e-6,";
  text += "0]}";
  std::vector<uint8_t> slot(kModelSize, 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(std::min(text.size(), kModelSize)), slot.begin());
  return slot;
}

std::string hex(const uint8_t* bytes, size_t count) {
  std::string out;
  ListTransfer::appendHex(out, bytes, count);
  return out;
}

// Arg: bytes of model text in the slot.
void BM_GzipDeflateModelSlot(benchmark::State& state) {
  std::vector<uint8_t> slot = modelSlot(static_cast<size_t>(state.range(0)), 1);
  std::vector<uint8_t> out(kModelSize);
  size_t size = 0;
  for (auto _ : state) {
    size = ListTransfer::gzipCompress(slot.data(), kModelSize, out.data(), kModelSize);
    benchmark::DoNotOptimize(size);
  }
  state.counters["image_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelSize));
}
BENCHMARK(BM_GzipDeflateModelSlot)->Arg(300000)->Arg(kModelSize)->Unit(benchmark::kMillisecond);

void BM_GzipInflateModelSlot(benchmark::State& state) {
  std::vector<uint8_t> slot = modelSlot(static_cast<size_t>(state.range(0)), 1);
  std::vector<uint8_t> image(kModelSize);
  image.resize(ListTransfer::gzipCompress(slot.data(), kModelSize, image.data(), kModelSize));
  std::vector<uint8_t> out(kModelSize);
  std::string error;
  for (auto _ : state) {
    size_t produced = 0;
    bool ok = ListTransfer::gzipInflate(image.data(), image.size(), out.data(), kModelSize, &produced, &error);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelSize));
}
BENCHMARK(BM_GzipInflateModelSlot)->Arg(300000)->Arg(kModelSize)->Unit(benchmark::kMillisecond);

// Six model slots of a 1024-byte-chunk gzip list, built once.
NodeList* modelList() {
  static NodeList* list = [] {
    useTemporaryHome();
    Node* root = new NodeItem(nullptr, "benchroot", "", "", "system");
    NodeList* l = new NodeList(root, "nam_amp", "NAM list", "nam", kModelSize, 6, 1024, true);
    for (int i = 0; i < 6; ++i)
      l->setElementAt(i, std::string(1, static_cast<char>('A' + i)), modelSlot(300000, static_cast<unsigned>(i + 1)).data());
    return l;
  }();
  return list;
}

// "dread" of chunk 1 of `slots` slots in turns: two are both kept compressed after their first
// read; six are more than a list keeps, so that every read compresses its slot again (the cost of
// a chunk-1 read of a slot not read lately, or changed).
void BM_DreadChunk1ModelSlot(benchmark::State& state) {
  NodeList* list = modelList();
  const int slots = static_cast<int>(state.range(0));
  int i = 0;
  for (auto _ : state) {
    const std::string arg = "benchroot\\nam_amp:{\"index\":" + std::to_string(i++ % slots) + ",\"chunk\":1}";
    benchmark::DoNotOptimize(list->parseReadJSON(arg));
  }
}
BENCHMARK(BM_DreadChunk1ModelSlot)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

// A whole gzip upload of a model slot: name, every chunk of hex text, the commit with inflate and
// the synchronous write of the slot's file (flushed, renamed, its directory flushed).
void BM_DwriteModelSlot(benchmark::State& state) {
  NodeList* list = modelList();
  std::vector<uint8_t> slots[] = {modelSlot(300000, 3), modelSlot(300000, 4)};
  std::vector<std::string> requests[2];
  const std::string name = hex(reinterpret_cast<const uint8_t*>("C\0"), 2) + std::string(252, '0');
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> image(kModelSize);
    image.resize(ListTransfer::gzipCompress(slots[k].data(), kModelSize, image.data(), kModelSize));
    auto arg = [](int chunk, const std::string& value) {
      return "benchroot\\nam_amp:{\"index\":1,\"chunk\":" + std::to_string(chunk) + ",\"value\":\"" + value + "\"}";
    };
    requests[k].push_back(arg(0, name));
    size_t chunk = 1;
    for (size_t at = 0; at < image.size(); at += 1024, ++chunk) {
      std::string value = hex(image.data() + at, std::min<size_t>(1024, image.size() - at));
      if (value.size() < 2048) value += "gz";
      value.resize(2048, '0');
      requests[k].push_back(arg(static_cast<int>(chunk), value));
    }
    if (image.size() % 1024 == 0) requests[k].push_back(arg(static_cast<int>(chunk), "gz" + std::string(2046, '0')));
  }
  int round = 0;
  for (auto _ : state) {
    for (const std::string& request : requests[round++ & 1]) list->parseWriteJSON(request);
    benchmark::DoNotOptimize(list->writeStatusJSON());
  }
  state.counters["chunks"] = static_cast<double>(requests[0].size());
}
BENCHMARK(BM_DwriteModelSlot)->Unit(benchmark::kMillisecond);

// A preset node over about 200 parameters: 10 effect folders of a switch, 15 floats, an enum and a
// sub-folder of 2 floats.
struct PresetTree {
  NodePreset* preset;
  std::vector<NodeFloat*> floats;
  int nodes = 0;
};

PresetTree& presetTree() {
  static PresetTree tree = [] {
    useTemporaryHome();
    static std::deque<std::string> keys;
    PresetTree t;
    Node* root = new NodeItem(nullptr, "proot", "", "", "system");
    NodeList* list = new NodeList(root, "presets", "Presets", "pst_pst", 16384, 4);
    Node* app = new NodeItem(root, "app", "", "", "system");
    t.preset = new NodePreset(app, "preset", "Preset", "", list);
    for (int b = 0; b < 10; ++b) {
      const char* key = keys.emplace_back("block" + std::to_string(b)).c_str();
      Node* block = new NodeItem(app, key, key, "", "hfolder");
      new NodeOnOff(block, "on_off", "OFF");
      for (int p = 0; p < 15; ++p) {
        const char* param = keys.emplace_back("param" + std::to_string(p)).c_str();
        t.floats.push_back(new NodeFloat(block, param, param, 0, 100, 50, "%", 0.5f, false, 1));
      }
      new NodeEnum(block, "shape", "Shape", {"Triang", "Sin", "Square"}, "Sin");
      Node* sub = new NodeItem(block, "tone", "Tone", "", "vfolder");
      t.floats.push_back(new NodeFloat(sub, "lo", "Low", 20, 2000, 100, "Hz", 0.2f, false));
      t.floats.push_back(new NodeFloat(sub, "hi", "High", 200, 20000, 8000, "Hz", 0.2f, false));
      t.nodes += 21;
    }
    // Two presets in which every float differs.
    for (size_t i = 0; i < t.floats.size(); ++i) t.floats[i]->setValue(static_cast<float>(30 + i % 40));
    t.preset->saveAs(0, "A");
    for (size_t i = 0; i < t.floats.size(); ++i) t.floats[i]->setValue(static_cast<float>(20 + i % 50));
    t.preset->saveAs(1, "B");
    return t;
  }();
  return tree;
}

void BM_PresetToString200(benchmark::State& state) {
  PresetTree& t = presetTree();
  for (auto _ : state) benchmark::DoNotOptimize(t.preset->presetToString());
  state.counters["nodes"] = t.nodes;
}
BENCHMARK(BM_PresetToString200)->Unit(benchmark::kMicrosecond);

// The text, the slot and its synchronous file write (flushed, renamed, its directory flushed).
void BM_PresetSave200(benchmark::State& state) {
  PresetTree& t = presetTree();
  int i = 0;
  for (auto _ : state) {
    t.floats[0]->setValue(static_cast<float>(i++ % 100));  // so that the slot really changes
    t.preset->saveAs(2, "C");
  }
}
BENCHMARK(BM_PresetSave200)->Unit(benchmark::kMicrosecond);

// Alternating between two presets: every float changes at every load.
void BM_PresetLoad200(benchmark::State& state) {
  PresetTree& t = presetTree();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(t.preset->setValue(i++ & 1 ? "A" : "B"));
}
BENCHMARK(BM_PresetLoad200)->Unit(benchmark::kMicrosecond);

}  // namespace
