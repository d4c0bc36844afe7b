// Compile against exec on two threads while a third writes the nodes (and taps the tempo), as the
// compile, audio and system threads do on the unit. Run under ThreadSanitizer; the output must
// stay finite and bounded throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "effects/DelayEngine.h"
#include "effects/ModulationsEngine.h"
#include "effects/ReverbFDN.h"
#include "tests/effects/TimeBlocksFixture.h"

namespace {

// Writes one setting without test assertions (any thread).
void write(Node* folder, const std::string& path, const std::string& text) {
  Node* node = folder->pathToNode(folder->getPath() + "\\" + path);
  if (auto* number = dynamic_cast<NodeFloat*>(node)) number->setValue(std::stof(text));
  else if (auto* option = dynamic_cast<NodeEnum*>(node)) option->setValue(text);
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// Runs the three threads until each side has done enough rounds (or a few seconds passed).
template <class Block>
void race(Block* block, Node* folder, const std::vector<Settings>& variants, const std::function<void()>& alsoOnWriter) {
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0}, compiles{0};
  std::thread writer([&] {
    for (size_t i = 0; !stop.load(); ++i) {
      for (const auto& [path, text] : variants[i % variants.size()]) write(folder, path, text);
      if (alsoOnWriter) alsoOnWriter();
      writes.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::thread compiler([&] {
    while (!stop.load()) {
      block->compile();
      compiles.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> uni(-0.5f, 0.5f);
  float buffer[2][16];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t blocks = 0;
  float loudest = 0;
  while ((writes.load() < 300 || compiles.load() < 300 || blocks < 3000) && std::chrono::steady_clock::now() < deadline) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 16; ++k) buffer[c][k] = uni(rng);
    Block::exec(block, buffer);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 16; ++k) {
        ASSERT_TRUE(std::isfinite(buffer[c][k])) << blocks;
        loudest = std::max(loudest, std::fabs(buffer[c][k]));
      }
    ++blocks;
  }
  stop = true;
  writer.join();
  compiler.join();
  EXPECT_GT(compiles.load(), 0);
  EXPECT_LT(loudest, 50.0f);
}

class ModulationsEngineThreads : public TimeBlocksFixture {};
class DelayEngineThreads : public TimeBlocksFixture {};
class ReverbFDNThreads : public TimeBlocksFixture {};

}  // namespace

TEST_F(ModulationsEngineThreads, CompileWhileExecRuns) {
  std::unique_ptr<ModulationsEngine> block(new ModulationsEngine(mod, tempo.get(), true));
  const std::vector<Settings> variants = {
      {{"on_off", "ON"}, {"mode", "Chorus"}, {"mix", "70"}, {"dpth", "90"}, {"trfolder\\on_off", "ON"}},
      {{"mode", "Flanger"}, {"tcfolder\\emp", "100"}, {"tcfolder\\shape", "Square"}, {"rate\\lock", "Global"}},
      {{"mode", "Phaser"}, {"dpth", "100"}, {"tcfolder\\sphase", "180"}, {"trfolder\\rate\\lock", "Preset"}},
      {{"on_off", "OFF"}, {"tcfolder\\hicut", "900"}, {"tcfolder\\locut", "1200"}, {"rate\\lock", "Unlocked"}},
  };
  int taps = 0;
  race(block.get(), mod, variants, [&] { tempo->setTempo(60.0f + static_cast<float>(taps++ % 150)); });
}

TEST_F(DelayEngineThreads, CompileWhileExecRunsAndTheTempoIsTapped) {
  std::unique_ptr<DelayEngine> block(new DelayEngine(delay, tempo.get()));
  const std::vector<Settings> variants = {
      {{"on_off", "ON"}, {"fdbk", "95"}, {"dlytime\\rawdata", "3"}, {"tcfolder\\bounce", "100"}},
      {{"dlytime\\lock", "Global"}, {"modfolder\\on_off", "ON"}, {"ddfolder\\on_off", "ON"}, {"tcfolder\\tape", "100"}},
      {{"ddfolder\\fbpol", "Locked"}, {"tcfolder\\bounce", "-100"}, {"tcfolder\\spread", "100"}, {"dlytime\\lock", "Preset"}},
      {{"on_off", "OFF"}, {"ddfolder\\fbpol", "Independent"}, {"tcfolder\\analog", "100"}, {"modfolder\\dpth", "100"}},
  };
  // The system thread's taps set the tempos the compile thread reads.
  race(block.get(), delay, variants, [&] { tempo->manualTap(); });
}

TEST_F(ReverbFDNThreads, CompileWhileExecRuns) {
  std::unique_ptr<ReverbFDN> block(new ReverbFDN(reverb));
  const std::vector<Settings> variants = {
      {{"on_off", "ON"}, {"mode", "GALAXY"}, {"decay", "1"}, {"mix", "1"}},
      {{"mode", "ROOM"}, {"decay", "0"}, {"hi_damp", "900"}, {"mod", "100"}},
      {{"mode", "HALL"}, {"lo_damp", "1200"}, {"mix", "0.3"}},
      {{"on_off", "OFF"}, {"hi_damp", "18000"}, {"lo_damp", "20"}},
  };
  race(block.get(), reverb, variants, {});
}
