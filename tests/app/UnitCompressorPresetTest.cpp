// The running unit: a preset that switches the compressor on, or changes its settings, starts at
// the level its own settings give. A steady tone (120 Hz and seven harmonics) from a WAV file on
// input 1, input 2 silent, plays in real time while presets are loaded over the protocol, and the
// output peak meter is read as fast as the unit answers. The presets changed from are set 20 dB
// lower at the output, so that the meter, which holds a peak and lets it fall slowly, rises to the
// new preset: a burst shows as a reading above the level it settles at.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;
constexpr double kLargestRiseDb = 3.0;

class UnitCompressorPreset : public ::testing::Test {
 protected:
  void SetUp() override {
    // A minute of the tone; the test needs a few seconds of it after the unit has started.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(unit.home.file("tone.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> frames(2 * kRate, 0.0f);
    for (int i = 0; i < kRate; ++i) {
      double sum = 0;
      for (int k = 1; k <= 8; ++k) sum += std::sin(2 * M_PI * 120 * k * i / kRate) / k;
      frames[2 * static_cast<size_t>(i)] = static_cast<float>(0.2 * sum);
    }
    for (int second = 0; second < 60; ++second) sf_writef_float(file, frames.data(), kRate);
    sf_close(file);

    // The unit plays the input in real time; only the meters look at its output.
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

  void write(const std::string& path, const std::string& json) {
    const std::string line = path + ":{\"value\":" + json + "}";
    EXPECT_EQ(client->request("write " + line, 20s), line + "\r\n");
  }
  void comp(const std::string& node, const std::string& json) { write("root\\app\\comp\\" + node, json); }
  void level(const std::string& db) { write("root\\app\\output\\pst\\level", db); }
  void save(const std::string& name) { write("root\\app\\preset", "\"" + name + "\",\"save\":\"save\""); }
  // The output meter of channel 0 in dB; NAN when it has not changed since the last reading.
  float meter() {
    const std::string reply = client->request("read root\\sys\\_meters\\_out0", 20s);
    const size_t at = reply.find("{\"value\":");
    return at == std::string::npos ? NAN : std::stof(reply.substr(at + 9));
  }
  // Reads the meter until 20 readings on end stay within 1.5 dB (the held peak of a steady tone
  // falls a little between the tone's peaks); false after 30 s. The highest reading on the way,
  // and the highest of those last readings: the level it settled at.
  bool settle(float* highest, float* settled) {
    *highest = -200.0f;
    std::vector<float> run;
    for (auto giveUp = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < giveUp;) {
      const float m = meter();
      if (std::isnan(m)) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      *highest = std::max(*highest, m);
      run.push_back(m);
      while (*std::max_element(run.begin(), run.end()) - *std::min_element(run.begin(), run.end()) > 1.5f)
        run.erase(run.begin());
      if (run.size() >= 20) {
        *settled = *std::max_element(run.begin(), run.end());
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  UnitProcess unit;
  ChildProcess* process = nullptr;
  int port = 0;
  std::unique_ptr<TcpClient> client;
};

}  // namespace

TEST_F(UnitCompressorPreset, ANewPresetStartsAtItsOwnLevel) {
  level("-20");
  save("off");
  comp("on_off", "\"ON\"");
  comp("md", "\"Studio\"");
  comp("threshold", "-10");
  comp("makeup", "0");
  save("gentle");
  level("0");
  comp("threshold", "-40");
  comp("ratio", "8");
  comp("makeup", "20");
  save("studio");
  comp("md", "\"Dyn\"");
  comp("sensitivity", "1");
  save("dyn");

  struct Change {
    const char* from;
    const char* to;
  } changes[] = {{"off", "studio"}, {"gentle", "studio"}, {"off", "dyn"}, {"off", "dyn"}};
  for (const Change& c : changes) {
    float highest, before, after;
    write("root\\app\\preset", std::string("\"") + c.from + "\"");
    ASSERT_TRUE(settle(&highest, &before)) << c.from;
    write("root\\app\\preset", std::string("\"") + c.to + "\"");
    ASSERT_TRUE(settle(&highest, &after)) << c.to;
    ASSERT_GT(after, before + 6.0f) << c.from << " is the quieter";
    EXPECT_LE(highest - after, kLargestRiseDb) << c.from << " -> " << c.to << ": " << highest << " dB, then " << after;
  }
}
