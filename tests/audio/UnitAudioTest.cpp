#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <csignal>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/WavFiles.h"

using namespace std::chrono_literals;

namespace {
std::string unit() { return std::string(PEDALYARD_BINARY_DIR) + "/app/pedalyard"; }

// The host profile on `home`; the start-mode line reads `gpioLine` (empty: it cannot be read).
std::map<std::string, std::string> hostProfile(const TempDir& home, const std::string& gpioLine = "") {
  return {{"PEDALYARD_HOST", "1"},
          {"PEDALYARD_HOME", home.path()},
          {"APP_CALLED", ""},
          {"PEDALYARD_GPIOGET", gpioLine},
          {"PEDALYARD_AUDIO_IN", ""},
          {"PEDALYARD_AUDIO_OUT", ""}};
}

}  // namespace

// The running unit plays a mono WAV file through its chain into another WAV file, and at the end of
// the input says so once and runs on, writing silence. With every block switched off (a fresh unit)
// the chain is the unit's gain structure: input 1 with its 6 dB trim at the master volume law, at
// 50 %, on both outputs (the amp player copies input 1 to channel 1 while it is off); a mono file
// leaves input 2, whose dry signal the output adds, silent.
TEST(UnitAudio, PlaysAWavFileThroughTheChainAndRunsOnAfterItsEnd) {
  TempDir home;
  std::vector<float> input(48000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 480) / 480.0f - 0.5f;
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(home.file("in.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, input.data(), static_cast<sf_count_t>(input.size()));
  sf_close(file);

  auto env = hostProfile(home);
  env["PEDALYARD_AUDIO_IN"] = home.file("in.wav");
  env["PEDALYARD_AUDIO_OUT"] = home.file("out.wav");
  ChildProcess p(unit(), env);
  ASSERT_TRUE(p.waitForOutput("installed (fs=48000)", 30s)) << p.output();
  // A tenth of a second of the silence after the end.
  waitForFrames(home.file("out.wav"), 48000 + 4800, 30s);
  const std::string ended = "I (WavFileCodec): input " + home.file("in.wav") + " ended after 1.000 s; no more audio comes in\n";
  EXPECT_TRUE(p.waitForOutput(ended, 30s)) << p.output();
  // At the statistics line that follows the unit still runs and has said it once.
  EXPECT_TRUE(p.waitForCount("W (cycle ): ", p.countInOutput("W (cycle ): ") + 1, 20s)) << p.output();
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.countInOutput(ended), 1);
  p.stop(SIGTERM);

  const std::string out = p.output();
  EXPECT_NE(out.find("I (AudioProcessor): Chain item 1: Pickup ("), std::string::npos) << out;
  EXPECT_NE(out.find("I (AudioProcessor): Chain item 16: Mixer ("), std::string::npos) << out;
  for (const char* thread : {"AudioUSB", "audioLoop", "controlLoop", "compileLoop"})
    EXPECT_NE(out.find(std::string("I (Thread): ") + thread + " create success"), std::string::npos) << thread;
  SF_INFO got{};
  SNDFILE* rendered = sf_open(home.file("out.wav").c_str(), SFM_READ, &got);
  ASSERT_NE(rendered, nullptr);
  ASSERT_EQ(got.channels, 2);
  ASSERT_GE(got.frames, 48000 + 4800);
  std::vector<float> samples(2 * static_cast<size_t>(got.frames));
  sf_readf_float(rendered, samples.data(), got.frames);
  sf_close(rendered);
  const double law50 = 0.032142857580768826 * (std::exp(0.5 * 3.469202) - 1.0);
  const double gain = law50 * 1.334 * std::pow(10.0, 6.0 / 20.0);
  // From a quarter of a second on, once the compile pass has set the gains and the noise gate
  // (open while switched off) has risen.
  for (size_t i = 12000; i < input.size(); ++i) {
    ASSERT_EQ(samples[2 * i], samples[2 * i + 1]) << i;
    ASSERT_NEAR(samples[2 * i], gain * input[i], 1e-5) << i;
  }
  for (size_t i = 2 * input.size(); i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f) << i / 2;
}

TEST(UnitAudio, UpdateModeStartsNoAudioThreads) {
  TempDir home;
  ChildProcess p(unit(), hostProfile(home, "0"));
  ASSERT_TRUE(p.waitForOutput("I (Thread): infoTasks create success", 30s)) << p.output();
  p.stop(SIGTERM);
  const std::string out = p.output();
  EXPECT_NE(out.find("I (Update): running update app"), std::string::npos) << out;
  EXPECT_NE(out.find("W (AudioProcessor): No audio block loaded\n"), std::string::npos) << out;
  EXPECT_NE(out.find("I (Thread): AudioUSB create success"), std::string::npos) << out;
  EXPECT_EQ(out.find("audioLoop"), std::string::npos) << out;
  EXPECT_EQ(out.find("compileLoop"), std::string::npos) << out;
}
