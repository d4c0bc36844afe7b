// An impulse response that would drive the audio past the float range never silences the running
// unit. A transfer of one into "root\ir_list" is refused as a refused transfer is answered, with one
// line saying why; one kept in a slot from before is not played when selected (the block plays dry,
// one line); and the output meter stays where the chain puts it through the huge response, a good
// one, the block switched off and a preset saved and loaded.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {

constexpr int kTaps = 2048;
constexpr int kChunk = 128;

std::string tapBytes(const std::vector<float>& taps) {
  return std::string(reinterpret_cast<const char*>(taps.data()), taps.size() * sizeof(float));
}

// A slot's name area: the name, NUL-padded to 128 bytes.
std::string nameArea(const std::string& name) { return name + std::string(128 - name.size(), '\0'); }

class UnitImpulseResponse : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two minutes of a steady tone on input 1, input 2 silent (its dry path would cover the chain).
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(unit.home.file("tone.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<short> frames(2 * 48000);
    for (int second = 0; second < 120; ++second) {
      for (int i = 0; i < 48000; ++i) frames[2 * i] = static_cast<short>(6000 * std::sin(2 * M_PI * 110 * i / 48000.0));
      sf_writef_short(file, frames.data(), 48000);
    }
    sf_close(file);

    // A response of 2048 taps of 3e38 kept in slot 0 from before, as an older unit stored it.
    std::filesystem::create_directories(unit.home.file("storage"));
    std::ofstream(unit.home.file("storage/" + NodeListElement::idOf("root\\ir_list:0")), std::ios::binary)
        << nameArea("huge") << tapBytes(std::vector<float>(kTaps, 3e38f));

    port = freeTcpPort();
    process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                           {"PEDALYARD_AUDIO_IN", unit.home.file("tone.wav")},
                           {"PEDALYARD_AUDIO_OUT", ""}});
    ASSERT_TRUE(process->waitForOutput("I (Thread): comTasks create success", 60s)) << process->output();
    client = std::make_unique<TcpClient>(port, 20s);
    ASSERT_TRUE(client->valid());
  }
  void TearDown() override {
    if (process == nullptr) return;
    EXPECT_EQ(process->output().find("Sanitizer"), std::string::npos) << process->output();
    process->stop(SIGTERM);
  }

  std::string request(const std::string& text) { return client->request(text, 20s); }
  void write(const std::string& path, const std::string& json) {
    const std::string line = path + ":{\"value\":" + json + "}";
    EXPECT_EQ(request("write " + line), line + "\r\n");
  }
  // A whole slot sent as a client does, in one request: chunk 0 with the name, then the 64 data
  // chunks. The reply to the last chunk.
  std::string upload(int slot, const std::string& name, const std::vector<float>& taps) {
    const std::string head = "dwrite root\\ir_list:{\"index\":" + std::to_string(slot) + ",\"chunk\":";
    std::string lines = head + "0,\"value\":\"" + hexOf(nameArea(name)) + "\"}";
    const std::string bytes = tapBytes(taps);
    for (int c = 1; c <= kTaps * 4 / kChunk; ++c)
      lines += "\r\n" + head + std::to_string(c) + ",\"value\":\"" + hexOf(bytes.substr((c - 1) * kChunk, kChunk)) + "\"}";
    const std::string reply = request(lines);
    const size_t last = reply.rfind("dwrite ");
    return last == std::string::npos ? reply : reply.substr(last);
  }
  // The output meter of channel 0, in dB.
  float meter() {
    const std::string reply = request("read root\\sys\\_meters\\_out0");
    const size_t at = reply.find("{\"value\":");
    return at == std::string::npos ? -999.0f : std::stof(reply.substr(at + 9));
  }
  // Waits until the meter has read within `tolerance` dB of `level` for a quarter of a second on
  // end (a meter falling from the top through the level does not count); false after 30 s.
  bool settlesNear(float level, float tolerance, float* last) {
    int inside = 0;
    for (auto giveUp = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < giveUp;) {
      *last = meter();
      inside = std::fabs(*last - level) <= tolerance ? inside + 1 : 0;
      if (inside >= 6) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  UnitProcess unit;
  ChildProcess* process = nullptr;
  int port = 0;
  std::unique_ptr<TcpClient> client;
};

}  // namespace

TEST_F(UnitImpulseResponse, AHugeResponseIsRefusedAndNeverSilencesTheUnit) {
  // The tone's level at the output, every block off.
  float before = -110.0f;
  for (auto giveUp = std::chrono::steady_clock::now() + 60s; before < -60.0f && std::chrono::steady_clock::now() < giveUp;) {
    std::this_thread::sleep_for(20ms);
    before = meter();
  }
  ASSERT_GT(before, -60.0f) << "the tone reaches the output";
  float level;
  ASSERT_TRUE(settlesNear(before, 3.0f, &level)) << level;
  before = level;

  // A good response goes in; a huge one is refused whole, as a transfer the list cannot take is.
  std::vector<float> good(kTaps, 0.0f);
  good[0] = 1.0f;
  EXPECT_EQ(upload(1, "good", good), "dwrite root\\ir_list:{\"index\":1,\"chunk\":-1}");
  EXPECT_EQ(upload(2, "huge2", std::vector<float>(kTaps, 3e38f)), "dwrite root\\ir_list:{\"index\":-1,\"chunk\":-1}");
  EXPECT_TRUE(process->waitForOutput("W (NodeList): root\\ir_list: data for slot 2 refused: impulse response taps that "
                                     "could overflow a float on a full-scale input\n",
                                     10s))
      << process->output();
  std::vector<float> notNumbers = good;
  notNumbers[100] = NAN;
  EXPECT_EQ(upload(3, "nan", notNumbers), "dwrite root\\ir_list:{\"index\":-1,\"chunk\":-1}");
  EXPECT_TRUE(process->waitForOutput(
      "W (NodeList): root\\ir_list: data for slot 3 refused: an impulse response sample that is not a number\n", 10s));
  const std::string names = request("read root\\ir_list");
  EXPECT_NE(names.find("\"value\":[\"huge\",\"good\",\"\",\"\",\"\""), std::string::npos) << names;

  // The huge response kept from before: not played, said once; the meter stays.
  write("root\\app\\ir\\on_off", "\"ON\"");
  write("root\\app\\ir\\ir", "\"huge\"");
  const std::string refused =
      "W (IrLoader): impulse response \"huge\" refused, played without it: impulse response taps that could overflow a "
      "float on a full-scale input\n";
  EXPECT_TRUE(process->waitForOutput(refused, 10s)) << process->output();
  EXPECT_TRUE(settlesNear(before, 3.0f, &level)) << "with the huge response selected: " << level;
  // The good one, the block off, and a preset saved and loaded over other settings.
  write("root\\app\\ir\\ir", "\"good\"");
  EXPECT_TRUE(settlesNear(before, 3.0f, &level)) << "with the good response: " << level;
  write("root\\app\\ir\\on_off", "\"OFF\"");
  EXPECT_TRUE(settlesNear(before, 3.0f, &level)) << "with the block off: " << level;
  write("root\\app\\preset", "\"P\",\"save\":\"save\"");
  write("root\\app\\ir\\on_off", "\"ON\"");
  write("root\\app\\ir\\ir", "\"huge\"");
  EXPECT_TRUE(process->waitForCount(refused, 2, 10s)) << "once for each selection\n" << process->output();
  write("root\\app\\preset", "\"P\"");
  EXPECT_TRUE(settlesNear(before, 3.0f, &level)) << "after the preset load: " << level;
  EXPECT_EQ(process->output().find("not finite"), std::string::npos) << process->output();
}
