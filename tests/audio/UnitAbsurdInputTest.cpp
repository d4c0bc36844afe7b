// The running unit plays a float WAV file whose input 1 holds a steady tone with 5 ms of 1e30 in it
// (input 2 silent), through the drive player's LSTM model, the compressor, the delay and the
// reverb, switched on by a remote client: the burst becomes silence, told with the number of its
// buffers (at once, then at most once a second), and the output meter comes back to its level
// from before the burst, never far above it, without any switch or preset change. (The unit
// plays the WAV file at its own pace, so the blocks are on well before the burst comes.)
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nodes/NodeListElement.h"
#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 60.0;
// Late enough that the blocks are on and settled well before it, however slowly the unit starts.
constexpr double kBurst = 12.0;

class UnitAbsurdInput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> frames(static_cast<size_t>(2 * kSeconds * kRate), 0.0f);
    for (size_t i = 0; i < frames.size() / 2; ++i) {
      const bool burst = i >= static_cast<size_t>(kBurst * kRate) && i < static_cast<size_t>((kBurst + 0.005) * kRate);
      frames[2 * i] = burst ? (i % 2 ? 1e30f : -1e30f)
                            : 0.2f * static_cast<float>(std::sin(2 * M_PI * 110 * static_cast<double>(i) / kRate));
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(unit.home.file("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(file);

    // The LSTM model in the drive player's slot 0, kept from before.
    std::ifstream model(std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/lstm.nam");
    std::stringstream text;
    text << model.rdbuf();
    std::string name = "lstm";
    name.resize(128, '\0');
    std::filesystem::create_directories(unit.home.file("storage"));
    std::ofstream(unit.home.file("storage/" + NodeListElement::idOf("root\\nam_drive:0")), std::ios::binary)
        << name << text.str();

    const int port = freeTcpPort();
    process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                           {"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")},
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

  // The output meter of channel 0, in dB.
  float meter() {
    const std::string reply = client->request("read root\\sys\\_meters\\_out0", 20s);
    const size_t at = reply.find("{\"value\":");
    return at == std::string::npos ? -999.0f : std::stof(reply.substr(at + 9));
  }
  // Waits until twelve readings in a row lie within 2 dB of one another (the delay and the reverb
  // have built up); their mean. -999 when the meter never steadies within 60 s.
  float steadyLevel() {
    std::vector<float> window;
    for (auto giveUp = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < giveUp;) {
      window.push_back(meter());
      if (window.size() > 12) window.erase(window.begin());
      const auto [low, high] = std::minmax_element(window.begin(), window.end());
      if (window.size() == 12 && *high - *low <= 2.0f && *low > -60.0f) {
        float sum = 0.0f;
        for (float v : window) sum += v;
        return sum / 12;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -999.0f;
  }

  UnitProcess unit;
  ChildProcess* process = nullptr;
  std::unique_ptr<TcpClient> client;
};

}  // namespace

TEST_F(UnitAbsurdInput, ABurstFarBeyondFullScaleBreaksNoBlock) {
  for (const char* line : {R"(root\app\drive\on_off:{"value":"ON"})", R"(root\app\drive\model:{"value":"lstm"})",
                           R"(root\app\comp\on_off:{"value":"ON"})", R"(root\app\delay\on_off:{"value":"ON"})",
                           R"(root\app\delay\fdbk:{"value":80})", R"(root\app\delay\mix:{"value":50})",
                           R"(root\app\reverb\on_off:{"value":"ON"})", R"(root\app\reverb\mode:{"value":"HALL"})",
                           R"(root\app\reverb\decay:{"value":0.2})", R"(root\app\reverb\mix:{"value":0.6})"})
    ASSERT_EQ(client->request(std::string("write ") + line, 20s), std::string(line) + "\r\n");

  // The chain's steady level before the burst.
  const float before = steadyLevel();
  ASSERT_GT(before, -60.0f) << "the tone reaches the output";
  const std::string told = "W (AudioProcessor): input samples far beyond full scale, replaced by silence";
  ASSERT_EQ(process->output().find(told), std::string::npos)
      << "the unit started too slowly for the chain to settle before the burst\n" << process->output();

  // Reading the meter all along keeps the connection in use while the burst comes.
  float loudest = -110.0f;
  for (auto giveUp = std::chrono::steady_clock::now() + 60s;
       process->countInOutput(told) == 0 && std::chrono::steady_clock::now() < giveUp;) {
    loudest = std::max(loudest, meter());
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(process->countInOutput(told), 1) << process->output();
  // Back at the level from before, and never far above it on the way.
  int inside = 0;
  float level = -999.0f;
  for (auto giveUp = std::chrono::steady_clock::now() + 30s; inside < 6 && std::chrono::steady_clock::now() < giveUp;) {
    level = meter();
    loudest = std::max(loudest, level);
    inside = std::fabs(level - before) <= 6.0f ? inside + 1 : 0;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(inside, 6) << "after the burst: " << level << " against " << before;
  EXPECT_LT(loudest, before + 6.0f) << "nothing absurd comes out";
  // The 5 ms of the burst are 15 buffers, told at once and then at most once a second.
  auto toldBuffers = [&] {
    const std::string out = process->output();
    int buffers = 0;
    for (size_t at = out.find(told); at != std::string::npos; at = out.find(told, at + 1)) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      const size_t count = line.rfind(" (");
      buffers += count == std::string::npos || count < told.size() ? 1 : std::stoi(line.substr(count + 2));
    }
    return buffers;
  };
  for (auto giveUp = std::chrono::steady_clock::now() + 20s; toldBuffers() < 15 && std::chrono::steady_clock::now() < giveUp;)
    std::this_thread::sleep_for(50ms);
  const std::string out = process->output();
  EXPECT_EQ(toldBuffers(), 15) << out;
  EXPECT_EQ(out.find("not finite"), std::string::npos) << out;
}
